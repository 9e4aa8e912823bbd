#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <deque>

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

// The field names of MarkerRecord, in its order (markerId … markerString): also the keys
// of a marker record map and the column names of the markers table.
const QStringList &markerFieldNames();

// One marker keyed by field name while it travels from the print form through the
// label job into the store, and from the store to the server. A missing key reads as "".
using MarkerMap = QMap<QString, QString>;

// Marker status codes (statusCode as text).
namespace MarkerStatus {
inline const QString Printed = QStringLiteral("0");
inline const QString Spoiled = QStringLiteral("1");
inline const QString ServerError = QStringLiteral("98");
inline const QString Error = QStringLiteral("99");
} // namespace MarkerStatus

Q_DECLARE_METATYPE(MarkerRecord)
