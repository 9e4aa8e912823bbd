// The REST interface: login body, token renewal with one refresh and one retry, no loop
// against a server that always refuses, off-line on network errors, the data calls and the
// upload of specification links. A refused login has an executable of its own
// (tst_server_loginrefused): it ends the client's REST use.

#include "core/appsettings.h"
#include "core/logmessagehandler.h"
#include "serverfixture.h"
#include "tests/server/servertestcase.h"
#include "server/httpclient.h"
#include "server/serverspool.h"
#include "store/localdatabase.h"
#include "tests/store/storefixture.h"
#include "tests/support/testenvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace ServerFixture;

namespace
{
// Paths the client requests; the double's journal and faults are keyed by them.
const QString kLoginRoute = QStringLiteral("/api/v1/auth/login");
const QString kRefreshRoute = QStringLiteral("/api/v1/auth/refresh");
const QString kVolumeRoute = QStringLiteral("/api/v1/volume");
const QString kSpecificationRoute = QStringLiteral("/api/v1/gss/vendors/specification");
const QString kLinkRoute = QStringLiteral("/api/v1/markers/metadata");
const QString kStatisticRoute = QStringLiteral("/api/v1/markers/metadata/statistic");
} // namespace

class TestServerAuth : public ServerTestCase
{
    Q_OBJECT

    std::unique_ptr<MarkingServer> m_spare;

private slots:
    void initTestCase()
    {
        ServerTestCase::initTestCase();
        // A second loopback address gives the spare a host distinct from the main double's.
        m_spare = startServer(QHostAddress(QStringLiteral("127.0.0.2")));
        // Unit-measure codes the volume route answers with; the renewal tests compare the client's
        // map with them.
        m_server->setUnitMeasures({{796, "шт"}, {166, "кг"}});
    }

    void init()
    {
        // resetServer leaves the main double alone in the pool. usePool then adds the spare behind
        // it and resets the client again, so each test starts on index 0 with no tokens.
        resetServer();
        m_spare->clearJournal();
        m_spare->clearFaults();
        usePool({m_server.get(), m_spare.get()});
    }

    void loginBody()
    {
        m_client->login();
        const QList<MarkingServer::JournalEntry> logins = m_server->journal(kLoginRoute);
        QCOMPARE(logins.size(), 1);
        const QJsonObject body = logins.first().json.object();
        // The login is the last four characters of the client id, and the password carries just
        // two colon-separated parts.
        QCOMPARE(body.value("login").toString(), clientId().right(4));
        QCOMPARE(body.value("type").toString(), QStringLiteral("token"));
        const QStringList password = body.value("password").toString().split(':');
        QCOMPARE(password.size(), 2); // t:mac, the rest of the block left out
        QCOMPARE(logins.first().status, 200);
        // A login is sent as JSON without a bearer header, and its answer leaves the client with a
        // fresh token equal to the one the double issued last.
        QVERIFY(!logins.first().headers.contains("authorization"));
        QVERIFY(logins.first().headers.value("content-type").startsWith("application/json"));
        QVERIFY(m_client->tokenFresh);
        QCOMPARE(m_client->accessToken, m_server->lastAccessToken());
    }

    void everyCallCarriesOneBearerHeader()
    {
        m_client->login();
        QVERIFY(!m_client->requestUnitMeasures().isEmpty());
        m_client->refreshAuthorization();
        const QList<MarkingServer::JournalEntry> volume = m_server->journal(kVolumeRoute);
        const QList<MarkingServer::JournalEntry> refresh = m_server->journal(kRefreshRoute);
        QCOMPARE(volume.size(), 1);
        QCOMPARE(refresh.size(), 1);
        QVERIFY(volume.first().headers.value("authorization").startsWith("Bearer "));
        QVERIFY(refresh.first().headers.value("authorization").startsWith("Bearer "));
        // The refresh is not authorized with the access token the volume call used, since no call
        // in between changed it.
        QVERIFY(volume.first().headers.value("authorization") != refresh.first().headers.value("authorization"));
        QCOMPARE(refresh.first().status, 200);
    }

    // Each call that renews a refused token: refused once, renewed by one refresh, sent once more.
    void expiredTokenGetsOneRefreshAndOneRetry_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("unit measures") << kVolumeRoute;
        QTest::newRow("specifications") << kSpecificationRoute;
        QTest::newRow("statistic") << kStatisticRoute;
    }
    // Sets up data for all three rows, then expires access tokens so each route's first call is
    // refused with 401. The client must refresh once and resend once: the journal holds 401 then
    // 200 with different bearer headers, and no second login happens. With one marker and one
    // link, the statistic is (0, 1).
    void expiredTokenGetsOneRefreshAndOneRetry()
    {
        QFETCH(QString, route);
        m_client->login();
        m_server->setSpecifications({{"Спецификация №1", "R-1", "2024-01-10", false}});
        m_server->clearMarkers();
        m_server->setMarker("1000000000001", {{"UIDClean", "1"}});
        m_server->setLinks({{"1000000000001", "Спецификация №1"}});
        m_server->expireAccessTokens();
        QSignalSpy list(m_client, &HttpClient::sendSpecList);
        if (route == kVolumeRoute) {
            QCOMPARE(m_client->requestUnitMeasures(), (QMap<int, QString>{{796, "шт"}, {166, "кг"}}));
        } else if (route == kSpecificationRoute) {
            m_client->requestSpecifications();
            QCOMPARE(list.count(), 1);
            QCOMPARE(list.first().at(0).value<QList<Specification>>().size(), 1);
        } else {
            QCOMPARE(m_client->requestMarkersStatistic(), qMakePair(0, 1));
        }
        const QList<MarkingServer::JournalEntry> calls = m_server->journal(route);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).status, 401);
        QCOMPARE(calls.at(1).status, 200);
        QVERIFY(calls.at(0).headers.value("authorization") != calls.at(1).headers.value("authorization"));
        QCOMPARE(count(*m_server, kRefreshRoute), 1);
        QCOMPARE(count(*m_server, kLoginRoute), 1);
        QVERIFY(m_client->tokenFresh);
    }

    // With both tokens expired the refresh fails, so the client falls back to one new login. The
    // specification call is then sent twice, and the client does not treat this as a refused
    // login.
    void expiredRefreshTokenLogsInOnce()
    {
        m_client->login();
        m_server->expireAccessTokens();
        m_server->expireRefreshTokens();
        m_server->setSpecifications({{"Спецификация №1", "R-1", "2024-01-10", false}});
        QSignalSpy list(m_client, &HttpClient::sendSpecList);
        m_client->requestSpecifications();
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.first().at(0).value<QList<Specification>>().size(), 1);
        QCOMPARE(count(*m_server, kRefreshRoute), 1);
        QCOMPARE(count(*m_server, kLoginRoute), 2);
        QCOMPARE(count(*m_server, kSpecificationRoute), 2);
        QVERIFY(!m_client->isLoginRefused());
    }

    void serverThatAlwaysRefusesIsNotALoop_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("unit measures") << kVolumeRoute;
        QTest::newRow("specifications") << kSpecificationRoute;
        QTest::newRow("statistic") << kStatisticRoute;
    }
    // The 401 fault has no limit, so every attempt is refused. The client stops after one refresh
    // and one resend, returning an empty map, an empty-list signal or (0, 0) instead of retrying
    // without end.
    void serverThatAlwaysRefusesIsNotALoop()
    {
        QFETCH(QString, route);
        m_client->login();
        m_server->setFault(route, statusFault(401));
        QSignalSpy list(m_client, &HttpClient::sendSpecList);
        if (route == kVolumeRoute)
            QVERIFY(m_client->requestUnitMeasures().isEmpty());
        else if (route == kSpecificationRoute)
            m_client->requestSpecifications();
        else
            QCOMPARE(m_client->requestMarkersStatistic(), qMakePair(0, 0));
        // Two calls per route: the refused first try and the single resend after the refresh.
        QCOMPARE(count(*m_server, route), 2);
        QCOMPARE(count(*m_server, kRefreshRoute), 1);
        if (route == kSpecificationRoute) {
            QCOMPARE(list.count(), 1);
            QVERIFY(list.first().at(0).value<QList<Specification>>().isEmpty());
        }
    }

    void networkErrorDuringLoginGoesOffline_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("no connection") << 0;
        QTest::newRow("server error") << 503;
    }
    // Status 0 stands for a closed double, so no connection is made; 503 is a server error.
    // Neither counts as a refused login: the client goes off-line, keeps no token and moves the
    // pool's current server from 0 to the spare at 1.
    void networkErrorDuringLoginGoesOffline()
    {
        QFETCH(int, status);
        if (status == 0)
            m_server->close();
        else
            m_server->setFault(kLoginRoute, statusFault(status));
        QSignalSpy refused(m_client, &HttpClient::loginRefused);
        QSignalSpy offline(m_client, &HttpClient::serverOffLine);
        m_client->login();
        QCOMPARE(refused.count(), 0);
        QVERIFY(offline.count() >= 1);
        QVERIFY(m_client->accessToken.isEmpty());
        QCOMPARE(ServersPool::instance()->current, 1); // fail-over to the spare server
    }

    // A login or refresh that fails with an error status but still carries tokens: its body
    // is logged with the token values masked, in a log file only its owner can read.
    void tokensNeverReachTheLog_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("login") << kLoginRoute;
        QTest::newRow("refresh") << kRefreshRoute;
    }
    // For the refresh row, a login first gives the client a refresh token, and clearing tokenFresh
    // makes ensureAuthorized renew it. The 500 fault applies to one request only.
    void tokensNeverReachTheLog()
    {
        QFETCH(QString, route);
        const QString logPath = AppSettings::instance()->workPath() + QStringLiteral("log.txt");
        QFile::remove(logPath);
        if (route == kRefreshRoute) {
            m_client->login();
            m_client->tokenFresh = false;
        }
        const QString tokenBefore = m_server->lastAccessToken();
        m_server->setFault(route, statusFault(500, 1));
        // The program's log handler is installed only around the failing call, so that call's
        // messages go to log.txt. The file is removed first, so only this run's lines are checked.
        // Restoring the previous handler keeps later tests' output out of the file.
        const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
        if (route == kRefreshRoute)
            m_client->ensureAuthorized();
        else
            m_client->login();
        qInstallMessageHandler(previous);

        QVERIFY(m_server->lastAccessToken() != tokenBefore); // the failed reply did carry new tokens
        QFile file(logPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        QVERIFY2(log.contains(route == kLoginRoute ? "login error" : "refresh error"), log.constData());
        QVERIFY2(log.contains("\"accessToken\":\"***\""), log.constData());
        QVERIFY2(log.contains("\"refreshToken\":\"***\""), log.constData());
        QVERIFY(!log.contains(m_server->lastAccessToken().toUtf8()));
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    // JSON members named like tokens are masked at any depth, in camel or snake case. A body that
    // does not parse is replaced by its length; the cut-off row is 41 bytes. XML and plain text
    // pass unchanged even when a name contains "token".
    void loggedBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logged");
        QTest::newRow("nested token members")
            << QByteArray("{\"payload\":{\"accessToken\":\"a.b.c\",\"n\":[{\"refresh_token\":\"x\"}]}}")
            << "{\"payload\":{\"accessToken\":\"***\",\"n\":[{\"refresh_token\":\"***\"}]}}";
        QTest::newRow("cut off") << QByteArray("{\"payload\":{\"accessToken\": \"a.b.c\", \"refr")
                                 << "(41 bytes not logged: they may hold a token)";
        QTest::newRow("XML with a token-named child") << QByteArray("<child id=\"tokenShortId\"><int>5</int></child>")
                                                      << "<child id=\"tokenShortId\"><int>5</int></child>";
        QTest::newRow("plain text") << QByteArray("Bad gateway") << "Bad gateway";
    }
    void loggedBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, logged);
        QCOMPARE(HttpClient::loggableBody(body), logged);
    }

    void specificationListStored()
    {
        m_client->login();
        m_server->setSpecifications({{"Спец А", "R-1", "2024-01-10", false}, {"Спец Б", "R-2", "2024-02-01", true}});
        QSignalSpy list(m_client, &HttpClient::sendSpecList);
        m_client->requestSpecifications();
        QCOMPARE(list.count(), 1);
        // The signal carries the list in the double's order, with the name, ref and closed flag
        // mapped for each entry.
        const QList<Specification> specifications = list.first().at(0).value<QList<Specification>>();
        QCOMPARE(specifications.size(), 2);
        QCOMPARE(specifications.at(1).name(), QStringLiteral("Спец Б"));
        QCOMPARE(specifications.at(1).ref(), QStringLiteral("R-2"));
        QVERIFY(specifications.at(1).isClosed());
        // The worker thread stores them.
        QTRY_COMPARE(LocalDatabase::instance()->specifications().size(), 2);
    }

    // A reply with status 200 but a non-zero error field emits no list at all, while a 500 emits
    // an empty list; each fault covers just one request.
    void specificationListRefusedOrFailed()
    {
        m_client->login();
        QSignalSpy list(m_client, &HttpClient::sendSpecList);
        m_server->setFault(kSpecificationRoute,
                           replaceBodyFault("{\"error\": 5, \"description\": \"denied\", \"payload\": []}", 1));
        m_client->requestSpecifications();
        QCOMPARE(list.count(), 0);
        m_server->setFault(kSpecificationRoute, statusFault(500, 1));
        m_client->requestSpecifications();
        QCOMPARE(list.count(), 1);
        QVERIFY(list.first().at(0).value<QList<Specification>>().isEmpty());
    }

    void statistic()
    {
        m_client->login();
        m_server->clearMarkers();
        m_server->setMarker("1000000000001", {{"UIDClean", "1"}});
        m_server->setMarker("1000000000002", {{"UIDClean", "2"}});
        m_server->setLinks({{"1000000000001", "Спец А"}});
        // Two markers, one of them linked, give (1, 1), where one linked marker alone gives (0, 1)
        // in the renewal test.
        QCOMPARE(m_client->requestMarkersStatistic(), qMakePair(1, 1));
    }

    // Queues 250 new links for one specification whose name and ref hold '&'. While the double
    // answers false, uploads leave all 250 queued. Once it answers true, three uploads empty the
    // queue, the first packet holding 100 UIDs and the last 50.
    void linksUploadedInPacketsOfAHundred()
    {
        m_client->login();
        StoreFixture::exec("DELETE FROM spec_cache");
        const Specification specification("Спец & Ко", "2024-03-01", "R&1", false);
        QStringList uids;
        for (int i = 0; i < 250; ++i) {
            uids << QString::number(1000000100000LL + i);
            LocalDatabase::instance()->addToSpecCache(uids.last(), specification, 0); // a new link
        }
        QCOMPARE(LocalDatabase::instance()->specCacheCount(), 250);

        m_server->setMetadataPayload(QJsonValue(QStringLiteral("false")));
        m_client->uploadSpecificationLinks();
        QCOMPARE(LocalDatabase::instance()->specCacheCount(), 250); // refused packets stay queued

        m_server->setMetadataPayload(QJsonValue(QStringLiteral("true")));
        // Clearing the journal drops the refused packets, so only the accepted ones are counted.
        m_server->clearJournal();
        for (int run = 0; run < 3; ++run)
            m_client->uploadSpecificationLinks();
        QCOMPARE(LocalDatabase::instance()->specCacheCount(), 0);
        const QList<MarkingServer::JournalEntry> packets = m_server->journal(kLinkRoute);
        QCOMPARE(packets.size(), 3);
        QCOMPARE(packets.at(0).json.object().value("uid").toArray().size(), 100);
        QCOMPARE(packets.at(2).json.object().value("uid").toArray().size(), 50);
        // The metadata keeps '&' in the name and ref as plain JSON text, and the double records
        // both the first and the last UID as linked.
        const QJsonObject metadata = packets.first().json.object().value("metadata").toObject();
        QCOMPARE(metadata.value("specification").toString(), specification.name());
        QCOMPARE(metadata.value("ref").toString(), QStringLiteral("R&1"));
        QCOMPARE(m_server->links().value(uids.first()), specification.name());
        QCOMPARE(m_server->links().value(uids.last()), specification.name());
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestServerAuth)
#include "tst_server_auth.moc"
