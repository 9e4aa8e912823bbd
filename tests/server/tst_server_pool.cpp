// The server pool and the parts of the client that need no network: endpoint entries,
// availability after a failure, the fail-over order, and the time-zone text.

#include "core/appsettings.h"
#include "server/httpclient.h"
#include "server/publicationresult.h"
#include "server/server.h"
#include "server/serverspool.h"
#include "tests/server/serverfixture.h"
#include "tests/support/testenvironment.h"

#include <QtTest>

class TestServerPool : public QObject
{
    Q_OBJECT

private:
    // Empties the singleton pool's list and fills it with count fresh servers named server0.test,
    // server1.test and so on, each parented to the test object. It then sets the current index
    // directly, so -1 means no current server. Each test that calls it starts from a known pool,
    // whatever earlier tests left behind.
    QVector<Server *> makePool(int count, int current)
    {
        ServersPool *pool = ServersPool::instance();
        pool->servers.clear();
        for (int i = 0; i < count; ++i) {
            auto *server = new Server(this);
            server->setHost(QStringLiteral("server%1.test").arg(i));
            pool->addServer(server);
        }
        pool->current = current;
        return pool->servers;
    }

private slots:
    void initTestCase()
    {
        ServerFixture::prepareWorkDirectory();
        // Every availability case below is measured against this 10-second interval, and the
        // fallback test puts it back to 10 when it finishes.
        AppSettings::instance()->setValue(SettingsKeys::kServerSatusRecheckInterval, 10);
    }

    void endpointEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url");
        // In the last two rows the suffix is not a valid port, so the whole entry stays the host
        // name and the port stays 443. Their url is empty, which means it is not compared.
        QTest::newRow("plain host") << "mark.example"
                                    << "mark.example" << 443 << "https://mark.example/x/";
        QTest::newRow("host:port") << "127.0.0.2:8443"
                                   << "127.0.0.2" << 8443 << "https://127.0.0.2:8443/x/";
        QTest::newRow("not a port") << "host:abc"
                                    << "host:abc" << 443 << "";
        QTest::newRow("port out of range") << "host:70000"
                                           << "host:70000" << 443 << "";
    }
    void endpointEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, url);
        Server server;
        server.setHost(entry);
        QCOMPARE(server.host(), entry);
        QCOMPARE(server.hostName(), host);
        QCOMPARE(server.port(), port);
        // The URL is checked only when the row gives one, so the rows with unusable ports test
        // just the host and port split.
        if (!url.isEmpty())
            QCOMPARE(server.url(QStringLiteral("/x/")).toString(), url);
    }

    void availabilityAfterFailure_data()
    {
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<bool>("available");
        QTest::newRow("just failed") << 0 << false;
        // A failure exactly 10 seconds old is expected to be still inside the interval; only 11
        // seconds counts as past it.
        QTest::newRow("exactly the interval") << 10 << false;
        QTest::newRow("past the interval") << 11 << true;
        // A failure time an hour in the future is expected to count as available rather than
        // blocking the server.
        QTest::newRow("failure in the future") << -3600 << true;
    }
    void availabilityAfterFailure()
    {
        QFETCH(int, secondsAgo);
        QFETCH(bool, available);
        Server server;
        // A new server starts available before any failure is recorded.
        QVERIFY(server.isAvailable());
        server.online = false;
        server.lastFailure = QDateTime::currentDateTime().addSecs(-secondsAgo);
        QCOMPARE(server.isAvailable(), available);
    }

    // A recheck interval of 0 (or missing, or text) would retry a failed server at once and
    // run the recheck timer without pause; the default of 10 seconds holds instead.
    void unusableRecheckIntervalFallsBackToTheDefault_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("zero") << QVariant(0);
        QTest::newRow("negative") << QVariant(-1);
        QTest::newRow("not a number") << QVariant(QStringLiteral("soon"));
        QTest::newRow("missing") << QVariant();
    }
    // For each unusable stored value, a server that failed 5 seconds ago must still be
    // unavailable. That only holds if the interval in use is longer than 5 seconds, not 0 or
    // negative.
    void unusableRecheckIntervalFallsBackToTheDefault()
    {
        QFETCH(QVariant, stored);
        AppSettings::instance()->setValue(SettingsKeys::kServerSatusRecheckInterval, stored);

        Server server;
        server.online = false;
        server.lastFailure = QDateTime::currentDateTime().addSecs(-5);
        QVERIFY(!server.isAvailable());

        // With an empty pool, requestServerInfo has no server to ask and is expected only to arm
        // the recheck timer. The timer's interval reveals the interval in use: 10 seconds gives
        // 10000 ms.
        makePool(0, -1);
        HttpClient *client = HttpClient::instance();
        client->requestServerInfo();
        QVERIFY(client->serverInfoTimer->isActive());
        QCOMPARE(client->serverInfoTimer->interval(), 10000);
        // Stopping the singleton's timer keeps it from firing during later tests.
        client->serverInfoTimer->stop();

        // Restores the value that initTestCase set, so later availability tests see 10 seconds
        // again.
        AppSettings::instance()->setValue(SettingsKeys::kServerSatusRecheckInterval, 10);
    }

    void addServerReturnsIndex()
    {
        makePool(0, -1);
        QCOMPARE(ServersPool::instance()->currentServer(), nullptr);
        // addServer returns the new server's index: 0 in an empty pool, and 2 after two servers
        // already exist.
        QCOMPARE(ServersPool::instance()->addServer(new Server(this)), 0);
        makePool(2, 0);
        QCOMPARE(ServersPool::instance()->addServer(new Server(this)), 2);
    }

    void failOverStartsAtTheFirstServer()
    {
        // The current server is index 1. Switching marks it offline, stamps its failure time, and
        // starts the search again from index 0 rather than from index 2.
        const QVector<Server *> servers = makePool(3, 1);
        ServersPool::instance()->switchToNextAvailable();
        QCOMPARE(ServersPool::instance()->current, 0);
        QVERIFY(!servers.at(1)->online);
        QVERIFY(servers.at(1)->lastFailure.isValid());

        // The first fails too: the second is still within its recheck interval, the third is next.
        ServersPool::instance()->switchToNextAvailable();
        // Index 0 is now marked failed, index 1 failed moments ago and is inside its 10-second
        // interval, so index 2 is chosen.
        QCOMPARE(ServersPool::instance()->current, 2);

        // All failed: the failed one stays current.
        ServersPool::instance()->switchToNextAvailable();
        // All three servers are inside their intervals, so the search finds nothing and the index
        // stays 2.
        QCOMPARE(ServersPool::instance()->current, 2);
    }

    void noCurrentServerChangesNothing()
    {
        // With no current server there is nothing to mark failed: switching leaves -1 and both
        // servers stay online.
        const QVector<Server *> servers = makePool(2, -1);
        ServersPool::instance()->switchToNextAvailable();
        QCOMPARE(ServersPool::instance()->current, -1);
        QVERIFY(servers.at(0)->online && servers.at(1)->online);
    }

    void randomChoiceStaysInRange()
    {
        makePool(0, -1);
        // An empty pool gives no index to choose, so current stays -1.
        ServersPool::instance()->selectRandomServer();
        QCOMPARE(ServersPool::instance()->current, -1);
        makePool(3, -1);
        // Twenty draws from three servers; every draw must land in 0..2.
        for (int i = 0; i < 20; ++i) {
            ServersPool::instance()->selectRandomServer();
            QVERIFY(ServersPool::instance()->current >= 0 && ServersPool::instance()->current < 3);
        }
    }

    // The success text is compared without regard to case. With "true", the reason is ignored.
    // With "false", reason 1 maps to MarkSent, 2 or 3 to MarkSentWithError, 4 to MarkSentSpoiled,
    // and an empty or other reason to None. Any other success text, including an empty one, gives
    // None.
    void publicationResultActions_data()
    {
        using Action = PublicationResult::Action;
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("action");
        QTest::newRow("accepted") << "true"
                                  << "" << int(Action::MarkSent);
        QTest::newRow("accepted, any case, reason ignored") << "TRUE"
                                                            << "3" << int(Action::MarkSent);
        QTest::newRow("known already") << "false"
                                       << "1" << int(Action::MarkSent);
        QTest::newRow("bad data") << "false"
                                  << "2" << int(Action::MarkSentWithError);
        QTest::newRow("bad data too") << "False"
                                      << "3" << int(Action::MarkSentWithError);
        QTest::newRow("spoiled") << "false"
                                 << "4" << int(Action::MarkSentSpoiled);
        QTest::newRow("refused without reason") << "false"
                                                << "" << int(Action::None);
        QTest::newRow("unknown reason") << "false"
                                        << "5" << int(Action::None);
        QTest::newRow("no success text") << ""
                                         << "1" << int(Action::None);
        QTest::newRow("other success text") << "yes"
                                            << "1" << int(Action::None);
    }
    void publicationResultActions()
    {
        QFETCH(QString, success);
        QFETCH(QString, reason);
        QFETCH(int, action);
        // The enum is compared as an int because the data table stores it as one.
        QCOMPARE(int(PublicationResult::action(success, reason)), action);
    }

    // The offset is the bias negated and divided into whole hours, with the plus sign
    // percent-encoded as %2B. So -180 gives UTC%2B3 and 300 gives UTC-5. Fractions are dropped:
    // -330 (5.5 h) gives %2B5 and -30 gives %2B0. A zero bias is written as UTC-0.
    void clientTimeZone_data()
    {
        QTest::addColumn<int>("bias");
        QTest::addColumn<QString>("zone");
        QTest::newRow("Moscow") << -180 << "UTC%2B3";
        QTest::newRow("New York") << 300 << "UTC-5";
        QTest::newRow("UTC") << 0 << "UTC-0";
        QTest::newRow("India") << -330 << "UTC%2B5";
        QTest::newRow("half an hour east") << -30 << "UTC%2B0";
    }
    void clientTimeZone()
    {
        QFETCH(int, bias);
        QFETCH(QString, zone);
        QCOMPARE(HttpClient::clientTimeZone(bias), zone);
    }

    // With no bias given, the expected text is the same as for a bias of -180.
    void clientTimeZoneWithoutBias() { QCOMPARE(HttpClient::clientTimeZone(std::nullopt), QStringLiteral("UTC%2B3")); }
};

ZORVIK_TEST_GUILESS_MAIN(TestServerPool)
#include "tst_server_pool.moc"
