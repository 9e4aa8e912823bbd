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
    // Printer-command operands as the settings hold them; toZpl writes each only in its
    // command's form (see the operand functions below).
    QString speedPrinting;   // ^PR operand
    QString printerDarkness; // ~SD operand
    QString fontName;        // the font of every text line, the ^A@ font path
    bool batchNumberPrint = false;

    // Plain texts, escaped when the document is built.
    QString batchNumber;
    QString companyName;
    QString quantityText; // see quantityText() in store/quantitytext.h
    QString unitText;
    QString number;
    // The product line, already in field-hex form.
    QString productNameHex;
    // The QR payload text, sent as it is.
    QString payload;

    QByteArray toZpl() const;

    // What the label writes for the settings that become printer-command operands. A
    // setting goes into the document only in its command's form, so no text from
    // config.ini can end a command or start one of its own. `usable` (when given) is set
    // to false when the setting was not of that form and something else goes out.
    //
    // ~SD takes a whole number from 0 to 30: the darkness is rounded and clamped; a text
    // that is no number gives the default 30.
    static QString darknessOperand(const QString &setting, bool *usable = nullptr);
    // ^PR takes a whole number from 1 to 14; anything else gives the default 2.
    static QString speedOperand(const QString &setting, bool *usable = nullptr);
    // ^A@ takes a font path "d:NAME.EXT" (E:TAH000.FNT); anything else gives that default.
    static QString fontOperand(const QString &setting, bool *usable = nullptr);

    // Digits 1-5 and 7-12 of an identification number.
    static QString uidClean(const QString &uid);
    // Exactly 13 ASCII digits.
    static bool isIdentificationNumber(const QString &text);
};
