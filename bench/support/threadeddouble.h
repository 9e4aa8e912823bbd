#pragma once

#include "tools/marking-server/markingserver.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

// The marking-server double in a thread of its own, so that it answers while the benchmark's
// thread waits on a child process. `prepare` runs on that thread before it listens; an empty
// hostPort() means it could not listen.
class ThreadedDouble
{
public:
    ThreadedDouble(const QString &clientId, const std::function<void(MarkingServer &)> &prepare = {})
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_anchor,
            [&] {
                m_server = new MarkingServer;
                m_server->setClient(clientId, QByteArray(32, char(0xaa)));
                if (prepare)
                    prepare(*m_server);
                if (m_server->listen())
                    m_hostPort = m_server->hostPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ThreadedDouble()
    {
        QMetaObject::invokeMethod(
            &m_anchor, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    ThreadedDouble(const ThreadedDouble &) = delete;
    ThreadedDouble &operator=(const ThreadedDouble &) = delete;

    QString hostPort() const { return m_hostPort; }

private:
    QThread m_thread;
    QObject m_anchor;
    MarkingServer *m_server = nullptr;
    QString m_hostPort;
};
