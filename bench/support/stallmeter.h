#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The longest time the thread goes without processing events, per measured stretch: a 1 ms
// timer ticks whenever the thread is back in an event loop (nested waits included); the
// widest gap between two ticks, or between the stretch's start or end and the nearest tick,
// is the stretch's longest stall. Create it on the thread to watch, while its loop runs.
class StallMeter
{
public:
    StallMeter()
    {
        m_clock.start();
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { mark(); });
        m_ticker.start();
    }

    // Starts a stretch now: what the thread did before does not count.
    void startCycle()
    {
        m_longest = 0;
        m_last = m_clock.nsecsElapsed();
    }

    // The stretch's longest stall in milliseconds.
    double endCycle()
    {
        mark();
        return m_longest / 1e6;
    }

private:
    void mark()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
