/*
 * Implements the print form's rules as static functions over plain values: which units take
 * decimals, shelf-life conversions between seconds and months, validation of the count fields, the
 * print-button condition, the confirmation text, and the print job with its record template.
 * Nothing here touches a widget; the form copies its fields into the input structs and calls these
 * functions.
 */
#include "ui/printformrules.h"

#include "printing/zplhex.h"
#include "store/markerfields.h"
#include "store/markerrecord.h"

#include <QDateTime>
#include <QIntValidator>
#include <QLocale>
#include <QTime>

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
    // Integer division truncates at each step, so a partial month is dropped: 5000000 seconds
    // gives 83333 minutes, then 1388 hours, 57 days and 1 month.
    return QString::number(expirationSeconds / 60 / 60 / 24 / 30);
}

QString PrintFormRules::expireTimeText(qint64 months)
{
    // This is the exact inverse for whole months: 12 gives 31104000 seconds, which
    // shelfLifeMonthsText turns back into 12.
    return QString::number(months * kSecondsPerMonth);
}

namespace
{

bool acceptable(const QString &text, int bottom, int top)
{
    // The validator takes the default locale, as the form's own validators do.
    QIntValidator validator(bottom, top);
    // validate takes a non-const string and may change it, so it gets a copy. Only Acceptable
    // counts, so an empty field or an out-of-range value fails, since the validator does not
    // accept them outright.
    QString copy = text;
    int position = 0;
    return validator.validate(copy, position) == QValidator::Acceptable;
}

} // namespace

bool PrintFormRules::countsAcceptable(const QString &labelCountText, const QString &expireText)
{
    return acceptable(labelCountText, 1, 10000) && acceptable(expireText, 1, 999);
}

int PrintFormRules::countValue(const QString &text)
{
    // QString::toInt knows no digit groups and would read an accepted "1 000" as 0.
    bool ok = false;
    const int value = QLocale().toInt(text, &ok);
    // Text the locale cannot read gives 0, which lies below the bottom of both count ranges.
    return ok ? value : 0;
}

bool PrintFormRules::specificationComplete(bool specificationsOn, int specTypeIndex, const QString &specText)
{
    if (!specificationsOn)
        return true;
    // Index 1 needs no text, and 2 and 3 need a non-empty text; any other index, 0 included,
    // leaves the choice incomplete.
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
           QLocale().toString(labelCount * quantity, 'g', 6) + QLatin1Char(' ') + unitText.toHtmlEscaped();
}

PrintJob PrintFormRules::printJob(const JobInputs &inputs)
{
    using namespace MarkerFields;
    QMap<QString, QString> record;
    record.insert(kVendorId.name(), QString::number(inputs.vendorId));
    record.insert(kTokenShortId.name(), inputs.clientId);
    record.insert(kStatusCode.name(), markerStatusText(MarkerStatus::Printed));
    if (!inputs.specification.name().isEmpty()) {
        record.insert(kSpecName.name(), inputs.specification.name());
        record.insert(kSpecDate.name(), inputs.specification.date());
        record.insert(kSpecRef.name(), inputs.specification.ref());
    }
    record.insert(kUnitTypeId.name(), QString::number(inputs.unitTypeId));
    // The worker writes the unit and quantity of each label over these two.
    record.insert(kUnitMeasure.name(), inputs.productDetails.value(kUnitMeasure.name()).toString());
    record.insert(kQuantityPerUnit.name(), inputs.productDetails.value(kQuantityPerUnit.name()).toString());
    // Midnight of the production day in local time.
    record.insert(kDateOfProduction.name(),
                  inputs.noProductionDate
                      ? QStringLiteral("0")
                      : QString::number(QDateTime(inputs.productionDate, QTime(0, 0)).toSecsSinceEpoch()));
    record.insert(kBatchNumber.name(), inputs.batchNumber);
    // Every record of the run gets a batch size of 1.
    record.insert(kBatchSize.name(), QStringLiteral("1"));
    record.insert(kNumberOfQualityPassport.name(), inputs.qualityPassport);
    record.insert(kNumberOfQualityPassportBlank.name(), inputs.qualityPassportBlank);
    record.insert(kExpireTime.name(), expireTimeText(inputs.shelfLifeMonths));

    PrintJob job;
    job.labelType = PrintJob::labelTypeFor(inputs.labelTypeSetting);
    job.companyName = inputs.companyName;
    job.labelCount = inputs.labelCount;
    job.productNameHex = zplHexEscapeCp1251(inputs.productName);
    // This is read back from the record, so the label and the stored marker carry the same decimal
    // text.
    job.unitTypeId = record.value(kUnitTypeId.name());
    // The record keeps "0" when there is no date, while the label is given the epoch day.
    job.productionDate = inputs.noProductionDate ? QDate(1970, 1, 1) : inputs.productionDate;
    job.quantity = inputs.quantity;
    job.unitMeasureCode = inputs.unitIndex;
    job.unitMeasureText = inputs.unitText;
    // This is an empty string when the run has no specification, because kSpecName is only
    // inserted when the specification has a name.
    job.specName = record.value(kSpecName.name());
    job.record = record;
    return job;
}
