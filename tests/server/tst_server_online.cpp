// The on-line state against real servers on three loopback addresses: fail-over, the
// transitions of the server-information request and the heartbeat, time-outs, and TLS
// trust through the work directory's "ca.pem".

#include "core/appsettings.h"
#include "serverfixture.h"
#include "server/httpclient.h"
#include "server/server.h"
#include "server/serverspool.h"
#include "tests/store/storefixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace ServerFixture;

namespace
{
const QString kServerInfoRoute = QStringLiteral("ServerManager/getServerInfo");
const QString kHeartbeatRoute = QStringLiteral("/api/v1/heartbeat");
const QString kVendorRoute = QStringLiteral("VendorManager/getMyVendor");
} // namespace

// Three MarkingServer listeners live for the whole test case, and every test drives them through
// the singleton HttpClient; init puts the servers back before each test.
class TestServerOnline : public QObject
{
    Q_OBJECT

    std::unique_ptr<MarkingServer> m_first, m_second, m_third;
    // Points at the singleton returned by HttpClient::instance(); it is not owned here.
    HttpClient *m_client = nullptr;

    // count() reads these journals, so clearing them makes every count local to one test.
    void clearJournals()
    {
        for (MarkingServer *server : {m_first.get(), m_second.get(), m_third.get()})
            server->clearJournal();
    }

private slots:
    void initTestCase()
    {
        // The work directory is prepared first, then ca.pem is copied in, then the client is
        // obtained, so the client first exists with the trust file present.
        prepareWorkDirectory();
        // Trust comes the way a workstation gets it: the CA's PEM file in the work directory.
        QVERIFY(QFile::copy(MarkingServer::caCertificatePath(), TestEnvironment::workPath() + "ca.pem"));
        m_client = HttpClient::instance();
        // Three distinct loopback addresses give three separate listeners; init listens again on
        // each one's own address and port after a test has closed it.
        m_first = startServer(QHostAddress(QStringLiteral("127.0.0.1")));
        m_second = startServer(QHostAddress(QStringLiteral("127.0.0.2")));
        m_third = startServer(QHostAddress(QStringLiteral("127.0.0.3")));
    }

    void init()
    {
        for (MarkingServer *server : {m_first.get(), m_second.get(), m_third.get()}) {
            // Tests close servers to refuse connections. Listening again on the same address and
            // port() keeps the pool's entries pointing at them, and the ternary maps each server
            // back to its address.
            if (!server->isListening())
                QVERIFY(server->listen(server == m_first.get()    ? QHostAddress(QStringLiteral("127.0.0.1"))
                                       : server == m_second.get() ? QHostAddress(QStringLiteral("127.0.0.2"))
                                                                  : QHostAddress(QStringLiteral("127.0.0.3")),
                                       server->port()));
            // Faults set by a test (hang, status, hold) would otherwise carry into the next one.
            server->clearFaults();
        }
        clearJournals();
        // Index 1 makes the second server current, which is why the tests expect traffic on
        // m_second and fail-over to index 0.
        usePool({m_first.get(), m_second.get(), m_third.get()}, 1);
    }

    void serverInformationTurnsOnline()
    {
        // Only the current server is asked, so only its reply sets the info read below.
        m_second->setServerInfo({"1.0", "2.0"}, {"simpleObjects"});
        QSignalSpy online(m_client, &HttpClient::serverOnLine);
        m_client->requestServerInfo();
        QCOMPARE(online.count(), 1);
        QVERIFY(m_client->serverOnline);
        QCOMPARE(count(*m_second, kServerInfoRoute), 1);
        const ServerInfo *info = ServersPool::instance()->currentServer()->info;
        QCOMPARE(info->supportedAPIVersions, QStringList({"1.0", "2.0"}));
        QCOMPARE(info->supportedProtocols, QStringList({"simpleObjects"}));

        // A second reply adds nothing twice.
        m_client->requestServerInfo();
        // Every successful reply emits serverOnLine again, while the version list stays at two
        // entries rather than growing.
        QCOMPARE(online.count(), 2);
        QCOMPARE(info->supportedAPIVersions, QStringList({"1.0", "2.0"}));
    }

    void failOverAcrossThreeListeners()
    {
        // The current (second) server is down: the first of the list takes over, not the third.
        m_second->close();
        QSignalSpy offline(m_client, &HttpClient::serverOffLine);
        QSignalSpy online(m_client, &HttpClient::serverOnLine);
        m_client->requestServerInfo();
        QCOMPARE(offline.count(), 1);
        QCOMPARE(online.count(), 1);
        QCOMPARE(ServersPool::instance()->current, 0);
        QVERIFY(m_client->serverOnline);
        QCOMPARE(count(*m_first, kServerInfoRoute), 1);
        QCOMPARE(count(*m_third, kServerInfoRoute), 0);

        // Now the first fails a heartbeat: the second is still in its recheck interval, so the third.
        m_first->setFault(kHeartbeatRoute, statusFault(503));
        m_client->ping();
        // The counts are cumulative: one offline from the closed second server and one from the
        // first's 503 heartbeat; the third then answers the server-information request.
        QCOMPARE(offline.count(), 2);
        QCOMPARE(ServersPool::instance()->current, 2);
        QVERIFY(m_client->serverOnline);
        QCOMPARE(count(*m_third, kServerInfoRoute), 1);
    }

    void allServersFailedKeepsRechecking()
    {
        m_first->close();
        m_second->close();
        m_third->close();
        QSignalSpy offline(m_client, &HttpClient::serverOffLine);
        m_client->requestServerInfo();
        QVERIFY(!m_client->serverOnline);
        QCOMPARE(offline.count(), 3); // one per server, then nothing is available
        QVERIFY(m_client->serverInfoTimer->isActive());
        // All three failed, so the client stays off-line and keeps serverInfoTimer running at
        // 10000 ms.
        QCOMPARE(m_client->serverInfoTimer->interval(), 10000);
        QCOMPARE(ServersPool::instance()->current, 2); // the last one tried stays current
    }

    void isOnlineSettingOffCountsAsFailure()
    {
        // With kIsOnline false the request fails even though the current server is up, and the
        // timer starts; the setting is restored afterwards for the later tests.
        AppSettings::instance()->setValue(SettingsKeys::kIsOnline, false);
        QSignalSpy online(m_client, &HttpClient::serverOnLine);
        m_client->requestServerInfo();
        QCOMPARE(online.count(), 0);
        QVERIFY(!m_client->serverOnline);
        QVERIFY(m_client->serverInfoTimer->isActive());
        AppSettings::instance()->setValue(SettingsKeys::kIsOnline, true);
    }

    void heartbeatKeepsOnlineAndAsksForVendor()
    {
        m_client->login();
        QVERIFY(m_client->tokenFresh);
        QSignalSpy online(m_client, &HttpClient::serverOnLine);
        QSignalSpy vendor(m_client, &HttpClient::myVendorInfoReceived);
        m_client->ping();
        m_client->ping();
        // Each successful heartbeat emits serverOnLine and asks for the vendor, so two pings give
        // two of each.
        QCOMPARE(online.count(), 2);
        QCOMPARE(vendor.count(), 2);
        QCOMPARE(count(*m_second, kVendorRoute), 2);
        QCOMPARE(count(*m_second, kHeartbeatRoute), 2);
        QVERIFY(m_client->serverOnline);
    }

    void heartbeatUnauthorisedRenewsTokensOnly()
    {
        m_client->login();
        m_client->serverOnline = true;
        // The heartbeat now meets an unauthorised reply. The client renews its tokens through the
        // refresh route and does nothing else: no state signal and no vendor request.
        m_second->expireAccessTokens();
        QSignalSpy offline(m_client, &HttpClient::serverOffLine);
        QSignalSpy online(m_client, &HttpClient::serverOnLine);
        m_client->ping();
        QVERIFY(m_client->serverOnline);
        QCOMPARE(offline.count(), 0);
        QCOMPARE(online.count(), 0);
        QCOMPARE(count(*m_second, kVendorRoute), 0);
        QCOMPARE(count(*m_second, QStringLiteral("/api/v1/auth/refresh")), 1);
        QVERIFY(m_client->tokenFresh);
        // The renewed token works for the next heartbeat.
        m_client->ping();
        // Only this second heartbeat emits serverOnLine.
        QCOMPARE(online.count(), 1);
    }

    void heartbeatWithoutConnectionGoesOffline()
    {
        // Set on-line first so that the failed heartbeat is a transition to off-line.
        m_client->serverOnline = true;
        m_second->close();
        QSignalSpy offline(m_client, &HttpClient::serverOffLine);
        m_client->ping();
        QCOMPARE(offline.count(), 1);
        // Fail-over found the first server and it answered.
        QCOMPARE(ServersPool::instance()->current, 0);
        QVERIFY(m_client->serverOnline);
    }

    void oneHeartbeatAtATime()
    {
        m_client->login();
        // holdFault(1) holds back the heartbeat reply until releaseHeld. Meanwhile the handler
        // below fires two more pings, as if the ping timer had ticked.
        m_second->setFault(kHeartbeatRoute, holdFault(1));
        // Two ping timer ticks while the first heartbeat waits for its reply.
        bool ticked = false;
        const QMetaObject::Connection ticks = connect(m_second.get(), &MarkingServer::requestReceived, m_client,
                                                      [&](const MarkingServer::JournalEntry &entry) {
                                                          // ticked limits the handler to the first heartbeat
                                                          // entry; entries for other routes are ignored.
                                                          if (entry.route != kHeartbeatRoute || ticked)
                                                              return;
                                                          ticked = true;
                                                          m_client->ping();
                                                          m_client->ping();
                                                          m_second->releaseHeld();
                                                      });
        m_client->ping();
        // Disconnected so that the handler cannot act in later tests.
        disconnect(ticks);
        QVERIFY(ticked);
        // The journal holds one heartbeat: the two pings made while it was pending sent nothing.
        QCOMPARE(count(*m_second, kHeartbeatRoute), 1);
    }

    void hungServerIsLeftAfterTheTimeOut()
    {
        m_second->setFault(kServerInfoRoute, hangFault());
        // 300 ms lets the hung request end quickly; the client then leaves the second server for
        // the first, which answers.
        m_client->requestTimeout = 300;
        QSignalSpy offline(m_client, &HttpClient::serverOffLine);
        m_client->requestServerInfo();
        QCOMPARE(offline.count(), 1);
        QCOMPARE(ServersPool::instance()->current, 0);
        QVERIFY(m_client->serverOnline);
    }

    void synchronousServerInformation()
    {
        QVERIFY(m_client->requestServerInfoSync());
        QVERIFY(!m_client->serverOnline); // the start-up decides the state, not this call

        // No answer: false after the time-out, and the server stays current.
        m_second->setFault(kServerInfoRoute, hangFault());
        m_client->requestTimeout = 300;
        QVERIFY(!m_client->requestServerInfoSync());
        // A time-out leaves the server current; only the refused connection below moves on to
        // index 0.
        QCOMPARE(ServersPool::instance()->current, 1);

        // Refused connection: false, and the next available server becomes current.
        m_second->close();
        QVERIFY(!m_client->requestServerInfoSync());
        QCOMPARE(ServersPool::instance()->current, 0);
    }

    void authenticationFailureIsNotSuccess()
    {
        m_second->setClient(clientId(), QByteArray(32, 'x')); // the server expects another secret
        // An authentication failure makes the call return false; restoring the right secret makes
        // it succeed again.
        QVERIFY(!m_client->requestServerInfoSync());
        m_second->setClient(clientId(), secret());
        QVERIFY(m_client->requestServerInfoSync());
    }

    void untrustedCertificateFails()
    {
        // A separate server with an untrusted certificate is the pool's only entry, so no
        // fail-over can hide the TLS failure.
        auto untrusted = startServer(QHostAddress(QStringLiteral("127.0.0.1")), MarkingServer::Certificate::Untrusted);
        usePool({untrusted.get()});
        LogCapture log;
        QVERIFY(!m_client->requestServerInfoSync());
        // Without debug mode, the certificate error is logged and the handshake fails before any
        // request is journaled.
        QVERIFY(log.contains(QStringLiteral("Ssl errors")));
        QCOMPARE(count(*untrusted, kServerInfoRoute), 0); // nothing reached the server
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestServerOnline)
#include "tst_server_online.moc"
