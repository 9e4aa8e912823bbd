// Marker operations of the store: storing printed markers, the publication batch and
// count, sending states, per-UID updates with hostile identifiers, and the searches.
#include "storefixture.h"

#include "store/localdatabase.h"
#include "store/quantitytext.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

using namespace StoreFixture;

namespace
{

using Record = QMap<QString, QString>;

// Tests the marker operations of the store through LocalDatabase::instance(). The store is opened
// once per run and reset before each case. Results are read back with the StoreFixture helpers
// rows and scalar, or through a separate connection when the case is about what other readers see.
// The cases cover: storing printed markers and their specification link; failed and probe inserts;
// the publication batch and count; per-UID updates whose identifiers hold quotes, SQL text or a
// column name; when updates let the event loop run and when their commit becomes visible; and the
// date and UID searches, including two running at once from separate threads. Search results
// collect in the shared foundMarkers list, which init empties before every case.
const QStringList kHostileUids = {QStringLiteral("UID"), QStringLiteral("x\" OR 1=1 --"), QStringLiteral("O'Brien")};

// Every row of the tables a per-UID operation may touch, keyed by table and UID.
QMap<QString, QStringList> snapshot()
{
    QMap<QString, QStringList> state;
    // markers and spec_cache rows are keyed by UID, spoiled_markers rows by num, the column
    // addSpoiledMarkers fills.
    const QList<QPair<QString, QString>> sources = {
        {QStringLiteral("markers"),
         QStringLiteral("SELECT UID, saved, needUpdate, statusCode, specification FROM markers")},
        {QStringLiteral("spec_cache"), QStringLiteral("SELECT UID, specification, date, ref, status FROM spec_cache")},
        {QStringLiteral("spoiled_markers"), QStringLiteral("SELECT num, cdate FROM spoiled_markers")},
    };
    // Each key is the table name, a '|' and the row's first column. If two rows share a key, their
    // cells are appended into one list, so a duplicate also shows as a change.
    for (const auto &source : sources) {
        for (const QStringList &row : rows(source.second))
            state[source.first + QLatin1Char('|') + row.at(0)] += row;
    }
    return state;
}

QStringList changedKeys(const QMap<QString, QStringList> &before, const QMap<QString, QStringList> &after)
{
    // A key present on only one side is compared against the empty list that value() returns, so
    // an inserted or a deleted row counts as a changed key just like an edited one.
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    QStringList changed;
    for (const QString &key : qAsConst(keys)) {
        if (before.value(key) != after.value(key))
            changed << key;
    }
    // Each keys() list is sorted, but their concatenation is not; sorting gives one ordered
    // result.
    std::sort(changed.begin(), changed.end());
    return changed;
}

QStringList foundUids()
{
    QStringList uids;
    // The locked handle is held for the whole loop. UIDs come out in the order the search left
    // them in foundMarkers.
    auto found = LocalDatabase::instance()->foundMarkers.lock();
    for (const MarkerRecord &record : *found)
        uids << record.UID;
    return uids;
}

// The first column of every row, read through a connection of its own, as another thread
// or program would see the file.
QStringList readOnOwnConnection(const QString &sql)
{
    QStringList values;
    {
        // The connection name is fixed, so two calls must not overlap. The handle lives in its own
        // scope so it is destroyed before removeDatabase runs; otherwise Qt would find the
        // connection still in use.
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("observer"));
        connection.setDatabaseName(LocalDatabase::databaseFileName());
        // A failed open or query gives an empty list instead of failing here, so the caller's
        // comparison against the expected rows reports it.
        if (connection.open()) {
            QSqlQuery query(connection);
            if (query.exec(sql)) {
                while (query.next())
                    values << query.value(0).toString();
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("observer"));
    return values;
}

} // namespace

class TestStoreMarkers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { openStore(); }

    void init()
    {
        resetStore();
        // Searches append to foundMarkers, so a result left by the previous case would show up in
        // the next case's comparisons.
        LocalDatabase::instance()->foundMarkers.lock()->clear();
    }

    // The online cases install a TestServerLink that is a local of their slot and is gone once the
    // slot returns; installing nullptr leaves no link pointing at it.
    void cleanupTestCase() { ServerLink::install(nullptr); }

    void insertStoresTheRecordAndQueuesItsLink()
    {
        LocalDatabase *store = LocalDatabase::instance();
        // The spec_ keys are not markers columns: they fill the spec_cache row, and the name is
        // also copied into markers.specification.
        Record record = printedRecord(QStringLiteral("1234560789012"));
        record.remove(MarkerFields::kMarkerId.name());
        record.insert(MarkerFields::kSpecName.name(), QStringLiteral("Спец-7"));
        record.insert(MarkerFields::kSpecDate.name(), QStringLiteral("2024-02-01T00:00:00"));
        record.insert(MarkerFields::kSpecRef.name(), QStringLiteral("ref-7"));
        QVERIFY(store->insertMarker(record));

        // A key the map lacks is stored as NULL and read back as empty text.
        QCOMPARE(
            rows(QStringLiteral("SELECT typeof(markerId), saved, needUpdate, specification, UIDClean FROM markers")),
            QList<QStringList>({{"null", "0", "0", "Спец-7", "12345078901"}}));
        // The link is queued with status 0, with date and ref exactly as passed.
        QCOMPARE(rows(QStringLiteral("SELECT UID, specification, date, ref, status FROM spec_cache")),
                 QList<QStringList>({{"1234560789012", "Спец-7", "2024-02-01T00:00:00", "ref-7", "0"}}));

        QSignalSpy found(store, &LocalDatabase::markerRecordFoundByUID);
        store->searchMarkerByUID(QStringLiteral("1234560789012"));
        QCOMPARE(found.count(), 1);
        QCOMPARE(found.at(0).at(1).toInt(), 1);
        const Record back = found.at(0).at(0).value<Record>();
        // The found record carries 20 keys even though markerId was removed; markerId comes back
        // as empty text.
        QCOMPARE(back.size(), 20);
        QCOMPARE(back.value(MarkerFields::kMarkerId.name()), QString());
        for (const QString &key : record.keys()) {
            // spec_ keys are skipped because the search returns the name under the specification
            // key instead, as checked below.
            if (!key.startsWith(QLatin1String("spec_")))
                QCOMPARE(back.value(key), record.value(key));
        }
        QCOMPARE(back.value(MarkerFields::kSpecification.name()), QStringLiteral("Спец-7"));
    }

    void linkWithoutDateOrRefStoresEmptyText()
    {
        Record record = printedRecord(QStringLiteral("1234560789013"));
        record.insert(MarkerFields::kSpecName.name(), QStringLiteral("Спец-8"));
        QVERIFY(LocalDatabase::instance()->insertMarker(record));
        // Empty date and ref are stored as empty text, not NULL, so typeof reports text for both.
        QCOMPARE(rows(QStringLiteral("SELECT typeof(date), typeof(ref), date, ref, status FROM spec_cache")),
                 QList<QStringList>({{"text", "text", "", "", "0"}}));

        // Without a specification name no link is queued.
        QVERIFY(LocalDatabase::instance()->insertMarker(printedRecord(QStringLiteral("1234560789014"))));
        // Still only the first marker's link: the second record had no kSpecName.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM spec_cache")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT specification FROM markers WHERE UID = '1234560789014'")).toString(),
                 QString());
    }

    void failedInsertReportsAndLeavesNoLink_data()
    {
        QTest::addColumn<QString>("breakStatement");
        QTest::addColumn<QString>("repairStatement");
        QTest::newRow("trigger refuses")
            << QStringLiteral(
                   "CREATE TRIGGER refuse_markers BEFORE INSERT ON markers BEGIN SELECT RAISE(ABORT, 'refused'); END")
            << QStringLiteral("DROP TRIGGER refuse_markers");
        QTest::newRow("table gone") << QStringLiteral("DROP TABLE markers") << QString();
    }

    void failedInsertReportsAndLeavesNoLink()
    {
        QFETCH(QString, breakStatement);
        QFETCH(QString, repairStatement);
        LocalDatabase *store = LocalDatabase::instance();
        // A statement prepared before the failure must not hide it or outlive the repair.
        QVERIFY(store->insertMarker(printedRecord(QStringLiteral("1111100000001"))));
        // The trigger aborts every insert into markers; the dropped table makes the insert
        // statement fail as a whole. Either way the earlier successful insert has already prepared
        // the statement.
        QVERIFY(exec(breakStatement));

        Record record = printedRecord(QStringLiteral("1234560789015"));
        record.insert(MarkerFields::kSpecName.name(), QStringLiteral("Спец-9"));
        record.insert(MarkerFields::kSpecDate.name(), QStringLiteral("2024-03-01"));
        {
            LogCapture capture;
            // The failure is reported as false and logged. Every key=value pair of the record must
            // appear in the captured log.
            QVERIFY(!store->insertMarker(record));
            // The log keeps everything needed to recover the marker.
            for (auto it = record.cbegin(); it != record.cend(); ++it)
                QVERIFY2(capture.contains(it.key() + QLatin1Char('=') + it.value()), qPrintable(it.key()));
        }
        // A refused marker leaves no link row behind, even though the record names a
        // specification.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM spec_cache")).toInt(), 0);

        // A dropped table is rebuilt by createTables; a trigger is removed by its repair
        // statement.
        if (repairStatement.isEmpty())
            store->createTables();
        else
            QVERIFY(exec(repairStatement));
        // The same record now stores, and its link follows, so neither the old prepared statement
        // nor the earlier error survives the repair.
        QVERIFY(store->insertMarker(record));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM markers WHERE UID = '1234560789015'")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM spec_cache")).toInt(), 1);
    }

    // The check before a print run inserts a real marker and takes it back: whatever the
    // answer, no probe row is left, and answers waiting for their commit keep theirs.
    void probeInsertLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("breakStatement");
        QTest::addColumn<bool>("answerPending");
        QTest::addColumn<bool>("takes");
        QTest::newRow("takes") << QString() << false << true;
        QTest::newRow("takes with an answer pending") << QString() << true << true;
        QTest::newRow("trigger refuses")
            << QStringLiteral(
                   "CREATE TRIGGER refuse_markers BEFORE INSERT ON markers BEGIN SELECT RAISE(ABORT, 'refused'); END")
            << false << false;
        QTest::newRow("table gone") << QStringLiteral("DROP TABLE markers") << false << false;
    }

    void probeInsertLeavesNothingBehind()
    {
        QFETCH(QString, breakStatement);
        QFETCH(bool, answerPending);
        QFETCH(bool, takes);
        LocalDatabase *store = LocalDatabase::instance();
        // One committed marker gives another connection something to read back after the probe.
        putMarker(QStringLiteral("1234560789016"), QStringLiteral("12345078901"), kClientId, 0, 0);
        if (!breakStatement.isEmpty())
            QVERIFY(exec(breakStatement));
        // markSaved leaves saved=1 uncommitted until the event loop runs (see
        // answersAreCommittedOnReturnToTheEventLoop). takesMarkers must commit it rather than roll
        // it back with its probe.
        if (answerPending)
            store->markSaved(QStringLiteral("1234560789016"));

        QString reason;
        QCOMPARE(store->takesMarkers(&reason), takes);
        if (takes) {
            QVERIFY(reason.isEmpty());
        } else {
            QVERIFY(!reason.isEmpty());
            // On failure the reason is exactly the text of the store's last error.
            QCOMPARE(reason, store->lastError().text());
        }
        // What another connection sees: the probe is gone, a pending answer is committed.
        if (breakStatement.startsWith(QLatin1String("DROP TABLE"))) {
            // With the table dropped there is nothing for another connection to read; recreating
            // it lets the final insert run.
            store->createTables();
        } else {
            // Expected row is UID followed by saved: 12345607890161 with an answer pending,
            // 12345607890160 without one.
            QCOMPARE(readOnOwnConnection(QStringLiteral("SELECT UID || saved FROM markers")),
                     QStringList(QStringLiteral("1234560789016") + (answerPending ? "1" : "0")));
            if (!breakStatement.isEmpty())
                QVERIFY(exec(QStringLiteral("DROP TRIGGER refuse_markers")));
        }
        // No row with UID 0000000000000 may remain on the store's own connection either.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM markers WHERE UID = '0000000000000'")).toInt(), 0);
        // The connection is left in no transaction: the next marker is committed on its own.
        QVERIFY(store->insertMarker(printedRecord(QStringLiteral("1234560789017"))));
        // Another connection sees the new marker right after insertMarker returns, so no
        // transaction from the probe is still open around it.
        QVERIFY(
            readOnOwnConnection(QStringLiteral("SELECT UID FROM markers")).contains(QStringLiteral("1234560789017")));
    }

    void publicationBatchAndCount()
    {
        LocalDatabase *store = LocalDatabase::instance();
        // 301 unsent markers of this workstation, inserted in random order.
        QStringList cleans;
        // Keys run 10000000000, 10000000007, and so on up to 10000002100 for i = 300. They are
        // zero-padded to 11 digits, so text order and numeric order agree.
        for (int i = 0; i < 301; ++i)
            cleans << QStringLiteral("%1").arg(10000000000LL + i * 7, 11, 10, QLatin1Char('0'));
        QStringList shuffled = cleans;
        // Inserting in shuffled order means the batch order can only come from sorting, not from
        // insertion order.
        std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
        for (const QString &clean : qAsConst(shuffled))
            putMarker(QStringLiteral("U") + clean, clean, kClientId, 0, 0);
        // Markers of another workstation are neither listed nor counted.
        putMarker(QStringLiteral("other-unsent"), QStringLiteral("00000000001"), QStringLiteral("999"), 0, 0);
        putMarker(QStringLiteral("other-update"), QStringLiteral("00000000002"), QStringLiteral("999"), 1, 1, 1);
        // Accepted markers: one waits for a status change, one is done.
        putMarker(QStringLiteral("mine-update"), QStringLiteral("00000000003"), kClientId, 1, 1, 1);
        putMarker(QStringLiteral("mine-done"), QStringLiteral("00000000004"), kClientId, 1, 0, 1);

        const QList<Record> batch = store->unsentMarkers();
        QCOMPARE(batch.size(), 300);
        QStringList batchCleans;
        for (const Record &record : batch)
            batchCleans << record.value(MarkerFields::kUIDClean.name());
        // The batch is capped at 300 and holds the 300 lowest keys in ascending order; the
        // highest, 10000002100, is left out.
        QCOMPARE(batchCleans, cleans.mid(0, 300));
        // Each batch record has 17 keys, and tokenShortId is this workstation's id.
        QCOMPARE(batch.first().keys().size(), 17);
        QCOMPARE(batch.first().value(MarkerFields::kTokenShortId.name()), kClientId);

        // 302 is the 301 unsent markers plus mine-update, which is saved but still has needUpdate
        // set. mine-done and both markers of workstation 999 are not counted.
        QCOMPARE(store->unsentMarkersCount(), 302);

        // Status changes of every workstation wait here, by status code.
        QStringList updates = store->uidsToUpdate(MarkerStatus::Spoiled);
        // uidsToUpdate does not filter by workstation, so both markers with needUpdate set and
        // this status code are listed; the order is not fixed, hence the sort.
        updates.sort();
        QCOMPARE(updates, QStringList({QStringLiteral("mine-update"), QStringLiteral("other-update")}));
        QVERIFY(store->uidsToUpdate(MarkerStatus::Printed).isEmpty());

        // Clearing mine-update's needUpdate removes it from both the count (302 to 301) and the
        // list.
        store->onMarkerStatusUpdated({QStringLiteral("mine-update")}, MarkerStatus::Spoiled, true);
        QCOMPARE(store->unsentMarkersCount(), 301);
        QCOMPARE(store->uidsToUpdate(MarkerStatus::Spoiled), QStringList(QStringLiteral("other-update")));
    }

    void perUidOperationsTouchOnlyTheirRow_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("uid");
        // Ten operations times three hostile UIDs give 30 data rows.
        const QStringList operations = {
            QStringLiteral("markSaved"),
            QStringLiteral("markUnsavedEach"),
            QStringLiteral("markSpoiled"),
            QStringLiteral("setStatusCode"),
            QStringLiteral("setStatusNeedUpdate"),
            QStringLiteral("onMarkerStatusUpdated"),
            QStringLiteral("linkMarkerToSpecification"),
            QStringLiteral("addToSpecCacheList"),
            QStringLiteral("deleteFromSpecCache"),
            QStringLiteral("addSpoiledMarkers"),
        };
        for (const QString &operation : operations) {
            for (const QString &uid : kHostileUids)
                QTest::newRow(qPrintable(operation + QLatin1Char(' ') + uid)) << operation << uid;
        }
    }

    void perUidOperationsTouchOnlyTheirRow()
    {
        QFETCH(QString, operation);
        QFETCH(QString, uid);
        LocalDatabase *store = LocalDatabase::instance();
        const Specification specification(QStringLiteral("Спец-1"), QStringLiteral("2024-01-01"), QStringLiteral("r"),
                                          false);
        // Five markers, each with an old link row. An operation that matched more than its own
        // UID, or every row, would change more than one key.
        QStringList uids = kHostileUids;
        uids << QStringLiteral("1000000000001") << QStringLiteral("1000000000002");
        for (const QString &each : qAsConst(uids)) {
            putMarker(each, each, kClientId, -1, 1, 0);
            store->addToSpecCache(each, Specification(QStringLiteral("Старая"), QString(), QString(), false), 0);
        }

        // The lambdas capture uid and specification by reference, and only the one named by the
        // data row is called.
        const QMap<QString, std::function<void()>> operations = {
            {QStringLiteral("markSaved"), [&] { store->markSaved(uid); }},
            {QStringLiteral("markUnsavedEach"), [&] { store->markUnsavedEach({uid}); }},
            {QStringLiteral("markSpoiled"), [&] { store->markSpoiled({uid}); }},
            {QStringLiteral("setStatusCode"), [&] { store->setStatusCode({uid}, MarkerStatus::Error); }},
            {QStringLiteral("setStatusNeedUpdate"),
             [&] { store->setStatusNeedUpdate({uid}, MarkerStatus::ServerError); }},
            {QStringLiteral("onMarkerStatusUpdated"),
             [&] { store->onMarkerStatusUpdated({uid}, MarkerStatus::Spoiled, true); }},
            {QStringLiteral("linkMarkerToSpecification"),
             [&] { store->linkMarkerToSpecification({uid}, specification); }},
            {QStringLiteral("addToSpecCacheList"), [&] { store->addToSpecCacheList({uid}, specification); }},
            {QStringLiteral("deleteFromSpecCache"), [&] { store->deleteFromSpecCache({uid}); }},
            {QStringLiteral("addSpoiledMarkers"), [&] { store->addSpoiledMarkers({uid}); }},
        };
        const QMap<QString, QStringList> before = snapshot();
        operations.value(operation)();
        const QMap<QString, QStringList> after = snapshot();

        const QStringList changed = changedKeys(before, after);
        // Exactly one key changed, and its part after the first '|' is the UID that was passed.
        // For addSpoiledMarkers that key is a newly added spoiled_markers row.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().section(QLatin1Char('|'), 1), uid);

        // The value is stored exactly as passed.
        if (operation == QLatin1String("addSpoiledMarkers"))
            QCOMPARE(scalar(QStringLiteral("SELECT num FROM spoiled_markers")).toString(), uid);
        // The new link has status 1, unlike the status 0 rows from addToSpecCache above, and it is
        // found by the new specification's name.
        if (operation == QLatin1String("addToSpecCacheList"))
            QCOMPARE(
                scalar(QStringLiteral("SELECT status FROM spec_cache WHERE specification = ?"), {specification.name()})
                    .toInt(),
                1);
    }

    void searchByUidFindsExactlyItsRow_data()
    {
        QTest::addColumn<QString>("uid");
        for (const QString &uid : kHostileUids)
            QTest::newRow(qPrintable(uid)) << uid;
    }

    void searchByUidFindsExactlyItsRow()
    {
        QFETCH(QString, uid);
        LocalDatabase *store = LocalDatabase::instance();
        // One unrelated marker: a query that ignored its bound UID would return this row instead
        // of nothing.
        putMarker(QStringLiteral("1000000000001"), QStringLiteral("a"), kClientId, 0, 0);
        QSignalSpy found(store, &LocalDatabase::markerRecordFoundByUID);

        // A miss still emits exactly once, with an empty record.
        store->searchMarkerByUID(uid);
        QCOMPARE(found.count(), 1);
        QVERIFY(found.at(0).at(0).value<Record>().isEmpty());
        QCOMPARE(found.at(0).at(1).toInt(), 1);

        // Once the hostile UID exists, the next search returns that row, not the unrelated one.
        putMarker(uid, QStringLiteral("b"), kClientId, 0, 0);
        store->searchMarkerByUID(uid);
        QCOMPARE(found.count(), 2);
        QCOMPARE(found.at(1).at(0).value<Record>().value(MarkerFields::kUID.name()), uid);
    }

    void perUidUpdatesLetEventsRunBetweenRows_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("processesEvents");
        QTest::newRow("markUnsavedEach") << QStringLiteral("markUnsavedEach") << true;
        QTest::newRow("markSpoiled") << QStringLiteral("markSpoiled") << true;
        QTest::newRow("setStatusCode") << QStringLiteral("setStatusCode") << true;
        QTest::newRow("setStatusNeedUpdate") << QStringLiteral("setStatusNeedUpdate") << true;
        QTest::newRow("onMarkerStatusUpdated") << QStringLiteral("onMarkerStatusUpdated") << false;
    }

    void perUidUpdatesLetEventsRunBetweenRows()
    {
        QFETCH(QString, operation);
        QFETCH(bool, processesEvents);
        LocalDatabase *store = LocalDatabase::instance();
        // Both rows start with saved, needUpdate and statusCode as 1, 1, 0. ORDER BY UIDClean puts
        // first (1) before second (2).
        putMarker(QStringLiteral("first"), QStringLiteral("1"), kClientId, 1, 1, 0);
        putMarker(QStringLiteral("second"), QStringLiteral("2"), kClientId, 1, 1, 0);
        const QString state = QStringLiteral("SELECT saved || needUpdate || statusCode FROM markers ORDER BY UIDClean");
        const QList<QStringList> untouched = rows(state);

        // A queued event sees the table as it is when the event loop first gets control.
        QList<QStringList> seen;
        // Queued, so it runs only when events are processed: inside an update between its rows, or
        // at the explicit processEvents below.
        QMetaObject::invokeMethod(
            this, [&] { seen = rows(state); }, Qt::QueuedConnection);
        const QStringList uids = {QStringLiteral("first"), QStringLiteral("second")};
        if (operation == QLatin1String("markUnsavedEach"))
            store->markUnsavedEach(uids);
        else if (operation == QLatin1String("markSpoiled"))
            store->markSpoiled(uids);
        else if (operation == QLatin1String("setStatusCode"))
            store->setStatusCode(uids, MarkerStatus::Error);
        else if (operation == QLatin1String("setStatusNeedUpdate"))
            store->setStatusNeedUpdate(uids, MarkerStatus::Spoiled);
        else
            store->onMarkerStatusUpdated(uids, MarkerStatus::Spoiled, true);
        const QList<QStringList> done = rows(state);
        // Every operation changes both rows, so a row the read saw as untouched was really read
        // before its update.
        QVERIFY(done.at(0) != untouched.at(0));
        QVERIFY(done.at(1) != untouched.at(1));

        if (processesEvents) {
            // After the first row, before the second.
            QCOMPARE(seen, QList<QStringList>({done.at(0), untouched.at(1)}));
        } else {
            // onMarkerStatusUpdated updates both rows without yielding; the queued read runs only
            // at processEvents and then sees both rows changed.
            QVERIFY(seen.isEmpty());
            QCoreApplication::processEvents();
            QCOMPARE(seen, done);
        }
    }

    // The server's answers share one commit: other readers see them once the GUI thread is
    // back in its event loop, or as soon as the store runs any other operation.
    void answersAreCommittedOnReturnToTheEventLoop()
    {
        LocalDatabase *store = LocalDatabase::instance();
        putMarker(QStringLiteral("a"), QStringLiteral("1"), kClientId, 0, 0);
        putMarker(QStringLiteral("b"), QStringLiteral("2"), kClientId, 0, 1);
        putMarker(QStringLiteral("c"), QStringLiteral("3"), kClientId, 0, 0);
        putMarker(QStringLiteral("d"), QStringLiteral("4"), kClientId, 0, 0);
        const QString state = QStringLiteral("SELECT UID || saved || needUpdate FROM markers ORDER BY UID");

        store->markSaved(QStringLiteral("a"));
        store->onMarkerStatusUpdated({QStringLiteral("b")}, MarkerStatus::Spoiled, true);
        // Another connection still sees neither answer: a stays 00 and b stays 01.
        QCOMPARE(readOnOwnConnection(state), (QStringList{"a00", "b01", "c00", "d00"}));
        QCoreApplication::processEvents();
        // Returning to the event loop commits both answers together: a becomes 10 and b becomes
        // 00.
        QCOMPARE(readOnOwnConnection(state), (QStringList{"a10", "b00", "c00", "d00"}));

        store->markSaved(QStringLiteral("c"));
        QVERIFY(store->insertMarker(printedRecord(QStringLiteral("e"))));
        // No processEvents here: running insertMarker is enough for c10 to become visible, along
        // with the new e00.
        QCOMPARE(readOnOwnConnection(state), (QStringList{"a10", "b00", "c10", "d00", "e00"}));
    }

    void markSpoiledAlwaysWritesOne()
    {
        // statusCode starts at 99; markSpoiled must still write 1.
        putMarker(QStringLiteral("a"), QStringLiteral("a"), kClientId, 1, 0, 99);
        LocalDatabase::instance()->markSpoiled({QStringLiteral("a")});
        QCOMPARE(scalar(QStringLiteral("SELECT statusCode FROM markers")).toInt(), 1);
    }

    void offlineSearchIncludesBothBounds()
    {
        LocalDatabase *store = LocalDatabase::instance();
        const qint64 from = 1700000000;
        // to = from + 86399 covers 86400 seconds counting both ends. Both bounds are inclusive, so
        // before at from - 1 and after at to + 1 stay out.
        const qint64 to = from + 86399;
        putMarker(QStringLiteral("before"), QStringLiteral("1"), kClientId, 0, 0, 0, from - 1);
        putMarker(QStringLiteral("at-from"), QStringLiteral("2"), kClientId, 1, 0, 0, from);
        // The date search does not filter by tokenShortId, so another workstation's marker inside
        // the range is found.
        putMarker(QStringLiteral("other-client"), QStringLiteral("3"), QStringLiteral("999"), 0, 0, 0, from + 10);
        putMarker(QStringLiteral("at-to"), QStringLiteral("4"), kClientId, 0, 0, 0, to);
        putMarker(QStringLiteral("after"), QStringLiteral("5"), kClientId, 0, 0, 0, to + 1);
        // A stale record placed in front must be gone after the search, not kept ahead of the
        // results.
        store->foundMarkers.lock()->push_back(MarkerRecord());

        QSignalSpy found(store, &LocalDatabase::markerRecordFound);
        store->searchMarkersByDate(from, to);
        QCOMPARE(found.count(), 1);
        // The order follows UIDClean 2, 3, 4.
        QCOMPARE(foundUids(),
                 QStringList({QStringLiteral("at-from"), QStringLiteral("other-client"), QStringLiteral("at-to")}));
        {
            auto result = store->foundMarkers.lock();
            const MarkerRecord &first = result->front();
            QCOMPARE(first.markerId, QString());
            QCOMPARE(first.saved, QStringLiteral("1"));
            // dateOfCreation comes back as the decimal text of the stored number, here 1700000000.
            QCOMPARE(first.dateOfCreation, QString::number(from));
            QCOMPARE(first.tokenShortId, kClientId);
        }

        // No match: the old result is gone and the signal still comes.
        store->searchMarkersByDate(0, 10);
        QCOMPARE(found.count(), 2);
        QVERIFY(foundUids().isEmpty());
    }

    // The search reads its cells itself instead of through the driver: every kind of value
    // must come out as the driver's text of it would, in the order ORDER BY UIDClean gives.
    void searchReadsEveryCellAsTheDriverDoes()
    {
        const QString columns = QStringLiteral(
            "UID, UIDClean, vendorId, tokenShortId, statusCode, unitTypeId, hash, unitMeasure, quantityPerUnit, "
            "dateOfProduction, batchNumber, batchSize, numberOfQualityPassport, numberOfQualityPassportBlank, "
            "expireTime, dateOfCreation, dateOfModification, saved, needUpdate, markerString, specification");
        const qint64 from = 1700000000;
        const QVariant null;
        // One row per kind of cell, in the column order above; UIDClean values cover NULL,
        // empty text, a prefix, digits that sort as text, ties, non-ASCII text and a blob.
        const QList<QVariantList> fixture = {
            {"null-key", null, null, null, null,     null, null, null, null, null, null,
             null,       null, null, null, from + 5, null, 0,    0,    null, null},
            {"empty-key",
             "",
             "abc",
             "0700123",
             1,
             7,
             QByteArray("\xff\0z", 3),
             "кг",
             0.1 + 0.2,
             from - 3600,
             "B-17",
             "100",
             "QP-1",
             "QPB-1",
             31104000,
             from + 9,
             null,
             1,
             0,
             "eyJ1aWQiOjF9",
             ""},
            {"int-text", 12,  42,   700123, 99,
             7,          "",  "шт", 3,      std::numeric_limits<qint64>::min(),
             17,         250, "",   "",     std::numeric_limits<qint64>::max(),
             from + 1,   -5,  0,    1,      "x",
             "Спец №1"},
            {"cyrillic", QStringLiteral("Ё1"),
             42,         700123,
             0,          7,
             "h",        "кг",
             1e21,       from,
             "Партия 5", "a\0b",
             "QP",       "QPB",
             0,          from + 2,
             from + 3,   0,
             0,          QStringLiteral("📦 box"),
             "Спец №1"},
            {"prefix", "1", 42, 700123, 0, 7, "h", "кг", 2.5, from, "B", "1", "", "", 0, from + 3, null, 0, 0, "m", ""},
            {"tie-later", "123", 42, 700123, 0,        7,    "h", "кг", 2.5, from, "B",
             "1",         "",    "", 0,      from + 8, null, 0,   0,    "m", ""},
            {"tie-earlier", "123", 42, 700123, 0,        7,    "h", "кг", 2.5, from, "B",
             "1",           "",    "", 0,      from + 4, null, 0,   0,    "m", ""},
            {"nine", "9", 42, 700123, 0, 7, "h", "кг", -0.0, from, "B", "1", "", "", 0, from + 6, null, 0, 0, "m", ""},
            {"ten", "10", 42, 700123, 0, 7, "h", "кг", 1e-7, from, "B", "1", "", "", 0, from + 7, null, 0, 0, "m", ""},
            {"blob-key", QByteArray("0"), 42,   700123, 0, 7,   "h", "кг", 2.5, from, "B", "1", "", "",
             0,          from + 10,       null, 0,      0, "m", ""},
        };
        // Twenty copies of "?, " plus a final "?" give 21 placeholders, one per column listed
        // above.
        const QString placeholders = QStringLiteral("?, ").repeated(20) + QLatin1Char('?');
        for (const QVariantList &row : fixture) {
            QString error;
            QVERIFY2(
                exec(QStringLiteral("INSERT INTO markers (%1) VALUES (%2)").arg(columns, placeholders), row, &error),
                qPrintable(error));
        }
        // Text that is not valid UTF-8 can only come in through SQL itself; as a key it sorts by
        // its bytes, before the Cyrillic key and the replacement character its UTF-16 shows.
        QVERIFY(exec(QStringLiteral("UPDATE markers SET batchNumber = CAST(x'C3FF41' AS TEXT), UIDClean = "
                                    "CAST(x'C3FF41' AS TEXT) WHERE UID = 'nine'")));
        QVERIFY(exec(QStringLiteral("UPDATE markers SET UIDClean = ? WHERE UID = 'ten'"), {QStringLiteral("\uFFFD")}));

        // The fixture's dateOfCreation values run from from + 1 to from + 10, so all ten rows fall
        // inside the inclusive range, with blob-key exactly on the upper bound.
        LocalDatabase::instance()->searchMarkersByDate(from, from + 10);

        // The driver reads the same columns with the same filter and order; its text is the
        // reference for each cell.
        const QList<QStringList> expected =
            rows(QStringLiteral("SELECT %1 FROM markers WHERE dateOfCreation >= ? and dateOfCreation <= ? ORDER BY "
                                "UIDClean")
                     .arg(columns),
                 {from, from + 10});
        QCOMPARE(expected.size(), fixture.size());
        QMap<QString, QStringList> expectedByUid;
        QStringList expectedKeys;
        for (QStringList row : expected) {
            // Judging by this replacement, rows() renders a NULL cell as <NULL>, while the search
            // holds empty text for it.
            row.replaceInStrings(QRegularExpression(QStringLiteral("^<NULL>$")), QString());
            // The quantity reads in the form the label printed, not in the driver's.
            if (!row.at(8).isEmpty())
                row[8] = quantityText(row.at(8).toDouble());
            // Rows are matched by UID because the two rows keyed 123 may come back in either
            // order.
            expectedByUid.insert(row.at(0), row);
            expectedKeys << row.at(1);
        }
        QStringList foundKeys;
        auto found = LocalDatabase::instance()->foundMarkers.lock();
        QCOMPARE(int(found->size()), fixture.size());
        for (const MarkerRecord &record : *found) {
            const QStringList actual = {record.UID,
                                        record.UIDClean,
                                        record.vendorId,
                                        record.tokenShortId,
                                        record.statusCode,
                                        record.unitTypeId,
                                        record.hash,
                                        record.unitMeasure,
                                        record.quantityPerUnit,
                                        record.dateOfProduction,
                                        record.batchNumber,
                                        record.batchSize,
                                        record.numberOfQualityPassport,
                                        record.numberOfQualityPassportBlank,
                                        record.expireTime,
                                        record.dateOfCreation,
                                        record.dateOfModification,
                                        record.saved,
                                        record.needUpdate,
                                        record.markerString,
                                        record.specification};
            QCOMPARE(actual, expectedByUid.value(record.UID));
            foundKeys << record.UIDClean;
        }
        // Rows with equal UIDClean may come in either order; the order of the keys may not.
        QCOMPARE(foundKeys, expectedKeys);
    }

    void onlineSearchAppendsUnsentBehindTheServerRecords()
    {
        LocalDatabase *store = LocalDatabase::instance();
        TestServerLink server;
        server.online = true;
        ServerLink::install(&server);
        // Both local markers are dated 1000, inside 0 to 2000; only local-unsent has saved 0.
        putMarker(QStringLiteral("local-unsent"), QStringLiteral("2"), kClientId, 0, 0, 0, 1000);
        putMarker(QStringLiteral("local-accepted"), QStringLiteral("1"), kClientId, 1, 0, 0, 1000);
        {
            // Two records are already in foundMarkers before the search; they must stay in front
            // of what it adds.
            auto result = store->foundMarkers.lock();
            MarkerRecord fromServer;
            fromServer.UID = QStringLiteral("server-1");
            fromServer.saved = QStringLiteral("1");
            result->push_back(fromServer);
            fromServer.UID = QStringLiteral("server-2");
            result->push_back(fromServer);
        }
        QSignalSpy found(store, &LocalDatabase::markerRecordFound);
        store->searchMarkersByDate(0, 2000);
        // With the server link online, this search emits no markerRecordFound.
        QCOMPARE(found.count(), 0);
        // Only the unsent local marker is appended after the two existing records; the accepted
        // one is not.
        QCOMPARE(foundUids(),
                 QStringList({QStringLiteral("server-1"), QStringLiteral("server-2"), QStringLiteral("local-unsent")}));
    }

    void concurrentSearchesEachGetTheirRows()
    {
        LocalDatabase *store = LocalDatabase::instance();
        TestServerLink server;
        server.online = true;
        ServerLink::install(&server);
        const int markers = 40;
        // Forty unsent markers, dated 5000 to 5039, with keys 000 to 039, all inside the search
        // range.
        for (int i = 0; i < markers; ++i)
            putMarker(QStringLiteral("m%1").arg(i), QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')), kClientId, 0,
                      0, 0, 5000 + i);

        LogCapture capture;
        for (int round = 0; round < 20; ++round) {
            store->foundMarkers.lock()->clear();
            // ready counts the threads that have reached the gate. go then releases both at once,
            // so their searches overlap as far as the scheduler allows.
            QSemaphore ready;
            QSemaphore go;
            auto search = [&] {
                ready.release();
                go.acquire();
                store->searchMarkersByDate(5000, 6000);
            };
            std::unique_ptr<QThread> a(QThread::create(search));
            std::unique_ptr<QThread> b(QThread::create(search));
            a->start();
            b->start();
            ready.acquire(2);
            go.release(2);
            QVERIFY(a->wait(30000));
            QVERIFY(b->wait(30000));
            // Each search appends its 40 unsent markers, so two searches leave 80; an append that
            // was lost or cleared by the other thread shows as fewer.
            QCOMPARE(int(store->foundMarkers.lock()->size()), 2 * markers);
        }
        // After both threads end, the only connection left is the default one.
        QCOMPARE(QSqlDatabase::connectionNames(), QStringList(QString::fromLatin1(QSqlDatabase::defaultConnection)));
        // Qt's warnings about a reused connection name, or about removing a connection still in
        // use, must not appear in any of the 20 rounds.
        QVERIFY2(!capture.contains(QStringLiteral("duplicate connection name")),
                 qPrintable(capture.messages().join('\n')));
        QVERIFY2(!capture.contains(QStringLiteral("still in use")), qPrintable(capture.messages().join('\n')));
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestStoreMarkers)
#include "tst_store_markers.moc"
