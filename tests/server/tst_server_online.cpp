// The on-line state against real servers on three loopback addresses: fail-over, the
// transitions of the server-information request and the heartbeat, time-outs, and TLS
// trust through the work directory's "ca.pem".

#include "app/appsettings.h"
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
const QString serverInfoRoute = QStringLiteral("ServerManager/getServerInfo");
const QString heartbeatRoute = QStringLiteral("/api/v1/heartbeat");
const QString vendorRoute = QStringLiteral("VendorManager/getMyVendor");
} // namespace

class TestServerOnline : public QObject
{
    Q_OBJECT

    std::unique_ptr<MarkingServer> first, second, third;
    HttpClient *client = nullptr;

    void clearJournals()
    {
        for (MarkingServer *server : {first.get(), second.get(), third.get()})
            server->clearJournal();
    }

private slots:
    void initTestCase()
    {
        prepareWorkDirectory();
        // Trust comes the way a workstation gets it: the CA's PEM file in the work directory.
        QVERIFY(QFile::copy(MarkingServer::caCertificatePath(), TestEnvironment::workPath() + "ca.pem"));
        client = HttpClient::instance();
        first = startServer(QHostAddress(QStringLiteral("127.0.0.1")));
        second = startServer(QHostAddress(QStringLiteral("127.0.0.2")));
        third = startServer(QHostAddress(QStringLiteral("127.0.0.3")));
    }

    void init()
    {
        for (MarkingServer *server : {first.get(), second.get(), third.get()}) {
            if (!server->isListening())
                QVERIFY(server->listen(server == first.get()    ? QHostAddress(QStringLiteral("127.0.0.1"))
                                       : server == second.get() ? QHostAddress(QStringLiteral("127.0.0.2"))
                                                                : QHostAddress(QStringLiteral("127.0.0.3")),
                                       server->port()));
            server->clearFaults();
        }
        clearJournals();
        usePool({first.get(), second.get(), third.get()}, 1);
    }

    void serverInformationTurnsOnline()
    {
        second->setServerInfo({"1.0", "2.0"}, {"simpleObjects"});
        QSignalSpy online(client, &HttpClient::serverOnLine);
        client->requestServerInfo();
        QCOMPARE(online.count(), 1);
        QVERIFY(client->serverOnline);
        QCOMPARE(count(*second, serverInfoRoute), 1);
        const ServerInfo *info = ServersPool::instance()->currentServer()->info;
        QCOMPARE(info->supportedAPIVersions, QStringList({"1.0", "2.0"}));
        QCOMPARE(info->supportedProtocols, QStringList({"simpleObjects"}));

        // A second reply adds nothing twice.
        client->requestServerInfo();
        QCOMPARE(online.count(), 2);
        QCOMPARE(info->supportedAPIVersions, QStringList({"1.0", "2.0"}));
    }

    void failOverAcrossThreeListeners()
    {
        // The current (second) server is down: the first of the list takes over, not the third.
        second->close();
        QSignalSpy offline(client, &HttpClient::serverOffLine);
        QSignalSpy online(client, &HttpClient::serverOnLine);
        client->requestServerInfo();
        QCOMPARE(offline.count(), 1);
        QCOMPARE(online.count(), 1);
        QCOMPARE(ServersPool::instance()->current, 0);
        QVERIFY(client->serverOnline);
        QCOMPARE(count(*first, serverInfoRoute), 1);
        QCOMPARE(count(*third, serverInfoRoute), 0);

        // Now the first fails a heartbeat: the second is still in its recheck interval, so the third.
        first->setFault(heartbeatRoute, statusFault(503));
        client->ping();
        QCOMPARE(offline.count(), 2);
        QCOMPARE(ServersPool::instance()->current, 2);
        QVERIFY(client->serverOnline);
        QCOMPARE(count(*third, serverInfoRoute), 1);
    }

    void allServersFailedKeepsRechecking()
    {
        first->close();
        second->close();
        third->close();
        QSignalSpy offline(client, &HttpClient::serverOffLine);
        client->requestServerInfo();
        QVERIFY(!client->serverOnline);
        QCOMPARE(offline.count(), 3); // one per server, then nothing is available
        QVERIFY(client->serverInfoTimer->isActive());
        QCOMPARE(client->serverInfoTimer->interval(), 10000);
        QCOMPARE(ServersPool::instance()->current, 2); // the last one tried stays current
    }

    void isOnlineSettingOffCountsAsFailure()
    {
        AppSettings::instance()->setValue(SettingsKeys::kIsOnline, false);
        QSignalSpy online(client, &HttpClient::serverOnLine);
        client->requestServerInfo();
        QCOMPARE(online.count(), 0);
        QVERIFY(!client->serverOnline);
        QVERIFY(client->serverInfoTimer->isActive());
        AppSettings::instance()->setValue(SettingsKeys::kIsOnline, true);
    }

    void heartbeatKeepsOnlineAndAsksForVendor()
    {
        client->login();
        QVERIFY(client->tokenFresh);
        QSignalSpy online(client, &HttpClient::serverOnLine);
        QSignalSpy vendor(client, &HttpClient::myVendorInfoReceived);
        client->ping();
        client->ping();
        QCOMPARE(online.count(), 2);
        QCOMPARE(vendor.count(), 2);
        QCOMPARE(count(*second, vendorRoute), 2);
        QCOMPARE(count(*second, heartbeatRoute), 2);
        QVERIFY(client->serverOnline);
    }

    void heartbeatUnauthorisedRenewsTokensOnly()
    {
        client->login();
        client->serverOnline = true;
        second->expireAccessTokens();
        QSignalSpy offline(client, &HttpClient::serverOffLine);
        QSignalSpy online(client, &HttpClient::serverOnLine);
        client->ping();
        QVERIFY(client->serverOnline);
        QCOMPARE(offline.count(), 0);
        QCOMPARE(online.count(), 0);
        QCOMPARE(count(*second, vendorRoute), 0);
        QCOMPARE(count(*second, QStringLiteral("/api/v1/auth/refresh")), 1);
        QVERIFY(client->tokenFresh);
        // The renewed token works for the next heartbeat.
        client->ping();
        QCOMPARE(online.count(), 1);
    }

    void heartbeatWithoutConnectionGoesOffline()
    {
        client->serverOnline = true;
        second->close();
        QSignalSpy offline(client, &HttpClient::serverOffLine);
        client->ping();
        QCOMPARE(offline.count(), 1);
        // Fail-over found the first server and it answered.
        QCOMPARE(ServersPool::instance()->current, 0);
        QVERIFY(client->serverOnline);
    }

    void oneHeartbeatAtATime()
    {
        client->login();
        second->setFault(heartbeatRoute, delayFault(300));
        QTimer::singleShot(50, client, &HttpClient::ping); // a ping timer tick while the first waits
        QTimer::singleShot(100, client, &HttpClient::ping);
        client->ping();
        QCOMPARE(count(*second, heartbeatRoute), 1);
    }

    void hungServerIsLeftAfterTheTimeOut()
    {
        second->setFault(serverInfoRoute, hangFault());
        client->requestTimeout = 300;
        QSignalSpy offline(client, &HttpClient::serverOffLine);
        client->requestServerInfo();
        QCOMPARE(offline.count(), 1);
        QCOMPARE(ServersPool::instance()->current, 0);
        QVERIFY(client->serverOnline);
    }

    void synchronousServerInformation()
    {
        QVERIFY(client->requestServerInfoSync());
        QVERIFY(!client->serverOnline); // the start-up decides the state, not this call

        // No answer: false after the time-out, and the server stays current.
        second->setFault(serverInfoRoute, hangFault());
        client->requestTimeout = 300;
        QVERIFY(!client->requestServerInfoSync());
        QCOMPARE(ServersPool::instance()->current, 1);

        // Refused connection: false, and the next available server becomes current.
        second->close();
        QVERIFY(!client->requestServerInfoSync());
        QCOMPARE(ServersPool::instance()->current, 0);
    }

    void authenticationFailureIsNotSuccess()
    {
        second->setClient(clientId(), QByteArray(32, 'x')); // the server expects another secret
        QVERIFY(!client->requestServerInfoSync());
        second->setClient(clientId(), secret());
        QVERIFY(client->requestServerInfoSync());
    }

    void untrustedCertificateFails()
    {
        auto untrusted = startServer(QHostAddress(QStringLiteral("127.0.0.1")), MarkingServer::Certificate::Untrusted);
        usePool({untrusted.get()});
        LogCapture log;
        QVERIFY(!client->requestServerInfoSync());
        QVERIFY(log.contains(QStringLiteral("Ssl errors")));
        QCOMPARE(count(*untrusted, serverInfoRoute), 0); // nothing reached the server
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestServerOnline)
#include "tst_server_online.moc"
