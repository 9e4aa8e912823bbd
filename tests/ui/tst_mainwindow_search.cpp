// The print-history search of the main window, off-line against the real store file: the
// fill of 0 to 100 rows ending idle (also with a single pool thread), the filters, a result
// taken only while its search is pending, a failed server search that ends the search, and the
// rows sorted once per search in the column and order the operator sees.
#include "tests/ui/windowfixture.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/support/scriptedprompt.h"
#include "ui/mainwindow.h"
#include "ui/markersmodel.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QThreadPool>

using WindowFixture::child;

namespace
{

// Markers printed today on this workstation: "За сегодня" finds them.
void storeMarkers(int count, const std::function<void(int, QMap<QString, QString> &)> &adjust = {})
{
    const qint64 created = StoreFixture::createdToday();
    // One transaction: a hundred separate commits take seconds on a real disk.
    QVERIFY(StoreFixture::exec(QStringLiteral("BEGIN")));
    for (int i = 0; i < count; ++i) {
        QMap<QString, QString> record =
            printedRecord(QStringLiteral("%1-%2").arg(10000 + i).arg(100000 + i, 6, 10, QLatin1Char('0')), created);
        if (adjust)
            adjust(i, record);
        QVERIFY(LocalDatabase::instance()->insertMarker(record));
    }
    QVERIFY(StoreFixture::exec(QStringLiteral("COMMIT")));
}

} // namespace

class TestMainWindowSearch : public QObject
{
    Q_OBJECT

    HttpClient *m_client = nullptr;

    // Presses "Искать" and waits until the view is idle again.
    static void search(MainWindow &window)
    {
        auto *button = child<QPushButton>(window, QStringLiteral("markerSearchPushButton"));
        button->click();
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    }
    static QAbstractItemModel *view(MainWindow &window)
    {
        return child<QTableView>(window, QStringLiteral("markersTableView"))->model();
    }
    static QString count(MainWindow &window) { return child<QLabel>(window, QStringLiteral("lbCount"))->text(); }

private slots:
    void initTestCase()
    {
        WindowFixture::prepare();
        m_client = HttpClient::instance();
        LocalDatabase::instance()->unitTypeNames.lock()->insert(7, QStringLiteral("Цемент"));
    }
    void init()
    {
        StoreFixture::clearTables();
        m_client->serverOnline = false;
    }
    void cleanup() { QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount()); }

    void fillEndsIdle_data();
    void fillEndsIdle();
    void filters_data();
    void filters();
    void secondResultIsIgnored();
    void failedSearchEndsWithMessage();
    void searchSortsOnceInTheOperatorsOrder_data();
    void searchSortsOnceInTheOperatorsOrder();
};

void TestMainWindowSearch::fillEndsIdle_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("threads");
    for (int n : {0, 1, 3, 4, 5, 12, 100})
        QTest::addRow("%d rows", n) << n << 4;
    QTest::newRow("5 rows, one pool thread") << 5 << 1;
    QTest::newRow("100 rows, one pool thread") << 100 << 1;
}

void TestMainWindowSearch::fillEndsIdle()
{
    QFETCH(int, n);
    QFETCH(int, threads);
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    storeMarkers(n);

    MainWindow window;
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(view(window));
    QVERIFY(proxy);
    // The testers check the whole model on every change; a dozen rows show any fault.
    std::unique_ptr<QAbstractItemModelTester> sourceTester, proxyTester;
    if (n <= 12) {
        const auto mode = QAbstractItemModelTester::FailureReportingMode::QtTest;
        sourceTester = std::make_unique<QAbstractItemModelTester>(proxy->sourceModel(), mode);
        proxyTester = std::make_unique<QAbstractItemModelTester>(proxy, mode);
    }
    window.show();
    search(window);

    QCOMPARE(proxy->rowCount(), n);
    QCOMPARE(count(window), QString::number(n));
    QCOMPARE(child<QLabel>(*child(window, QStringLiteral("statusWidget")), QStringLiteral("label_2"))->text(),
             QStringLiteral("Готово"));
    QSet<QString> uids;
    for (int r = 0; r < n; ++r) {
        uids.insert(proxy->index(r, MarkersModel::UidColumn).data().toString());
        QCOMPARE(proxy->index(r, MarkersModel::ProductNameColumn).data().toString(), QStringLiteral("Цемент"));
        QCOMPARE(proxy->index(r, MarkersModel::QuantityColumn).data(Qt::EditRole).toDouble(), 2.5);
        QCOMPARE(proxy->index(r, MarkersModel::BatchNumberColumn).data().toString(), QStringLiteral("B-17"));
        QCOMPARE(proxy->index(r, MarkersModel::CreatedColumn).data(Qt::EditRole).type(), QVariant::DateTime);
        QCOMPARE(proxy->index(r, MarkersModel::StatusColumn).data().toString(), QStringLiteral("В кэше"));
        QVERIFY(!proxy->index(r, MarkersModel::UidColumn).data(Qt::DecorationRole).value<QIcon>().isNull());
    }
    QCOMPARE(uids.size(), n);
    // The table is filled apart from the view: the view's columns come back as they were.
    auto *table = child<QTableView>(window, QStringLiteral("markersTableView"));
    QVERIFY(table->isColumnHidden(MarkersModel::MarkerIdColumn));
    QVERIFY(!table->isColumnHidden(MarkersModel::UidColumn));
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(MarkersModel::ProductNameColumn), QHeaderView::Interactive);

    // A second search replaces the rows rather than adding to them.
    search(window);
    QCOMPARE(proxy->rowCount(), n);
}

void TestMainWindowSearch::filters_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    // Batches 12, A12B, 112, 7; the last marker is spoiled.
    QTest::newRow("date only") << "Только фильтр по дате" << QString() << QString() << 4;
    QTest::newRow("batch contains 12") << "Фильтр по номеру партии"
                                       << "leUnit"
                                       << "12" << 3;
    QTest::newRow("batch, any letter case") << "Фильтр по номеру партии"
                                            << "leUnit"
                                            << "a12b" << 1;
    QTest::newRow("uid") << "Фильтр по идентифицкационному номеру"
                         << "searchUIDLineEdit"
                         << "10001-" << 1;
    QTest::newRow("name") << "Фильтр по названию"
                          << "searchLineEdit"
                          << "цем" << 4;
    QTest::newRow("status Брак") << "Фильтр по статусу"
                                 << "searchStatusComboBox"
                                 << "Брак" << 1;
    QTest::newRow("status, first item") << "Фильтр по статусу"
                                        << "searchStatusComboBox" << QString() << 0;
}

void TestMainWindowSearch::filters()
{
    QFETCH(QString, action);
    QFETCH(QString, field);
    QFETCH(QString, text);
    const QStringList batches = {QStringLiteral("12"), QStringLiteral("A12B"), QStringLiteral("112"),
                                 QStringLiteral("7")};
    storeMarkers(4, [&](int i, QMap<QString, QString> &record) {
        record[MarkerFields::kBatchNumber.name()] = batches.at(i);
        if (i == 3)
            record[MarkerFields::kStatusCode.name()] = QStringLiteral("1");
    });

    MainWindow window;
    window.show();
    child<QTabWidget>(window, QStringLiteral("tabWidget"))->setCurrentIndex(1);
    auto *menuButton = child<QPushButton>(window, QStringLiteral("pbFineSettings"));
    QAction *chosen = nullptr;
    for (QAction *candidate : menuButton->menu()->actions())
        if (candidate->text() == action)
            chosen = candidate;
    QVERIFY(chosen);
    // Triggered twice: still the one checked action, its field cleared.
    chosen->trigger();
    chosen->trigger();
    int checked = 0;
    for (QAction *candidate : menuButton->menu()->actions())
        checked += candidate->isChecked() ? 1 : 0;
    QCOMPARE(checked, 1);
    QVERIFY(chosen->isChecked());
    QCOMPARE(menuButton->toolTip(), action);
    if (field == QLatin1String("searchStatusComboBox")) {
        auto *combo = child<QComboBox>(window, field);
        QCOMPARE(combo->currentIndex(), 0);
        if (!text.isEmpty())
            combo->setCurrentText(text);
    } else if (!field.isEmpty()) {
        auto *edit = child<QLineEdit>(window, field);
        QVERIFY(edit->isVisibleTo(&window));
        QVERIFY(edit->text().isEmpty());
        edit->setText(text);
    }
    search(window);
    QTEST(view(window)->rowCount(), "rows");
    QCOMPARE(count(window), QString::number(view(window)->rowCount()));
}

void TestMainWindowSearch::secondResultIsIgnored()
{
    storeMarkers(3);
    MainWindow window;
    window.show();
    search(window);
    QCOMPARE(view(window)->rowCount(), 3);

    // A late result of the server for the same search, or a stray local one: no second fill.
    QSignalSpy finished(&window, &MainWindow::fillingFinished);
    emit m_client->markerRecordListFound();
    emit LocalDatabase::instance()->markerRecordFound();
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
    QCOMPARE(view(window)->rowCount(), 3);
}

void TestMainWindowSearch::failedSearchEndsWithMessage()
{
    MainWindow window;
    window.show();
    auto *button = child<QPushButton>(window, QStringLiteral("markerSearchPushButton"));
    ScriptedPrompt prompt;
    prompt.expect(QStringLiteral("Сервер не ответил на запрос поиска.\nПовторите поиск позже."))
        .title(QStringLiteral("Внимание!"))
        .icon(QMessageBox::Warning)
        .parent(&window);
    // On-line with no server in the pool: the request cannot go out.
    m_client->serverOnline = true;
    button->click();
    if (!button->isEnabled())
        emit m_client->searchFailed(SearchKind::Markers);
    QTRY_VERIFY(button->isEnabled());
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(count(window), QStringLiteral("0"));
    // A failure signal with no search pending shows nothing more.
    emit m_client->searchFailed(SearchKind::Markers);
}

void TestMainWindowSearch::searchSortsOnceInTheOperatorsOrder_data()
{
    // The column and order the operator chose with the header (-1: none, as at start), and
    // the rows in the order the view shows them after a search (by their index in the store).
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("as at start") << -1 << 0 << QList<int>{0, 1, 2, 3, 4};
    // Upper case before lower case.
    QTest::newRow("batch ascending") << int(MarkersModel::BatchNumberColumn) << int(Qt::AscendingOrder)
                                     << QList<int>{4, 2, 1, 0, 3};
    QTest::newRow("batch descending") << int(MarkersModel::BatchNumberColumn) << int(Qt::DescendingOrder)
                                      << QList<int>{3, 0, 1, 2, 4};
    // Empty cells sort as empty texts: first going up, last going down; equal texts stay in
    // the store's order.
    QTest::newRow("passport ascending") << int(MarkersModel::QualityPassportColumn) << int(Qt::AscendingOrder)
                                        << QList<int>{0, 2, 3, 1, 4};
    QTest::newRow("passport descending") << int(MarkersModel::QualityPassportColumn) << int(Qt::DescendingOrder)
                                         << QList<int>{1, 4, 3, 0, 2};
    QTest::newRow("quantity, all equal") << int(MarkersModel::QuantityColumn) << int(Qt::DescendingOrder)
                                         << QList<int>{0, 1, 2, 3, 4};
}

void TestMainWindowSearch::searchSortsOnceInTheOperatorsOrder()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QList<int>, shown);
    const QStringList batches = {QStringLiteral("c"), QStringLiteral("E"), QStringLiteral("B"), QStringLiteral("d"),
                                 QStringLiteral("A")};
    const QStringList passports = {QString(), QStringLiteral("P-b"), QString(), QStringLiteral("P-a"),
                                   QStringLiteral("P-b")};
    storeMarkers(5, [&](int i, QMap<QString, QString> &record) {
        record[MarkerFields::kBatchNumber.name()] = batches.at(i);
        record[MarkerFields::kNumberOfQualityPassport.name()] = passports.at(i);
    });
    MainWindow window;
    window.show();
    auto *table = child<QTableView>(window, QStringLiteral("markersTableView"));
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(view(window));
    QVERIFY(proxy);
    QHeaderView *header = table->horizontalHeader();
    search(window);
    if (column >= 0)
        header->setSortIndicator(column, Qt::SortOrder(order));
    const int sortColumn = proxy->sortColumn();
    const Qt::SortOrder sortOrder = proxy->sortOrder();

    // Every reordering of the rows the view shows (a sort of the attached rows comes as a
    // reset or a layout change): one per search, whatever the operator chose.
    int sorts = 0;
    const auto countSort = [&] {
        if (proxy->sourceModel() && proxy->rowCount() > 0)
            ++sorts;
    };
    connect(proxy, &QAbstractItemModel::layoutChanged, this, countSort);
    connect(proxy, &QAbstractItemModel::modelReset, this, countSort);
    search(window);
    QCOMPARE(sorts, 1);
    QCOMPARE(proxy->sortColumn(), sortColumn);
    QCOMPARE(proxy->sortOrder(), sortOrder);
    QCOMPARE(header->sortIndicatorSection(), sortColumn);
    QCOMPARE(header->sortIndicatorOrder(), sortOrder);
    QList<int> rows;
    for (int r = 0; r < proxy->rowCount(); ++r)
        rows << proxy->index(r, MarkersModel::UidColumn).data().toString().left(5).toInt() - 10000;
    QCOMPARE(rows, shown);

    // A text changed afterwards moves its row to where the text belongs.
    if (column == MarkersModel::BatchNumberColumn || column == MarkersModel::QualityPassportColumn) {
        const QModelIndex first = proxy->mapToSource(proxy->index(0, column));
        const QString uid = proxy->index(0, MarkersModel::UidColumn).data().toString();
        proxy->sourceModel()->setData(first, QStringLiteral("zz"));
        QCOMPARE(proxy->index(order == Qt::AscendingOrder ? 4 : 0, MarkersModel::UidColumn).data().toString(), uid);
    }
}

QTEST_MAIN(TestMainWindowSearch)
#include "tst_mainwindow_search.moc"
