#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

class QTcpServer;

// A network label printer as the CUPS socket backend sees it: a TCP listener on 127.0.0.1 that
// takes one connection per job and keeps everything that arrived on it, byte for byte, once the
// sender has closed its side (the backend shuts down writing and waits for the printer to close).
//
// Serves on a thread of its own so the capture goes on while the caller blocks in a submit loop.
// Thread: every public member may be called from any thread.
class CapturingPrinter
{
public:
    CapturingPrinter();
    ~CapturingPrinter();
    CapturingPrinter(const CapturingPrinter &) = delete;
    CapturingPrinter &operator=(const CapturingPrinter &) = delete;

    // Starts listening on a free loopback port.
    bool start();
    quint16 port() const;
    // Stops accepting: the printer is gone, connections are refused.
    void stopListening();

    int jobCount() const;
    QList<QByteArray> jobs() const;
    // Waits until at least `count` jobs have arrived; false on timeout.
    bool waitForJobs(int count, int timeoutMs) const;
    void clear();

private:
    void record(const QByteArray &job);

    QThread m_thread;
    QTcpServer *m_server = nullptr; // lives in m_thread
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    mutable QWaitCondition m_arrived;
    QList<QByteArray> m_jobs;
};
