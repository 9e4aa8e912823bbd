#pragma once

#include <QByteArray>
#include <QDir>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <functional>

class QTcpServer;

// A network label printer as the CUPS socket backend sees it: a TCP listener on 127.0.0.1 that
// takes one connection per job and keeps everything that arrived on it, byte for byte, once the
// sender has closed its side (the backend shuts down writing and waits for the printer to close).
//
// The jobs are kept in memory (the tests read them back), or written to a folder as files
// (tools/label-capture, the run command's printer).
//
// Serves on a thread of its own so the capture goes on while the caller blocks in a submit loop.
// Thread: every public member may be called from any thread; writeJobsTo before start().
class CapturingPrinter
{
public:
    CapturingPrinter();
    ~CapturingPrinter();
    CapturingPrinter(const CapturingPrinter &) = delete;
    CapturingPrinter &operator=(const CapturingPrinter &) = delete;

    // Reports a job written (`failed` false) or one that could not be, with the file's name.
    using Report = std::function<void(const QString &message, bool failed)>;

    // From now on every job that carried something is written whole to `folder`/label-NNNN.zpl,
    // numbered on from the files already there, instead of being kept; an empty connection (a
    // status probe, an aborted job) writes nothing. `report`, when given, hears of each job on
    // the printer's thread.
    void writeJobsTo(const QDir &folder, Report report = Report());

    // Starts listening, by default on a free loopback port.
    bool start(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
    QString errorString() const;
    quint16 port() const;
    // Stops accepting: the printer is gone, connections are refused.
    void stopListening();

    // The jobs kept in memory.
    int jobCount() const;
    QList<QByteArray> jobs() const;
    // Waits until at least `count` jobs have arrived; false when none arrives for `idleMs`.
    // A run of many jobs on a busy machine takes long, but each job comes soon after the last.
    bool waitForJobs(int count, int idleMs) const;
    void clear();

private:
    void record(const QByteArray &job);
    void write(const QByteArray &job);

    QThread m_thread;
    QTcpServer *m_server = nullptr; // lives in m_thread
    quint16 m_port = 0;
    QString m_error;
    bool m_writing = false; // set before start(), then read on m_thread only
    QDir m_folder;
    int m_lastLabel = 0;
    Report m_report;
    mutable QMutex m_mutex;
    mutable QWaitCondition m_arrived;
    QList<QByteArray> m_jobs;
};
