// The quarterly report tab of the main window: refused off-line, a failed request clears the
// previous report and keeps printing off, the server's markers rendered into the text and
// printed to a PDF file through the printer choice.
#include "tests/ui/windowfixture.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/support/scriptedprinterchooser.h"
#include "tests/support/scriptedprompt.h"
#include "ui/mainwindow.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

using WindowFixture::child;

class TestMainWindowReport : public QObject
{
    Q_OBJECT

    HttpClient *m_client = nullptr;

private slots:
    void initTestCase()
    {
        WindowFixture::prepare();
        m_client = HttpClient::instance();
        LocalDatabase::instance()->unitTypeNames.lock()->insert(7, QStringLiteral("Цемент <М500>"));
    }
    void init() { m_client->serverOnline = false; }

    void offLineReportIsRefused();
    void failedRequestClearsPreviousReport();
    void reportRenderedAndPrintedToPdf();
};

void TestMainWindowReport::offLineReportIsRefused()
{
    MainWindow window;
    ScriptedPrompt prompt;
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
    chooser.chooseNext(QStringLiteral("PDF"), [pdf](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    });
    QVERIFY(QMetaObject::invokeMethod(&window, "on_pbPrint_clicked"));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(4) == "%PDF");
}

QTEST_MAIN(TestMainWindowReport)
#include "tst_mainwindow_report.moc"
