// Publication of unsent markers and the status changes that follow them: batches of 300,
// the per-marker results with each reason, a hung or vanishing server, the publication
// gate, queued status changes and a spoil that the server does not confirm.

#include "core/appsettings.h"
#include "serverfixture.h"
#include "tests/server/servertestcase.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/store/storefixture.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ServerFixture;
using StoreFixture::scalar;

namespace
{
const QString kPublishRoute = QStringLiteral("MarkerManager/publishMarker");
const QString kStatusRoute = QStringLiteral("MarkerManager/updateStatus");

// UIDs are 13 digits wide for every index used here, so ordering by UID as text matches ordering
// by index.
QString uidOf(int i)
{
    return QString::number(1000000200000LL + i);
}

// Inserts printed records that have not been sent. If an insert fails, QVERIFY returns from this
// helper and marks the test failed.
void insertUnsent(int count, int first = 0)
{
    for (int i = first; i < first + count; ++i)
        QVERIFY(LocalDatabase::instance()->insertMarker(printedRecord(uidOf(i))));
}

int savedCount()
{
    return scalar("SELECT count(*) FROM markers WHERE saved = 1").toInt();
}

// One emission of markerStatusUpdated as text: "uid,uid|status|isUpdate".
QString statusSignal(const QList<QVariant> &arguments)
{
    // A QList of QString is read back and wrapped as a QStringList so it can be joined.
    return QStringList(arguments.at(0).value<QList<QString>>()).join(',') + '|' +
           QString::number(static_cast<int>(arguments.at(1).value<MarkerStatus>())) + '|' + arguments.at(2).toString();
}

// Lists the UIDs in markerList in request order; the list is empty when the request sent no
// markers.
QVariantList sentUids(const MarkingServer::JournalEntry &entry)
{
    QVariantList uids;
    const QVariantList list = entry.requestObject.value("paramStruct").toMap().value("markerList").toList();
    for (const QVariant &marker : list)
        uids << marker.toMap().value("UID");
    return uids;
}

} // namespace

class TestServerPublish : public ServerTestCase
{
    Q_OBJECT

private slots:
    void init()
    {
        // Clears the double's per-marker answers and stored markers and the local tables, so every
        // test starts with nothing unsent and no scripted replies.
        resetServer();
        m_server->clearAnswers();
        m_server->clearMarkers();
        StoreFixture::clearTables();
    }

    void batchesOfThreeHundred()
    {
        // 350 unsent markers: the first cycle sends 300 (uidOf(0) through uidOf(299)) and saves
        // those; the second sends the remaining 50.
        insertUnsent(350);
        m_client->publishMarkers();
        QList<MarkingServer::JournalEntry> requests = m_server->journal(kPublishRoute);
        QCOMPARE(requests.size(), 1);
        const QVariantList first = sentUids(requests.first());
        QCOMPARE(first.size(), 300);
        QCOMPARE(first.first().toString(), uidOf(0));
        QCOMPARE(first.last().toString(), uidOf(299));
        QCOMPARE(savedCount(), 300);
        // The publication timer must still be running after a cycle that left markers unsent.
        QVERIFY(m_client->publishTimer.isActive());

        m_client->publishMarkers();
        requests = m_server->journal(kPublishRoute);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(sentUids(requests.last()).size(), 50);
        QCOMPARE(savedCount(), 350);
    }

    void resultsWithEachReason()
    {
        // Six markers, one per outcome. Accepted and reason 1 are saved with status 0; reasons 2
        // and 3 are saved with status 99; reason 4 is saved with status 1; a marker the server
        // does not answer stays unsaved.
        insertUnsent(6);
        m_server->setAnswer(uidOf(0), MarkingServer::Answer::accepted());
        m_server->setAnswer(uidOf(1), MarkingServer::Answer::refused(1));
        m_server->setAnswer(uidOf(2), MarkingServer::Answer::refused(2));
        m_server->setAnswer(uidOf(3), MarkingServer::Answer::refused(3));
        m_server->setAnswer(uidOf(4), MarkingServer::Answer::refused(4));
        m_server->setAnswer(uidOf(5), MarkingServer::Answer::noAnswer());
        QSignalSpy repaint(m_client, &HttpClient::repaintCache);
        QSignalSpy cycle(m_client, &HttpClient::markerCacheSaved);
        m_client->publishMarkers();
        QCOMPARE(cycle.count(), 1);
        // repaintCache is emitted only for the two markers saved with status 0, in the order they
        // were answered.
        QCOMPARE(repaint.count(), 2);
        QCOMPARE(repaint.at(0).at(0).toString(), uidOf(0));
        QCOMPARE(repaint.at(1).at(0).toString(), uidOf(1));
        const QList<QStringList> rows = StoreFixture::rows("SELECT UID, saved, statusCode FROM markers ORDER BY UID");
        const QList<QStringList> expected = {
            {uidOf(0), "1", "0"},  {uidOf(1), "1", "0"}, {uidOf(2), "1", "99"},
            {uidOf(3), "1", "99"}, {uidOf(4), "1", "1"}, {uidOf(5), "0", "0"},
        };
        QCOMPARE(rows, expected);
    }

    void resultsForMarkersNotSentAreIgnored()
    {
        insertUnsent(1);
        // A marker of another workstation is never published by this one.
        QVERIFY(LocalDatabase::instance()->insertMarker(printedRecord(uidOf(9), 1700000000, "999")));
        // The reply claims success for three keys, but only uidOf(0) was in the request. Neither
        // the other workstation's marker nor a key containing quotes that matches no UID may
        // change a row.
        const QByteArray reply =
            "<?xml version=\"1.0\"?><object type=\"SimpleObjectResponse\"><child id=\"returnedValue\"><array>"
            "<child id=\"0\"><struct><child id=\"" +
            uidOf(0).toLatin1() +
            "\"><object type=\"MarkerResult\">"
            "<child id=\"success\"><string>TRUE</string></child></object></child></struct></child>"
            "<child id=\"1\"><struct><child id=\"" +
            uidOf(9).toLatin1() +
            "\"><object type=\"MarkerResult\">"
            "<child id=\"success\"><string>true</string></child></object></child></struct></child>"
            "<child id=\"2\"><struct><child id=\"x' OR '1'='1\"><object type=\"MarkerResult\">"
            "<child id=\"success\"><string>true</string></child></object></child></struct></child>"
            "</array></child></object>";
        m_server->setFault(kPublishRoute, replaceBodyFault(reply));
        m_client->publishMarkers();
        QCOMPARE(scalar("SELECT saved FROM markers WHERE UID = ?", {uidOf(0)}).toInt(), 1);
        QCOMPARE(scalar("SELECT saved FROM markers WHERE UID = ?", {uidOf(9)}).toInt(), 0);
        QCOMPARE(savedCount(), 1);
    }

    void hungServerIsUnblockedByTheTimeOut()
    {
        insertUnsent(3);
        // Long enough for the request to reach the double on a busy machine: it is counted below.
        m_client->requestTimeout = 1500;
        // Only the first publication hangs, so it ends only through the 1500 ms time-out.
        m_server->setFault(kPublishRoute, hangFault(1));
        QSignalSpy cycle(m_client, &HttpClient::markerCacheSaved);
        m_client->publishMarkers();
        QCOMPARE(cycle.count(), 1); // the failed cycle still goes on to the status changes
        QVERIFY(m_client->publishReplyReceived);
        QCOMPARE(savedCount(), 0);

        // The gate is open again: no 60-second wait. The short time-out has done its part; a
        // loaded machine may keep an ordinary reply silent for longer.
        m_client->requestTimeout = 30000;
        m_client->publishMarkers();
        // The second publication goes out at once and is answered, which shows the time-out
        // reopened the gate.
        QCOMPARE(count(*m_server, kPublishRoute), 2);
        QCOMPARE(savedCount(), 3);
    }

    void serverGoesDownMidway()
    {
        insertUnsent(3);
        // The request arrives and the server goes down before it answers.
        m_server->setFault(kPublishRoute, holdFault(1));
        bool wentDown = false;
        // The double is closed once, on the first publication it receives, while that request is
        // held unanswered.
        const QMetaObject::Connection down = connect(m_server.get(), &MarkingServer::requestReceived, m_client,
                                                     [&](const MarkingServer::JournalEntry &entry) {
                                                         if (entry.route == kPublishRoute && !wentDown) {
                                                             wentDown = true;
                                                             m_server->close();
                                                         }
                                                     });
        m_client->publishMarkers();
        disconnect(down);
        QVERIFY(wentDown);
        // A dropped connection also ends the cycle: the reply flag is set and nothing is saved.
        QVERIFY(m_client->publishReplyReceived);
        QCOMPARE(savedCount(), 0);

        // The double listens again on the same port, so the next cycle sends and saves all three
        // markers.
        QVERIFY(m_server->listen(QHostAddress::LocalHost, m_server->port()));
        m_client->publishMarkers();
        QCOMPARE(savedCount(), 3);
    }

    void oneCycleAtATime()
    {
        insertUnsent(2);
        // The first publication is held, so the two calls made from the handler happen while its
        // reply is outstanding. The gate must turn both away before the request is released.
        m_server->setFault(kPublishRoute, holdFault(1));
        QSignalSpy cycle(m_client, &HttpClient::markerCacheSaved);
        // Two publication timer ticks while the first request waits for its reply.
        bool ticked = false;
        const QMetaObject::Connection ticks = connect(m_server.get(), &MarkingServer::requestReceived, m_client,
                                                      [&](const MarkingServer::JournalEntry &entry) {
                                                          if (entry.route != kPublishRoute || ticked)
                                                              return;
                                                          ticked = true;
                                                          m_client->publishMarkers();
                                                          m_client->publishMarkers();
                                                          m_server->releaseHeld();
                                                      });
        m_client->publishMarkers();
        disconnect(ticks);
        QVERIFY(ticked);
        // One request and one completed cycle despite three calls.
        QCOMPARE(count(*m_server, kPublishRoute), 1);
        QCOMPARE(cycle.count(), 1);

        // After the guard expired, a call sends although no reply came.
        m_client->publishReplyReceived = false;
        m_client->Rise_flag();
        m_client->publishMarkers();
        QCOMPARE(count(*m_server, kPublishRoute), 1); // all markers are sent: nothing left
        // A new marker at index 10 gives the second forced call something to send, so the request
        // count rises to 2.
        insertUnsent(1, 10);
        m_client->publishReplyReceived = false;
        m_client->Rise_flag();
        m_client->publishMarkers();
        QCOMPARE(count(*m_server, kPublishRoute), 2);
    }

    void nothingToSendOrNoVendor()
    {
        QSignalSpy cycle(m_client, &HttpClient::markerCacheSaved);
        m_client->publishMarkers();
        QCOMPARE(cycle.count(), 1);
        insertUnsent(1);
        // With vendorId 0 nothing is published, yet the cycle still signals, just as it does when
        // there is nothing to send.
        AppSettings::instance()->vendorId = 0;
        m_client->publishMarkers();
        QCOMPARE(cycle.count(), 2);
        QCOMPARE(count(*m_server, kPublishRoute), 0);
    }

    void queuedStatusChangesFollowThePublication()
    {
        // Two markers the server has, with status changes made off-line.
        for (int i : {0, 1}) {
            StoreFixture::putMarker(uidOf(i), QString::number(i), clientId(), 1, 1, i);
            m_server->setMarker(uidOf(i), {{"UIDClean", QString::number(i)}, {"statusCode", "0"}, {"vendorId", "1"}});
        }
        QSignalSpy updated(m_client, &HttpClient::markerStatusUpdated);
        m_client->publishMarkers();
        // Nothing unsent: the publication goes out with an empty list, then status 0, then 1.
        const QList<MarkingServer::JournalEntry> publications = m_server->journal(kPublishRoute);
        QCOMPARE(publications.size(), 1);
        QVERIFY(sentUids(publications.first()).isEmpty());
        const QList<MarkingServer::JournalEntry> statuses = m_server->journal(kStatusRoute);
        QCOMPARE(statuses.size(), 2);
        QCOMPARE(updated.count(), 2);
        // Queued changes are reported with isUpdate true and in the order they were queued, one
        // signal per change.
        QCOMPARE(statusSignal(updated.at(0)), uidOf(0) + "|0|true");
        QCOMPARE(statusSignal(updated.at(1)), uidOf(1) + "|1|true");
        // Each queued change is cleared only after the server accepted it, which the double's
        // stored status 1 confirms.
        QCOMPARE(scalar("SELECT count(*) FROM markers WHERE needUpdate = 1").toInt(), 0);
        QCOMPARE(m_server->marker(uidOf(1)).value("statusCode"), QStringLiteral("1"));
    }

    void failedQueuedChangeStaysQueued()
    {
        StoreFixture::putMarker(uidOf(0), "0", clientId(), 1, 1, 1);
        // A 500 reply to the status change leaves needUpdate at 1, so the change is retried after
        // a later publication.
        m_server->setFault(kStatusRoute, statusFault(500));
        m_client->publishMarkers();
        QCOMPARE(scalar("SELECT needUpdate FROM markers WHERE UID = ?", {uidOf(0)}).toInt(), 1);
    }

    void spoilWhileOnline_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("confirmed") << "confirmed";
        QTest::newRow("not confirmed") << "refused";
        QTest::newRow("server error") << "error";
        QTest::newRow("no answer") << "timeout";
    }
    void spoilWhileOnline()
    {
        QFETCH(QString, outcome);
        StoreFixture::putMarker(uidOf(0), "0", clientId(), 1, 0, 0);
        m_server->setMarker(uidOf(0), {{"UIDClean", "0"}, {"statusCode", "0"}, {"vendorId", "1"}});
        if (outcome == "refused")
            m_server->setStatusAnswer(uidOf(0), MarkingServer::Answer::refused(0));
        else if (outcome == "error")
            m_server->setFault(kStatusRoute, statusFault(500));
        else if (outcome == "timeout") {
            // A 300 ms time-out keeps the hanging row short.
            m_client->requestTimeout = 300;
            m_server->setFault(kStatusRoute, hangFault());
        }
        QSignalSpy updated(m_client, &HttpClient::markerStatusUpdated);
        m_client->updateMarkersStatus({uidOf(0)}, MarkerStatus::Spoiled, false);
        // Reads the only marker's status and queue flag; value(0) gives an empty list if the table
        // has no rows.
        const QStringList row = StoreFixture::rows("SELECT statusCode, needUpdate FROM markers").value(0);
        if (outcome == "confirmed") {
            QCOMPARE(updated.count(), 1);
            QCOMPARE(statusSignal(updated.first()), uidOf(0) + "|1|false");
            // A confirmed spoil is stored with status 1 and no queue flag and reported once with
            // isUpdate false.
            QCOMPARE(row, QStringList({"1", "0"}));
        } else {
            // Not lost: queued like a spoil made off-line, sent after the next publication.
            QCOMPARE(row, QStringList({"1", "1"}));
            // With faults and answers cleared, the next publication cycle sends the queued spoil
            // and clears its flag.
            m_server->clearFaults();
            m_server->clearAnswers();
            m_client->publishMarkers();
            QCOMPARE(StoreFixture::rows("SELECT statusCode, needUpdate FROM markers").value(0),
                     QStringList({"1", "0"}));
        }
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestServerPublish)
#include "tst_server_publish.moc"
