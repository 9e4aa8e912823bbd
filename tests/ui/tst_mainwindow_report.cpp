// The quarterly report tab of the main window: refused off-line, a failed request clears the
// previous report and keeps printing off, the server's markers rendered into the text and
// printed to a PDF file through the printer choice; a selection in the report is offered by
// the print dialog and printed alone.
#include "tests/ui/windowfixture.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/support/modalscript.h"
#include "tests/support/scriptedprinterchooser.h"
#include "tests/support/scriptedprompt.h"
#include "ui/mainwindow.h"

#include <QFile>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>

using WindowFixture::child;

namespace
{

// A report long enough for several pages: one row per batch.
void fillLongReport(MainWindow &window)
{
    // Builds 120 rows so the printed report spans more than one page; each row gets its own UID
    // and batch number, and all use unit type 7, whose name initTestCase stores.
    MarkerRecordList records;
    for (int i = 0; i < 120; ++i) {
        MarkerRecord record;
        record.UID = QString::number(1000000000000LL + i);
        record.unitTypeId = QStringLiteral("7");
        record.dateOfCreation = QStringLiteral("1601888400");
        record.statusCode = QStringLiteral("0");
        record.batchNumber = QStringLiteral("партия %1").arg(i);
        records.push_back(record);
    }
    // Calls the window's report handler directly with the records, so no server is involved.
    window.onQuarterMarkRecord(records);
}

// Selects the report's first word.
void selectFirstWord(QTextEdit *text)
{
    // textCursor() hands back a copy, so the moved cursor only takes effect once it is passed to
    // setTextCursor.
    QTextCursor cursor = text->textCursor();
    cursor.movePosition(QTextCursor::Start);
    // KeepAnchor leaves the anchor at the start, so the selection runs from the start to the end
    // of the first word.
    cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    // Fails when the report is empty and there is no word to select.
    QVERIFY(text->textCursor().hasSelection());
}

// Counts page objects in the raw PDF bytes and returns -1 when the file cannot be opened, so a
// missing file never passes as one page. The trailing newline keeps "/Type /Pages\n" from
// matching, because "s" follows "Page" there.
int pdfPageCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().count("/Type /Page\n");
}

// Saves a picture of `widget` when ZORVIK_SCREENSHOT_DIR names a folder (for looking at the
// dialog under a real display).
void screenshot(QWidget *widget, const QString &name)
{
    // When the variable is unset or empty, nothing is saved and the test runs as usual.
    const QString folder = qEnvironmentVariable("ZORVIK_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// Each test builds its own window; init puts the client off-line first, and only the tests that
// need a server state change it.
class TestMainWindowReport : public QObject
{
    Q_OBJECT

    HttpClient *m_client = nullptr;

private slots:
    void initTestCase()
    {
        WindowFixture::prepare();
        m_client = HttpClient::instance();
        // The angle brackets let the rendering test check that the product name reaches the plain
        // text unchanged.
        LocalDatabase::instance()->unitTypeNames.lock()->insert(7, QStringLiteral("Цемент <М500>"));
    }
    // Every test starts off-line; a test that needs on-line sets it after the window is built.
    void init() { m_client->serverOnline = false; }

    void offLineReportIsRefused();
    void failedRequestClearsPreviousReport();
    void reportRenderedAndPrintedToPdf();
    void selectionIsOfferedAndPrintedAlone();
    void printDialogShowsTheSelectionChoice();
};

void TestMainWindowReport::offLineReportIsRefused()
{
    MainWindow window;
    ScriptedPrompt prompt;
    // The message box must carry exactly this text, title, icon and parent.
    prompt.expect(QStringLiteral("Отсутствует связь с сервером.\nФормирование отчета невозможно."))
        .title(QStringLiteral("Внимание!"))
        .icon(QMessageBox::Critical)
        .parent(&window);
    child<QPushButton>(window, QStringLiteral("pbReport"))->click();
    QVERIFY(!child<QPushButton>(window, QStringLiteral("pbPrint"))->isEnabled());
}

void TestMainWindowReport::failedRequestClearsPreviousReport()
{
    MainWindow window;
    auto *text = child<QTextEdit>(window, QStringLiteral("textEdit"));
    // Stands for an earlier report that the failed request has to clear.
    text->setPlainText(QStringLiteral("Отчет за прошлый квартал"));
    ScriptedPrompt prompt;
    prompt.expect(QStringLiteral("Сервер не ответил на запрос отчёта.\nФормирование отчёта невозможно."))
        .title(QStringLiteral("Внимание!"))
        .icon(QMessageBox::Critical)
        .parent(&window);
    // On-line with no server in the pool: the request cannot go out.
    m_client->serverOnline = true;
    auto *report = child<QPushButton>(window, QStringLiteral("pbReport"));
    report->click();
    QVERIFY(text->toPlainText().isEmpty());
    QVERIFY(!child<QPushButton>(window, QStringLiteral("pbPrint"))->isEnabled());
    // The report button is enabled again, so the operator can repeat the request.
    QVERIFY(report->isEnabled());
}

void TestMainWindowReport::reportRenderedAndPrintedToPdf()
{
    MainWindow window;
    window.show();
    MarkerRecord record;
    record.UID = QStringLiteral("u1");
    record.unitTypeId = QStringLiteral("7");
    record.dateOfCreation = QStringLiteral("1601888400");
    record.statusCode = QStringLiteral("1");
    // The "%5" must come through literally; the record is passed twice, so the report holds two
    // rows.
    record.batchNumber = QStringLiteral("%5-партия");
    window.onQuarterMarkRecord({record, record});

    auto *text = child<QTextEdit>(window, QStringLiteral("textEdit"));
    const QString plain = text->toPlainText();
    QVERIFY2(plain.contains(QStringLiteral("Цемент <М500>")), qPrintable(plain));
    QVERIFY(plain.contains(QStringLiteral("%5-партия")));
    QVERIFY(plain.contains(QStringLiteral("о расходовании идентификационных марок")));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    ScriptedPrinterChooser chooser;
    // The next printer choice is "PDF", set up to write into the temporary folder.
    chooser.chooseNext(QStringLiteral("PDF"), [pdf](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    });
    // Calls the private slot by name; invokeMethod returns false when no slot has that name.
    QVERIFY(QMetaObject::invokeMethod(&window, "on_pbPrint_clicked"));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first four bytes show that a PDF was written.
    QVERIFY(file.read(4) == "%PDF");
}

void TestMainWindowReport::selectionIsOfferedAndPrintedAlone()
{
    MainWindow window;
    window.show();
    fillLongReport(window);
    auto *text = child<QTextEdit>(window, QStringLiteral("textEdit"));
    QTemporaryDir dir;
    const QString whole = dir.filePath(QStringLiteral("whole.pdf"));
    const QString selection = dir.filePath(QStringLiteral("selection.pdf"));
    ScriptedPrinterChooser chooser;
    // Returns a printer setup that keeps its own copies of the path and range, since it runs
    // later, when the chooser opens.
    const auto toPdf = [](const QString &path, QPrinter::PrintRange range) {
        return [path, range](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            printer.setPrintRange(range);
        };
    };

    // Nothing selected: the page range only.
    chooser.chooseNext(QStringLiteral("PDF"), toPdf(whole, QPrinter::AllPages));
    QVERIFY(QMetaObject::invokeMethod(&window, "on_pbPrint_clicked"));
    // With nothing selected, the only extra option offered is the page range.
    QCOMPARE(chooser.opened().last().extraOptions,
             QAbstractPrintDialog::PrintDialogOptions(QAbstractPrintDialog::PrintPageRange));
    // More than one page shows that the 120 rows were all printed; the message gives the count, or
    // -1 when no file was written.
    QVERIFY2(pdfPageCount(whole) > 1, qPrintable(QString::number(pdfPageCount(whole))));

    // A word selected: offered, and printed alone when chosen.
    selectFirstWord(text);
    chooser.chooseNext(QStringLiteral("PDF"), toPdf(selection, QPrinter::Selection));
    QVERIFY(QMetaObject::invokeMethod(&window, "on_pbPrint_clicked"));
    // With a selection, the dialog also offers to print only the selection.
    QCOMPARE(chooser.opened().last().extraOptions,
             QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection);
    // The selected word alone fits on a single page.
    QCOMPARE(pdfPageCount(selection), 1);
}

void TestMainWindowReport::printDialogShowsTheSelectionChoice()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    fillLongReport(window);
    selectFirstWord(child<QTextEdit>(window, QStringLiteral("textEdit")));

    bool selectionOffered = false;
    bool selectionShown = false;
    QString title;
    ModalScript script;
    // Runs when the print dialog opens modally, then closes it so the test can go on.
    script.then<QPrintDialog>([&](QPrintDialog *dialog) {
        title = dialog->windowTitle();
        selectionOffered = dialog->testOption(QAbstractPrintDialog::PrintSelection);
        // The dialog's own choice of what to print (all, pages, the selection) sits in its
        // folded options: unfolded as the operator would.
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            // Buttons whose text ends in ">>" unfold the dialog's hidden options.
            if (button->text().endsWith(QLatin1String(">>")))
                button->click();
        }
        for (QRadioButton *button : dialog->findChildren<QRadioButton *>(QStringLiteral("printSelection")))
            selectionShown = selectionShown || (button->isVisible() && button->isEnabled());
        screenshot(dialog, QStringLiteral("report-print-dialog"));
        // Rejecting the dialog closes it without printing.
        dialog->reject();
    });
    QVERIFY(QMetaObject::invokeMethod(&window, "on_pbPrint_clicked"));
    // Fails if the print dialog never opened.
    QVERIFY(script.finished());
    QCOMPARE(title, QStringLiteral("Printer"));
    QVERIFY(selectionOffered);
    QVERIFY(selectionShown);
}

QTEST_MAIN(TestMainWindowReport)
#include "tst_mainwindow_report.moc"
