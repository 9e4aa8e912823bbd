#include "platform/singleapplication.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

// One message per connection: a 4-byte big-endian length, that many bytes of UTF-8, answered by one ack byte.
constexpr char kAckByte = '\x06';
constexpr quint32 kMaxMessageBytes = 1 << 20;
// A peer that connects and then says nothing must not hold its connection for ever.
constexpr int kIdleConnectionMs = 30000;
// Pause between connection attempts while the primary is still setting up its socket.
constexpr int kReconnectPauseMs = 20;

int remainingMs(const QDeadlineTimer &deadline)
{
    return deadline.isForever() ? -1 : int(deadline.remainingTime());
}

} // namespace

SingleApplication::SingleApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    becomePrimaryOrSecondary();
}

SingleApplication::~SingleApplication()
{
    // The socket file goes before the lock: once the lock is free a new primary may already be listening on the
    // same path, and closing our server afterwards would remove its socket file.
    delete m_server;
    m_server = nullptr;
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleApplication::serverPath()
{
    const QByteArray identity = organizationName().toUtf8() + '\n' + applicationName().toUtf8() + '\n' +
                                QByteArray::number(qulonglong(::getuid()));
    const QByteArray hash = QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(16);
    return QDir(QDir::tempPath()).filePath(QStringLiteral("zorvik-") + QString::fromLatin1(hash));
}

void SingleApplication::becomePrimaryOrSecondary()
{
    const QString path = serverPath();
    const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));

    // The lock file itself is never removed: whoever holds the kernel lock on it is the primary, and the kernel
    // drops the lock when that process ends, crash or not. Two processes starting together cannot both get it.
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        qWarning("Single instance: cannot open the lock file %s: %s", lockPath.constData(), std::strerror(errno));
    } else {
        int rc;
        do {
            rc = ::flock(m_lockFd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int error = errno;
            ::close(m_lockFd);
            m_lockFd = -1;
            if (error == EWOULDBLOCK)
                return; // another instance holds it: we are the secondary
            qWarning("Single instance: cannot lock %s: %s", lockPath.constData(), std::strerror(error));
        }
    }

    // Holding the lock, a socket that still answers can only belong to a primary whose lock file was removed
    // under it (a cleaner emptying the temporary folder): leave that one in charge. A socket that does not answer
    // was left by a crashed primary and is replaced.
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            if (m_lockFd >= 0) {
                ::close(m_lockFd);
                m_lockFd = -1;
            }
            return;
        }
    }
    // Without a lock (temporary folder unusable) we still try to serve rather than refuse to start.
    m_server = new QLocalServer(this);
    QLocalServer::removeServer(path);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleApplication::acceptConnection);
    if (!m_server->listen(path))
        qWarning("Single instance: cannot listen on %s: %s", qPrintable(path), qPrintable(m_server->errorString()));
}

bool SingleApplication::isRunning() const
{
    return m_server == nullptr;
}

bool SingleApplication::sendMessage(const QString &message, int timeout)
{
    if (!isRunning())
        return false;

    const QDeadlineTimer deadline(timeout < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeout));
    QLocalSocket socket;
    // The primary may hold the lock and not listen yet: keep trying until the time is up.
    for (;;) {
        socket.connectToServer(serverPath());
        if (socket.waitForConnected(remainingMs(deadline)))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kReconnectPauseMs);
    }

    const QByteArray body = message.toUtf8();
    if (quint32(body.size()) > kMaxMessageBytes) {
        qWarning("Single instance: message of %d bytes is too long to send", body.size());
        return false;
    }
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    frame += body;
    if (socket.write(frame) != frame.size())
        return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingMs(deadline)))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(remainingMs(deadline)))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAckByte;
}

void SingleApplication::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
        readMessage(socket);
    }
}

void SingleApplication::readMessage(QLocalSocket *socket)
{
    if (socket->state() != QLocalSocket::ConnectedState || socket->bytesAvailable() < 4)
        return;
    char header[4];
    if (socket->peek(header, 4) != 4)
        return;
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length > kMaxMessageBytes) {
        qWarning("Single instance: dropping a message of %u bytes", length);
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + length))
        return;
    socket->skip(4);
    const QString message = QString::fromUtf8(socket->read(length));

    // One message per connection: answer, then let the sender close.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->putChar(kAckByte);
    socket->flush();
    socket->disconnectFromServer();

    emit messageReceived(message);
    if (m_activationWindow)
        activateWindow();
    else
        m_activationPending = true;
}

void SingleApplication::setActivationWindow(QWidget *window)
{
    m_activationWindow = window;
    if (window && m_activationPending) {
        m_activationPending = false;
        activateWindow();
    }
}

QWidget *SingleApplication::activationWindow() const
{
    return m_activationWindow;
}

void SingleApplication::activateWindow()
{
    QWidget *window = m_activationWindow;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
