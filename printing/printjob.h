#pragma once

#include <QDate>
#include <QMap>
#include <QString>

// What one label job prints, handed whole to its worker before the job starts: the data of
// every label and the record that each printed label's record starts from. The worker adds
// the label's own fields (number, payload, creation time, quantity and unit as printed) to a
// copy of the record for every label. A plain value; the worker keeps its own copy.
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
    // The record template of the run (see MarkerFields); it names the run's specification,
    // when there is one.
    QMap<QString, QString> record;

    // The layout a worker prints for the setting labelType: only 1 has a layout of its own,
    // every other value prints the standard label.
    static int labelTypeFor(int labelTypeSetting);

    // The test label: the worker prints its own product line, number and values; only the
    // layout and the manufacturer's name come from the workstation.
    static PrintJob testLabel(int labelTypeSetting, const QString &companyName);
};
