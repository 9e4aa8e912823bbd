// The plain parts of the print-history table and the report period: one found marker turned
// into a table row (status texts, icons, creation date, product name), the split of n rows
// into fill ranges, and the bounds of every kind of period. Runs in a fixed time zone.
#include "store/markerrecord.h"
#include "ui/localdays.h"
#include "ui/markerrow.h"
#include "ui/searchperiod.h"

#include <QScopeGuard>
#include <QtTest>

#include <ctime>

// Runs under QTEST_GUILESS_MAIN with no widgets; each test slot named with a _data partner is run
// once per row that partner adds, and the other slots run once.
class TestMarkerRows : public QObject
{
    Q_OBJECT

private slots:
    void rowFromRecord_data();
    void rowFromRecord();
    void rowCarriesEveryField();
    void localTimeAcrossDayBounds_data();
    void localTimeAcrossDayBounds();
    void fillRanges_data();
    void fillRanges();
    void periodBounds_data();
    void periodBounds();
    void quarterBounds_data();
    void quarterBounds();
};

// The marker's status code and sent flag decide the row's status text and icon; an empty icon
// column means the row shows no icon.
void TestMarkerRows::rowFromRecord_data()
{
    QTest::addColumn<QString>("statusCode");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("icon");

    const QString unsent = QStringLiteral(":/images/important.png");
    const QString error = QStringLiteral(":/images/important_red.png");
    // Code "0" not yet sent reads as cached and carries the unsent icon; once sent it reads as
    // genuine with no icon.
    QTest::newRow("printed, unsent") << "0"
                                     << "0"
                                     << "В кэше" << unsent;
    QTest::newRow("printed, sent") << "0"
                                   << "1"
                                   << "Подлинность" << QString();
    QTest::newRow("spoiled") << "1"
                             << "1"
                             << "Брак" << QString();
    // Codes "98" and "99" both read as an error, so more than one code maps to that text.
    QTest::newRow("error, sent") << "98"
                                 << "1"
                                 << "Ошибка" << error;
    QTest::newRow("error, unsent: unsent icon wins") << "99"
                                                     << "0"
                                                     << "Ошибка" << unsent;
    QTest::newRow("other code") << "2"
                                << "1" << QString() << QString();
    // A leading space makes " 0" differ from "0": the code is not trimmed or parsed as a number,
    // so it gets neither text nor icon.
    QTest::newRow("codes compared exactly") << " 0"
                                            << "1" << QString() << QString();
}

// Only the status and the icon are checked here; every other field of the record keeps its
// default, and the product name passed in is empty.
void TestMarkerRows::rowFromRecord()
{
    QFETCH(QString, statusCode);
    QFETCH(QString, saved);
    MarkerRecord record;
    record.statusCode = statusCode;
    record.saved = saved;
    const MarkerRow row = MarkerRow::fromRecord(record, QString());
    QTEST(row.status, "status");
    QTEST(row.icon, "icon");
}

void TestMarkerRows::rowCarriesEveryField()
{
    MarkerRecord record;
    record.markerId = QStringLiteral("m1");
    record.UID = QStringLiteral("12345-678901");
    record.quantityPerUnit = QStringLiteral("2.5");
    record.unitMeasure = QStringLiteral("кг");
    record.batchNumber = QStringLiteral("B-17");
    record.numberOfQualityPassport = QStringLiteral("QP-1");
    record.specification = QStringLiteral("S-3");
    // 2021-01-01 00:00:00 UTC is 03:00 in this time zone.
    record.dateOfCreation = QStringLiteral("1609459200");
    const MarkerRow row = MarkerRow::fromRecord(record, QStringLiteral("Цемент"));
    QCOMPARE(row.markerId, QStringLiteral("m1"));
    QCOMPARE(row.uid, QStringLiteral("12345-678901"));
    QCOMPARE(row.productName, QStringLiteral("Цемент"));
    // The quantity is stored as text in the record and compared as a number in the row, so "2.5"
    // must come back as the double 2.5.
    QCOMPARE(row.quantity, 2.5);
    QCOMPARE(row.unitMeasure, QStringLiteral("кг"));
    QCOMPARE(row.batchNumber, QStringLiteral("B-17"));
    QCOMPARE(row.qualityPassport, QStringLiteral("QP-1"));
    QCOMPARE(row.specification, QStringLiteral("S-3"));
    // The creation time is read as seconds since the epoch and shown in local time, which the
    // file's fixed zone makes exact.
    QCOMPARE(row.created.toDateTime(), QDateTime(QDate(2021, 1, 1), QTime(3, 0)));

    // No creation time, in any form, reads as "not given".
    for (const QString &date : {QStringLiteral("0"), QString(), QStringLiteral("abc"), QStringLiteral("-5")}) {
        // The same record is reused, so only the creation time differs between passes; every one
        // of these texts must give the same placeholder.
        record.dateOfCreation = date;
        QCOMPARE(MarkerRow::fromRecord(record, QString()).created, QVariant(QStringLiteral("Не указана")));
    }
}

// Each row pairs a zone with a UTC midnight; the named rows cover a zone with no summer time, both
// directions of a summer-time change, a skipped midnight and a half-hour shift.
void TestMarkerRows::localTimeAcrossDayBounds_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("from");
    QTest::newRow("no summer time") << QByteArray("Europe/Moscow") << QDateTime(QDate(2020, 10, 4), QTime(), Qt::UTC);
    QTest::newRow("spring forward") << QByteArray("Europe/Berlin") << QDateTime(QDate(2020, 3, 28), QTime(), Qt::UTC);
    QTest::newRow("fall back") << QByteArray("Europe/Berlin") << QDateTime(QDate(2020, 10, 24), QTime(), Qt::UTC);
    // Summer time began at midnight: that day had no 00:00.
    QTest::newRow("midnight skipped") << QByteArray("America/Sao_Paulo")
                                      << QDateTime(QDate(2018, 11, 3), QTime(), Qt::UTC);
    QTest::newRow("half-hour shift") << QByteArray("Australia/Lord_Howe")
                                     << QDateTime(QDate(2020, 10, 3), QTime(), Qt::UTC);
}

// The kept day gives every second the local date and time the C library gives it, across
// midnights and changes of the offset, for seconds in time order as a search brings them.
void TestMarkerRows::localTimeAcrossDayBounds()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, from);
    const QByteArray oldZone = qgetenv("TZ");
    // The guard puts TZ back and calls tzset on every exit, including an early return from a
    // failed QCOMPARE, so the tests after this one keep the file's own zone.
    const auto restore = qScopeGuard([oldZone] {
        qputenv("TZ", oldZone);
        tzset();
    });
    qputenv("TZ", zone);
    // tzset makes the C library read the new TZ; without it the local times would still follow the
    // old zone.
    tzset();
    // One LocalDays serves every second of the three days, so whatever it keeps from one day is
    // reused or replaced as the seconds cross midnight.
    LocalDays days;
    QStringList got;
    QStringList expected;
    // Every 15 minutes for three days, a second either side of each quarter hour.
    for (int i = 0; i < 3 * 96; ++i) {
        // Even i lands on the quarter hour and odd i one second before it: i = 1 gives from + 899,
        // which is 00:14:59 UTC, and i = 2 gives from + 1800.
        const qint64 t = from.toSecsSinceEpoch() + i * 900 - (i % 2);
        const QDateTime local = QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime);
        const QDateTime kept = days.at(t);
        expected << local.toString(Qt::ISODate) + QStringLiteral(" %1").arg(local.offsetFromUtc());
        // Only the first 19 characters of the kept time, date and time to the second, are compared
        // as text; the offset is compared separately as a number of seconds.
        got << kept.toString(Qt::ISODate).left(19) + QStringLiteral(" %1").arg(kept.offsetFromUtc());
        // Besides the wall-clock text, the kept value must stand for the very same instant.
        QCOMPARE(kept.toSecsSinceEpoch(), t);
    }
    QCOMPARE(got, expected);
}

// Each pair is a half-open range of rows; the ranges follow one another from 0 to n with no gap.
// For 100 rows they hold 26, 26, 26 and 22 rows.
void TestMarkerRows::fillRanges_data()
{
    using Ranges = QList<QPair<int, int>>;
    QTest::addColumn<int>("n");
    QTest::addColumn<Ranges>("ranges");
    QTest::newRow("0") << 0 << Ranges();
    QTest::newRow("1") << 1 << Ranges{{0, 1}};
    QTest::newRow("3") << 3 << Ranges{{0, 1}, {1, 2}, {2, 3}};
    QTest::newRow("4") << 4 << Ranges{{0, 2}, {2, 4}};
    QTest::newRow("5") << 5 << Ranges{{0, 2}, {2, 4}, {4, 5}};
    QTest::newRow("12") << 12 << Ranges{{0, 4}, {4, 8}, {8, 12}};
    QTest::newRow("100") << 100 << Ranges{{0, 26}, {26, 52}, {52, 78}, {78, 100}};
}

void TestMarkerRows::fillRanges()
{
    QFETCH(int, n);
    QTEST(MarkerRow::fillRanges(n), "ranges");
}

// Bounds are inclusive: a period ends at 23:59:59 of its last day, except today, which ends at the
// time passed in.
void TestMarkerRows::periodBounds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::newRow("year 2020") << "year" << QDateTime(QDate(2020, 1, 1), QTime(0, 0))
                               << QDateTime(QDate(2020, 12, 31), QTime(23, 59, 59));
    QTest::newRow("leap February") << "feb2020" << QDateTime(QDate(2020, 2, 1), QTime(0, 0))
                                   << QDateTime(QDate(2020, 2, 29), QTime(23, 59, 59));
    QTest::newRow("common February") << "feb2021" << QDateTime(QDate(2021, 2, 1), QTime(0, 0))
                                     << QDateTime(QDate(2021, 2, 28), QTime(23, 59, 59));
    QTest::newRow("today ends now") << "today" << QDateTime(QDate(2021, 5, 9), QTime(0, 0))
                                    << QDateTime(QDate(2021, 5, 9), QTime(14, 30, 7));
    QTest::newRow("range") << "range" << QDateTime(QDate(2021, 3, 1), QTime(0, 0))
                           << QDateTime(QDate(2021, 3, 5), QTime(23, 59, 59));
}

// The kind column picks which SearchPeriod factory builds the period; any kind not named here,
// "range" among them, falls through to a range of days.
void TestMarkerRows::periodBounds()
{
    QFETCH(QString, kind);
    SearchPeriod period;
    if (kind == QLatin1String("year"))
        period = SearchPeriod::year(2020);
    else if (kind == QLatin1String("feb2020"))
        period = SearchPeriod::month(2020, 2);
    else if (kind == QLatin1String("feb2021"))
        period = SearchPeriod::month(2021, 2);
    else if (kind == QLatin1String("today"))
        period = SearchPeriod::today(QDateTime(QDate(2021, 5, 9), QTime(14, 30, 7)));
    else
        period = SearchPeriod::range(QDate(2021, 3, 1), QDate(2021, 3, 5));
    QTEST(period.from, "from");
    QTEST(period.to, "to");
}

// Each quarter starts one second after the one before ends: 1585688399 + 1 = 1585688400, and
// likewise for the second and third boundaries.
void TestMarkerRows::quarterBounds_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<qint64>("fromSeconds");
    QTest::addColumn<qint64>("toSeconds");
    // Seconds as sent to the server, for this workstation's zone (UTC+3).
    QTest::newRow("I") << 0 << "2020-01-01T00:00:00"
                       << "2020-03-31T23:59:59" << qint64(1577826000) << qint64(1585688399);
    QTest::newRow("II") << 1 << "2020-04-01T00:00:00"
                        << "2020-06-30T23:59:59" << qint64(1585688400) << qint64(1593550799);
    QTest::newRow("III") << 2 << "2020-07-01T00:00:00"
                         << "2020-09-30T23:59:59" << qint64(1593550800) << qint64(1601499599);
    QTest::newRow("IV") << 3 << "2020-10-01T00:00:00"
                        << "2020-12-31T23:59:59" << qint64(1601499600) << qint64(1609448399);
}

void TestMarkerRows::quarterBounds()
{
    QFETCH(int, index);
    // The result is tested for presence first and only then read as a pair of text bounds.
    const auto bounds = SearchPeriod::quarter(2020, index);
    QVERIFY(bounds);
    QTEST(bounds->first, "from");
    QTEST(bounds->second, "to");
    const QString format = QStringLiteral("yyyy-MM-ddThh:mm:ss");
    // The bound texts carry no zone, so fromString reads them as local time and the seconds depend
    // on the fixed zone.
    QTEST(QDateTime::fromString(bounds->first, format).toSecsSinceEpoch(), "fromSeconds");
    QTEST(QDateTime::fromString(bounds->second, format).toSecsSinceEpoch(), "toSeconds");
    // Months are numbered from 1: index 1 checks April and June, months 4 and 6, both of which
    // must give quarter 1.
    QCOMPARE(SearchPeriod::quarterOfMonth(index * 3 + 1), index);
    QCOMPARE(SearchPeriod::quarterOfMonth(index * 3 + 3), index);
    // Quarter indexes outside 0 to 3 give no bounds at all.
    QVERIFY(!SearchPeriod::quarter(2020, 4));
    QVERIFY(!SearchPeriod::quarter(2020, -1));
}

QTEST_GUILESS_MAIN(TestMarkerRows)
#include "tst_markerrows.moc"
