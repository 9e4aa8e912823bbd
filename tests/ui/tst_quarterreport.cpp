// The quarterly report without a window: markers grouped into rows by print date, product,
// batch and quality-document numbers (each number counted once), and the report's HTML
// compared with a golden file, every text escaped and every placeholder filled in one pass.
#include "store/markerrecord.h"
#include "tests/support/testenvironment.h"
#include "ui/quarterreport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace
{

// 2020-10-05 12:00 and 2020-10-06 12:00 in UTC+3.
constexpr qint64 kOctober5 = 1601888400;
constexpr qint64 kOctober6 = kOctober5 + 86400;

MarkerRecord marker(const QString &uid, qint64 created, const QString &status = QStringLiteral("0"),
                    const QString &batch = QStringLiteral("B-1"))
{
    MarkerRecord record;
    record.UID = uid;
    record.dateOfCreation = QString::number(created);
    record.statusCode = status;
    record.batchNumber = batch;
    record.numberOfQualityPassport = QStringLiteral("QP-1");
    record.numberOfQualityPassportBlank = QStringLiteral("QB-1");
    return record;
}

QuarterReport::Fields sampleFields()
{
    QuarterReport::Fields fields;
    fields.date = QStringLiteral("14.12.2020");
    fields.producer = QStringLiteral("ООО \"Ромашка\" & <Сыны>");
    fields.quarter = QStringLiteral("IV");
    fields.year = QStringLiteral("2020");
    fields.spoiledLabels = 3;
    fields.destroyedBy = QStringLiteral("Иванов");
    fields.madeBy = QStringLiteral("Петров %2");
    fields.approvedBy = QStringLiteral("Сидоров");
    return fields;
}

} // namespace

class TestQuarterReport : public QObject
{
    Q_OBJECT

private slots:
    void grouping();
    void htmlMatchesGoldenFile();
    void emptyReportKeepsTotalsAndLines();
    void placeholdersFilledOnce();
};

void TestQuarterReport::grouping()
{
    QuarterReport report;
    report.add(marker(QStringLiteral("u1"), kOctober5), QStringLiteral("Цемент"));
    report.add(marker(QStringLiteral("u2"), kOctober5, QStringLiteral("1")), QStringLiteral("Цемент"));
    // The same number twice under one key is counted once.
    report.add(marker(QStringLiteral("u2"), kOctober5, QStringLiteral("1")), QStringLiteral("Цемент"));
    // Another day, another batch, another product: rows of their own.
    report.add(marker(QStringLiteral("u3"), kOctober6), QStringLiteral("Цемент"));
    report.add(marker(QStringLiteral("u4"), kOctober5, QStringLiteral("0"), QStringLiteral("B-2")),
               QStringLiteral("Цемент"));
    report.add(marker(QStringLiteral("u5"), kOctober5), QString());

    const QList<QuarterReport::Row> rows = report.rows();
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0).printDate, QStringLiteral("2020-10-05"));
    QCOMPARE(rows.at(0).printed, 2);
    QCOMPARE(rows.at(0).rejected, 1);
    QCOMPARE(rows.at(1).printDate, QStringLiteral("2020-10-06"));
    QCOMPARE(rows.at(1).printed, 1);
    QCOMPARE(rows.at(2).batchNumber, QStringLiteral("B-2"));
    QCOMPARE(rows.at(3).productName, QString());
    QCOMPARE(rows.at(3).printed, 1);
    QCOMPARE(report.countedUids(), QStringList({"u1", "u2", "u3", "u4", "u5"}));
}

void TestQuarterReport::htmlMatchesGoldenFile()
{
    QuarterReport report;
    // Given out of date order: the report lists the 5th first, rows of one date in order.
    report.add(marker(QStringLiteral("u3"), kOctober6, QStringLiteral("1"), QStringLiteral("<b>%5</b>")),
               QStringLiteral("Клей & смола"));
    report.add(marker(QStringLiteral("u1"), kOctober5), QStringLiteral("Цемент"));
    report.add(marker(QStringLiteral("u2"), kOctober5, QStringLiteral("0"), QStringLiteral("B-2")),
               QStringLiteral("Цемент"));
    const QString html = QuarterReport::html(sampleFields(), report.rows());

    QFile golden(TestEnvironment::dataPath(QStringLiteral("ui/quarterreport.html")));
    QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(golden.fileName()));
    const QString expected = QString::fromUtf8(golden.readAll()).trimmed();
    if (html != expected) {
        // Left beside the test for a look when the report changes on purpose.
        QFile actual(QDir::temp().filePath(QStringLiteral("quarterreport.actual.html")));
        if (actual.open(QIODevice::WriteOnly))
            actual.write(html.toUtf8());
        qWarning().noquote() << "report written to" << actual.fileName();
    }
    QCOMPARE(html, expected);
}

void TestQuarterReport::emptyReportKeepsTotalsAndLines()
{
    const QString html = QuarterReport::html(sampleFields(), {});
    QVERIFY(html.contains(QStringLiteral("Отчетный период: IV кв. 2020 г.")));
    QVERIFY(html.contains(QStringLiteral("<th>Дата печати</th>")));
    QVERIFY(html.contains(QStringLiteral("Всего:</span></p></td><td><p align='center' ><span style=' "
                                         "font-weight:600;'>0</span></p></td><td><p align='center' ><span "
                                         "style=' font-weight:600;'>0</span>")));
    QVERIFY(html.contains(QStringLiteral("Испорчено этикеток:")));
    QVERIFY(html.contains(QStringLiteral("Уничтожил: ____________ Иванов")));
    QVERIFY(html.endsWith(QStringLiteral("Утвердил: ____________  Сидоров</p>")));
}

void TestQuarterReport::placeholdersFilledOnce()
{
    QCOMPARE(fillPlaceholders(QStringLiteral("%1-%2-%1"), {QStringLiteral("%2"), QStringLiteral("b")}),
             QStringLiteral("%2-b-%2"));
    // A placeholder without a value, and a lone %, stay as written.
    QCOMPARE(fillPlaceholders(QStringLiteral("%3 100% %"), {QStringLiteral("a")}), QStringLiteral("%3 100% %"));
}

QTEST_GUILESS_MAIN(TestQuarterReport)
#include "tst_quarterreport.moc"
