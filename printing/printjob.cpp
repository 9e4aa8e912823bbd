#include "printing/printjob.h"

int PrintJob::labelTypeFor(int labelTypeSetting)
{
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
