/*
 * Builds period bounds from calendar fields. Whole days run from 00:00:00 on the first date to
 * 23:59:59 on the last, while quarter() returns the same kind of bounds as text.
 */
#include "ui/searchperiod.h"

#include <QTime>

namespace
{
const QTime kDayStart(0, 0, 0);
const QTime kDayEnd(23, 59, 59);
} // namespace

SearchPeriod SearchPeriod::year(int year)
{
    return range(QDate(year, 1, 1), QDate(year, 12, 31));
}

SearchPeriod SearchPeriod::today(const QDateTime &now)
{
    return {QDateTime(now.date(), kDayStart), now};
}

SearchPeriod SearchPeriod::month(int year, int month)
{
    const QDate first(year, month, 1);
    // daysInMonth of the month's first day gives its last date, from 28 to 31.
    return range(first, QDate(year, month, first.daysInMonth()));
}

SearchPeriod SearchPeriod::range(const QDate &first, const QDate &last)
{
    return {QDateTime(first, kDayStart), QDateTime(last, kDayEnd)};
}

std::optional<QPair<QString, QString>> SearchPeriod::quarter(int year, int index)
{
    static const char *const bounds[4][2] = {{"-01-01T00:00:00", "-03-31T23:59:59"},
                                             {"-04-01T00:00:00", "-06-30T23:59:59"},
                                             {"-07-01T00:00:00", "-09-30T23:59:59"},
                                             {"-10-01T00:00:00", "-12-31T23:59:59"}};
    if (index < 0 || index > 3)
        return std::nullopt;
    const QString y = QString::number(year);
    // For index 1, the year's digits are followed by "-04-01T00:00:00" and by "-06-30T23:59:59".
    return QPair<QString, QString>(y + QLatin1String(bounds[index][0]), y + QLatin1String(bounds[index][1]));
}

int SearchPeriod::quarterOfMonth(int month)
{
    // Months 1 to 3 give 0 and 4 to 6 give 1; May, month 5, gives 4 / 3 = 1.
    return (month - 1) / 3;
}
