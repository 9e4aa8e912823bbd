#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// Asks the system not to go idle (blank, lock, suspend on inactivity) while this object lives: an "idle" block
// inhibitor of the login manager on the system bus. The manager hands back a file descriptor and keeps the
// inhibitor for as long as any copy of it is open, so the object holds it and closing it ends the request.
//
// The request is asynchronous so that start-up never waits on the bus. Where there is no system bus or no login
// manager (containers, minimal systems) one line is logged and nothing else happens.
//
// Create and use on one thread with an event loop (the GUI thread).
class KeepAwake : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Pending,     // asked, no answer yet
        Held,        // the inhibitor is in place
        Unavailable, // no bus, no login manager, or the request was refused
    };

    explicit KeepAwake(QObject *parent = nullptr);
    ~KeepAwake() override;

    State state() const;
    // The held inhibitor's descriptor, -1 unless Held.
    int fileDescriptor() const;

    // Keeps one request for the rest of the process's life.
    static void holdForProcess();

signals:
    void stateChanged(KeepAwake::State state);

private:
    void finish(QDBusPendingCallWatcher *watcher);
    void giveUp(const QString &reason);

    State m_state = State::Pending;
    QDBusUnixFileDescriptor m_inhibitor;
};
