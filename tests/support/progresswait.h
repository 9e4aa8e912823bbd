#pragma once

#include <QElapsedTimer>
#include <QtTest>

#include <utility>

// Waits for work that goes in steps (labels printed, rows written, jobs delivered) by bounding
// the time without a step instead of the whole run: a busy machine stretches a run of many
// steps well past any bound on the whole, but work that is stuck shows no step at all.
//
//     QVERIFY(ProgressWait::until([&] { return printer.jobCount() == 10; },
//                                 [&] { return printer.jobCount(); }));
//
// GUI thread (or whichever thread owns the events the work needs); events are processed while
// waiting.
namespace ProgressWait
{

// How long work may show no step before the wait gives up: generous, since one step may wait
// on a durable write of a disk that others keep busy.
constexpr int kIdleMs = 60000;

// Waits until `done()` holds. `progress()` returns what changes with each step (a count, or a
// tuple of what moves); every change restarts the clock. False when it stayed the same for
// `idleMs` without `done()` holding.
template <class Done, class Progress> bool until(Done done, Progress progress, int idleMs = kIdleMs)
{
    auto last = progress();
    QElapsedTimer idle;
    idle.start();
    while (!done()) {
        auto now = progress();
        if (now != last) {
            last = std::move(now);
            idle.restart();
        } else if (idle.hasExpired(idleMs)) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

} // namespace ProgressWait
