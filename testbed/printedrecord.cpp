/*
 * Builds the field map of one printed label record, keyed by the MarkerFields names, with fixed
 * values except for the given UID, creation time and client id.
 */
#include "testbed/printedrecord.h"

#include "store/markerrecord.h"

#include <QRegularExpression>

QMap<QString, QString> printedRecord(const QString &uid, qint64 dateOfCreation, const QString &clientId)
{
    using namespace MarkerFields;
    // The clean UID keeps only the digits and skips the sixth one: "12-34567-890123" gives digits
    // "1234567890123", then "12345" plus "789012" makes "12345789012".
    const QString digits = QString(uid).remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return {
        {kMarkerId.name(), QString()},
        {kUID.name(), uid},
        {kUIDClean.name(), digits.left(5) + digits.mid(6, 6)},
        {kVendorId.name(), QStringLiteral("42")},
        {kTokenShortId.name(), clientId},
        {kStatusCode.name(), markerStatusText(MarkerStatus::Printed)},
        {kUnitTypeId.name(), QStringLiteral("7")},
        {kHash.name(), QString()},
        {kUnitMeasure.name(), QStringLiteral("кг")},
        {kQuantityPerUnit.name(), QStringLiteral("2.5")},
        {kDateOfProduction.name(), QStringLiteral("1699990000")},
        {kBatchNumber.name(), QStringLiteral("B-17")},
        {kBatchSize.name(), QStringLiteral("100")},
        {kNumberOfQualityPassport.name(), QStringLiteral("QP-1")},
        {kNumberOfQualityPassportBlank.name(), QStringLiteral("QPB-1")},
        {kExpireTime.name(), QStringLiteral("31104000")},
        {kDateOfCreation.name(), QString::number(dateOfCreation)},
        {kDateOfModification.name(), QString()},
        {kMarkerString.name(), QStringLiteral("TWFya2VyU3RyaW5n")},
        {kSpecName.name(), QString()},
    };
}
