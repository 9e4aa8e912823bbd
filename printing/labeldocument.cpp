#include "printing/labeldocument.h"

#include "printing/zplhex.h"

LabelDocument::Layout LabelDocument::layoutForType(int labelType)
{
    if (labelType == 1)
        return Layout{50, 75, 8};
    return Layout{};
}

QByteArray LabelDocument::toZpl() const
{
    // Built by concatenation: the font name is a setting and must not take part in arg().
    const auto textField = [this](QChar orientation) {
        return QStringLiteral("^A@") + orientation + QStringLiteral(",9,9,") + fontName + QStringLiteral("^FH^FD");
    };
    const QString upright = textField(QLatin1Char('N'));

    QString zpl;
    zpl += QStringLiteral("^XA");
    zpl += QStringLiteral("^PR") + speedPrinting;
    zpl += QStringLiteral("~SD") + printerDarkness;
    zpl += QStringLiteral("^LH%1,%2").arg(layout.homeX + shiftX).arg(layout.homeY + shiftY);
    if (batchNumberPrint)
        zpl += QStringLiteral("^FO270,105") + textField(QLatin1Char('R')) + zplHexEscapeCp1251(batchNumber) +
               QStringLiteral("^FS");
    zpl += QStringLiteral("^FO0,30") + upright + zplHexEscapeCp1251(companyName) + QStringLiteral("^FS");
    zpl += QStringLiteral("^FO0,90") + upright + zplHexEscapeCp1251(quantityText) +
           zplHexEscapeCp1251(QStringLiteral(" ")) + zplHexEscapeCp1251(unitText) + QStringLiteral("^FS");
    zpl += QStringLiteral("^FO0,60") + upright + productNameHex + QStringLiteral("^FS");
    if (labelType == 0)
        zpl += QStringLiteral("^FO15,180") + textField(QLatin1Char('B'));
    else
        zpl += QStringLiteral("^FO0,00") + upright;
    zpl += zplHexEscapeCp1251(number) + QStringLiteral("^FS");
    // The byte count after "B" is the length of the data that follows; a printer that
    // honours a larger count would take the end of the label as QR data.
    const QByteArray payloadBytes = payload.toLatin1();
    zpl += QStringLiteral("^FO%1,%2^BQ,2,%3^FDQM,B%4")
               .arg(60)
               .arg(labelType == 0 ? 120 : 100)
               .arg(layout.qrMagnification)
               .arg(payloadBytes.size(), 4, 10, QLatin1Char('0'));
    zpl += payload + QStringLiteral("^FS");
    zpl += QStringLiteral("^XZ");
    return zpl.toLocal8Bit();
}

QString LabelDocument::formatQuantity(double quantity)
{
    return QString::number(quantity, 'g', 6);
}

QString LabelDocument::uidClean(const QString &uid)
{
    return uid.mid(0, 5) + uid.mid(6, 6);
}

bool LabelDocument::isIdentificationNumber(const QString &text)
{
    if (text.size() != 13)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}
