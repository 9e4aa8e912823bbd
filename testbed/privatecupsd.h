#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A CUPS scheduler of the test's own: configuration, spool, state, cache and logs in a temporary
// folder, listening only on a unix socket in that folder, no browsing, no authentication. start()
// points libcups at it (CUPS_SERVER for every thread started later, cupsSetServer() for the calling
// one), so call it before any other libcups use in the process. The daemon is stopped by its own
// process id and the folder removed when the object goes.
//
// Works as root (CI) and as an ordinary user. As root the scheduler runs backends as the "lp"
// user, which must reach the spool files: the folder then lives in /tmp rather than under a
// private TMPDIR.
//
// Should the test process die without cleaning up, the kernel ends the daemon as well.
//
// Thread: create, start and stop it on one thread; the daemon itself serves any thread.
class PrivateCupsd
{
public:
    PrivateCupsd();
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd &) = delete;
    PrivateCupsd &operator=(const PrivateCupsd &) = delete;

    // Writes the configuration, starts cupsd and waits until it accepts connections.
    bool start();
    // Stops the daemon and starts it again on the same folder: queues and jobs stay.
    bool restart();
    // SIGTERM to the daemon, then waits for it to end (SIGKILL after a grace period).
    void stop();
    bool isRunning() const;
    qint64 processId() const;

    // Adds an enabled raw queue whose device is socket://127.0.0.1:port (a network label printer).
    bool addRawQueue(const QString &name, quint16 port);
    // Lets the queue take new jobs or refuses them (the administrator's reject): jobs it holds
    // already still go to the printer.
    bool setAcceptingJobs(const QString &name, bool accepting);
    // Whether every job the daemon took has ended (printed, cancelled or aborted).
    bool allJobsEnded();
    // Runs one of the CUPS command line clients against this daemon ("-h socket" is added).
    bool runClient(const QString &program, const QStringList &arguments, QString *output = nullptr);

    QString socketPath() const;
    QString folder() const;
    QString errorString() const { return m_error; }
    // The scheduler's own log, for failure messages.
    QString errorLog() const;

private:
    bool writeConfiguration();
    bool launch();
    bool waitUntilAnswering();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};
