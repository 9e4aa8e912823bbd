// The main window at its own size of 1050x668: the print history shows every column's caption,
// an ordinary product name and the whole identification number, also on an unsent row with its
// icon, and its columns stay resizable; the print form keeps the window's width at the common
// desktop font sizes, whichever way the specification is chosen.
#include "tests/ui/specificationsfixture.h"
#include "tests/ui/windowfixture.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "testbed/printedrecord.h"
#include "ui/mainwindow.h"
#include "ui/markersmodel.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>

using WindowFixture::child;

namespace
{

// Thirty characters: an ordinary product name.
const QString kProductName = QStringLiteral("Смесь штукатурная цементная М1");
const QString kSpecification = QStringLiteral("СП-2021/14");

void storeMarkers()
{
    const qint64 created = QDateTime::currentSecsSinceEpoch() - 60;
    for (int i = 0; i < 6; ++i)
        QVERIFY(LocalDatabase::instance()->insertMarker(printedRecord(QString::number(4600000000010LL + i), created)));
    QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET specification = ?"), {kSpecification}));
    // The first three by number sent, the rest with the unsent icon beside their number: the
    // view measures its columns on its first few rows.
    QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET saved = 1 WHERE UID < '4600000000013'")));
}

// The desktop's font at this size while it lives, as the operator's desktop settings give it.
class DesktopFont
{
public:
    explicit DesktopFont(int points) : m_saved(QApplication::font())
    {
        QFont font = m_saved;
        font.setPointSize(points);
        QApplication::setFont(font);
    }
    ~DesktopFont() { QApplication::setFont(m_saved); }
    DesktopFont(const DesktopFont &) = delete;
    DesktopFont &operator=(const DesktopFont &) = delete;

private:
    const QFont m_saved;
};

} // namespace

class TestMainWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WindowFixture::prepare();
        HttpClient::instance()->serverOnline = false;
        LocalDatabase::instance()->unitTypeNames.lock()->insert(7, kProductName);
    }
    void init() { StoreFixture::clearTables(); }

    void historyShowsWholeTextsAtDefaultSize_data();
    void historyShowsWholeTextsAtDefaultSize();
    void printFormKeepsTheWindowWidth_data();
    void printFormKeepsTheWindowWidth();
};

void TestMainWindowLayout::historyShowsWholeTextsAtDefaultSize_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("specifications");
    QTest::addColumn<bool>("fitsTheView"); // all columns side by side without scrolling
    QTest::newRow("9 pt") << 9 << false << true;
    QTest::newRow("9 pt, specifications") << 9 << true << false;
    QTest::newRow("10 pt") << 10 << false << true;
    QTest::newRow("10 pt, specifications") << 10 << true << false;
}

void TestMainWindowLayout::historyShowsWholeTextsAtDefaultSize()
{
    QFETCH(int, points);
    QFETCH(bool, specifications);
    QFETCH(bool, fitsTheView);
    const DesktopFont desktop(points);
    AppSettings::instance()->setValue(SettingsKeys::kIsSpecifications, specifications);
    storeMarkers();
    MainWindow window;
    QCOMPARE(window.size(), QSize(1050, 668));
    window.show();
    child<QTabWidget>(window, QStringLiteral("tabWidget"))->setCurrentIndex(1);
    auto *table = child<QTableView>(window, QStringLiteral("markersTableView"));
    table->sortByColumn(MarkersModel::UidColumn, Qt::AscendingOrder);
    auto *button = child<QPushButton>(window, QStringLiteral("markerSearchPushButton"));
    button->click();
    QTRY_VERIFY(button->isEnabled());
    QAbstractItemModel *model = table->model();
    QCOMPARE(model->rowCount(), 6);
    QCOMPARE(window.width(), 1050);
    // The operator sorts by a column: its caption makes room for the arrow.
    table->sortByColumn(MarkersModel::QualityPassportColumn, Qt::AscendingOrder);

    QHeaderView *header = table->horizontalHeader();
    QStyle *style = table->style();
    // The header draws its captions bold while rows are selected; each side keeps a margin, and
    // the sort arrow takes about half the header's height with its own margins.
    QFont captionFont = header->font();
    captionFont.setBold(true);
    const QFontMetrics captionMetrics(captionFont);
    const int headerMargin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // A cell's text keeps a margin on either side, and so does its icon; the grid line takes one more.
    const int textMargin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    const int grid = table->showGrid() ? 1 : 0;
    const QFontMetrics cellMetrics(table->font());
    auto *delegate = qobject_cast<QStyledItemDelegate *>(table->itemDelegate());
    QVERIFY(delegate);

    QStringList problems;
    int shown = 0;
    int total = 0;
    for (int column = 0; column < model->columnCount(); ++column) {
        if (table->isColumnHidden(column))
            continue;
        ++shown;
        const int width = table->columnWidth(column);
        total += width;
        if (header->sectionResizeMode(column) != QHeaderView::Interactive)
            problems << QStringLiteral("column %1 cannot be resized by the operator").arg(column);
        int needed = 0;
        const QStringList lines = model->headerData(column, Qt::Horizontal).toString().split(QLatin1Char('\n'));
        for (const QString &line : lines)
            needed = qMax(needed, captionMetrics.horizontalAdvance(line) + 2 * headerMargin);
        if (column == header->sortIndicatorSection())
            needed += header->height() / 2 + 2 * headerMargin;
        if (width < needed)
            problems << QStringLiteral("caption \"%1\": %2 px of %3").arg(lines.join(' ')).arg(width).arg(needed);
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, column);
            const QString text = delegate->displayText(index.data(), table->locale());
            int cellNeeded = cellMetrics.horizontalAdvance(text) + textMargin + grid;
            if (!index.data(Qt::DecorationRole).isNull())
                cellNeeded += table->iconSize().width() + textMargin;
            if (width < cellNeeded)
                problems << QStringLiteral("\"%1\": %2 px of %3").arg(text).arg(width).arg(cellNeeded);
        }
    }
    QCOMPARE(shown, specifications ? 9 : 8);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    if (fitsTheView)
        QVERIFY2(total <= table->viewport()->width(),
                 qPrintable(QStringLiteral("%1 px of columns in %2 px").arg(total).arg(table->viewport()->width())));
    // The unsent rows do carry their icon: the check above measured it.
    int icons = 0;
    for (int row = 0; row < model->rowCount(); ++row)
        icons += model->index(row, MarkersModel::UidColumn).data(Qt::DecorationRole).isNull() ? 0 : 1;
    QCOMPARE(icons, 3);
}

void TestMainWindowLayout::printFormKeepsTheWindowWidth_data()
{
    QTest::addColumn<int>("points");
    for (int points = 9; points <= 12; ++points)
        QTest::addRow("%d pt", points) << points;
}

void TestMainWindowLayout::printFormKeepsTheWindowWidth()
{
    QFETCH(int, points);
    const DesktopFont desktop(points);
    SpecificationsFixture::storeSpecifications();
    // A name as long as the form lets one type.
    QVERIFY(StoreFixture::exec(
        QStringLiteral("INSERT INTO specifications (specification, date, ref, isClosed) VALUES (?, ?, ?, 0)"),
        {QStringLiteral("Спецификация 14 к договору 2/21"), QStringLiteral("2021-06-01"), QStringLiteral("ref-E")}));
    const auto window = SpecificationsFixture::openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->width(), 1050);
    auto *specType = child<QComboBox>(*window, QStringLiteral("SpecTypecomboBox"));
    // From the list, none, by hand, from the list again, not yet chosen.
    QStringList widths;
    bool kept = true;
    for (const int type : {2, 1, 3, 2, 0}) {
        specType->setCurrentIndex(type);
        QCoreApplication::processEvents();
        widths << QStringLiteral("%1: %2 px, the form needs %3 px")
                      .arg(specType->currentText())
                      .arg(window->width())
                      .arg(window->minimumSizeHint().width());
        kept = kept && window->width() == 1050 && window->minimumSizeHint().width() <= 1050;
    }
    QVERIFY2(kept, qPrintable(widths.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestMainWindowLayout)
#include "tst_mainwindow_layout.moc"
