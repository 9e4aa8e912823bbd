/*
 * Formats a quantity as short decimal text after rounding it through single precision, and turns
 * stored column values into that text when they are numeric.
 */
#include "store/quantitytext.h"

#include <cmath>

QString quantityText(double quantity)
{
    // The QR record carries a float; 999999.999 becomes 1000000 there, so it does here too.
    const double held = double(static_cast<float>(quantity));
    if (!std::isfinite(held))
        return QString::number(held);
    QString text = QString::number(held, 'f', 3);
    // Example: 12 gives "12.000", then "12." and finally "12"; 1.5 gives "1.500", then "1.5".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A tiny negative value such as -0.0001 trims down to "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString quantityText(const QVariant &storedValue)
{
    switch (storedValue.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return quantityText(storedValue.toDouble());
    default:
        return storedValue.toString();
    }
}
