/*
 * Builds the list of marker field names once, and turns marker statuses and sending states into
 * the decimal text that records carry, and statuses back from that text.
 */
#include "store/markerrecord.h"

#include <iterator>

// A field added to MarkerRecord needs its name in the vocabulary too.
static_assert(sizeof(MarkerRecord) == std::size(MarkerFields::kRecordFields) * sizeof(QString),
              "MarkerFields::kRecordFields names every field of MarkerRecord");

const QStringList &markerFieldNames()
{
    // Filled on the first call, in the order of kRecordFields. A function-local static is
    // initialised only once, even when threads reach it at the same time.
    static const QStringList names = [] {
        QStringList list;
        for (const MarkerField &field : MarkerFields::kRecordFields)
            list << field.name();
        return list;
    }();
    return names;
}

QString markerStatusText(MarkerStatus status)
{
    return QString::number(static_cast<int>(status));
}

std::optional<MarkerStatus> markerStatusFromText(const QString &text)
{
    // Compares the text with each known code's text, so "98" gives ServerError and "2" matches
    // none and gives nothing.
    for (MarkerStatus status :
         {MarkerStatus::Printed, MarkerStatus::Spoiled, MarkerStatus::ServerError, MarkerStatus::Error}) {
        if (text == markerStatusText(status))
            return status;
    }
    return std::nullopt;
}

QString SendingState::text(Saved state)
{
    return QString::number(static_cast<int>(state));
}

QString SendingState::text(NeedUpdate state)
{
    return QString::number(static_cast<int>(state));
}
