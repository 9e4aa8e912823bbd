#include "testbed/capturingprinter.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

CapturingPrinter::CapturingPrinter()
{
    m_thread.setObjectName(QStringLiteral("CapturingPrinter"));
}

CapturingPrinter::~CapturingPrinter()
{
    if (m_server)
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool CapturingPrinter::start()
{
    if (m_server)
        return true;
    m_thread.start();
    m_server = new QTcpServer;
    m_server->moveToThread(&m_thread);

    QTcpServer *server = m_server;
    QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [socket, received] { received->append(socket->readAll()); });
            // The backend half-closes after the last byte; reading the end closes our side, which
            // is what the backend waits for before it calls the job done.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, received] {
                received->append(socket->readAll());
                record(*received);
                socket->deleteLater();
            });
        }
    });

    bool listening = false;
    QMetaObject::invokeMethod(
        server,
        [this, server, &listening] {
            listening = server->listen(QHostAddress::LocalHost, 0);
            m_port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return listening;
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

bool CapturingPrinter::waitForJobs(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_mutex);
    while (m_jobs.size() < count) {
        if (!m_arrived.wait(&m_mutex, deadline))
            return m_jobs.size() >= count;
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
