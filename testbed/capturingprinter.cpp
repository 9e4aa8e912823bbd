/*
 * Runs a TCP listener on a thread of its own. It collects each connection's bytes until the peer
 * disconnects, then appends them to a mutex-guarded job list or saves them as numbered label
 * files. The server object is moved to m_thread, and every call into it is a blocking queued
 * invocation, so it is used only on that thread. Callers that wait sleep on a condition that
 * record wakes.
 */
#include "testbed/capturingprinter.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace
{

// The highest NNNN of the label-NNNN.zpl files in the folder, 0 when there are none.
int lastLabelNumber(const QDir &folder)
{
    static const QRegularExpression pattern(QStringLiteral("^label-(\\d+)\\.zpl$"));
    int last = 0;
    // The wildcard pre-filters the names, and the pattern keeps only all-digit numbers:
    // label-12.zpl counts as 12, while label-12a.zpl is skipped.
    const QStringList names = folder.entryList({QStringLiteral("label-*.zpl")}, QDir::Files);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch())
            last = qMax(last, match.captured(1).toInt());
    }
    return last;
}

} // namespace

CapturingPrinter::CapturingPrinter()
{
    m_thread.setObjectName(QStringLiteral("CapturingPrinter"));
}

CapturingPrinter::~CapturingPrinter()
{
    // The server is deleted on its own thread before that thread stops. After quit the queued
    // lambda would never run, and the blocking call would never return.
    if (m_server)
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void CapturingPrinter::writeJobsTo(const QDir &folder, Report report)
{
    m_writing = true;
    m_folder = folder;
    m_lastLabel = lastLabelNumber(folder);
    m_report = std::move(report);
}

bool CapturingPrinter::start(const QHostAddress &address, quint16 port)
{
    if (m_server)
        return true;
    // The thread must be running before the blocking listen call below, because a blocking queued
    // call into a thread with no event loop never returns.
    m_thread.start();
    m_server = new QTcpServer;
    m_server->moveToThread(&m_thread);

    QTcpServer *server = m_server;
    // The handlers run on m_thread because their context objects, the server and its sockets, live
    // there.
    QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [socket, received] { received->append(socket->readAll()); });
            // The backend half-closes after the last byte; reading the end closes our side, which
            // is what the backend waits for before it calls the job done.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, received] {
                received->append(socket->readAll());
                if (m_writing)
                    write(*received);
                else
                    record(*received);
                socket->deleteLater();
            });
        }
    });

    bool listening = false;
    // The lambda sets m_port and m_error on the server thread; the blocking call ensures both are
    // written before start returns.
    QMetaObject::invokeMethod(
        server,
        [this, server, &listening, &address, port] {
            listening = server->listen(address, port);
            m_port = server->serverPort();
            m_error = server->errorString();
        },
        Qt::BlockingQueuedConnection);
    return listening;
}

QString CapturingPrinter::errorString() const
{
    return m_error;
}

quint16 CapturingPrinter::port() const
{
    return m_port;
}

void CapturingPrinter::stopListening()
{
    if (m_server)
        QMetaObject::invokeMethod(
            m_server, [server = m_server] { server->close(); }, Qt::BlockingQueuedConnection);
}

int CapturingPrinter::jobCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_jobs.size();
}

QList<QByteArray> CapturingPrinter::jobs() const
{
    QMutexLocker locker(&m_mutex);
    return m_jobs;
}

bool CapturingPrinter::waitForJobs(int count, int idleMs) const
{
    QMutexLocker locker(&m_mutex);
    int seen = m_jobs.size();
    QDeadlineTimer deadline(idleMs);
    while (m_jobs.size() < count) {
        // Each new job resets the idle deadline. With idleMs 500, a job every 400 ms keeps the
        // wait going; a 500 ms gap with no new job returns false, and a wake-up with no new job
        // keeps the same deadline.
        const bool woken = m_arrived.wait(&m_mutex, deadline);
        if (m_jobs.size() != seen) {
            seen = m_jobs.size();
            deadline.setRemainingTime(idleMs);
        } else if (!woken) {
            return false;
        }
    }
    return true;
}

void CapturingPrinter::clear()
{
    QMutexLocker locker(&m_mutex);
    m_jobs.clear();
}

void CapturingPrinter::record(const QByteArray &job)
{
    QMutexLocker locker(&m_mutex);
    m_jobs.append(job);
    m_arrived.wakeAll();
}

void CapturingPrinter::write(const QByteArray &job)
{
    if (job.isEmpty()) {
        // A status probe or an aborted job: nothing a person could look at.
        if (m_report)
            m_report(QStringLiteral("empty connection, nothing written"), false);
        return;
    }
    // Numbers go on from the highest file already there: with label-0007.zpl present the next file
    // is label-0008.zpl. Past 9999 the name simply gets longer.
    const QString name = QStringLiteral("label-%1.zpl").arg(++m_lastLabel, 4, 10, QLatin1Char('0'));
    // Written whole or not at all: a reader never sees half a label.
    QSaveFile file(m_folder.filePath(name));
    const bool written = file.open(QIODevice::WriteOnly) && file.write(job) == job.size() && file.commit();
    if (!m_report)
        return;
    if (written)
        m_report(QStringLiteral("%1 (%2 bytes)").arg(file.fileName()).arg(job.size()), false);
    else
        m_report(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()), true);
}
