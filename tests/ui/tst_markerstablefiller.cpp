// The print-history table's filler on its own, over the store's found markers with a real
// model, proxy and view, on one pool thread and on four: a result of several blocks per range
// whose end is asked while every row is still queued (it comes with the last write) or after
// the last write (at once, no signal); every row in its place, a number found twice gives its
// first row, and the number lookup follows rows removed afterwards; empty cells get no item;
// the rows ranked during the fill sort as the proxy compares the texts; the marker ids sort as
// numbers, ranked or not, with the rows without one in their order.
#include "ui/markerstablefiller.h"
#include "store/localdatabase.h"
#include "tests/store/storefixture.h"
#include "tests/support/testenvironment.h"
#include "ui/markersmodel.h"
#include "ui/markersproxymodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItem>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <utility>

namespace
{

QString uidOf(int row)
{
    return QStringLiteral("1000000%1").arg(row, 6, 10, QLatin1Char('0'));
}

// Fills the table with the store's found markers and waits until every row is written and
// the model is back on the view.
void fillWhole(MarkersTableFiller &filler)
{
    QSignalSpy written(&filler, &MarkersTableFiller::queuedRowsWritten);
    filler.fill();
    QThreadPool::globalInstance()->waitForDone();
    if (!filler.finish())
        QTRY_COMPARE(written.count(), 1);
    filler.attachModel();
}

} // namespace

class TestMarkersTableFiller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { StoreFixture::openStore(); }
    void cleanup() { QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount()); }

    void fillEndsOnlyOnceEveryRowIsWritten_data();
    void fillEndsOnlyOnceEveryRowIsWritten();
    void rankedSortGivesTheOrderOfTheTexts_data();
    void rankedSortGivesTheOrderOfTheTexts();
    void markerIdsSortAsNumbers_data();
    void markerIdsSortAsNumbers();
};

void TestMarkersTableFiller::fillEndsOnlyOnceEveryRowIsWritten_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("endAskedWhileQueued");
    for (const auto &[threads, name] : {std::pair(1, "one pool thread"), std::pair(4, "four pool threads")}) {
        QTest::addRow("%s, end asked while rows are queued", name) << threads << true;
        QTest::addRow("%s, end asked after the last write", name) << threads << false;
    }
}

void TestMarkersTableFiller::fillEndsOnlyOnceEveryRowIsWritten()
{
    QFETCH(int, threads);
    QFETCH(bool, endAskedWhileQueued);
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    // Four ranges of up to 651 rows, each written in two blocks; the number of row 3 comes
    // again in the last block of the last range.
    const int n = 2600;
    const int repeated = 2500;
    {
        auto found = LocalDatabase::instance()->foundMarkers.lock();
        found->clear();
        for (int r = 0; r < n; ++r) {
            MarkerRecord record;
            record.markerId = QString::number(r);
            record.UID = uidOf(r == repeated ? 3 : r);
            found->push_back(record);
        }
    }
    MarkersModel model;
    MarkersProxyModel proxy;
    proxy.setSourceModel(&model);
    QTableView view;
    view.setModel(&proxy);
    MarkersTableFiller filler(&model, &proxy, &view);
    QSignalSpy queued(&filler, &MarkersTableFiller::allRowsQueued);
    QSignalSpy written(&filler, &MarkersTableFiller::queuedRowsWritten);
    const auto everyRowWritten = [&] {
        for (int r = 0; r < n; ++r) {
            const QStandardItem *id = model.item(r, MarkersModel::MarkerIdColumn);
            if (!id || id->text() != QString::number(r))
                return false;
        }
        return true;
    };

    filler.fill();
    QVERIFY(!proxy.sourceModel());
    // No turn of the event loop meanwhile: every row is queued and none written yet.
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(queued.count(), 1);
    if (endAskedWhileQueued) {
        QVERIFY(!filler.finish());
        QVERIFY(!everyRowWritten());
        QTRY_COMPARE(written.count(), 1);
        QVERIFY(everyRowWritten());
    } else {
        QTRY_VERIFY(everyRowWritten());
        QVERIFY(filler.finish());
        QCoreApplication::processEvents();
        QCOMPARE(written.count(), 0);
    }
    QVERIFY(filler.finish());
    QCOMPARE(model.rowCount(), n);
    // A cell with nothing to show holds no item and reads as an empty text.
    QVERIFY(!model.item(0, MarkersModel::SpecificationColumn));
    QCOMPARE(model.index(0, MarkersModel::SpecificationColumn).data().type(), QVariant::String);
    QVERIFY(model.index(0, MarkersModel::SpecificationColumn).data().toString().isEmpty());
    QVERIFY(model.item(0, MarkersModel::QuantityColumn));

    QCOMPARE(filler.rowOf(uidOf(3)), 3);
    QCOMPARE(filler.rowOf(uidOf(n - 1)), n - 1);
    QCOMPARE(filler.rowOf(uidOf(repeated)), -1);
    QCOMPARE(filler.rowOf(QString()), -1);
    model.removeRows(0, 10);
    QCOMPARE(filler.rowOf(uidOf(20)), 10);
    QCOMPARE(filler.rowOf(uidOf(3)), repeated - 10);

    filler.attachModel();
    QCOMPARE(proxy.sourceModel(), static_cast<QAbstractItemModel *>(&model));
}

void TestMarkersTableFiller::rankedSortGivesTheOrderOfTheTexts_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    for (const auto &[column, name] : {std::pair(int(MarkersModel::BatchNumberColumn), "batch"),
                                       std::pair(int(MarkersModel::MarkerIdColumn), "marker id"),
                                       std::pair(int(MarkersModel::StatusColumn), "status")}) {
        QTest::addRow("%s ascending", name) << column << int(Qt::AscendingOrder);
        QTest::addRow("%s descending", name) << column << int(Qt::DescendingOrder);
    }
}

void TestMarkersTableFiller::rankedSortGivesTheOrderOfTheTexts()
{
    QFETCH(int, column);
    QFETCH(int, order);
    // Texts that compare differently by case, by locale or by length, empty ones, and many
    // equal ones, whose rows must keep the model's order.
    const QStringList texts = {QString(),
                               QStringLiteral("a"),
                               QStringLiteral("A"),
                               QStringLiteral("B"),
                               QStringLiteral("b10"),
                               QStringLiteral("b9"),
                               QStringLiteral("ё"),
                               QStringLiteral("е"),
                               QStringLiteral("Ж-1"),
                               QStringLiteral("ж-1"),
                               QStringLiteral("10"),
                               QStringLiteral("9")};
    const QStringList statuses = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("99"), QStringLiteral("7")};
    const int n = 3000;
    {
        auto found = LocalDatabase::instance()->foundMarkers.lock();
        found->clear();
        for (int r = 0; r < n; ++r) {
            MarkerRecord record;
            record.markerId = texts.at((r * 7) % texts.size());
            record.UID = uidOf(r);
            record.batchNumber = texts.at((r * 5 + r / 13) % texts.size());
            record.statusCode = statuses.at((r * 3) % statuses.size());
            record.saved = QStringLiteral("1");
            found->push_back(record);
        }
    }
    MarkersModel model;
    MarkersProxyModel proxy;
    proxy.setSourceModel(&model);
    QTableView view;
    view.setModel(&proxy);
    view.setSortingEnabled(true);
    view.horizontalHeader()->setSortIndicator(column, Qt::SortOrder(order));
    MarkersTableFiller filler(&model, &proxy, &view);
    fillWhole(filler);
    QCOMPARE(proxy.sortColumn(), column);
    QCOMPARE(proxy.rowCount(), n);

    // The same rows sorted by a proxy without ranks, comparing the texts.
    MarkersProxyModel plain;
    plain.setSourceModel(&model);
    plain.sort(column, Qt::SortOrder(order));
    for (int r = 0; r < n; ++r)
        QCOMPARE(proxy.index(r, MarkersModel::UidColumn).data().toString(),
                 plain.index(r, MarkersModel::UidColumn).data().toString());
}

void TestMarkersTableFiller::markerIdsSortAsNumbers_data()
{
    QTest::addColumn<bool>("ranked"); // by the filler's ranks, or by comparing the cells
    QTest::addColumn<int>("order");
    QTest::addColumn<QList<int>>("rows"); // the model's rows in the order shown
    // Ids as the server gives them, in no order, and two markers of the local store without one.
    for (const auto &[ranked, name] : {std::pair(true, "ranked"), std::pair(false, "compared")}) {
        // The view's order before the operator picks a column: the newest markers first.
        QTest::addRow("%s, descending", name) << ranked << int(Qt::DescendingOrder) << QList<int>{1, 3, 2, 0, 6, 4, 5};
        QTest::addRow("%s, ascending", name) << ranked << int(Qt::AscendingOrder) << QList<int>{4, 5, 6, 0, 2, 3, 1};
    }
}

void TestMarkersTableFiller::markerIdsSortAsNumbers()
{
    QFETCH(bool, ranked);
    QFETCH(int, order);
    QFETCH(QList<int>, rows);
    const QStringList ids = {QStringLiteral("99"),
                             QStringLiteral("1000"),
                             QStringLiteral("989"),
                             QStringLiteral("999"),
                             QString(),
                             QString(),
                             QStringLiteral("7")};
    {
        auto found = LocalDatabase::instance()->foundMarkers.lock();
        found->clear();
        for (int r = 0; r < ids.size(); ++r) {
            MarkerRecord record;
            record.markerId = ids.at(r);
            record.UID = uidOf(r);
            found->push_back(record);
        }
    }
    MarkersModel model;
    MarkersProxyModel proxy;
    const QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&model);
    QTableView view;
    view.setModel(&proxy);
    view.setSortingEnabled(true);
    QCOMPARE(view.horizontalHeader()->sortIndicatorSection(), int(MarkersModel::MarkerIdColumn));
    if (order != view.horizontalHeader()->sortIndicatorOrder())
        view.horizontalHeader()->setSortIndicator(MarkersModel::MarkerIdColumn, Qt::SortOrder(order));
    MarkersTableFiller filler(&model, &proxy, &view);
    fillWhole(filler);
    if (!ranked) {
        // As after a row changed: the proxy sorts again comparing the cells themselves.
        proxy.clearSortRanks();
        proxy.invalidate();
    }
    QCOMPARE(proxy.sortColumn(), int(MarkersModel::MarkerIdColumn));
    QCOMPARE(proxy.sortOrder(), Qt::SortOrder(order));

    QStringList shown, expected;
    for (int r = 0; r < proxy.rowCount(); ++r)
        shown << proxy.index(r, MarkersModel::UidColumn).data().toString();
    for (const int row : rows)
        expected << uidOf(row);
    QCOMPARE(shown, expected);
}

ZORVIK_TEST_MAIN(TestMarkersTableFiller)
#include "tst_markerstablefiller.moc"
