#include "printing/labeldocument.h"

#include "printing/zplhex.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace
{

void setUsable(bool *usable, bool value)
{
    if (usable)
        *usable = value;
}

} // namespace

LabelDocument::Layout LabelDocument::layoutForType(int labelType)
{
    if (labelType == 1)
        return Layout{50, 75, 8};
    return Layout{};
}

QByteArray LabelDocument::toZpl() const
{
    // Built by concatenation: the font name is a setting and must not take part in arg().
    const QString font = fontOperand(fontName);
    const auto textField = [&font](QChar orientation) {
        return QStringLiteral("^A@") + orientation + QStringLiteral(",9,9,") + font + QStringLiteral("^FH^FD");
    };
    const QString upright = textField(QLatin1Char('N'));

    QString zpl;
    zpl += QStringLiteral("^XA");
    zpl += QStringLiteral("^PR") + speedOperand(speedPrinting);
    zpl += QStringLiteral("~SD") + darknessOperand(printerDarkness);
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

QString LabelDocument::darknessOperand(const QString &setting, bool *usable)
{
    // The settings dialog edits the darkness with one decimal (27.6), the command has none.
    bool ok = false;
    const double darkness = setting.toDouble(&ok);
    if (!ok || !std::isfinite(darkness)) {
        setUsable(usable, false);
        return QStringLiteral("30");
    }
    setUsable(usable, darkness >= 0.0 && darkness <= 30.0);
    return QString::number(qRound(std::clamp(darkness, 0.0, 30.0)));
}

QString LabelDocument::speedOperand(const QString &setting, bool *usable)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,2}$"));
    const QString speed = setting.trimmed();
    const bool ok = digits.match(speed).hasMatch() && speed.toInt() >= 1 && speed.toInt() <= 14;
    setUsable(usable, ok);
    return ok ? QString::number(speed.toInt()) : QStringLiteral("2");
}

QString LabelDocument::fontOperand(const QString &setting, bool *usable)
{
    // A drive letter, a colon, a name and an extension: nothing that ends the field (",")
    // or starts a command ("^", "~").
    static const QRegularExpression fontPath(QStringLiteral("^[A-Za-z]:[A-Za-z0-9_-]{1,16}\\.[A-Za-z0-9]{1,3}$"));
    const bool ok = fontPath.match(setting).hasMatch();
    setUsable(usable, ok);
    return ok ? setting : QStringLiteral("E:TAH000.FNT");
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
