#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the application's event loop cleanly (exit code 0, as a normal end) when the process
// receives SIGTERM, SIGINT or SIGHUP: a session that logs out, a service manager or a test
// that stops the program then gets the same tear-down as a closed window (the pid file is
// removed, the store closed). A signal that comes before the event loop runs is kept and
// ends the loop as soon as it starts.
//
// The handler only writes one byte into a pipe; the notifier reads it on the GUI thread.
// Create once, on the GUI thread, after the application object.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // The signal received, 0 while none has come.
    int received() const;

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();
    void quitWhenLoopRuns();

    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};
