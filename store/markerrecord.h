#pragma once

#include "store/markerfields.h"

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

// One marker as a search finds it, locally or on the server. Plain value.
struct MarkerRecord {
    QString markerId;
    QString UID;
    QString UIDClean;
    QString vendorId;
    QString tokenShortId;
    QString statusCode;
    QString unitTypeId;
    QString hash;
    QString unitMeasure;
    QString quantityPerUnit;
    QString dateOfProduction;
    QString batchNumber;
    QString batchSize;
    QString numberOfQualityPassport;
    QString numberOfQualityPassportBlank;
    QString expireTime;
    QString dateOfCreation;
    QString dateOfModification;
    QString specification;
    QString saved;
    QString needUpdate;
    QString markerString;
};

using MarkerRecordList = std::deque<MarkerRecord>;

// The field names of MarkerRecord, in its order (markerId … markerString), as
// MarkerFields::kRecordFields spells them.
const QStringList &markerFieldNames();

// Marker status codes, exactly as the store's statusCode column, the server's protocol and
// the marker record maps carry them (records and maps hold them as decimal text).
enum class MarkerStatus : int {
    Printed = 0,
    Spoiled = 1,
    ServerError = 98, // set only by the server
    Error = 99,
};

// The status as the records and maps write it: "0", "1", "98", "99".
QString markerStatusText(MarkerStatus status);
// The status a record's text names; nothing for any other text (no trimming, no leading zeros).
std::optional<MarkerStatus> markerStatusFromText(const QString &text);

Q_DECLARE_METATYPE(MarkerRecord)
Q_DECLARE_METATYPE(MarkerStatus)
