#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A label as the printer reads it from a document the program sent: the texts of its fields
// (field-hex and CP1251 decoded) and the QR payload. For tests that capture what reached a
// printer (a private CUPS queue, a spooler double) and hold it against the store.
//
//     for (const CapturedLabel &label : CapturedLabel::read(printer.jobs()))
//         ... label.payload, label.number, label.quantityText ...
//
// Plain value; any thread.
class CapturedLabel
{
public:
    QString companyName;
    QString productName;
    QString quantityText; // the quantity line up to its first blank ("0.5")
    QString unitText;     // the rest of the quantity line ("кг")
    QString number;       // the identification number line
    QString batchNumber;  // empty when the label has no batch line
    QString payload;      // the QR field's data, as many bytes as its count says

    // Every label (^XA ... ^XZ) in `data`, in order. A label without a QR field, or whose QR
    // byte count differs from the data that follows it, is left out and named in `errors`.
    static QList<CapturedLabel> read(const QByteArray &data, QStringList *errors = nullptr);
    // The labels of every document, in order (one document per spooler job).
    static QList<CapturedLabel> read(const QList<QByteArray> &documents, QStringList *errors = nullptr);
};
