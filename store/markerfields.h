#pragma once

#include <QLatin1String>
#include <QString>

#include <cstddef>

// The name of one field of a marker. Call sites take their field from MarkerFields below, so a
// misspelt field is a compile error instead of a key that silently reads as empty text.
class MarkerField
{
public:
    template <std::size_t N> explicit constexpr MarkerField(const char (&name)[N]) : m_name(name), m_size(int(N - 1)) {}

    // The field as a marker record map keys it.
    QString name() const { return QString::fromLatin1(m_name, m_size); }
    // The same, for comparing without building a string.
    constexpr QLatin1String latin1() const { return QLatin1String(m_name, m_size); }

private:
    const char *m_name;
    int m_size;
};

// Every field a marker has on its way from the print form to the server and back. A field's
// name is at once the key of a marker record map (QMap<QString, QString>: one marker while it
// travels from the print form through the label job into the store, and from the store to the
// server; a missing key reads as ""), the column of the markers table and the field of the
// server's requests, so these spellings are the stored and sent ones and never change.
namespace MarkerFields
{

// The fields of MarkerRecord, in its order.
inline constexpr MarkerField kMarkerId{"markerId"};
inline constexpr MarkerField kUID{"UID"};
inline constexpr MarkerField kUIDClean{"UIDClean"};
inline constexpr MarkerField kVendorId{"vendorId"};
inline constexpr MarkerField kTokenShortId{"tokenShortId"};
inline constexpr MarkerField kStatusCode{"statusCode"};
inline constexpr MarkerField kUnitTypeId{"unitTypeId"};
inline constexpr MarkerField kHash{"hash"};
inline constexpr MarkerField kUnitMeasure{"unitMeasure"};
inline constexpr MarkerField kQuantityPerUnit{"quantityPerUnit"};
inline constexpr MarkerField kDateOfProduction{"dateOfProduction"};
inline constexpr MarkerField kBatchNumber{"batchNumber"};
inline constexpr MarkerField kBatchSize{"batchSize"};
inline constexpr MarkerField kNumberOfQualityPassport{"numberOfQualityPassport"};
inline constexpr MarkerField kNumberOfQualityPassportBlank{"numberOfQualityPassportBlank"};
inline constexpr MarkerField kExpireTime{"expireTime"};
inline constexpr MarkerField kDateOfCreation{"dateOfCreation"};
inline constexpr MarkerField kDateOfModification{"dateOfModification"};
inline constexpr MarkerField kSpecification{"specification"};
inline constexpr MarkerField kSaved{"saved"};
inline constexpr MarkerField kNeedUpdate{"needUpdate"};
inline constexpr MarkerField kMarkerString{"markerString"};

// Only in the map of a printed marker, from the print form to the store: the specification
// chosen for the run. The store keeps the name in the column specification and queues the link.
inline constexpr MarkerField kSpecName{"spec_name"};
inline constexpr MarkerField kSpecDate{"spec_date"};
inline constexpr MarkerField kSpecRef{"spec_ref"};

// What the server's marker searches (request and reply) call dateOfCreation and dateOfModification.
inline constexpr MarkerField kServerDateOfCreation{"creation_date"};
inline constexpr MarkerField kServerDateOfModification{"modification_date"};

// The fields of MarkerRecord, in its order.
inline constexpr MarkerField kRecordFields[] = {
    kMarkerId,
    kUID,
    kUIDClean,
    kVendorId,
    kTokenShortId,
    kStatusCode,
    kUnitTypeId,
    kHash,
    kUnitMeasure,
    kQuantityPerUnit,
    kDateOfProduction,
    kBatchNumber,
    kBatchSize,
    kNumberOfQualityPassport,
    kNumberOfQualityPassportBlank,
    kExpireTime,
    kDateOfCreation,
    kDateOfModification,
    kSpecification,
    kSaved,
    kNeedUpdate,
    kMarkerString,
};

} // namespace MarkerFields
