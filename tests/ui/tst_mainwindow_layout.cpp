// The main window at its own size of 1050x668: the print history shows every column's caption,
// every status and the whole identification number, also on an unsent row with its icon, side by
// side without a sideways scroll bar, also beside the vertical one of more rows than a screen;
// the product name yields where the others leave too little room, else shows whole; its columns
// stay resizable; the print form keeps the window's width at the common desktop font sizes,
// whichever way the specification is chosen; the quarterly report breaks no
// word across lines, neither in the report box nor on an A4 page, and its table stays within the
// page; printed through the print button, whatever page mode and margins the printer comes with,
// the table starts at the text's left edge and ends inside the right margin (the PDF rendered and
// measured).
#include "tests/ui/specificationsfixture.h"
#include "tests/ui/windowfixture.h"
#include "tests/support/scriptedprinterchooser.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "testbed/printedrecord.h"
#include "ui/mainwindow.h"
#include "ui/markersmodel.h"
#include "ui/reportprintout.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

using WindowFixture::child;

namespace
{

// Thirty characters: an ordinary product name.
const QString kProductName = QStringLiteral("Смесь штукатурная цементная М1");
const QString kSpecification = QStringLiteral("СП-2021/14");
const QString kLongestDemonstrationName = QStringLiteral("Грунтовка глубокого проникновения");

void storeMarkers(int count)
{
    const qint64 created = StoreFixture::createdToday();
    for (int i = 0; i < count; ++i)
        QVERIFY(LocalDatabase::instance()->insertMarker(printedRecord(QString::number(4600000000010LL + i), created)));
    QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET specification = ?"), {kSpecification}));
    // The first three by number sent, the rest with the unsent icon beside their number: the
    // view measures its columns on its first few rows.
    QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET saved = 1 WHERE UID < '4600000000013'")));
    if (count <= 6)
        return;
    // More than a screen: the demonstration's products, most markers sent, one spoiled, the
    // longest name on a row the view does not sample.
    QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET saved = 1 WHERE UID >= '4600000000016'")));
    QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET unitTypeId = 101 + (CAST(UID AS INTEGER) % 2)")));
    QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET unitTypeId = 103 WHERE UID = '4600000000030'")));
    QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET statusCode = 1 WHERE UID = '4600000000031'")));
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

// A quarter's report as the server gives it: product names of several words, batch and
// document numbers as operators type them, some marks rejected.
void fillRealisticReport(MainWindow &window)
{
    struct Batch {
        int product;
        const char *batch;
        const char *passport;
        const char *blank;
        int printed;
        int rejected;
    };
    const Batch batches[] = {
        {8, "П-2020/117", "ДК-000123", "БК 004567", 5, 1},  {9, "П-2020/118", "ДК-000124", "БК 004568", 3, 0},
        {10, "П-2020/121", "ДК-000131", "БК 004575", 4, 2}, {7, "П-2020/122", "ДК-000132", "БК 004576", 2, 0},
        {8, "П-2020/125", "ДК-000140", "БК 004580", 6, 3},
    };
    MarkerRecordList records;
    qint64 uid = 4600000000100LL;
    qint64 day = 1601888400; // 5 October 2020, noon in Moscow
    for (const Batch &batch : batches) {
        for (int i = 0; i < batch.printed; ++i) {
            MarkerRecord record;
            record.UID = QString::number(uid++);
            record.unitTypeId = QString::number(batch.product);
            record.dateOfCreation = QString::number(day);
            record.statusCode = i < batch.rejected ? QStringLiteral("1") : QStringLiteral("0");
            record.batchNumber = QString::fromUtf8(batch.batch);
            record.numberOfQualityPassport = QString::fromUtf8(batch.passport);
            record.numberOfQualityPassportBlank = QString::fromUtf8(batch.blank);
            records.push_back(record);
        }
        day += 9 * 86400;
    }
    window.onQuarterMarkRecord(records);
}

// The words of `document`, as laid out, that a line break cuts in two: a line that begins with
// a letter or digit right after a letter or digit of the line before, in one paragraph.
QStringList brokenWords(const QTextDocument &document)
{
    document.documentLayout()->documentSize(); // lays the whole document out
    QStringList broken;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const QTextLayout *layout = block.layout();
        for (int line = 1; line < layout->lineCount(); ++line) {
            const int at = layout->lineAt(line).textStart();
            if (at <= 0 || at >= text.size() || !text.at(at - 1).isLetterOrNumber() || !text.at(at).isLetterOrNumber())
                continue;
            int from = at;
            while (from > 0 && text.at(from - 1).isLetterOrNumber())
                --from;
            int to = at;
            while (to < text.size() && text.at(to).isLetterOrNumber())
                ++to;
            broken << text.mid(from, at - from) + QLatin1Char('|') + text.mid(at, to - at);
        }
    }
    return broken;
}

const QTextTable *firstTable(const QTextDocument &document)
{
    for (QTextFrame *frame : document.rootFrame()->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(frame))
            return table;
    }
    return nullptr;
}

// Keeps a picture or a file for looking at when ZORVIK_SCREENSHOT_DIR names a folder.
QString screenshotPath(const QString &name)
{
    const QString folder = qEnvironmentVariable("ZORVIK_SCREENSHOT_DIR");
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

} // namespace

class TestMainWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WindowFixture::prepare();
        // As the program starts: dates and numbers as in Russia.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        HttpClient::instance()->serverOnline = false;
        auto names = LocalDatabase::instance()->unitTypeNames.lock();
        names->insert(7, kProductName);
        names->insert(8, QStringLiteral("Смесь штукатурная гипсовая"));
        names->insert(9, QStringLiteral("Грунтовка глубокого проникновения"));
        names->insert(10, QStringLiteral("Клей плиточный усиленный морозостойкий"));
        // The demonstration's products.
        names->insert(101, QStringLiteral("Кирпич керамический М150"));
        names->insert(102, QStringLiteral("Смесь сухая штукатурная"));
        names->insert(103, kLongestDemonstrationName);
    }
    void init() { StoreFixture::clearTables(); }

    void historyShowsWholeTextsAtDefaultSize_data();
    void historyShowsWholeTextsAtDefaultSize();
    void printFormKeepsTheWindowWidth_data();
    void printFormKeepsTheWindowWidth();
    void reportBreaksNoWord_data();
    void reportBreaksNoWord();
    void printedTableStandsBetweenTheMargins_data();
    void printedTableStandsBetweenTheMargins();
};

void TestMainWindowLayout::historyShowsWholeTextsAtDefaultSize_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("specifications");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("fitsTheView");  // all columns side by side without scrolling
    QTest::addColumn<QString>("wholeName"); // a product name shown whole before the operator sorts
    QTest::newRow("9 pt") << 9 << false << 6 << true << kProductName;
    QTest::newRow("9 pt, specifications") << 9 << true << 6 << true << QString();
    QTest::newRow("10 pt") << 10 << false << 6 << true << kProductName;
    QTest::newRow("10 pt, specifications") << 10 << true << 6 << true << QString();
    // As the demonstration runs on a desktop without settings of its own: its products, the
    // specifications on, a vertical scroll bar.
    // Its longest product name is a little wider than what the other columns leave.
    QTest::newRow("9 pt, specifications, more rows than a screen") << 9 << true << 60 << true << QString();
    QTest::newRow("9 pt, more rows than a screen") << 9 << false << 60 << true << kLongestDemonstrationName;
}

void TestMainWindowLayout::historyShowsWholeTextsAtDefaultSize()
{
    QFETCH(int, points);
    QFETCH(bool, specifications);
    QFETCH(int, rows);
    QFETCH(bool, fitsTheView);
    QFETCH(QString, wholeName);
    const DesktopFont desktop(points);
    AppSettings::instance()->setValue(SettingsKeys::kIsSpecifications, specifications);
    storeMarkers(rows);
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
    QCOMPARE(model->rowCount(), rows);
    QCOMPARE(window.width(), 1050);
    // A cell's text keeps a margin on either side, and so does its icon; the grid line takes one more.
    QStyle *style = table->style();
    const int textMargin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    const int grid = table->showGrid() ? 1 : 0;
    const QFontMetrics cellMetrics(table->font());
    if (!wholeName.isEmpty()) {
        const int needed = cellMetrics.horizontalAdvance(wholeName) + textMargin + grid;
        QVERIFY2(table->columnWidth(MarkersModel::ProductNameColumn) >= needed,
                 qPrintable(QStringLiteral("\"%1\": %2 px of %3")
                                .arg(wholeName)
                                .arg(table->columnWidth(MarkersModel::ProductNameColumn))
                                .arg(needed)));
    }
    // The operator sorts by a column: its caption makes room for the arrow.
    table->sortByColumn(MarkersModel::QualityPassportColumn, Qt::AscendingOrder);

    QHeaderView *header = table->horizontalHeader();
    // The header draws its captions bold while rows are selected; each side keeps a margin, and
    // the sort arrow takes about half the header's height with its own margins.
    QFont captionFont = header->font();
    captionFont.setBold(true);
    const QFontMetrics captionMetrics(captionFont);
    const int headerMargin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    auto *delegate = qobject_cast<QStyledItemDelegate *>(table->itemDelegate());
    QVERIFY(delegate);

    QStringList problems;
    QStringList cutNames;
    QStringList spare;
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
        int widest = needed;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, column);
            const QString text = delegate->displayText(index.data(), table->locale());
            int cellNeeded = cellMetrics.horizontalAdvance(text) + textMargin + grid;
            if (!index.data(Qt::DecorationRole).isNull())
                cellNeeded += table->iconSize().width() + textMargin;
            widest = qMax(widest, cellNeeded);
            if (width < cellNeeded)
                (column == MarkersModel::ProductNameColumn ? cutNames : problems)
                    << QStringLiteral("\"%1\": %2 px of %3").arg(text).arg(width).arg(cellNeeded);
        }
        // The number column is measured the way the view measures an item with an icon.
        if (column != MarkersModel::ProductNameColumn && width > widest + 1)
            spare << QStringLiteral("column %1: %2 px where %3 px do").arg(column).arg(width).arg(widest);
    }
    // A product name may be cut only where its column has all the room that the others leave,
    // and they keep none to spare.
    if (!cutNames.isEmpty() && (total != table->viewport()->width() || !spare.isEmpty()))
        problems << cutNames << spare;
    QCOMPARE(shown, specifications ? 9 : 8);
    QCoreApplication::processEvents();
    const QString picture = screenshotPath(QStringLiteral("history-%1.png").arg(QTest::currentDataTag()));
    if (!picture.isEmpty())
        window.grab().save(picture);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    if (fitsTheView)
        QVERIFY2(total <= table->viewport()->width(),
                 qPrintable(QStringLiteral("%1 px of columns in %2 px").arg(total).arg(table->viewport()->width())));
    // The unsent rows do carry their icon: the check above measured it.
    int icons = 0;
    for (int row = 0; row < model->rowCount(); ++row)
        icons += model->index(row, MarkersModel::UidColumn).data(Qt::DecorationRole).isNull() ? 0 : 1;
    QCOMPARE(icons, 3);
    if (fitsTheView) {
        QCoreApplication::processEvents();
        QCOMPARE(table->verticalScrollBar()->isVisible(), rows > 6);
        QVERIFY(!table->horizontalScrollBar()->isVisible());
    }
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

void TestMainWindowLayout::reportBreaksNoWord_data()
{
    QTest::addColumn<int>("points");
    for (int points = 9; points <= 12; ++points)
        QTest::addRow("%d pt", points) << points;
    // Larger than any desktop's: the printed text is made smaller to keep the table on the page.
    QTest::addRow("16 pt") << 16;
}

void TestMainWindowLayout::reportBreaksNoWord()
{
    QFETCH(int, points);
    const DesktopFont desktop(points);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    child<QTabWidget>(window, QStringLiteral("tabWidget"))->setCurrentIndex(2);
    fillRealisticReport(window);
    auto *text = child<QTextEdit>(window, QStringLiteral("textEdit"));
    QVERIFY(text->toPlainText().contains(QStringLiteral("Смесь штукатурная гипсовая")));
    QCoreApplication::processEvents();

    // On screen the report box is narrower than the table's words: it scrolls sideways instead.
    QStringList broken = brokenWords(*text->document());
    QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("on screen: ") + broken.join(QStringLiteral(", "))));
    const QTextTable *table = firstTable(*text->document());
    QVERIFY(table);
    const QRectF onScreen = text->document()->documentLayout()->frameBoundingRect(const_cast<QTextTable *>(table));
    QVERIFY2(onScreen.right() <= text->viewport()->width() + text->horizontalScrollBar()->maximum() + 1,
             qPrintable(QStringLiteral("table to %1 px, box %2 px scrolling %3 px")
                            .arg(onScreen.right())
                            .arg(text->viewport()->width())
                            .arg(text->horizontalScrollBar()->maximum())));
    const QString picture = screenshotPath(QStringLiteral("report-%1pt.png").arg(points));
    if (!picture.isEmpty())
        window.grab().save(picture);

    // On an A4 page, as printed: no word broken, and the table within the page's margins.
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("report.pdf")));
    printer.setPageSize(QPageSize(QPageSize::A4));
    ReportPrintout printout(*text, printer);
    const QTextDocument &printed = printout.document();
    broken = brokenWords(printed);
    QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("on paper: ") + broken.join(QStringLiteral(", "))));
    table = firstTable(printed);
    QVERIFY(table);
    const QRectF onPaper = printed.documentLayout()->frameBoundingRect(const_cast<QTextTable *>(table));
    // Nothing sticks out past the right margin (the layout would widen the page by it), and the
    // table's outer border stands well inside the page; margins of 2 cm.
    const qreal dpi = printer.logicalDpiX();
    QVERIFY2(printed.documentLayout()->documentSize().width() <= printer.width() + dpi / 254,
             qPrintable(QStringLiteral("%1 of %2 device pixels")
                            .arg(printed.documentLayout()->documentSize().width())
                            .arg(printer.width())));
    QVERIFY2(onPaper.right() <= printer.width() - 1.5 / 2.54 * dpi,
             qPrintable(QStringLiteral("table to %1 of %2 device pixels").arg(onPaper.right()).arg(printer.width())));
    // Made smaller no more than the page needs: the table then spans the width between the margins.
    QVERIFY(printout.scale() >= 0.5);
    if (printout.scale() < 1)
        QVERIFY2(
            onPaper.width() >= 0.95 * (printer.width() - 4 / 2.54 * dpi),
            qPrintable(QStringLiteral("table %1 device pixels wide at %2").arg(onPaper.width()).arg(printout.scale())));
    printout.print();
    QFile pdf(printer.outputFileName());
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(4) == "%PDF");
    const QString kept = screenshotPath(QStringLiteral("report-%1pt.pdf").arg(points));
    if (!kept.isEmpty()) {
        QFile::remove(kept);
        QVERIFY(QFile::copy(printer.outputFileName(), kept));
    }
}

void TestMainWindowLayout::printedTableStandsBetweenTheMargins_data()
{
    QTest::addColumn<bool>("fullPage");
    QTest::addColumn<qreal>("margin"); // the printer's own, in millimetres
    QTest::newRow("full page, no margins") << true << 0.0;
    QTest::newRow("full page, a print dialog's margins") << true << 3.53;
    QTest::newRow("within the printer's margins") << false << 10.0;
    QTest::newRow("not full page, no margins") << false << 0.0;
}

void TestMainWindowLayout::printedTableStandsBetweenTheMargins()
{
    QFETCH(bool, fullPage);
    QFETCH(qreal, margin);
    const QString renderer = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    QVERIFY2(!renderer.isEmpty(), "pdftoppm (poppler-utils) renders the printed page");
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    fillRealisticReport(window);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    {
        ScriptedPrinterChooser chooser;
        chooser.chooseNext(QStringLiteral("PDF"), [&](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setFullPage(fullPage);
            printer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
        });
        QVERIFY(QMetaObject::invokeMethod(&window, "on_pbPrint_clicked"));
    }

    // The first page as the operator sees it on paper, 2 pixels to the point.
    const qreal pixelsPerPoint = 2;
    QProcess render;
    render.start(renderer,
                 {QStringLiteral("-r"), QString::number(72 * pixelsPerPoint), QStringLiteral("-gray"),
                  QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                  QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
    QVERIFY(render.waitForFinished(-1));
    QCOMPARE(render.exitCode(), 0);
    const QImage page(dir.filePath(QStringLiteral("page.png")));
    QVERIFY(!page.isNull());
    const QString picture = screenshotPath(QStringLiteral("report-printed-%1-%2mm.png").arg(fullPage).arg(margin));
    if (!picture.isEmpty())
        page.save(picture);

    // The table's border is grey.
    const auto inked = [&page](int x, int y) { return qGray(page.pixel(x, y)) < 192; };
    // The table's top border is the first line of ink across most of the page; the text's left
    // edge is where the lines above it that are not centred begin ("Дата:", "Производитель:").
    int borderRow = -1, tableLeft = -1, tableRight = -1;
    for (int y = 0; y < page.height() && borderRow < 0; ++y) {
        int first = -1, last = -1, count = 0;
        for (int x = 0; x < page.width(); ++x) {
            if (!inked(x, y))
                continue;
            first = first < 0 ? x : first;
            last = x;
            ++count;
        }
        if (count > page.width() * 2 / 5) {
            borderRow = y;
            tableLeft = first;
            tableRight = last;
        }
    }
    QVERIFY2(borderRow > 0, "no table on the first page");
    int textLeft = page.width();
    for (int y = 0; y < borderRow; ++y) {
        for (int x = 0; x < textLeft; ++x) {
            if (inked(x, y)) {
                textLeft = x;
                break;
            }
        }
    }
    // The page's margins are alike on both sides.
    const int textRight = page.width() - 1 - textLeft;
    const QString where = QStringLiteral("text from %1 pt, table %2-%3 pt, right margin at %4 pt of %5 pt")
                              .arg(textLeft / pixelsPerPoint)
                              .arg(tableLeft / pixelsPerPoint)
                              .arg(tableRight / pixelsPerPoint)
                              .arg(textRight / pixelsPerPoint)
                              .arg(page.width() / pixelsPerPoint);
    QVERIFY2(qAbs(tableLeft - textLeft) <= pixelsPerPoint, qPrintable(where));
    QVERIFY2(tableRight <= textRight + pixelsPerPoint, qPrintable(where));
}

QTEST_MAIN(TestMainWindowLayout)
#include "tst_mainwindow_layout.moc"
