// What goes over the wire for each remote function of the XML object protocol (the form
// and the request object the double decodes), values that would break a naive form or
// CDATA section, and how the vendor and product catalogue replies are read.

#include "core/appsettings.h"
#include "serverfixture.h"
#include "tests/server/servertestcase.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/store/storefixture.h"
#include "tests/support/goldenfile.h"
#include "tests/support/testenvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace ServerFixture;

namespace
{

// Contains the form separators & + % =, the CDATA end marker ]]> and a non-ASCII letter. Any step
// that fails to escape or decode one of these changes the value the server sees.
const QString kAwkward = QStringLiteral("A&B+C%D=E]]>F Ж");

// Wraps a returnedValue fragment in the SimpleObjectResponse envelope. The tests hand the result
// to the double as a replacement body for malformed or partial replies.
QByteArray objectReply(const QByteArray &returnedValue)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><object type=\"SimpleObjectResponse\"><child "
           "id=\"functionName\"><string>f</string></child><child id=\"returnedValue\">" +
           returnedValue + "</child></object>";
}

// Returns the paramStruct of the decoded request object, or an empty map when the request had
// none.
QVariantMap params(const MarkingServer::JournalEntry &entry)
{
    return entry.requestObject.value(QStringLiteral("paramStruct")).toMap();
}

} // namespace

class TestServerProtocol : public ServerTestCase
{
    Q_OBJECT

    // The one request of `route` in *entry. Empty when it came with the frame every object request
    // must have, else what is wrong with it.
    QString onlyRequest(const QString &route, const QString &function, MarkingServer::JournalEntry *entry)
    {
        // Exactly one request on the route is expected; otherwise the message gives the count
        // seen.
        const QList<MarkingServer::JournalEntry> entries = m_server->journal(route);
        if (entries.size() != 1)
            return QStringLiteral("%1 requests: %2").arg(route).arg(entries.size());
        *entry = entries.first();
        // The double names the first rule of the protocol the request broke, even where it
        // answered anyway.
        if (!entry->violation.isEmpty())
            return QStringLiteral("protocol violation: ") + entry->violation;
        // The form fields must arrive in exactly this order, not just all be present.
        const QStringList order = {"signature",  "authblock",  "requestobj",
                                   "clientzone", "clienttime", "authencryption"};
        if (entry->formOrder != order)
            return QStringLiteral("form fields: ") + entry->formOrder.join(QLatin1Char(','));
        if (entry->form.value("signature") != "simpleObjects" || entry->form.value("authencryption") != "disabled")
            return QStringLiteral("signature or authencryption: ") + entry->form.value("signature") + QLatin1Char(' ') +
                   entry->form.value("authencryption");
        // The client keeps its zone percent-encoded (for example UTC%2B3), while the form field
        // arrives decoded (UTC+3). The two are compared after decoding the client's copy.
        if (entry->form.value("clientzone") != QUrl::fromPercentEncoding(m_client->clientZone.toUtf8()) ||
            !entry->form.value("clientzone").startsWith("UTC"))
            return QStringLiteral("clientzone: ") + entry->form.value("clientzone");
        if (entry->functionName != function)
            return QStringLiteral("function: ") + entry->functionName;
        if (entry->requestObject.value("@type") != "SimpleObjectRequest")
            return QStringLiteral("request object type: ") + entry->requestObject.value("@type").toString();
        if (entry->status != 200)
            return QStringLiteral("status: %1").arg(entry->status);
        if (!entry->headers.value("content-type").startsWith("application/x-www-form-urlencoded"))
            return QStringLiteral("content type: ") + QString::fromLatin1(entry->headers.value("content-type"));
        return {};
    }

private slots:
    void init()
    {
        resetServer();
        // Compact XML by default; the reply tests switch indentation per data row to show the
        // reader copes with either.
        m_server->setIndentedXml(false);
    }

    void requestsWithoutParameters_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("function");
        QTest::newRow("getServerInfo") << "ServerManager/getServerInfo"
                                       << "getServerInfo";
        QTest::newRow("getMyVendor") << "VendorManager/getMyVendor"
                                     << "getMyVendor";
        QTest::newRow("getUnitTypesList") << "UnitTypeManager/getUnitTypesList"
                                          << "getUnitTypesList";
    }
    void requestsWithoutParameters()
    {
        QFETCH(QString, route);
        QFETCH(QString, function);
        // Each row's function name picks the client call that should produce a request on that
        // row's route.
        if (function == "getServerInfo")
            m_client->requestServerInfo();
        else if (function == "getMyVendor")
            m_client->getMyVendor();
        else
            m_client->requestUnitTypesSync();
        MarkingServer::JournalEntry entry;
        const QString frame = onlyRequest(route, function, &entry);
        QVERIFY2(frame.isEmpty(), qPrintable(frame));
        QCOMPARE(entry.status, 200);
        // These three functions carry no parameters, so their paramStruct must be empty.
        QVERIFY(params(entry).isEmpty());
    }

    void publicationCarriesEveryValueExactly()
    {
        QMap<QString, QString> marker = printedRecord(QStringLiteral("1000000000042"));
        marker[MarkerFields::kBatchNumber.name()] = kAwkward;
        marker[MarkerFields::kNumberOfQualityPassport.name()] = QStringLiteral("Паспорт №5 & Ко");
        // Percent escapes and a plus that must arrive literally: decoding them twice would turn
        // them into other characters.
        marker[MarkerFields::kNumberOfQualityPassportBlank.name()] = QStringLiteral("%41%2B+");
        // Two CDATA end markers in one value, so splitting or escaping only the first is not
        // enough.
        marker[MarkerFields::kHash.name()] = QStringLiteral("x]]>y]]>");
        marker[MarkerFields::kSpecName.name()] = QStringLiteral("Спец=1+2%");
        marker[MarkerFields::kSpecDate.name()] = QStringLiteral("2021-01-01T00:00:00"); // as the print form adds them
        marker[MarkerFields::kSpecRef.name()] = QStringLiteral("R-1");
        QVERIFY(LocalDatabase::instance()->insertMarker(marker));

        m_client->publishMarkers();
        MarkingServer::JournalEntry entry;
        const QString frame =
            onlyRequest(QStringLiteral("MarkerManager/publishMarker"), QStringLiteral("publishMarker"), &entry);
        QVERIFY2(frame.isEmpty(), qPrintable(frame));
        const QVariantList list = params(entry).value("markerList").toList();
        QCOMPARE(list.size(), 1);
        const QVariantMap sent = list.first().toMap();
        QCOMPARE(sent.value("@type").toString(), QStringLiteral("Marker"));
        QCOMPARE(sent.value("UID").toString(), marker[MarkerFields::kUID.name()]);
        QCOMPARE(sent.value("vendorId").toString(), QStringLiteral("1")); // the settings' vendor, not the column
        QCOMPARE(sent.value("batchNumber").toString(), kAwkward);
        QCOMPARE(sent.value("numberOfQualityPassport").toString(),
                 marker[MarkerFields::kNumberOfQualityPassport.name()]);
        QCOMPARE(sent.value("numberOfQualityPassportBlank").toString(),
                 marker[MarkerFields::kNumberOfQualityPassportBlank.name()]);
        QCOMPARE(sent.value("hash").toString(), marker[MarkerFields::kHash.name()]);
        QCOMPARE(sent.value("specification").toString(), marker[MarkerFields::kSpecName.name()]);
        // Neither value is set above, so both come from the record that printedRecord builds.
        QCOMPARE(sent.value("unitMeasure").toString(), QStringLiteral("кг"));
        QCOMPARE(sent.value("quantityPerUnit").toString(), QStringLiteral("2.5"));
        QCOMPARE(sent.value("markerString").toString(), marker[MarkerFields::kMarkerString.name()]);

        // The request object byte for byte.
        const QByteArray requestObject = entry.form.value("requestobj").toUtf8();
        // The whole request object is compared byte for byte with a stored golden file, which
        // catches changes in element order or escaping that the field checks would miss.
        QCOMPARE(requestObject,
                 GoldenFile::expected(QStringLiteral("server/publishmarker-request.xml"), requestObject));

        // The server understood it: the marker is accepted and stored as sent.
        QVERIFY(m_server->hasMarker(marker[MarkerFields::kUID.name()]));
        QCOMPARE(m_server->marker(marker[MarkerFields::kUID.name()]).value("batchNumber"), kAwkward);
        // The accepted marker's saved flag becomes 1 locally after the reply is read.
        QCOMPARE(StoreFixture::scalar("SELECT saved FROM markers WHERE UID = ?", {marker[MarkerFields::kUID.name()]})
                     .toInt(),
                 1);
    }

    void statusRequest()
    {
        m_client->updateMarkersStatus({kAwkward, QStringLiteral("1000000000007")}, MarkerStatus::Spoiled, false);
        MarkingServer::JournalEntry entry;
        const QString frame =
            onlyRequest(QStringLiteral("MarkerManager/updateStatus"), QStringLiteral("updateStatus"), &entry);
        QVERIFY2(frame.isEmpty(), qPrintable(frame));
        const QVariantList list = params(entry).value("markerList").toList();
        QCOMPARE(list.size(), 2);
        // Spoiled goes out as statusCode "1", and each marker carries only its type, UID and
        // status.
        QCOMPARE(list.at(0).toMap(), QVariantMap({{"@type", "Marker"}, {"UID", kAwkward}, {"statusCode", "1"}}));
        QCOMPARE(list.at(1).toMap().value("UID").toString(), QStringLiteral("1000000000007"));
    }

    void periodSearchRequests_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("function");
        QTest::newRow("search") << int(SearchKind::Markers) << "searchMarker";
        QTest::newRow("report") << int(SearchKind::QuarterReport) << "quarterMarksReport";
    }
    void periodSearchRequests()
    {
        QFETCH(int, mode);
        QFETCH(QString, function);
        // The client's vendor and the double's vendor are both set to 77. The scope guard restores
        // the double's original vendor even if a check below ends the test early.
        AppSettings::instance()->vendorId = 77;
        const MarkingServer::Vendor original = m_server->vendor();
        MarkingServer::Vendor vendor77 = original; // the server refuses a search for another vendor
        vendor77.vendorId = 77;
        m_server->setVendor(vendor77);
        const auto restoreVendor = qScopeGuard([this, original] { m_server->setVendor(original); });
        QSignalSpy found(m_client, &HttpClient::markerRecordListFound);
        QSignalSpy report(m_client, &HttpClient::quarterMarkRecord);
        // 1 January 2021, the whole day in UTC.
        m_client->searchMarkersByDate(1609459200, 1609545599, mode);
        // The marker list is waited for with QTRY_COMPARE, which spins the event loop up to its
        // time-out. The report signal must already have come by the time the call returns.
        if (mode == SearchKind::Markers)
            QTRY_COMPARE(found.count(), 1);
        else
            QCOMPARE(report.count(), 1);
        MarkingServer::JournalEntry entry;
        const QString frame = onlyRequest("MarkerManager/" + function, function, &entry);
        QVERIFY2(frame.isEmpty(), qPrintable(frame));
        // The date and the vendor are both sent as inclusive _search_intRange bounds; 77..77 pins
        // the search to one vendor.
        const QVariantMap range = QVariantMap({{"@type", "_search_intRange"}});
        QVariantMap dates = range, vendor = range;
        dates.insert({{"moreOrEqual", "1609459200"}, {"lessOrEqual", "1609545599"}});
        vendor.insert({{"moreOrEqual", "77"}, {"lessOrEqual", "77"}});
        QCOMPARE(params(entry).value("Marker").toMap(),
                 QVariantMap({{"@type", "Marker"}, {"creation_date", dates}, {"vendorId", vendor}}));
    }

    void searchByUidRequest()
    {
        QSignalSpy found(m_client, &HttpClient::markerRecordFoundByUID);
        m_client->searchMarkerByUID(kAwkward);
        QCOMPARE(found.count(), 1);
        MarkingServer::JournalEntry entry;
        // The route is searchMarkerByUID, but the function name inside the request is
        // searchMarker.
        const QString frame =
            onlyRequest(QStringLiteral("MarkerManager/searchMarkerByUID"), QStringLiteral("searchMarker"), &entry);
        QVERIFY2(frame.isEmpty(), qPrintable(frame));
        QCOMPARE(params(entry).value("Marker").toMap().value("UID").toMap(),
                 QVariantMap({{"@type", "_search_string"}, {"str", kAwkward}}));
    }

    void vendorReply_data()
    {
        QTest::addColumn<bool>("indented");
        QTest::newRow("compact") << false;
        QTest::newRow("indented") << true;
    }
    void vendorReply()
    {
        QFETCH(bool, indented);
        m_server->setIndentedXml(indented);
        // The name carries & and <, which the double must escape and the reader must restore. The
        // numbers are the expected id, permitted count and printed count checked below.
        m_server->setVendor({7, QStringLiteral("Ромашка & Ко <1>"), 500, 20});
        QSignalSpy received(m_client, &HttpClient::myVendorInfoReceived);
        m_client->getMyVendor();
        QCOMPARE(received.count(), 1);
        AppSettings *settings = AppSettings::instance();
        QCOMPARE(settings->vendorId, 7);
        QCOMPARE(settings->vendorShortName(), QStringLiteral("Ромашка & Ко <1>"));
        QCOMPARE(settings->markersPermitted, 500);
        QCOMPARE(settings->markersPrinted, 20);

        // Zeroing the permitted count and reading it back through the synchronous call shows that
        // path parses the reply the same way.
        settings->markersPermitted = 0;
        m_client->getMyVendorSync();
        QCOMPARE(settings->markersPermitted, 500);
    }

    void vendorReplyWithMissingValues()
    {
        AppSettings *settings = AppSettings::instance();
        settings->vendorId = 5;
        settings->markersPermitted = 300;
        // The vendor object holds only markersPrinted, with line breaks around the value. The
        // expected result is that the missing vendorId becomes 0, the missing markersPermitted
        // keeps 300, and markersPrinted becomes 12.
        m_server->setFault("VendorManager/getMyVendor",
                           replaceBodyFault(objectReply("<object type=\"Vendor\"><child id=\"markersPrinted\">\n  "
                                                        "<int>12</int>\n</child></object>")));
        QSignalSpy received(m_client, &HttpClient::myVendorInfoReceived);
        m_client->getMyVendor();
        QCOMPARE(received.count(), 1);
        QCOMPARE(settings->vendorId, 0);
        QCOMPARE(settings->markersPermitted, 300);
        QCOMPARE(settings->markersPrinted, 12);
    }

    void failedVendorReplyStillAnnounces()
    {
        AppSettings::instance()->vendorId = 5;
        // A 500 reply still emits the signal once, so listeners are not left waiting, and the
        // stored vendorId of 5 stays.
        m_server->setFault("VendorManager/getMyVendor", statusFault(500));
        QSignalSpy received(m_client, &HttpClient::myVendorInfoReceived);
        m_client->getMyVendor();
        QCOMPARE(received.count(), 1);
        QCOMPARE(AppSettings::instance()->vendorId, 5);
    }

    // A reply nested deeper than the protocol ever goes is refused before it is evaluated
    // (the query engine would exhaust the stack or the memory on it) and changes nothing;
    // so is one that declares entities. Up to 64 levels are read as usual.
    void unreadableVendorReplyChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("vendorId");
        // The envelope adds four levels (object, returnedValue child, Vendor object, child x)
        // above the fragment. So 60 nested elements reach 64 levels and 61 reach 65.
        const auto vendorWith = [](const QByteArray &extra) {
            return objectReply("<object type=\"Vendor\"><child id=\"vendorId\"><int>9</int></child><child "
                               "id=\"markersPermitted\"><int>70</int></child><child id=\"x\">" +
                               extra + "</child></object>");
        };
        const auto nested = [](int levels) {
            return QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels);
        };
        // Only the 64-level reply is read: vendorId 9 and markersPermitted 70. Every other row
        // leaves 5 and 300.
        QTest::newRow("64 levels") << vendorWith(nested(60)) << 9;
        QTest::newRow("65 levels") << vendorWith(nested(61)) << 5;
        QTest::newRow("50 000 levels") << vendorWith(nested(50000)) << 5;
        QTest::newRow("50 000 levels, never closed") << vendorWith(QByteArray("<a>").repeated(50000)) << 5;
        QTest::newRow("entity declarations")
            << QByteArray("<!DOCTYPE object [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>") +
                   vendorWith("<string>&b;&b;&b;</string>")
            << 5;
        // A single unclosed element makes the body not well-formed.
        QTest::newRow("not well-formed") << vendorWith("<a>") << 5;
    }
    void unreadableVendorReplyChangesNothing()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, vendorId);
        AppSettings *settings = AppSettings::instance();
        settings->vendorId = 5;
        settings->markersPermitted = 300;
        m_server->setFault("VendorManager/getMyVendor", replaceBodyFault(body));
        QSignalSpy received(m_client, &HttpClient::myVendorInfoReceived);
        m_client->getMyVendor();
        QCOMPARE(received.count(), 1);
        QCOMPARE(settings->vendorId, vendorId);
        // The permitted count follows the same split as the vendor: 70 when the reply was read,
        // 300 otherwise.
        QCOMPARE(settings->markersPermitted, vendorId == 9 ? 70 : 300);

        // The same body read through the synchronous call gives the same outcome.
        settings->vendorId = 5;
        m_client->getMyVendorSync();
        QCOMPARE(settings->vendorId, vendorId);
    }

    void catalogueReplaced_data()
    {
        QTest::addColumn<bool>("indented");
        QTest::newRow("compact") << false;
        QTest::newRow("indented") << true;
    }
    void catalogueReplaced()
    {
        QFETCH(bool, indented);
        m_server->setIndentedXml(indented);
        // Product names that merely contain the word "Error" are products like any other.
        m_server->setUnitTypes(
            {{"11", "1", "NoError", "0", "0", "кг", "1", "3"}, {"12", "1", "Error & Сыр", "0", "0", "шт", "2.5", "3"}});
        QSignalSpy denied(m_client, &HttpClient::unitTypesAccessDenied);
        m_client->requestUnitTypesSync();
        // A reply holding products named with "Error" must not raise the access-denied signal.
        QCOMPARE(denied.count(), 0);
        QCOMPARE(LocalDatabase::instance()->unitTypes(), (QMap<int, QString>{{11, "NoError"}, {12, "Error & Сыр"}}));
        QCOMPARE(StoreFixture::scalar("SELECT quantityPerUnit FROM unit_types WHERE unitTypeId = 12").toString(),
                 QStringLiteral("2.5"));
    }

    void catalogueKeptOnEmptyOrBadReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // An empty array, a truncated document and a 500 status must each leave the stored
        // catalogue as it was.
        QTest::newRow("empty array") << objectReply("<array/>") << 200;
        QTest::newRow("not XML") << QByteArray("<object><child id=\"returnedValue\"><arr") << 200;
        QTest::newRow("server error") << QByteArray() << 500;
    }
    void catalogueKeptOnEmptyOrBadReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        m_server->setUnitTypes({{"21", "1", "Мёд", "0", "0", "кг", "1", "3"}});
        // A first good reply fills the catalogue with one product, so keeping it after the faulty
        // reply can be observed.
        m_client->requestUnitTypesSync();
        MarkingServer::Fault fault = body.isEmpty() ? statusFault(status) : replaceBodyFault(body);
        m_server->setFault("UnitTypeManager/getUnitTypesList", fault);
        m_client->requestUnitTypesSync();
        QCOMPARE(LocalDatabase::instance()->unitTypes(), (QMap<int, QString>{{21, "Мёд"}}));
    }

    void catalogueRefused()
    {
        m_server->setUnitTypes({{"21", "1", "Мёд", "0", "0", "кг", "1", "3"}});
        m_client->requestUnitTypesSync();
        // An Error object with code TR_ACCESS_DENIED is not treated like the bad replies above: it
        // raises the signal once and empties the catalogue.
        m_server->setFault("UnitTypeManager/getUnitTypesList",
                           replaceBodyFault(objectReply("<object type=\"Error\"><child id=\"code\"><string>"
                                                        "TR_ACCESS_DENIED</string></child></object>")));
        QSignalSpy denied(m_client, &HttpClient::unitTypesAccessDenied);
        m_client->requestUnitTypesSync();
        QCOMPARE(denied.count(), 1);
        QVERIFY(LocalDatabase::instance()->unitTypes().isEmpty());
    }

    void nothingIsSentWithoutServer()
    {
        // With no server in the pool, every call must return or signal without sending anything.
        usePool({});
        QSignalSpy uid(m_client, &HttpClient::markerRecordFoundByUID);
        QSignalSpy failed(m_client, &HttpClient::searchFailed);
        QVERIFY(!m_client->requestServerInfoSync());
        m_client->getMyVendor();
        m_client->searchMarkerByUID(QStringLiteral("1"));
        m_client->searchMarkersByDate(0, 1, SearchKind::QuarterReport);
        // The UID search reports once with an empty map, the date search reports searchFailed
        // once, and the synchronous server-info call returns false. The asynchronous one still
        // arms the recheck timer.
        QCOMPARE(uid.count(), 1);
        QVERIFY(uid.first().at(0).toMap().isEmpty());
        QCOMPARE(failed.count(), 1);
        QVERIFY(m_server->journal().isEmpty());
        m_client->requestServerInfo();
        QVERIFY(m_client->serverInfoTimer->isActive());
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestServerProtocol)
#include "tst_server_protocol.moc"
