#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// The bounds, in local time, of the periods the operator searches and reports on. Plain
// functions of their inputs; any thread.
struct SearchPeriod {
    QDateTime from;
    QDateTime to;

    // The whole year: 1 January 00:00:00 to 31 December 23:59:59.
    static SearchPeriod year(int year);
    // Today from midnight to `now`.
    static SearchPeriod today(const QDateTime &now);
    // The whole month (1 to 12) of `year`, to its last day at 23:59:59.
    static SearchPeriod month(int year, int month);
    // From the first date at 00:00:00 to the last at 23:59:59.
    static SearchPeriod range(const QDate &first, const QDate &last);

    // The bounds of quarter `index` (0 to 3) of `year` as "yyyy-MM-ddThh:mm:ss"; nothing for
    // another index.
    static std::optional<QPair<QString, QString>> quarter(int year, int index);
    // The quarter index (0 to 3) of a month (1 to 12).
    static int quarterOfMonth(int month);
};
