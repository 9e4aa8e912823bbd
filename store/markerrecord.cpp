#include "markerrecord.h"

const QStringList &markerFieldNames()
{
    static const QStringList names = {
        QStringLiteral("markerId"),
        QStringLiteral("UID"),
        QStringLiteral("UIDClean"),
        QStringLiteral("vendorId"),
        QStringLiteral("tokenShortId"),
        QStringLiteral("statusCode"),
        QStringLiteral("unitTypeId"),
        QStringLiteral("hash"),
        QStringLiteral("unitMeasure"),
        QStringLiteral("quantityPerUnit"),
        QStringLiteral("dateOfProduction"),
        QStringLiteral("batchNumber"),
        QStringLiteral("batchSize"),
        QStringLiteral("numberOfQualityPassport"),
        QStringLiteral("numberOfQualityPassportBlank"),
        QStringLiteral("expireTime"),
        QStringLiteral("dateOfCreation"),
        QStringLiteral("dateOfModification"),
        QStringLiteral("specification"),
        QStringLiteral("saved"),
        QStringLiteral("needUpdate"),
        QStringLiteral("markerString"),
    };
    return names;
}
