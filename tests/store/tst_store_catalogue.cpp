// Product types, specifications and their worker, specification links, spoiled markers
// and units of measure.
#include "storefixture.h"

#include "store/localdatabase.h"
#include "store/worker.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QSqlDatabase>
#include <QThread>

using namespace StoreFixture;

namespace
{

// Runs a worker the way the server client does: in a fresh thread that ends with it.
QThread *startWorker(const QList<Specification> &list)
{
    // Heap-allocated, the thread outlives this call; the caller deletes it once it has finished.
    auto *thread = new QThread;
    auto *worker = new Worker(list);
    // Moved before the start so addSpecificationListToDB runs in the new thread, not this one.
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &Worker::addSpecificationListToDB);
    // finished ends the thread's loop and schedules the worker's deletion; the QThread itself is
    // left to the caller.
    QObject::connect(worker, &Worker::finished, thread, &QThread::quit);
    QObject::connect(worker, &Worker::finished, worker, &QObject::deleteLater);
    thread->start();
    return thread;
}

void runWorker(const QList<Specification> &list)
{
    // The thread's quit() is queued to this thread, as in the program: keep the loop running.
    QThread *thread = startWorker(list);
    // The macro spins this thread's event loop for up to 30 s while polling.
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 30000);
    // Deleted only after isFinished, since destroying a running QThread is not allowed.
    delete thread;
}

QStringList specificationNames()
{
    QStringList names;
    // Name and date joined as "name@date" so one comparison checks order and dates together.
    for (const Specification &specification : LocalDatabase::instance()->specifications())
        names << specification.name() + QLatin1Char('@') + specification.date();
    return names;
}

} // namespace

class TestStoreCatalogue : public QObject
{
    Q_OBJECT

private slots:
    // One store per process, built once for the whole class.
    void initTestCase() { openStore(); }

    // Each test starts with empty tables and no server link.
    void init() { resetStore(); }

    // No installed link may outlive a test's local TestServerLink.
    void cleanupTestCase() { ServerLink::install(nullptr); }

    void unitTypes()
    {
        LocalDatabase *store = LocalDatabase::instance();
        // Every field goes in as text; here id 7, name Молоко, 2592000 as expiration time, unit л
        // and 0.5 per unit, as read back below.
        store->insertUnitType(QStringLiteral("7"), QStringLiteral("42"), QStringLiteral("Молоко"), QStringLiteral("1"),
                              QStringLiteral("2592000"), QStringLiteral("л"), QStringLiteral("0.5"),
                              QStringLiteral("3"));
        store->insertUnitType(QStringLiteral("9"), QStringLiteral("42"), QStringLiteral("Сыр"), QStringLiteral("1"),
                              QStringLiteral("0"), QStringLiteral("кг"), QStringLiteral("1"), QStringLiteral("3"));
        // A second type with a known id is refused; the first stays.
        store->insertUnitType(QStringLiteral("7"), QStringLiteral("42"), QStringLiteral("Кефир"), QStringLiteral("1"),
                              QStringLiteral("0"), QStringLiteral("л"), QStringLiteral("1"), QStringLiteral("3"));

        // Id 7 keeps Молоко: the later Кефир with the same id was refused.
        QCOMPARE(store->unitTypes(), (QMap<int, QString>{{7, QStringLiteral("Молоко")}, {9, QStringLiteral("Сыр")}}));
        QCOMPARE(store->unitTypeName(QStringLiteral("9")), QStringLiteral("Сыр"));
        // An unknown id gives an empty name.
        QCOMPARE(store->unitTypeName(QStringLiteral("8")), QString());
        // Read as a column when quoted in double quotes, which would match every row.
        QCOMPARE(store->unitTypeName(QStringLiteral("unitTypeId")), QString());

        const QMap<QString, QVariant> details = store->unitTypeDetails(7);
        // The details read back as 2592000 for the expiration time and 0.5 as a float for the
        // quantity.
        QCOMPARE(details.value(QStringLiteral("expirationTime")).toInt(), 2592000);
        QCOMPARE(details.value(MarkerFields::kUnitMeasure.name()).toString(), QStringLiteral("л"));
        QCOMPARE(details.value(MarkerFields::kQuantityPerUnit.name()).toFloat(), 0.5f);
        // No type 8 gives an empty map.
        QVERIFY(store->unitTypeDetails(8).isEmpty());

        store->clearUnitTypes();
        QVERIFY(store->unitTypes().isEmpty());
    }

    void lastUnitMeasureOfProduct()
    {
        LocalDatabase *store = LocalDatabase::instance();
        store->insertUnitType(QStringLiteral("7"), QStringLiteral("42"), QStringLiteral("Молоко"), QStringLiteral("1"),
                              QStringLiteral("0"), QStringLiteral("л"), QStringLiteral("1"), QStringLiteral("3"));
        store->insertUnitType(QStringLiteral("9"), QStringLiteral("42"), QStringLiteral("Сыр"), QStringLiteral("1"),
                              QStringLiteral("0"), QStringLiteral("кг"), QStringLiteral("1"), QStringLiteral("3"));
        // Without marker rows there is no last unit.
        QVERIFY(store->lastUnitMeasureOfProduct(QStringLiteral("Молоко")).isEmpty());

        // Four markers: for type 7 the newest dateOfCreation is b at 300, ahead of a at 200 and c
        // at 100; d at 900 is type 9 and so does not count for Молоко.
        QVERIFY(exec(QStringLiteral("INSERT INTO markers (UID, unitTypeId, unitMeasure, quantityPerUnit, "
                                    "dateOfCreation) VALUES ('a', 7, 'л', '1', 200), ('b', 7, 'мл', '2.5', 300), "
                                    "('c', 7, 'кг', '3', 100), ('d', 9, 'г', '4', 900)")));
        // So Молоко, type 7, yields b's мл and 2.5.
        QCOMPARE(store->lastUnitMeasureOfProduct(QStringLiteral("Молоко")),
                 (QMap<QString, QString>{{MarkerFields::kUnitMeasure.name(), QStringLiteral("мл")},
                                         {MarkerFields::kQuantityPerUnit.name(), QStringLiteral("2.5")}}));
        // Кефир is no stored type in this test, so nothing matches.
        QVERIFY(store->lastUnitMeasureOfProduct(QStringLiteral("Кефир")).isEmpty());
        // A quoted OR clause is taken as a plain name and finds nothing.
        QVERIFY(store->lastUnitMeasureOfProduct(QStringLiteral("x' OR '1'='1")).isEmpty());
    }

    void specificationsOrderAndClose()
    {
        LocalDatabase *store = LocalDatabase::instance();
        // The last row leaves isClosed NULL and ref empty.
        QVERIFY(exec(QStringLiteral("INSERT INTO specifications VALUES ('beta', '2024-01-01', 'r1', 0), ('Alpha', "
                                    "'2024-01-02', 'r2', 0), ('date', '2024-01-03', 'r3', 0), ('alpha', "
                                    "'2024-01-04', '', NULL)")));
        // Byte order: capitals first.
        QCOMPARE(specificationNames(),
                 QStringList({QStringLiteral("Alpha@2024-01-02"), QStringLiteral("alpha@2024-01-04"),
                              QStringLiteral("beta@2024-01-01"), QStringLiteral("date@2024-01-03")}));

        // A name that is also a column name closes only its own row.
        QVERIFY(store->closeSpecification(QStringLiteral("date"), QStringLiteral("2024-01-03")));
        // Only the row named "date" dated 2024-01-03 closes.
        QCOMPARE(rows(QStringLiteral("SELECT specification FROM specifications WHERE isClosed = 1")),
                 QList<QStringList>({{"date"}}));
        // A date that matches no row changes nothing, yet the call still reports true.
        QVERIFY(store->closeSpecification(QStringLiteral("date"), QStringLiteral("date")));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM specifications WHERE isClosed = 1")).toInt(), 1);
        // An unknown name reports true as well.
        QVERIFY(store->closeSpecification(QStringLiteral("nobody"), QStringLiteral("2024-01-01")));

        const QList<Specification> list = store->specifications();
        // Index 1 is alpha, whose NULL isClosed reads as open; index 3 is date, closed above.
        QVERIFY(!list.at(1).isClosed());
        QVERIFY(list.at(3).isClosed());
        // Index 0 is Alpha, whose ref r2 comes back.
        QCOMPARE(list.at(0).ref(), QStringLiteral("r2"));
    }

    void linkQueue()
    {
        LocalDatabase *store = LocalDatabase::instance();
        // Name "date" here and, below, name "specification" with date "date": values equal to
        // column names.
        const Specification spec(QStringLiteral("date"), QStringLiteral("2024-05-05T10:00:00"), QStringLiteral("r"),
                                 true);
        const Specification other(QStringLiteral("specification"), QStringLiteral("date"), QString(), false);
        QStringList many;
        // u000 to u119, zero-padded to three digits.
        for (int i = 0; i < 120; ++i)
            many << QStringLiteral("u%1").arg(i, 3, 10, QLatin1Char('0'));
        store->addToSpecCacheList(many, spec);
        store->addToSpecCache(QStringLiteral("p1"), spec, 0);
        store->addToSpecCache(QStringLiteral("u000"), other, 0);

        // 120 listed, plus p1, plus u000 again under other: 122, so one UID may sit under two
        // specifications.
        QCOMPARE(store->specCacheCount(), 122);
        QList<Specification> distinct = store->specCacheSpecifications();
        QCOMPARE(distinct.size(), 2);
        // spec was built with true as its last argument, yet every specification read back from
        // the links is open.
        for (const Specification &each : qAsConst(distinct))
            QVERIFY(!each.isClosed());

        // Names and dates that are column names match only their own rows.
        const QStringList withStatus1 = store->specCacheUids(spec.name(), spec.date(), 1);
        // The 120 listed UIDs yield 100 with status 1; p1, added with status 0, is not among them.
        QCOMPARE(withStatus1.size(), 100);
        QVERIFY(!withStatus1.contains(QStringLiteral("p1")));
        QCOMPARE(store->specCacheUids(spec.name(), spec.date(), 0), QStringList(QStringLiteral("p1")));
        QCOMPARE(store->specCacheUids(other.name(), other.date(), 0), QStringList(QStringLiteral("u000")));
        // other's own name and date asked with status 1 match nothing, since its only row has
        // status 0.
        QVERIFY(store->specCacheUids(QStringLiteral("specification"), QStringLiteral("date"), 1).isEmpty());

        // Deleting by UID takes every row of that UID, whatever its specification or status.
        store->deleteFromSpecCache({QStringLiteral("u000"), QStringLiteral("p1")});
        // u000 had two rows and p1 one: 122 - 3 = 119.
        QCOMPARE(store->specCacheCount(), 119);
        QVERIFY(store->specCacheUids(other.name(), other.date(), 0).isEmpty());
        // An empty list deletes nothing.
        store->deleteFromSpecCache({});
        QCOMPARE(store->specCacheCount(), 119);
        // The list still names u000, already gone; the other 119 go, leaving none.
        store->deleteFromSpecCache(many);
        QCOMPARE(store->specCacheCount(), 0);
    }

    void linksOfOlderFilesWithNullsAreFoundAndDeleted()
    {
        LocalDatabase *store = LocalDatabase::instance();
        // Undated links written as NULL and as empty text, and one dated link with NULL ref and
        // status.
        QVERIFY(exec(QStringLiteral("INSERT INTO spec_cache (UID, specification, date, ref, status) VALUES "
                                    "('n1', 'Спец', NULL, NULL, NULL), ('n2', 'Спец', '', '', 0), "
                                    "('n3', 'Спец', '2024-01-01', NULL, NULL)")));
        const QList<Specification> distinct = store->specCacheSpecifications();
        // NULL and empty dates fold into one undated specification, so two, not three.
        QCOMPARE(distinct.size(), 2);
        QVERIFY(distinct.contains(Specification(QStringLiteral("Спец"), QString(), QString(), false)));

        // An empty date finds both n1 and n2; sorted, as the query's order is not fixed here.
        QStringList undated = store->specCacheUids(QStringLiteral("Спец"), QString(), 0);
        undated.sort();
        QCOMPARE(undated, QStringList({QStringLiteral("n1"), QStringLiteral("n2")}));
        QCOMPARE(store->specCacheUids(QStringLiteral("Спец"), QStringLiteral("2024-01-01"), 0),
                 QStringList(QStringLiteral("n3")));

        store->deleteFromSpecCache({QStringLiteral("n1"), QStringLiteral("n3")});
        // Only n2 is left, the NULL-dated n1 deleted like the dated n3.
        QCOMPARE(rows(QStringLiteral("SELECT UID FROM spec_cache")), QList<QStringList>({{"n2"}}));
    }

    void spoiledMarkers()
    {
        LocalDatabase *store = LocalDatabase::instance();
        // The empty number is skipped: two rows, each with note "" rather than NULL.
        store->addSpoiledMarkers({QStringLiteral("1000000000001"), QString(), QStringLiteral("1000000000002")});
        QCOMPARE(rows(QStringLiteral("SELECT num, note FROM spoiled_markers ORDER BY smId")),
                 QList<QStringList>({{"1000000000001", ""}, {"1000000000002", ""}}));
        const QString cdate = scalar(QStringLiteral("SELECT cdate FROM spoiled_markers LIMIT 1")).toString();
        // cdate is stored as yyyy-MM-dd HH:mm:ss text.
        QVERIFY2(QDateTime::fromString(cdate, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid(), qPrintable(cdate));

        // A number spoiled again keeps its first date; the rest of the list still goes in.
        QVERIFY(exec(QStringLiteral("UPDATE spoiled_markers SET cdate = '2001-01-01 00:00:00' WHERE num = "
                                    "'1000000000001'")));
        // 1000000000001 is already there and neither duplicates nor takes a new date;
        // 1000000000003 still goes in, making three rows.
        store->addSpoiledMarkers({QStringLiteral("1000000000001"), QStringLiteral("1000000000003")});
        QCOMPARE(rows(QStringLiteral("SELECT num, cdate FROM spoiled_markers ORDER BY smId")).size(), 3);
        QCOMPARE(scalar(QStringLiteral("SELECT cdate FROM spoiled_markers WHERE num = '1000000000001'")).toString(),
                 QStringLiteral("2001-01-01 00:00:00"));
    }

    void workerMirrorsItsList()
    {
        // A row not in the worker's list, to show that the list replaces the table.
        QVERIFY(exec(QStringLiteral("INSERT INTO specifications VALUES ('old', '2020-01-01', '', 0)")));
        runWorker({Specification(QStringLiteral("b"), QStringLiteral("2024-01-01"), QStringLiteral("r1"), false),
                   Specification(QStringLiteral("a"), QStringLiteral("2024-01-02"), QStringLiteral("r2"), true),
                   Specification(QStringLiteral("b"), QStringLiteral("2024-01-01"), QStringLiteral("dup"), true)});
        // old is gone, and of the two b rows only the first, r1 and open, is kept.
        QCOMPARE(rows(QStringLiteral("SELECT specification, date, ref, isClosed FROM specifications ORDER BY "
                                     "specification")),
                 QList<QStringList>({{"a", "2024-01-02", "r2", "1"}, {"b", "2024-01-01", "r1", "0"}}));
        // After the worker, the default connection is the only one left.
        QCOMPARE(QSqlDatabase::connectionNames(), QStringList(QString::fromLatin1(QSqlDatabase::defaultConnection)));

        // An empty list empties the table.
        runWorker({});
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM specifications")).toInt(), 0);
    }

    void overlappingWorkersBothFinish()
    {
        LogCapture capture;
        // Two workers run at once, each with its own list.
        QThread *first =
            startWorker({Specification(QStringLiteral("x"), QStringLiteral("2024-01-01"), QString(), false)});
        QThread *second =
            startWorker({Specification(QStringLiteral("y"), QStringLiteral("2024-01-01"), QString(), false)});
        QTRY_VERIFY_WITH_TIMEOUT(first->isFinished() && second->isFinished(), 30000);
        delete first;
        delete second;
        QCOMPARE(QSqlDatabase::connectionNames(), QStringList(QString::fromLatin1(QSqlDatabase::defaultConnection)));
        QVERIFY2(!capture.contains(QStringLiteral("duplicate connection name")),
                 qPrintable(capture.messages().join('\n')));
        QVERIFY2(!capture.contains(QStringLiteral("still in use")), qPrintable(capture.messages().join('\n')));
        // Which list ends up stored is not fixed, only that at least one row is.
        QVERIFY(scalar(QStringLiteral("SELECT count(*) FROM specifications")).toInt() >= 1);
    }

    void unitMeasures_data()
    {
        using Units = QMap<int, QString>;
        QTest::addColumn<bool>("linked");
        QTest::addColumn<Units>("server");
        QTest::addColumn<Units>("table");
        QTest::addColumn<Units>("expected");
        const Units server{{3, QStringLiteral("мм")}, {900, QStringLiteral("ящ")}};
        const Units local{{166, QStringLiteral("кг")}, {777, QStringLiteral("старое")}};
        // Server ids replace the local ones outright: 166 and 777 are gone.
        QTest::newRow("server list replaces every row") << true << server << local << server;
        QTest::newRow("server list into empty table") << true << server << Units() << server;
        // An empty server answer leaves the table as it was.
        QTest::newRow("no server list keeps the rows") << true << Units() << local << local;
        // With no list from either side, the defaults fill the table.
        QTest::newRow("nothing anywhere gives defaults")
            << true << Units() << Units() << LocalDatabase::defaultUnitMeasures();
        // Without an installed link nothing is requested and the table stays.
        QTest::newRow("off-line keeps the rows") << false << Units() << local << local;
        QTest::newRow("off-line empty gives defaults")
            << false << Units() << Units() << LocalDatabase::defaultUnitMeasures();
    }

    void unitMeasures()
    {
        using Units = QMap<int, QString>;
        QFETCH(bool, linked);
        QFETCH(Units, server);
        QFETCH(Units, table);
        QFETCH(Units, expected);
        TestServerLink link;
        link.units = server;
        // The link's online flag stays false, yet when installed it is asked once, as unitRequests
        // checks.
        if (linked)
            ServerLink::install(&link);
        // Seeds the table before the update.
        QVERIFY(LocalDatabase::insertUnitMeasures(table));

        QVERIFY(LocalDatabase::instance()->updateUnitMeasures());
        QCOMPARE(LocalDatabase::instance()->unitMeasures(), expected);
        // The row count must match too, so the table itself was rewritten, not only the returned
        // map.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM unit_measures")).toInt(), expected.size());
        QCOMPARE(link.unitRequests, linked ? 1 : 0);
    }

    void defaultUnitMeasures()
    {
        const QMap<int, QString> defaults = LocalDatabase::defaultUnitMeasures();
        QCOMPARE(defaults.size(), 11);
        // Keys come back ascending, as QMap keeps them.
        QCOMPARE(defaults.keys(), QList<int>({3, 6, 18, 19, 55, 112, 163, 166, 168, 838, 879}));
        QCOMPARE(defaults.value(18), QStringLiteral("пог. м"));
        QCOMPARE(defaults.value(838), QStringLiteral("компл."));
    }

    void failedUnitMeasureInsertIsReported()
    {
        // A trigger refusing id 6, the second default, so that one insert fails.
        QVERIFY(exec(QStringLiteral("CREATE TRIGGER refuse_units BEFORE INSERT ON unit_measures WHEN NEW.id = 6 BEGIN "
                                    "SELECT RAISE(ABORT, 'refused'); END")));
        LogCapture capture;
        // QMap iterates ids in ascending order, so 3 is stored, 6 fails and no later id goes in,
        // as the single remaining row shows.
        QVERIFY(!LocalDatabase::insertUnitMeasures(LocalDatabase::defaultUnitMeasures()));
        QVERIFY(capture.contains(QStringLiteral("Error during insertion unit measures")));
        // The pairs before the failure stay.
        QCOMPARE(rows(QStringLiteral("SELECT id FROM unit_measures")), QList<QStringList>({{"3"}}));
        // The trigger lives in the shared file and survives resetStore, so it is dropped here.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER refuse_units")));
        // An empty map is a success.
        QVERIFY(LocalDatabase::insertUnitMeasures({}));
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestStoreCatalogue)
#include "tst_store_catalogue.moc"
