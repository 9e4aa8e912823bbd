#include "platform/timezonebias.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>

std::optional<int> TimeZoneBias::of(const QTimeZone &zone)
{
    if (!zone.isValid())
        return std::nullopt;
    // Standard time here means what the server's side of the world means by it: the zone's offset without any
    // seasonal shift, where a shift always moves the clocks forward. The zone database marks Ireland's winter
    // time as the shift (a backward one) and its summer time as standard, so the lower of the winter and summer
    // offsets is taken as well; for every other zone that lower offset is the standard offset itself.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int year = now.date().year();
    const int eastSeconds = std::min({zone.standardTimeOffset(now),
                                      zone.offsetFromUtc(QDateTime(QDate(year, 1, 15), QTime(12, 0), Qt::UTC)),
                                      zone.offsetFromUtc(QDateTime(QDate(year, 7, 15), QTime(12, 0), Qt::UTC))});
    // Qt counts seconds east of UTC; the bias counts minutes the other way.
    return -eastSeconds / 60;
}

std::optional<int> TimeZoneBias::system()
{
    return of(QTimeZone::systemTimeZone());
}
