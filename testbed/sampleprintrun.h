#pragma once

#include "printing/printingworkerclassb.h"
#include "printing/printjob.h"
#include "printing/zplhex.h"

#include <QDate>

// The label job that the print tests and the printing benchmark send: product 42 made on
// 2021-01-01, 1.5 kg per unit, label type 0, for client 4242.
inline PrintJob samplePrintJob(int labelCount)
{
    PrintJob job;
    job.labelCount = labelCount;
    job.unitTypeId = QStringLiteral("42");
    job.productionDate = QDate(2021, 1, 1);
    job.quantity = 1.5;
    job.unitMeasureCode = 3;
    job.unitMeasureText = QStringLiteral("кг");
    job.companyName = QStringLiteral("ООО Ромашка");
    job.productNameHex = zplHexEscapeCp1251(QStringLiteral("Кабель ВВГ 3х2,5"));
    job.record = {{MarkerFields::kTokenShortId.name(), QStringLiteral("4242")},
                  {MarkerFields::kUnitTypeId.name(), QStringLiteral("42")}};
    return job;
}

// A worker for the sample job, filled as the window fills one. The caller owns it until it
// moves it into the job's thread.
inline PrintingWorkerClassB *makeSamplePrintRun(int labelCount)
{
    return samplePrintJob(labelCount).createWorker();
}
