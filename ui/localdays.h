#pragma once

#include <QDateTime>
#include <QtGlobal>

// Local date-times of Unix seconds, quick for many seconds of the same few days. Every
// local-time conversion goes through the C library, which looks at the zone file each time
// and lets one thread in at a time: a search's 100 000 markers spent most of their fill
// there. A day whose offset from UTC is the same at its first and its last second is kept,
// and its seconds get that offset without asking again; any other day is asked every time.
// Plain value; one per thread.
class LocalDays
{
public:
    // The local date and time of `seconds`: a date-time carrying the local offset from UTC
    // of that moment.
    QDateTime at(qint64 seconds);

private:
    // The kept day, [m_start, m_end) in Unix seconds, and its offset.
    qint64 m_start = 1;
    qint64 m_end = 0;
    int m_offset = 0;
};
