#pragma once

#include <QDate>
#include <QMap>
#include <QString>

class PrintingWorkerClassB;

// What one label job prints, as the print form computes it: the data of every label and the
// record that each printed label's record starts from. createWorker hands it to a worker
// through the worker's setters, the one way a job's data reaches a worker. A plain value.
struct PrintJob {
    // The layout: 1 the small label, 0 the standard one (labelTypeFor).
    int labelType = 0;
    // The manufacturer's name; the small label cuts it.
    QString companyName;
    // Labels of a print run; the test label is always one.
    int labelCount = 0;
    // The product line, already in field-hex form.
    QString productNameHex;
    // The product id as decimal text; the run fails before its first label when it is not.
    QString unitTypeId = QStringLiteral("0");
    QDate productionDate = QDate(2000, 1, 1);
    double quantity = 0.0;
    // The unit as the QR record codes it, and as the label and the record write it.
    int unitMeasureCode = 0;
    QString unitMeasureText;
    // The run's specification as every printed record names it; empty when there is none.
    QString specName;
    // The record template of the run (see MarkerFields).
    QMap<QString, QString> record;

    // The layout a worker prints for the setting labelType: only 1 has a layout of its own,
    // every other value prints the standard label.
    static int labelTypeFor(int labelTypeSetting);

    // The test label: the worker prints its own product line, number and values; only the
    // layout and the manufacturer's name come from the workstation.
    static PrintJob testLabel(int labelTypeSetting, const QString &companyName);

    // A worker for this job, without a parent: made for the standard label and switched to the
    // small one when the job is for it, then given every value through its setters and its two
    // public members. The caller owns it until it moves it into the job's thread. Call it on
    // the thread that starts the job.
    PrintingWorkerClassB *createWorker() const;
};
