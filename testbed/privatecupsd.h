#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A CUPS scheduler of one's own: configuration, spool, state, cache and logs in one folder,
// listening only on a unix socket, no browsing, no authentication. The CUPS tests, the printing
// benchmark and the run command (through tools/private-cupsd) all run this one configuration.
// start() points libcups at it (CUPS_SERVER for every thread started later, cupsSetServer() for
// the calling one), so call it before any other libcups use in the process. The daemon is stopped
// by its own process id when the object goes, and a temporary folder removed with it.
//
// Works as root (CI) and as an ordinary user. As root the scheduler runs backends as the "lp"
// user, which must reach the spool files: a temporary folder then lives in /tmp rather than
// under a private TMPDIR, and a given folder that "lp" cannot reach is replaced with one there.
// A unix socket's path has to fit in 108 bytes: when the folder's is too long, the socket lives
// in a short temporary folder in /tmp.
//
// Should the owning process die without cleaning up, the kernel ends the daemon as well.
//
// Thread: create, start and stop it on one thread; the daemon itself serves any thread.
class PrivateCupsd
{
public:
    PrivateCupsd();
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd &) = delete;
    PrivateCupsd &operator=(const PrivateCupsd &) = delete;

    // Writes the configuration in a new temporary folder, starts cupsd and waits until it
    // accepts connections.
    bool start();
    // The same in `folder` (made when missing), which stays when the daemon ends: its queues and
    // job history are there again at the next start (the run command's scheduler).
    bool start(const QString &folder);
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
    // Where a CUPS command line client is: on PATH, else in the administrators' folders, where Debian
    // installs lpadmin, cupsaccept and cupsreject and which an ordinary user's PATH lacks. Empty when
    // it is in neither.
    static QString clientProgram(const QString &name);

    QString socketPath() const;
    QString folder() const;
    QString errorString() const { return m_error; }
    // The scheduler's own log, for failure messages.
    QString errorLog() const;

private:
    bool startInFolder();
    std::unique_ptr<QTemporaryDir> makeTemporaryFolder();
    bool writeConfiguration();
    bool launch();
    bool waitUntilAnswering();

    std::unique_ptr<QTemporaryDir> m_temporaryFolder; // the folder when it is a temporary one
    std::unique_ptr<QTemporaryDir> m_socketFolder;    // only when the folder's path is too long
    QString m_folder;
    QString m_socketPath;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};
