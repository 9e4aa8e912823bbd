// The store's file: table texts on a fresh file, migration of an older file, and the
// start-up probes.
#include "storefixture.h"

#include "store/localdatabase.h"
#include "tests/support/testenvironment.h"

#include <QFileInfo>
#include <QSqlQuery>

using namespace StoreFixture;

namespace
{

// Exact CREATE TABLE texts a fresh file must hold, keyed by table name. The comparison is on whole
// strings, so any change to spacing or column order in the store's statements fails the test.
// sqlite_sequence is left out of the query because SQLite adds it for the AUTOINCREMENT key in
// spoiled_markers.
const QMap<QString, QString> kTableTexts = {
    {QStringLiteral("spoiled_markers"),
     QStringLiteral("CREATE TABLE spoiled_markers (smId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, num TEXT NOT NULL, "
                    "cdate DATE NOT NULL, note TEXT DEFAULT '', CONSTRAINT num_unique UNIQUE (num))")},
    {QStringLiteral("unit_measures"), QStringLiteral("CREATE TABLE unit_measures (id INTEGER, short_name TEXT)")},
    {QStringLiteral("specifications"),
     QStringLiteral("CREATE TABLE specifications (specification TEXT,date TEXT,ref TEXT,isClosed INTEGER,PRIMARY KEY "
                    "(specification, date) )")},
    {QStringLiteral("spec_cache"),
     QStringLiteral("CREATE TABLE spec_cache (UID TEXT, specification TEXT,date TEXT,ref TEXT,status INTEGER)")},
    {QStringLiteral("unit_types"),
     QStringLiteral("CREATE TABLE unit_types (unitTypeId INTEGER PRIMARY KEY, vendorId INTEGER, name TEXT, statusCode "
                    "INTEGER, expirationTime INTEGER, unitMeasure TEXT, quantityPerUnit REAL, groupId INTEGER)")},
    {QStringLiteral("markers"),
     QStringLiteral("CREATE TABLE markers (markerId INTEGER, UID TEXT, UIDClean TEXT, vendorId INTEGER, tokenShortId "
                    "INTEGER, statusCode INTEGER, unitTypeId INTEGER, hash TEXT, unitMeasure TEXT, quantityPerUnit "
                    "REAL, dateOfProduction INTEGER, batchNumber TEXT, batchSize TEXT, numberOfQualityPassport TEXT, "
                    "numberOfQualityPassportBlank TEXT, expireTime INTEGER, dateOfCreation INTEGER, "
                    "dateOfModification INTEGER, saved INTEGER, needUpdate INTEGER, markerString TEXT,specification "
                    "TEXT)")},
};

// Older files: markers without markerString and specification, specifications without
// isClosed, spec_cache without status.
const char *const kOldSchema[] = {
    "CREATE TABLE markers (markerId INTEGER, UID TEXT, UIDClean TEXT, vendorId INTEGER, tokenShortId INTEGER, "
    "statusCode INTEGER, unitTypeId INTEGER, hash TEXT, unitMeasure TEXT, quantityPerUnit REAL, dateOfProduction "
    "INTEGER, batchNumber TEXT, batchSize TEXT, numberOfQualityPassport TEXT, numberOfQualityPassportBlank TEXT, "
    "expireTime INTEGER, dateOfCreation INTEGER, dateOfModification INTEGER, saved INTEGER, needUpdate INTEGER)",
    "CREATE TABLE specifications (specification TEXT,date TEXT,ref TEXT,PRIMARY KEY (specification, date) )",
    "CREATE TABLE spec_cache (UID TEXT, specification TEXT,date TEXT,ref TEXT)",
    "INSERT INTO markers (UID, UIDClean, tokenShortId, statusCode, saved, needUpdate, dateOfCreation) VALUES "
    "('1234567890123', '12345789012', 700123, 0, 0, 0, 1600000000)",
    "INSERT INTO specifications (specification, date, ref) VALUES ('Спец-1', '2020-05-01T00:00:00', 'r1')",
    "INSERT INTO spec_cache (UID, specification, date, ref) VALUES ('1234567890123', 'Спец-1', NULL, NULL)",
};

// Maps "type:name" to the stored SQL for every object in sqlite_master, indexes included, so a
// before-and-after comparison catches any table or index that a pass creates, drops or rewrites.
QMap<QString, QString> schemaObjects()
{
    QMap<QString, QString> objects;
    for (const QStringList &row : rows(QStringLiteral("SELECT type || ':' || name, sql FROM sqlite_master")))
        objects.insert(row.at(0), row.at(1));
    return objects;
}

QStringList columns(const QString &table)
{
    QStringList names;
    for (const QStringList &row : rows(QStringLiteral("pragma table_info(%1)").arg(table)))
        names << row.at(1);
    return names;
}

} // namespace

// QtTest runs these slots in declaration order against one LocalDatabase singleton and one file.
// The first two tests depend on the file being new. migratesAnOldFile reshapes three tables, so
// the later tests run on a migrated schema, and the last test clears the tables before putting its
// own rows.
class TestStoreSchema : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Written before the first instance() call, which creates the database.
        writeIdentity();
        // The file must be absent here so that instance() builds it from scratch, which is what
        // freshFileHoldsTheExactTables checks.
        QVERIFY(!QFileInfo::exists(TestEnvironment::workPath() + QStringLiteral("dravek.db.sqlite")));
        QVERIFY(LocalDatabase::instance());
    }

    void freshFileHoldsTheExactTables()
    {
        QCOMPARE(LocalDatabase::databaseFileName(), TestEnvironment::workPath() + QStringLiteral("dravek.db.sqlite"));
        QVERIFY(QFileInfo(LocalDatabase::databaseFileName()).isFile());

        // Name to SQL text for every user table, in the same shape as kTableTexts, so a single
        // QMap comparison checks both the set of tables and each text.
        QMap<QString, QString> tables;
        for (const QStringList &row :
             rows(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name != "
                                 "'sqlite_sequence'")))
            tables.insert(row.at(0), row.at(1));
        QCOMPARE(tables, kTableTexts);

        // The migration pass found every column already there.
        QCOMPARE(columns(QStringLiteral("markers")).size(), 22);
        // markers has 22 columns, so mid(20) takes the last two, which are the two that older
        // files lack.
        QCOMPARE(columns(QStringLiteral("markers")).mid(20),
                 QStringList({QStringLiteral("markerString"), QStringLiteral("specification")}));
    }

    void tableExists_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        // A null name and an empty name must both report false rather than match something.
        QTest::newRow("null") << QString() << false;
        QTest::newRow("empty") << QStringLiteral("") << false;
        QTest::newRow("markers") << QStringLiteral("markers") << true;
        QTest::newRow("spec_cache") << QStringLiteral("spec_cache") << true;
        QTest::newRow("missing") << QStringLiteral("no_such_table") << false;
        // Read as a column name when placed in double quotes: would match every table.
        QTest::newRow("column name") << QStringLiteral("name") << false;
        // The quote characters must stay part of the name and not end it early, so each injected
        // condition finds no table.
        QTest::newRow("double quote") << QStringLiteral("x\" OR 1=1 --") << false;
        QTest::newRow("single quote") << QStringLiteral("x' OR '1'='1") << false;
    }

    void tableExists()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QCOMPARE(LocalDatabase::instance()->tableExists(name), exists);
    }

    // Rebuilds three tables in their older shapes with one row each, then runs createTables. That
    // call must add the missing columns and keep the rows; recreating a table would leave it
    // empty.
    void migratesAnOldFile()
    {
        LocalDatabase *store = LocalDatabase::instance();
        for (const char *table : {"markers", "specifications", "spec_cache"})
            QVERIFY(exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));
        for (const char *statement : kOldSchema)
            QVERIFY(exec(QString::fromUtf8(statement)));

        store->createTables();

        const QStringList markerColumns = columns(QStringLiteral("markers"));
        // The old markers table has 20 columns, and the two added ones land at indices 20 and 21.
        QCOMPARE(markerColumns.size(), 22);
        QCOMPARE(markerColumns.mid(20), QStringList({QStringLiteral("markerString"), QStringLiteral("specification")}));
        QCOMPARE(columns(QStringLiteral("specifications")).last(), QStringLiteral("isClosed"));
        QCOMPARE(columns(QStringLiteral("spec_cache")).last(), QStringLiteral("status"));
        // No table was created anew: the old rows are there.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM markers")).toInt(), 1);

        // Old rows read NULL as empty text (and a NULL status as 0).
        QSignalSpy found(store, &LocalDatabase::markerRecordFoundByUID);
        // The spy is read straight after this call with no wait, so the signal has to be emitted
        // synchronously.
        store->searchMarkerByUID(QStringLiteral("1234567890123"));
        QCOMPARE(found.count(), 1);
        const auto record = found.at(0).at(0).value<QMap<QString, QString>>();
        // UIDClean was inserted with a value different from UID, so this shows the record came
        // from the old row's own fields.
        QCOMPARE(record.value(MarkerFields::kUIDClean.name()), QStringLiteral("12345789012"));
        QVERIFY(record.contains(MarkerFields::kMarkerString.name()));
        QCOMPARE(record.value(MarkerFields::kMarkerString.name()), QString());
        QCOMPARE(record.value(MarkerFields::kSpecification.name()), QString());
        // The old row was inserted with saved = 0, so it is the one unsent marker.
        QCOMPARE(store->unsentMarkers().size(), 1);
        QCOMPARE(store->unsentMarkers().at(0).value(MarkerFields::kMarkerString.name()), QString());

        const QList<Specification> specifications = store->specifications();
        QCOMPARE(specifications.size(), 1);
        // isClosed was added with no value for the old row, which has to read as not closed.
        QVERIFY(!specifications.at(0).isClosed());
        // The cached row has a NULL date and a NULL status. Finding its UID with an empty date and
        // status 0 shows that both NULLs are matched as those values.
        QCOMPARE(store->specCacheUids(QStringLiteral("Спец-1"), QString(), 0),
                 QStringList(QStringLiteral("1234567890123")));

        // A second pass changes nothing.
        const QMap<QString, QString> before = schemaObjects();
        store->createTables();
        // Comparing every object's SQL shows the second pass added no columns and rewrote no
        // tables or indexes.
        QCOMPARE(schemaObjects(), before);
        QCOMPARE(columns(QStringLiteral("markers")), markerColumns);
    }

    void indexesServeTheFrequentQueries()
    {
        // The status bar counts unsent markers every second; it must not scan the table.
        const QList<QStringList> plan = rows(
            QStringLiteral("EXPLAIN QUERY PLAN SELECT count(*) as count FROM markers WHERE (saved = 0 OR needUpdate=1) "
                           "AND tokenShortId = ?"),
            {kClientId});
        QVERIFY(!plan.isEmpty());
        // In EXPLAIN QUERY PLAN output the last field of a row is the detail text. If it names the
        // index, the count is served by it rather than by a full scan. The failure message prints
        // the actual plan.
        QVERIFY2(plan.last().last().contains(QLatin1String("markers_unsent_idx")), qPrintable(plan.last().last()));
        // The batch fetch has the same saved and tokenShortId filter and should use the same
        // index.
        const QList<QStringList> batch = rows(
            QStringLiteral("EXPLAIN QUERY PLAN SELECT UID FROM markers WHERE saved = 0 AND tokenShortId = ? ORDER BY "
                           "UIDClean ASC LIMIT 300"),
            {kClientId});
        QVERIFY2(batch.last().last().contains(QLatin1String("markers_unsent_idx")), qPrintable(batch.last().last()));
        // Each publication result updates its marker by UID.
        const QList<QStringList> update = rows(
            QStringLiteral("EXPLAIN QUERY PLAN UPDATE markers SET saved = 1 WHERE UID = ?"), {QStringLiteral("x")});
        // A plan without markers_UID_idx here would scan markers once for each result.
        QVERIFY2(update.last().last().contains(QLatin1String("markers_UID_idx")), qPrintable(update.last().last()));
    }

    void testConnectionLeavesNoTable()
    {
        // The probe must succeed, and the sqlite_master query then shows it left no object named
        // test_connection_table behind.
        QVERIFY(LocalDatabase::instance()->testConnection());
        QCOMPARE(
            scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'test_connection_table'")).toInt(),
            0);
        QVERIFY(LocalDatabase::instance()->isConfigWritable());
    }

    void resetSendingMarkersTouchesOnlyMinusOne()
    {
        clearTables();
        // The fourth argument is the saved value: -1 for a, 0 for b, 1 for c.
        putMarker(QStringLiteral("a"), QStringLiteral("a"), kClientId, -1, 0);
        putMarker(QStringLiteral("b"), QStringLiteral("b"), kClientId, 0, 0);
        putMarker(QStringLiteral("c"), QStringLiteral("c"), kClientId, 1, 0);
        LocalDatabase::instance()->resetSendingMarkers();
        // Only a changes, from -1 to 0. b stays at 0 and c at 1, so the reset touches no other
        // saved value.
        QCOMPARE(rows(QStringLiteral("SELECT UID, saved FROM markers ORDER BY UID")),
                 QList<QStringList>({{"a", "0"}, {"b", "0"}, {"c", "1"}}));
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestStoreSchema)
#include "tst_store_schema.moc"
