// The keep-awake request against a private message bus that plays the system bus, with a stand-in login manager
// on it. The system bus address is read once per process, so the no-bus case has an executable of its own.

#include "platform/keepawake.h"

#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// True once every write end of the pipe whose read end is `fd` has been closed.
bool writersGone(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP);
}

bool samePipe(int a, int b)
{
    struct stat first, second;
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

// Stands in for the login manager: records each Inhibit call and answers with the write end of a fresh pipe, or
// refuses when told to.
class FakeLoginManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~FakeLoginManager() override
    {
        if (readEnd >= 0)
            ::close(readEnd);
    }

    QList<QStringList> calls;
    bool refuse = false;
    int readEnd = -1;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        calls << QStringList{what, who, why, mode};
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied"));
            return QDBusUnixFileDescriptor();
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return QDBusUnixFileDescriptor();
        readEnd = fds[0];
        QDBusUnixFileDescriptor writeEnd(fds[1]); // keeps a copy of its own
        ::close(fds[1]);
        return writeEnd;
    }
};

class TestKeepAwake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void noLoginManagerLogsOnce();
    void refusalLogsOnce();
    void inhibitorHeldWhileAlive();

private:
    void registerManager();
    // Runs a request to its end and returns its final state.
    static KeepAwake::State settle(KeepAwake &keepAwake);

    QProcess m_bus;
    std::unique_ptr<FakeLoginManager> m_manager;
    std::unique_ptr<LogCapture> m_log;
};

void TestKeepAwake::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    QVERIFY2(!daemon.isEmpty(), "dbus-daemon is missing: run tools/setup");

    const QString configPath = QDir(TestEnvironment::isolate()).filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig>\n"
                                "  <listen>unix:tmpdir=%1</listen>\n"
                                "  <auth>EXTERNAL</auth>\n"
                                "  <policy context=\"default\">\n"
                                "    <allow send_destination=\"*\"/>\n"
                                "    <allow receive_sender=\"*\"/>\n"
                                "    <allow own=\"*\"/>\n"
                                "  </policy>\n"
                                "</busconfig>\n")
                     .arg(QDir::tempPath())
                     .toUtf8());
    config.close();

    m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_bus.start(daemon, {QStringLiteral("--config-file=") + configPath, QStringLiteral("--print-address"),
                         QStringLiteral("--nofork")});
    QVERIFY(m_bus.waitForStarted());
    while (!m_bus.canReadLine())
        QVERIFY2(m_bus.waitForReadyRead(30000), "the private bus did not report its address");
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    QVERIFY(QDBusConnection::systemBus().isConnected());
}

void TestKeepAwake::init()
{
    m_log = std::make_unique<LogCapture>();
}

void TestKeepAwake::cleanup()
{
    m_log.reset();
    if (m_manager) {
        QDBusConnection fake(QStringLiteral("fake-login-manager"));
        fake.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        fake.unregisterService(QStringLiteral("org.freedesktop.login1"));
        m_manager.reset();
    }
}

void TestKeepAwake::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-login-manager"));
    m_bus.terminate();
    m_bus.waitForFinished();
}

void TestKeepAwake::registerManager()
{
    // A connection of its own, so the request really crosses the bus with its descriptor.
    QDBusConnection fake = QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")),
                                                         QStringLiteral("fake-login-manager"));
    QVERIFY(fake.isConnected());
    m_manager = std::make_unique<FakeLoginManager>();
    QVERIFY(fake.registerObject(QStringLiteral("/org/freedesktop/login1"), m_manager.get(),
                                QDBusConnection::ExportAllSlots));
    QVERIFY(fake.registerService(QStringLiteral("org.freedesktop.login1")));
}

KeepAwake::State TestKeepAwake::settle(KeepAwake &keepAwake)
{
    [&] { QTRY_VERIFY(keepAwake.state() != KeepAwake::State::Pending); }();
    // Let the finished request's own objects go, as the event loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return keepAwake.state();
}

void TestKeepAwake::noLoginManagerLogsOnce()
{
    KeepAwake keepAwake;
    QCOMPARE(settle(keepAwake), KeepAwake::State::Unavailable);
    QCOMPARE(keepAwake.fileDescriptor(), -1);
    QCOMPARE(m_log->count(), 1);
}

void TestKeepAwake::refusalLogsOnce()
{
    registerManager();
    m_manager->refuse = true;

    KeepAwake keepAwake;
    QCOMPARE(settle(keepAwake), KeepAwake::State::Unavailable);
    QCOMPARE(m_manager->calls.size(), 1);
    QCOMPARE(m_log->count(), 1);
    QVERIFY2(m_log->messages().first().contains(QLatin1String("Permission denied")),
             qPrintable(m_log->messages().first()));
}

void TestKeepAwake::inhibitorHeldWhileAlive()
{
    registerManager();

    auto keepAwake = std::make_unique<KeepAwake>();
    QCOMPARE(settle(*keepAwake), KeepAwake::State::Held);
    QCOMPARE(m_manager->calls.size(), 1);
    const QStringList call = m_manager->calls.first();
    QCOMPARE(call.at(0), QStringLiteral("idle"));
    QCOMPARE(call.at(1), QStringLiteral("Zorvik"));
    QVERIFY(!call.at(2).isEmpty());
    QCOMPARE(call.at(3), QStringLiteral("block"));
    QCOMPARE(m_log->count(), 0);

    // The descriptor we hold is the manager's pipe, and it is the only one left open.
    QVERIFY(samePipe(keepAwake->fileDescriptor(), m_manager->readEnd));
    QVERIFY(!writersGone(m_manager->readEnd));
    // A child process must not carry the inhibitor past our own life.
    QVERIFY(::fcntl(keepAwake->fileDescriptor(), F_GETFD) & FD_CLOEXEC);

    keepAwake.reset();
    QTRY_VERIFY(writersGone(m_manager->readEnd));
}

ZORVIK_TEST_GUILESS_MAIN(TestKeepAwake)
#include "tst_keepawake.moc"
