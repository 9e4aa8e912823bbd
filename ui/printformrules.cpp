#include "ui/printformrules.h"

#include <QIntValidator>

int PrintFormRules::quantityDecimals(int measureCode)
{
    switch (measureCode) {
    case 6:
    case 18:
    case 19:
    case 55:
    case 166:
    case 168:
        return 3;
    default:
        return 0;
    }
}

QString PrintFormRules::shelfLifeMonthsText(qint64 expirationSeconds)
{
    return QString::number(expirationSeconds / 60 / 60 / 24 / 30);
}

QString PrintFormRules::expireTimeText(qint64 months)
{
    return QString::number(months * kSecondsPerMonth);
}

namespace
{

bool acceptable(const QString &text, int bottom, int top)
{
    QIntValidator validator(bottom, top);
    QString copy = text;
    int position = 0;
    return validator.validate(copy, position) == QValidator::Acceptable;
}

} // namespace

bool PrintFormRules::countsAcceptable(const QString &labelCountText, const QString &expireText)
{
    return acceptable(labelCountText, 1, 10000) && acceptable(expireText, 1, 999);
}

bool PrintFormRules::specificationComplete(bool specificationsOn, int specTypeIndex, const QString &specText)
{
    if (!specificationsOn)
        return true;
    switch (specTypeIndex) {
    case 1:
        return true;
    case 2:
    case 3:
        return !specText.isEmpty();
    default:
        return false;
    }
}

bool PrintFormRules::printButtonEnabled(const ButtonInputs &inputs)
{
    return !inputs.jobRunning && countsAcceptable(inputs.labelCountText, inputs.expireText) &&
           specificationComplete(inputs.specificationsOn, inputs.specTypeIndex, inputs.specText) &&
           inputs.quantity > 0.0 && inputs.unitIndex != 0;
}

QString PrintFormRules::confirmationText(const QString &productName, const QString &quantityShown, double quantity,
                                         const QString &unitText, const QString &labelCountText, int labelCount)
{
    return QStringLiteral("<b>") + productName.toHtmlEscaped() + QStringLiteral("</b><br />") +
           QStringLiteral("Каждая этикетка: ") + quantityShown + QLatin1Char(' ') + unitText.toHtmlEscaped() +
           QStringLiteral("<br />") + QStringLiteral("Этикеток:") + labelCountText.toHtmlEscaped() +
           QStringLiteral(" шт. <br />") + QStringLiteral("Маркируется: ") +
           QString::number(labelCount * quantity, 'g', 6) + QLatin1Char(' ') + unitText.toHtmlEscaped();
}
