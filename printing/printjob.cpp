/*
 * Maps the labelType setting to one of two layouts and copies a job's values onto a new worker.
 * The test job sets only the layout, the company name and a count of one.
 */
#include "printing/printjob.h"

#include "printing/printingworkerclassb.h"

int PrintJob::labelTypeFor(int labelTypeSetting)
{
    // Any value but 1, such as 2 or -1, gives the standard layout 0.
    return labelTypeSetting == 1 ? 1 : 0;
}

PrintJob PrintJob::testLabel(int labelTypeSetting, const QString &companyName)
{
    PrintJob job;
    job.labelType = labelTypeFor(labelTypeSetting);
    job.companyName = companyName;
    job.labelCount = 1;
    return job;
}

PrintingWorkerClassB *PrintJob::createWorker() const
{
    auto *worker = new PrintingWorkerClassB(nullptr, 0);
    if (labelType == 1)
        worker->setLabelType(1);
    worker->setCompanyName(companyName);
    worker->setUnitTypeId(unitTypeId);
    worker->setProductionDate(productionDate);
    worker->setQuantity(quantity);
    worker->setUnitMeasureCode(unitMeasureCode);
    worker->setUnitMeasureText(unitMeasureText);
    worker->setSpecName(specName);
    worker->setRecord(record);
    worker->labelCount = labelCount;
    worker->productNameHex = productNameHex;
    return worker;
}
