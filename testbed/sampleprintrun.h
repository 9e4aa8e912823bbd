#pragma once

#include "printing/printingworkerclassb.h"
#include "printing/zplhex.h"

#include <QDate>

// The print run that the CUPS tests and the printing benchmark send: product 42 made on
// 2021-01-01, 1.5 kg per unit, label type 0. The caller owns the worker until it moves it into
// the job's thread.
inline PrintingWorkerClassB *makeSamplePrintRun(int labelCount)
{
    auto *worker = new PrintingWorkerClassB(nullptr, 0);
    worker->labelCount = labelCount;
    worker->setUnitTypeId(QStringLiteral("42"));
    worker->setProductionDate(QDate(2021, 1, 1));
    worker->setQuantity(1.5);
    worker->setUnitMeasureCode(3);
    worker->setUnitMeasureText(QStringLiteral("кг"));
    worker->setCompanyName(QStringLiteral("ООО Ромашка"));
    worker->productNameHex = zplHexEscapeCp1251(QStringLiteral("Кабель ВВГ 3х2,5"));
    worker->setRecord({{MarkerFields::kTokenShortId.name(), QStringLiteral("4242")},
                       {MarkerFields::kUnitTypeId.name(), QStringLiteral("42")}});
    return worker;
}
