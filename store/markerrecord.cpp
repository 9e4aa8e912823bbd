#include "store/markerrecord.h"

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

QString markerStatusText(MarkerStatus status)
{
    return QString::number(static_cast<int>(status));
}

std::optional<MarkerStatus> markerStatusFromText(const QString &text)
{
    for (MarkerStatus status :
         {MarkerStatus::Printed, MarkerStatus::Spoiled, MarkerStatus::ServerError, MarkerStatus::Error}) {
        if (text == markerStatusText(status))
            return status;
    }
    return std::nullopt;
}
