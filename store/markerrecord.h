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

// The sending state of a marker, kept in the store's integer columns saved and needUpdate
// (records and maps carry it as decimal text).
namespace SendingState
{

// The column saved.
enum class Saved : int {
    Legacy = -1,  // never written by this program; start-up turns it into Unsent
    Unsent = 0,   // stored here, not yet accepted by the server: every new marker
    Accepted = 1, // accepted by the server; every marker a server search finds
};

// The column needUpdate.
enum class NeedUpdate : int {
    Nothing = 0,      // no status change to send: every new marker
    StatusChange = 1, // a status change of an accepted marker waits to be sent
};

// The state as the store's statements and the records write it: "-1", "0", "1".
QString text(Saved state);
QString text(NeedUpdate state);

} // namespace SendingState

Q_DECLARE_METATYPE(MarkerRecord)
Q_DECLARE_METATYPE(MarkerStatus)
