// Period search, quarterly report and search by UID against the double: the server's
// markers first and the local unsent ones behind them, overlapping searches, bad replies
// that end in a failure the window can show, another vendor's markers left out, and the
// streaming reader on its own.

#include "core/appsettings.h"
#include "serverfixture.h"
#include "tests/server/servertestcase.h"
#include "server/httpclient.h"
#include "server/markersearchreader.h"
#include "store/localdatabase.h"
#include "tests/store/storefixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ServerFixture;

// Registers BodyFault with the meta-type system, so it can be a QTest data column in
// badRepliesFailAndKeepTheLastResult_data and be read back with QFETCH.
Q_DECLARE_METATYPE(MarkingServer::BodyFault)

namespace
{
// The date search's route. Fault injection and the request journal count are both keyed on this
// string, so it must match the client's route exactly.
const QString kSearchRoute = QStringLiteral("MarkerManager/searchMarker");
const qint64 kDay = 1609459200; // 2021-01-01 00:00:00 UTC

// Turns the shared result list into "UID/saved" strings, so one comparison checks both the order
// and the origin of each record. For example, server marker 1000000300001 gives "1000000300001/1",
// a local unsent one ends in "/0", and a record with no saved value gives "kept/".
QStringList foundUids()
{
    QStringList uids;
    // The lock is held for the whole loop, so the client cannot change the list while it is being
    // copied out.
    auto found = LocalDatabase::instance()->foundMarkers.lock();
    for (const MarkerRecord &record : *found)
        uids << record.UID + '/' + record.saved;
    return uids;
}

} // namespace

class TestServerSearch : public ServerTestCase
{
    Q_OBJECT

private slots:
    // Runs once for the whole class, so every test sees these three server markers and two local
    // ones.
    void initTestCase()
    {
        ServerTestCase::initTestCase();
        // Cleared first so local markers left from an earlier run do not join the search results
        // and change the expected five.
        StoreFixture::clearTables();
        // Three markers on the server, two unsent ones here, all on 1 January 2021.
        for (int i = 1; i <= 3; ++i)
            m_server->setMarker(QString::number(1000000300000LL + i), {{"markerId", QString::number(900 + i)},
                                                                       {"UIDClean", QString::number(i)},
                                                                       {"vendorId", "1"},
                                                                       {"statusCode", "0"},
                                                                       {"creation_date", QString::number(kDay + i)},
                                                                       {"batchNumber", "П&1"}});
        // The local markers are dated kDay+7 and kDay+8, inside the searched day, so they come
        // after the server's three markers dated kDay+1 to kDay+3.
        for (int i : {7, 8})
            QVERIFY(
                LocalDatabase::instance()->insertMarker(printedRecord(QString::number(1000000300000LL + i), kDay + i)));
    }

    // Runs before every data row and undoes what single tests change: indentation, vendor
    // filtering on the server, the on-line flag and the search window.
    void init()
    {
        resetServer();
        m_server->setIndentedXml(false);
        m_server->setSearchIgnoresVendor(false);
        m_client->serverOnline = true;
        m_client->searchFrom = int(kDay);
        // kDay+86399 is the last second of the day that starts at kDay, so the window covers
        // exactly one day.
        m_client->searchTo = int(kDay + 86399);
    }

    // The same search runs against compact and indented XML, so white space between elements must
    // not change what is read.
    void localUnsentMarkersFollowTheServers_data()
    {
        QTest::addColumn<bool>("indented");
        QTest::newRow("compact") << false;
        QTest::newRow("indented") << true; // white space between each child and its value
    }
    void localUnsentMarkersFollowTheServers()
    {
        QFETCH(bool, indented);
        m_server->setIndentedXml(indented);
        QSignalSpy found(m_client, &HttpClient::markerRecordListFound);
        QSignalSpy progress(m_client, &HttpClient::sendProgress);
        m_client->searchMarkersByDate(int(kDay), int(kDay + 86399), SearchKind::Markers);
        // QTRY_COMPARE spins the event loop until the signal arrives, because the result may be
        // delivered from a worker thread.
        QTRY_COMPARE(found.count(), 1);
        QCOMPARE(foundUids(), QStringList({"1000000300001/1", "1000000300002/1", "1000000300003/1", "1000000300007/0",
                                           "1000000300008/0"}));
        // The lock is taken after foundUids has released its own, so the two locks never overlap.
        auto records = LocalDatabase::instance()->foundMarkers.lock();
        QCOMPARE(records->front().markerId, QStringLiteral("901"));
        // The batch number holds '&', which has to be escaped in the reply's XML, and a Cyrillic
        // letter; reading it back unchanged checks both.
        QCOMPARE(records->front().batchNumber, QStringLiteral("П&1"));
        QCOMPARE(records->front().dateOfCreation, QString::number(kDay + 1));
        // The server fixture never sets a specification, so it must come through empty rather than
        // take some other field's text.
        QVERIFY(records->front().specification.isEmpty());
        QTRY_COMPARE(progress.count(), 4);
        // The second argument of sendProgress is the numeric value; after four reports in one
        // search, the last one must be 80.
        QCOMPARE(progress.last().at(1).toInt(), 80);
    }

    // The on-line flag drops while the reply is on its way: the reply that arrived is used,
    // and only the client's result signal ends the search.
    void replyThatArrivedIsUsedOffline()
    {
        QSignalSpy found(m_client, &HttpClient::markerRecordListFound);
        // Counts the local database's own per-record signal; it must stay at zero, so going
        // off-line must not start a local-only search.
        QSignalSpy localFound(LocalDatabase::instance(), &LocalDatabase::markerRecordFound);
        // Off-line as soon as the reply is there, before it is read.
        const QMetaObject::Connection dropping = connect(
            m_client, &HttpClient::sendProgress, m_client,
            [this](const QString &, int value) {
                // A direct connection changes the flag inside the emit, before the client goes on
                // to the next step. The value 60 is the report this test takes to mean that the
                // reply has arrived.
                if (value == 60)
                    m_client->serverOnline = false;
            },
            Qt::DirectConnection);
        m_client->searchMarkersByDate(int(kDay), int(kDay + 86399), SearchKind::Markers);
        // Disconnected as soon as the call returns, so the lambda cannot switch the client
        // off-line in a later search.
        disconnect(dropping);
        // Proves that the lambda really ran; otherwise the test would pass without ever going
        // off-line.
        QVERIFY(!m_client->serverOnline);
        QTRY_COMPARE(found.count(), 1);
        // Drains worker threads and then queued events, so a late second result signal would be
        // counted before the count is checked.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(0);
        QCOMPARE(found.count(), 1);
        QCOMPARE(localFound.count(), 0);
        QCOMPARE(foundUids(), QStringList({"1000000300001/1", "1000000300002/1", "1000000300003/1", "1000000300007/0",
                                           "1000000300008/0"}));
    }

    void overlappingSearchesDoNotDoubleTheLocalMarkers()
    {
        // The server holds back the first search reply until releaseHeld is called, which keeps
        // that search outstanding.
        m_server->setFault(kSearchRoute, holdFault(1));
        QSignalSpy found(m_client, &HttpClient::markerRecordListFound);
        // A second search while the first one's reply is still outstanding: its reply is read and
        // stored first, then the first reply comes and is dropped.
        bool searchedMeanwhile = false;
        const QMetaObject::Connection meanwhile = connect(
            m_server.get(), &MarkingServer::requestReceived, m_client, [&](const MarkingServer::JournalEntry &entry) {
                // Reacts only to the first search request; the flag stops the second search's own
                // request from starting a third.
                if (entry.route != kSearchRoute || searchedMeanwhile)
                    return;
                searchedMeanwhile = true;
                m_client->searchMarkersByDate(int(kDay), int(kDay + 86399), SearchKind::Markers);
                // Waits until the second search's work is done before releasing the first reply,
                // so that reply comes strictly after the second one.
                QThreadPool::globalInstance()->waitForDone();
                m_server->releaseHeld();
            });
        m_client->searchMarkersByDate(int(kDay), int(kDay + 86399), SearchKind::Markers);
        disconnect(meanwhile);
        QVERIFY(searchedMeanwhile);
        // Both searches reached the server, so the first one was really overlapped and not
        // skipped.
        QCOMPARE(count(*m_server, kSearchRoute), 2);
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(0);
        QCOMPARE(found.count(), 1);
        QCOMPARE(foundUids().size(), 5);
        // If the dropped first reply had appended the local markers again, 1000000300007 would
        // appear twice and the total would be seven.
        QCOMPARE(foundUids().filter("1000000300007").size(), 1);
    }

    // A status of 0 leaves the HTTP status alone, so only the body is faulty; a status of 500
    // sends a server error with an intact body.
    void badRepliesFailAndKeepTheLastResult_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<MarkingServer::BodyFault>("body");
        QTest::newRow("search malformed") << int(SearchKind::Markers) << 0 << MarkingServer::BodyFault::Malformed;
        QTest::newRow("search truncated document")
            << int(SearchKind::Markers) << 0 << MarkingServer::BodyFault::TruncatedDocument;
        QTest::newRow("search truncated transfer")
            << int(SearchKind::Markers) << 0 << MarkingServer::BodyFault::TruncatedTransfer;
        QTest::newRow("search server error") << int(SearchKind::Markers) << 500 << MarkingServer::BodyFault::None;
        QTest::newRow("report malformed") << int(SearchKind::QuarterReport) << 0 << MarkingServer::BodyFault::Malformed;
        QTest::newRow("report server error") << int(SearchKind::QuarterReport) << 500 << MarkingServer::BodyFault::None;
    }
    void badRepliesFailAndKeepTheLastResult()
    {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(MarkingServer::BodyFault, body);
        {
            // The braces release the lock before the search starts, because the client takes the
            // same lock when it stores results.
            auto found = LocalDatabase::instance()->foundMarkers.lock();
            found->clear();
            MarkerRecord kept;
            kept.UID = QStringLiteral("kept");
            found->push_back(kept);
        }
        // The body fault is built first, and the status is set on top of it for the server-error
        // rows.
        MarkingServer::Fault fault = bodyFault(body);
        fault.status = status;
        m_server->setFault(
            "MarkerManager/" + QString(mode == SearchKind::Markers ? "searchMarker" : "quarterMarksReport"), fault);
        QSignalSpy failed(m_client, &HttpClient::searchFailed);
        QSignalSpy found(m_client, &HttpClient::markerRecordListFound);
        QSignalSpy report(m_client, &HttpClient::quarterMarkRecord);
        m_client->searchMarkersByDate(int(kDay), int(kDay + 86399), mode);
        QTRY_COMPARE(failed.count(), 1);
        // The failure signal's first argument names which kind of search failed, so the window can
        // tell a search from a report.
        QCOMPARE(failed.first().at(0).toInt(), mode);
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(found.count() + report.count(), 0);
        // The record placed here before the search survives, so a failed reply never clears or
        // partly fills the last result.
        QCOMPARE(foundUids(), QStringList({"kept/"}));
    }

    void report()
    {
        QSignalSpy report(m_client, &HttpClient::quarterMarkRecord);
        m_client->searchMarkersByDate(int(kDay), int(kDay + 86399), SearchKind::QuarterReport);
        // Compared at once without waiting: the report signal has already been emitted when the
        // call returns.
        QCOMPARE(report.count(), 1);
        const auto records = report.first().at(0).value<MarkerRecordList>();
        // The report never includes the local unsent markers 7 and 8.
        QCOMPARE(records.size(), size_t(3)); // the server's only
        QCOMPARE(records.back().UID, QStringLiteral("1000000300003"));
    }

    // A reply of some megabytes comes in many pieces, which the client takes as they arrive
    // and the reader reads a few kilobytes at a time: every marker is read whole, in reply
    // order, its Cyrillic texts included, for the search and the report alike.
    void largeReplyReadAsItArrives_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("search") << int(SearchKind::Markers);
        QTest::newRow("report") << int(SearchKind::QuarterReport);
    }
    void largeReplyReadAsItArrives()
    {
        QFETCH(int, mode);
        // Three thousand generated markers make the reply large enough to arrive in several
        // pieces.
        const int count = 3000;
        const qint64 day = kDay + 10 * 86400; // a day of its own, with no local markers
        const qint64 firstNumber = 2000000000000LL;
        // The generated batch number changes every thousand markers, so marker 1500 is expected to
        // have "П-1"; all of them are created at day+60.
        m_server->addGeneratedMarkers(count, day + 60, QString(), firstNumber);
        m_client->searchFrom = int(day);
        // The search window moves to the new day; init restores kDay for the next test.
        m_client->searchTo = int(day + 86399);
        QSignalSpy found(m_client, &HttpClient::markerRecordListFound);
        QSignalSpy report(m_client, &HttpClient::quarterMarkRecord);
        m_client->searchMarkersByDate(int(day), int(day + 86399), mode);
        MarkerRecordList records;
        // Date-search results are stored in the shared list, while the report comes only as the
        // signal's argument.
        if (mode == SearchKind::Markers) {
            QTRY_COMPARE(found.count(), 1);
            records = *LocalDatabase::instance()->foundMarkers.lock();
        } else {
            QCOMPARE(report.count(), 1);
            records = report.first().at(0).value<MarkerRecordList>();
        }
        QCOMPARE(int(records.size()), count);
        for (int i = 0; i < count; ++i) {
            const MarkerRecord &record = records.at(std::size_t(i));
            const QString uid = QString::number(firstNumber + i);
            // Checks all fields in one condition, so a failure produces a single message naming
            // the first bad marker instead of six separate compares.
            if (record.UID != uid || record.batchNumber != QStringLiteral("П-%1").arg(i / 1000) ||
                record.unitMeasure != QStringLiteral("шт") ||
                record.numberOfQualityPassport != QStringLiteral("КП-1") ||
                record.dateOfCreation != QString::number(day + 60) || record.saved != QStringLiteral("1"))
                QFAIL(qPrintable(QStringLiteral("marker %1 read as %2, %3, %4, %5, %6, %7")
                                     .arg(i)
                                     .arg(record.UID, record.batchNumber, record.unitMeasure,
                                          record.numberOfQualityPassport, record.dateOfCreation, record.saved)));
        }
    }

    // A server that answers more than was asked: another vendor's markers on the same day.
    void otherVendorsMarkersAreLeftOut_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("search") << int(SearchKind::Markers);
        QTest::newRow("report") << int(SearchKind::QuarterReport);
        QTest::newRow("search by UID") << -1;
    }
    void otherVendorsMarkersAreLeftOut()
    {
        QFETCH(int, mode);
        // One marker belongs to vendor 2 and the other has no vendorId at all; both must be left
        // out.
        const QString foreign = QStringLiteral("1000000300005");
        const QString unmarked = QStringLiteral("1000000300006");
        m_server->setMarker(foreign, {{"markerId", "905"},
                                      {"vendorId", "2"},
                                      {"statusCode", "0"},
                                      {"creation_date", QString::number(kDay + 5)}});
        m_server->setMarker(unmarked,
                            {{"markerId", "906"}, {"statusCode", "0"}, {"creation_date", QString::number(kDay + 6)}});
        // The double now answers with every marker of the day, whatever vendor was asked for.
        m_server->setSearchIgnoresVendor(true);
        // Captures log messages while still passing them on to the normal test output.
        LogCapture log(LogCapture::PassOn::Yes);

        QStringList uids;
        if (mode == SearchKind::Markers) {
            QSignalSpy found(m_client, &HttpClient::markerRecordListFound);
            m_client->searchMarkersByDate(int(kDay), int(kDay + 86399), mode);
            QTRY_COMPARE(found.count(), 1);
            uids = foundUids();
        } else if (mode == SearchKind::QuarterReport) {
            QSignalSpy report(m_client, &HttpClient::quarterMarkRecord);
            m_client->searchMarkersByDate(int(kDay), int(kDay + 86399), mode);
            QCOMPARE(report.count(), 1);
            for (const MarkerRecord &record : report.first().at(0).value<MarkerRecordList>())
                uids << record.UID;
        } else {
            QSignalSpy found(m_client, &HttpClient::markerRecordFoundByUID);
            m_client->searchMarkerByUID(foreign);
            QCOMPARE(found.count(), 1);
            using Record = QMap<QString, QString>;
            // Searching by the foreign UID yields an empty record rather than that marker's
            // fields.
            QVERIFY(found.first().at(0).value<Record>().isEmpty());
        }
        // Removed before the comparisons, because a failing QCOMPARE returns from the function and
        // would otherwise leave these markers on the server for later tests.
        m_server->removeMarker(foreign);
        m_server->removeMarker(unmarked);

        if (mode == SearchKind::Markers)
            QCOMPARE(uids, QStringList({"1000000300001/1", "1000000300002/1", "1000000300003/1", "1000000300007/0",
                                        "1000000300008/0"}));
        else if (mode == SearchKind::QuarterReport)
            QCOMPARE(uids, QStringList({"1000000300001", "1000000300002", "1000000300003"}));
        // For the UID search, the log names the UID with the vendor note; for date searches, the
        // UID appears in the summary line checked below.
        QVERIFY2(log.contains(foreign + (mode < 0 ? QStringLiteral(" not of vendor 1") : QString())),
                 qPrintable(log.messages().join('\n')));
        if (mode >= 0) {
            // This is a regular expression, so the parentheses are escaped and '$' anchors the
            // match at the end. For example, "2 marker(s) not of vendor 1 left out: 1000000300005,
            // 1000000300006" must end the message.
            const QString expected =
                QStringLiteral("2 marker\\(s\\) not of vendor 1 left out: %1, %2$").arg(foreign, unmarked);
            QVERIFY(log.matches(expected));
        }
    }

    void searchByUid_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("markerId");
        QTest::newRow("known") << "1000000300002" << 0 << "902";
        QTest::newRow("unknown") << "1000000399999" << 0 << "";
        // A server error is not reported as a failure here; it gives the same empty record as an
        // unknown UID.
        QTest::newRow("server error") << "1000000300002" << 500 << "";
    }
    void searchByUid()
    {
        QFETCH(QString, uid);
        QFETCH(int, status);
        QFETCH(QString, markerId);
        if (status)
            m_server->setFault("MarkerManager/searchMarkerByUID", statusFault(status));
        QSignalSpy found(m_client, &HttpClient::markerRecordFoundByUID);
        m_client->searchMarkerByUID(uid);
        QCOMPARE(found.count(), 1);
        const QMap<QString, QString> record = found.first().at(0).value<QMap<QString, QString>>();
        // The second argument is 0 in every row, known, unknown and error alike.
        QCOMPARE(found.first().at(1).toInt(), 0);
        if (markerId.isEmpty()) {
            QVERIFY(record.isEmpty());
            return;
        }
        // The record carries all 19 field names, including those the server never set, such as the
        // specification checked below.
        QCOMPARE(record.size(), 19);
        QCOMPARE(record.value(MarkerFields::kMarkerId.name()), markerId);
        QCOMPARE(record.value(MarkerFields::kUID.name()), uid);
        QCOMPARE(record.value(MarkerFields::kDateOfCreation.name()), QString::number(kDay + 2));
        QCOMPARE(record.value(MarkerFields::kBatchNumber.name()), QStringLiteral("П&1"));
        QVERIFY(record.contains(MarkerFields::kSpecification.name()));
    }

    void searchByUidReadsTheFirstMarkerOnly()
    {
        // The first marker's string is surrounded by newlines and spaces, and the second marker
        // has UID B; only A must be read.
        const QByteArray reply =
            "<object type=\"SimpleObjectResponse\"><child id=\"returnedValue\"><array>"
            "<child id=\"0\"><object type=\"Marker\"><child id=\"UID\">\n  "
            "<string>A</string>\n</child><child id=\"vendorId\"><int>1</int></child></object></child>"
            "<child id=\"1\"><object type=\"Marker\"><child id=\"UID\"><string>B</string></child></object></child>"
            "</array></child></object>";
        m_server->setFault("MarkerManager/searchMarkerByUID", replaceBodyFault(reply));
        QSignalSpy found(m_client, &HttpClient::markerRecordFoundByUID);
        m_client->searchMarkerByUID(QStringLiteral("A"));
        const QMap<QString, QString> record = found.first().at(0).value<QMap<QString, QString>>();
        QCOMPARE(record.value(MarkerFields::kUID.name()), QStringLiteral("A"));
    }

    void readerOnItsOwn_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("uids");
        QTest::addColumn<bool>("ok");
        // The comment and spaces before the value are skipped, CDATA and plain text join into
        // "ab", the UID inside the nested "other" object is ignored, and an empty UID element
        // gives "". Markers from both arrays are collected.
        QTest::newRow("two arrays, comment before a value")
            << QByteArray(
                   "<object><array><child id=\"0\"><object type=\"Marker\" referenceid=\"5\"><child id=\"UID\">"
                   "<!-- x --> <string><![CDATA[a]]>b</string></child><child id=\"other\"><object><child "
                   "id=\"UID\"><string>no</string></child></object></child></object></child></array><array>"
                   "<child id=\"0\"><object type=\"Marker\"><child id=\"UID\"/></object></child></array></object>")
            << QStringList({"ab", ""}) << true;
        // A value equal to the marker before shares its text; one that merely starts the same does not.
        QTest::newRow("values repeated from the marker before")
            << QByteArray("<array><child><object type=\"Marker\"><child id=\"UID\"><string>a</string></child></object>"
                          "</child><child><object type=\"Marker\"><child id=\"UID\"><string>a</string></child>"
                          "</object></child><child><object type=\"Marker\"><child id=\"UID\"><string>a<![CDATA[b]]>"
                          "</string></child></object></child><child><object type=\"Marker\"><child id=\"UID\">"
                          "<string>a</string></child></object></child></array>")
            << QStringList({"a", "a", "ab", "a"}) << true;
        // An object of another type yields no record but still counts as success.
        QTest::newRow("not a marker") << QByteArray("<array><object type=\"Vendor\"/></array>") << QStringList()
                                      << true;
        // The document ends inside a value, so reading fails and no records are expected.
        QTest::newRow("cut off") << QByteArray("<array><object type=\"Marker\"><child id=\"UID\"><string>a")
                                 << QStringList() << false;
        // The marker's value lies 4 levels below the wrapping.
        const auto nested = [](int wrapping, const QByteArray &inner) {
            // The marker's own document adds 4 levels, so 60 wrappers make 64 levels and 61 make
            // 65.
            return QByteArray("<x>").repeated(wrapping) + inner + QByteArray("</x>").repeated(wrapping);
        };
        const QByteArray marker("<array><object type=\"Marker\"><child id=\"UID\"><string>a</string></child></object>"
                                "</array>");
        QTest::newRow("64 levels") << nested(60, marker) << QStringList({"a"}) << true;
        QTest::newRow("65 levels") << nested(61, marker) << QStringList() << false;
        // Deep nesting inside a value fails just as deep nesting of the whole document does.
        QTest::newRow("50 000 levels in a value")
            << QByteArray("<array><object type=\"Marker\"><child id=\"UID\"><string>") + nested(50000, "a") +
                   QByteArray("</string></child></object></array>")
            << QStringList() << false;
        QTest::newRow("50 000 levels, never closed") << QByteArray("<array>").repeated(50000) << QStringList() << false;
    }
    void readerOnItsOwn()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, uids);
        QFETCH(bool, ok);
        MarkerRecordList records;
        QString error;
        // read returns false exactly when it fills error, and error stays empty on success.
        QCOMPARE(MarkerSearchReader::read(body, &records, &error), ok);
        QCOMPARE(error.isEmpty(), ok);
        if (!ok)
            return;
        QStringList read;
        for (const MarkerRecord &record : records)
            read << record.UID;
        QCOMPARE(read, uids);
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestServerSearch)
#include "tst_server_search.moc"
