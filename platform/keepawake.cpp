/*
 * Holds an idle inhibitor from the login manager over the system D-Bus. The constructor sends
 * Inhibit asynchronously, and finish() stores the returned descriptor, sets Held and emits
 * stateChanged. Any failure goes through giveUp(), which logs it, sets Unavailable and emits too.
 * The inhibition lasts while the descriptor stays open.
 */
#include "platform/keepawake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace
{

const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

KeepAwake::KeepAwake(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        // Emitted from the constructor, before any receiver can be connected; callers read state()
        // instead.
        giveUp(QStringLiteral("no system bus (%1)").arg(bus.lastError().message()));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginManager, QStringLiteral("Inhibit"));
    // Inhibit's arguments in order: what is inhibited, who, why, and the block mode.
    call << QStringLiteral("idle") << QStringLiteral("Zorvik") << QStringLiteral("Печать и отправка маркеров")
         << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &KeepAwake::finish);
}

KeepAwake::~KeepAwake() = default;

KeepAwake::State KeepAwake::state() const
{
    return m_state;
}

int KeepAwake::fileDescriptor() const
{
    // -1 while the reply is pending or after giving up, so callers need not check state() first.
    return m_state == State::Held ? m_inhibitor.fileDescriptor() : -1;
}

void KeepAwake::holdForProcess()
{
    // Made on first call and never deleted, so its descriptor stays open until the process exits.
    static KeepAwake *const processWide = new KeepAwake;
    Q_UNUSED(processWide);
}

void KeepAwake::finish(QDBusPendingCallWatcher *watcher)
{
    // Dropping the reply message now leaves our copy of the descriptor the only one in this process.
    watcher->deleteLater();
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError()) {
        giveUp(reply.error().message());
        return;
    }
    const QDBusUnixFileDescriptor descriptor = reply.value();
    if (!descriptor.isValid()) {
        giveUp(QStringLiteral("the login manager returned no descriptor"));
        return;
    }
    m_inhibitor = descriptor;
    m_state = State::Held;
    emit stateChanged(m_state);
}

void KeepAwake::giveUp(const QString &reason)
{
    qInfo("Keep-awake request not possible, the system may go idle: %s", qUtf8Printable(reason));
    m_state = State::Unavailable;
    emit stateChanged(m_state);
}
