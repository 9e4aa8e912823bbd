#include "ui/localdays.h"

#include <QDate>
#include <QTime>

QDateTime LocalDays::at(qint64 seconds)
{
    if (seconds >= m_start && seconds < m_end)
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, m_offset);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    const int offset = local.offsetFromUtc();
    const QDate date = local.date();
    // A day may start later than midnight (summer time beginning at 00:00) or be shorter or
    // longer than 24 hours; it is kept only when its offset holds from its start to its end.
    const QDateTime start(date, QTime(0, 0), Qt::LocalTime);
    const QDateTime end(date.addDays(1), QTime(0, 0), Qt::LocalTime);
    const bool steady = start.isValid() && end.isValid() && start.date() == date && end.date() == date.addDays(1) &&
                        start.toSecsSinceEpoch() <= seconds && seconds < end.toSecsSinceEpoch() &&
                        start.offsetFromUtc() == offset && end.addSecs(-1).offsetFromUtc() == offset;
    m_start = steady ? start.toSecsSinceEpoch() : 1;
    m_end = steady ? end.toSecsSinceEpoch() : 0;
    m_offset = offset;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, offset);
}
