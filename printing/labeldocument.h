#pragma once

#include <QByteArray>
#include <QString>

// One ZPL II label document. Every text goes out in field-hex form behind ^FH, so the
// document is ASCII only and no text can turn into a printer command.
// Plain value, no settings or threads of its own: the print worker fills it per label.
class LabelDocument
{
public:
    // Where a label type puts its home and how large it draws the QR code. Type 1 is the
    // 73x49 label; every other type gets the layout of the 90x60 label (type 0).
    struct Layout {
        int homeX = 300;
        int homeY = 80;
        int qrMagnification = 15;
    };
    static Layout layoutForType(int labelType);

    int labelType = 0;
    Layout layout;
    int shiftX = 0; // added to the label home
    int shiftY = 0;
    QString speedPrinting;   // ^PR operand, as the settings hold it
    QString printerDarkness; // ~SD operand
    QString fontName;        // the font of every text line
    bool batchNumberPrint = false;

    // Plain texts, escaped when the document is built.
    QString batchNumber;
    QString companyName;
    QString quantityText;
    QString unitText;
    QString number;
    // The product line, already in field-hex form.
    QString productNameHex;
    // The QR payload text, sent as it is.
    QString payload;

    QByteArray toZpl() const;

    // The quantity in the general form with 6 significant digits and a point: 1.5, 12, 1e+06.
    static QString formatQuantity(double quantity);
    // Digits 1-5 and 7-12 of an identification number.
    static QString uidClean(const QString &uid);
    // Exactly 13 ASCII digits.
    static bool isIdentificationNumber(const QString &text);
};
