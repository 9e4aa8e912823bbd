// Every request of the client takes its own failure path, as on a network error, against
// a server that accepts it and never answers, one that answers a few bytes at a time, and
// one that redirects with the body of a success: the synchronous start-up requests, the
// dispatched XML requests and the REST calls alike.

#include "core/appsettings.h"
#include "serverfixture.h"
#include "tests/server/servertestcase.h"
#include "server/httpclient.h"
#include "server/serverspool.h"
#include "store/localdatabase.h"
#include "tests/store/storefixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ServerFixture;

namespace
{

enum class Request {
    ServerInfoSync,
    ServerInfo,
    VendorSync,
    Vendor,
    UnitTypesSync,
    Login,
    Heartbeat,
    UnitMeasures,
    Specifications,
    Statistic,
    Publication,
    StatusUpdate,
    Report,
    SearchByUid,
};

struct RequestCase {
    const char *name;
    Request request;
    const char *route;
    // The line logReplyError writes for the request's failure; empty where the failure shows otherwise.
    const char *errorLine;
};

const RequestCase kRequestCases[] = {
    {"server information, synchronous", Request::ServerInfoSync, "ServerManager/getServerInfo", ""},
    {"server information", Request::ServerInfo, "ServerManager/getServerInfo", "Request server info error"},
    {"vendor, synchronous", Request::VendorSync, "VendorManager/getMyVendor", "my venodr sync error"},
    {"vendor", Request::Vendor, "VendorManager/getMyVendor", "get my vendor error"},
    {"catalogue, synchronous", Request::UnitTypesSync, "UnitTypeManager/getUnitTypesList",
     "Request unit type list error"},
    {"login", Request::Login, "/api/v1/auth/login", "login error"},
    {"heartbeat", Request::Heartbeat, "/api/v1/heartbeat", ""},
    {"units of measure", Request::UnitMeasures, "/api/v1/volume", "Request UnitMeasure list error"},
    {"specifications", Request::Specifications, "/api/v1/gss/vendors/specification",
     "Request specification info error"},
    {"link statistic", Request::Statistic, "/api/v1/markers/metadata/statistic", "request stat error"},
    {"publication", Request::Publication, "MarkerManager/publishMarker", "save markers cache error"},
    {"status update", Request::StatusUpdate, "MarkerManager/updateStatus", "update marker status error"},
    {"report", Request::Report, "MarkerManager/quarterMarksReport", "search markers error"},
    {"search by UID", Request::SearchByUid, "MarkerManager/searchMarkerByUID", "search marker by UID error"},
};

} // namespace

Q_DECLARE_METATYPE(Request)

class TestServerFailures : public ServerTestCase
{
    Q_OBJECT

    // Logs in with the usual time-outs, so that on a loaded machine the short time-outs of the
    // test reach only the request under test.
    void loginForTheNextRequest()
    {
        const int timeout = m_client->requestTimeout;
        const int deadline = m_client->requestDeadline;
        m_client->requestTimeout = 30000;
        m_client->requestDeadline = 60000;
        m_client->login();
        m_client->requestTimeout = timeout;
        m_client->requestDeadline = deadline;
        QVERIFY(!m_client->accessToken.isEmpty());
    }

    // Runs the request; true when it ended on its failure path: the error line of its log
    // and whatever else shows the failure. Returns only when the request has ended, so a
    // request without a time-out keeps the test waiting.
    bool runAndSeeFailure(Request request, const QString &errorLine)
    {
        LogCapture log;
        bool failed = true;
        switch (request) {
        case Request::ServerInfoSync:
            failed = !m_client->requestServerInfoSync();
            break;
        case Request::ServerInfo: {
            QSignalSpy offline(m_client, &HttpClient::serverOffLine);
            m_client->requestServerInfo();
            failed = offline.count() == 1;
            break;
        }
        case Request::VendorSync:
            m_client->getMyVendorSync();
            break;
        case Request::Vendor:
            m_client->getMyVendor();
            break;
        case Request::UnitTypesSync:
            m_client->requestUnitTypesSync();
            break;
        case Request::Login:
            m_client->login();
            failed = m_client->accessToken.isEmpty();
            break;
        case Request::Heartbeat: {
            loginForTheNextRequest();
            m_client->serverOnline = true;
            QSignalSpy offline(m_client, &HttpClient::serverOffLine);
            m_client->ping();
            failed = offline.count() == 1 && !m_client->serverOnline;
            break;
        }
        case Request::UnitMeasures:
            loginForTheNextRequest();
            failed = m_client->requestUnitMeasures().isEmpty();
            break;
        case Request::Specifications: {
            loginForTheNextRequest();
            QSignalSpy list(m_client, &HttpClient::sendSpecList);
            m_client->requestSpecifications();
            failed = list.count() == 1 && list.first().at(0).value<QList<Specification>>().isEmpty();
            break;
        }
        case Request::Statistic:
            loginForTheNextRequest();
            failed = m_client->requestMarkersStatistic() == qMakePair(0, 0);
            break;
        case Request::Publication:
            m_client->publishMarkers();
            failed = LocalDatabase::instance()->unsentMarkersCount() == 1;
            break;
        case Request::StatusUpdate:
            m_client->updateMarkersStatus({QStringLiteral("1000000400001")}, MarkerStatus::Spoiled, true);
            break;
        case Request::Report: {
            QSignalSpy failedSearch(m_client, &HttpClient::searchFailed);
            m_client->searchMarkersByDate(0, 100, SearchKind::QuarterReport);
            failed = failedSearch.count() == 1;
            break;
        }
        case Request::SearchByUid: {
            QSignalSpy found(m_client, &HttpClient::markerRecordFoundByUID);
            m_client->searchMarkerByUID(QStringLiteral("1000000400001"));
            failed = found.count() == 1 && found.first().at(0).toMap().isEmpty();
            break;
        }
        }
        if (!errorLine.isEmpty() && !log.contains(errorLine)) {
            qWarning().noquote() << "missing log line:" << errorLine;
            return false;
        }
        return failed;
    }

private slots:
    void initTestCase()
    {
        ServerTestCase::initTestCase();
        // The first connection loads the trusted certificates: not within a short time-out.
        usePool({m_server.get()});
        QVERIFY(m_client->requestServerInfoSync());
    }

    void init()
    {
        resetServer();
        StoreFixture::clearTables();
        QVERIFY(LocalDatabase::instance()->insertMarker(printedRecord(QStringLiteral("1000000400001"), 1609459200)));
        // Short, since every failing row waits them out, yet long enough for a request to reach
        // the double on a busy machine (a new connection's handshake included), which each row checks.
        m_client->requestTimeout = 1500;
        m_client->requestDeadline = 3000;
    }

    void everyRequestFailsWithoutAnAnswer_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("errorLine");
        QTest::addColumn<MarkingServer::Fault>("fault");
        for (const RequestCase &entry : kRequestCases) {
            // Silent: the time-out of the transfer. Trickling: the headers arrive at once and
            // the body (12 000 bytes) at 1000 bytes a second, never silent for long, so only the
            // deadline of the whole request can end it.
            MarkingServer::Fault trickling = trickleFault(1000);
            trickling.replaceBody = QByteArray(12000, ' ');
            QTest::addRow("%s, silent", entry.name) << entry.request << QString::fromLatin1(entry.route)
                                                    << QString::fromLatin1(entry.errorLine) << hangFault();
            QTest::addRow("%s, trickling", entry.name) << entry.request << QString::fromLatin1(entry.route)
                                                       << QString::fromLatin1(entry.errorLine) << trickling;
            // Only a 2xx reply is an answer; the double still does the work and sends its body.
            QTest::addRow("%s, redirected", entry.name) << entry.request << QString::fromLatin1(entry.route)
                                                        << QString::fromLatin1(entry.errorLine) << statusFault(302);
        }
    }
    void everyRequestFailsWithoutAnAnswer()
    {
        QFETCH(Request, request);
        QFETCH(QString, route);
        QFETCH(QString, errorLine);
        QFETCH(MarkingServer::Fault, fault);
        m_server->setFault(route, fault);
        QVERIFY(runAndSeeFailure(request, errorLine));
        QVERIFY(count(*m_server, route) >= 1); // it did reach the server
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestServerFailures)
#include "tst_server_failures.moc"
