// The print run's guards and failures: one job at a time (button, test label, print and
// close refused while a job runs; each job's thread ends and goes away), a store that
// refuses a marker mid-run or every marker, a label the printer did not take, and the
// test label from the settings dialog.
#include "tests/ui/printrunfixture.h"
#include "tests/support/scriptedprinterchooser.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"
#include "ui/printingstatusdlg.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>

#include <memory>

using namespace PrintRunFixture;

namespace
{

const QString kRunningText = QStringLiteral("Идёт печать этикеток.\nДождитесь её окончания или остановите печать.");

void refuseInsertsFrom(int storedRows)
{
    QVERIFY(StoreFixture::exec(
        QStringLiteral("CREATE TRIGGER refuse_markers BEFORE INSERT ON markers WHEN (SELECT count(*) FROM markers) "
                       ">= %1 BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
            .arg(storedRows)));
}

} // namespace

class TestPrintRunFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareStore(); }
    void init()
    {
        QVERIFY(StoreFixture::exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_markers")));
        QVERIFY(StoreFixture::exec(QStringLiteral("DELETE FROM markers")));
        AppSettings::instance()->setValue(SettingsKeys::kPrinterName, QStringLiteral("Этикетки"));
        HttpClient::instance()->serverOnline = true;
        AppSettings::instance()->markersPermitted = 1000;
        AppSettings::instance()->markersPrinted = 0;
    }

    void oneJobAtATime();
    void refusedInsertStopsTheRun();
    void storeRefusingEverythingPrintsNothing();
    void labelNotSubmittedEndsTheRun();
    void testLabel();
};

void TestPrintRunFaults::oneJobAtATime()
{
    RecordingSpooler spooler;
    QSemaphore gate;
    spooler.duringJob(1, [&gate] { gate.acquire(); });
    Window window;
    // A check that fails while the gate holds the job lets it go, so the window can stop it.
    const auto openGate = qScopeGuard([&gate] { gate.release(); });
    window.show();
    fillForm(window, QStringLiteral("2"));

    auto script = std::make_unique<ModalScript>();
    pressPrint(window, *script);
    QTRY_VERIFY(window.isJobRunning());
    QVERIFY(!printButton(window)->isEnabled());

    // A field edited during the run does not give the button back.
    WindowFixture::child<QLineEdit>(window, QStringLiteral("leExpire"))->setText(QStringLiteral("13"));
    QVERIFY(!printButton(window)->isEnabled());
    {
        ScriptedPrompt prompt;
        prompt.expect(QStringLiteral("Идёт печать.\nПробная печать возможна после её окончания."))
            .title(QStringLiteral("Внимание!"))
            .icon(QMessageBox::Warning)
            .parent(nullptr);
        prompt.expect(kRunningText).title(QStringLiteral("Внимание!")).icon(QMessageBox::Warning).parent(&window);
        prompt
            .expect(QStringLiteral("Идёт печать этикеток.\nДождитесь её окончания или остановите печать, затем "
                                   "закройте программу."))
            .parent(&window);
        window.prePrint();
        window.onPrintPushButtonPressed();
        QVERIFY(!window.close());
        QVERIFY(prompt.allShown());
    }
    QCOMPARE(window.findChildren<QThread *>().size(), 1);
    gate.release();
    QVERIFY(jobEnded(window));
    QCOMPARE(spooler.jobs().size(), 2);
    script.reset();

    // The next run gets a thread of its own, which goes away as well.
    spooler.clear();
    ModalScript second;
    pressPrint(window, second);
    QVERIFY(jobEnded(window));
    QCOMPARE(spooler.jobs().size(), 2);
    QCOMPARE(markerCount(), 4);
}

void TestPrintRunFaults::refusedInsertStopsTheRun()
{
    refuseInsertsFrom(1);
    RecordingSpooler spooler;
    LogCapture log;
    ScriptedPrompt prompt;
    Window window;
    window.show();
    fillForm(window, QStringLiteral("6"));
    // How far the run got, and so which numbers are listed, depends on the print thread.
    prompt
        .expect(QRegularExpression(
            QRegularExpression::escape(QStringLiteral("Марки не сохраняются в базе данных, печать остановлена.\n")) +
            QStringLiteral("Напечатано этикеток: \\d+ из 6\\.\n") +
            QRegularExpression::escape(
                QStringLiteral("Напечатаны, но не сохранены (записаны в журнал программы) марки с номерами:\n")) +
            QStringLiteral("\\d{13}(, \\d{13})*")))
        .title(QStringLiteral("Ошибка"))
        .icon(QMessageBox::Critical)
        .parent(&window);
    ModalScript script;
    pressPrint(window, script);
    QVERIFY(jobEnded(window));
    QVERIFY(prompt.allShown());

    // The run stops: at most the label already under way when the refusal came follows.
    const int printed = spooler.jobs().size();
    QVERIFY2(printed >= 2 && printed <= 3, qPrintable(QString::number(printed)));
    QCOMPARE(markerCount(), 1);
    const QString stored = StoreFixture::scalar(QStringLiteral("SELECT UID FROM markers")).toString();

    QCOMPARE(prompt.shown().size(), 1);
    const ScriptedPrompt::Shown box = prompt.shown().first();
    QVERIFY2(box.text.contains(QStringLiteral("Напечатано этикеток: %1 из 6.").arg(printed)), qPrintable(box.text));
    QStringList listed;
    const QRegularExpression number(QStringLiteral("\\b\\d{13}\\b"));
    for (auto it = number.globalMatch(box.text); it.hasNext();)
        listed << it.next().captured();
    QCOMPARE(listed.size(), printed - 1);
    QVERIFY(!listed.contains(stored));
    // Every refused record is in the log, whole.
    for (const QString &uid : listed)
        QVERIFY2(log.contains(QStringLiteral("UID=") + uid), qPrintable(uid));
    QVERIFY(printButton(window)->isEnabled());
}

void TestPrintRunFaults::storeRefusingEverythingPrintsNothing()
{
    refuseInsertsFrom(0);
    RecordingSpooler spooler;
    ScriptedPrompt prompt;
    Window window;
    window.show();
    fillForm(window, QStringLiteral("3"));
    // The rest of the text is the database's own error.
    prompt
        .expect(QRegularExpression(
            QRegularExpression::escape(QStringLiteral("База данных не принимает записи, печать не начата.\n"
                                                      "Напечатанные марки некуда сохранить.\n")) +
                QStringLiteral(".+"),
            QRegularExpression::DotMatchesEverythingOption))
        .title(QStringLiteral("Ошибка"))
        .icon(QMessageBox::Critical)
        .parent(&window);
    ModalScript script;
    pressPrint(window, script);
    QVERIFY(QTest::qWaitFor([&] { return prompt.allShown(); }, 5000));
    QVERIFY(jobEnded(window));

    QCOMPARE(spooler.jobs().size(), 0);
    QCOMPARE(markerCount(), 0);
    QCOMPARE(prompt.shown().size(), 1);
    QVERIFY(!window.findChild<PrintingStatusDlg *>()->isVisible());
    QVERIFY(printButton(window)->isEnabled());
}

void TestPrintRunFaults::labelNotSubmittedEndsTheRun()
{
    RecordingSpooler spooler;
    spooler.failJob(3, RawSpooler::Outcome::NotSubmitted);
    Window window;
    window.show();
    fillForm(window, QStringLiteral("5"));
    ScriptedPrompt prompt;
    prompt
        .expect(QStringLiteral("Печать прервана: Этикетка не отправлена на принтер: scripted failure of job 3\n"
                               "Напечатано этикеток: 2 из 5."))
        .title(QStringLiteral("Ошибка"))
        .icon(QMessageBox::Critical)
        .parent(&window);
    ModalScript script;
    pressPrint(window, script);
    QVERIFY(jobEnded(window));
    QVERIFY(prompt.allShown());
    // Every printed label is stored, the one the printer refused is not.
    QCOMPARE(markerCount(), 2);
    QVERIFY(printButton(window)->isEnabled());
}

void TestPrintRunFaults::testLabel()
{
    AppSettings::instance()->setValue(SettingsKeys::kPrinterName, QString());
    RecordingSpooler spooler;
    ScriptedPrinterChooser chooser;
    chooser.chooseNext(QStringLiteral("Этикетки-2"));
    Window window;
    window.show();
    window.updateStatus(); // the company name comes from the identity
    QSignalSpy chosen(&window, &MainWindow::printerName);
    window.prePrint();
    QVERIFY(jobEnded(window));
    QCOMPARE(chooser.opened().size(), 1);
    QCOMPARE(chooser.opened().first().title, QStringLiteral("Печать этикеток."));
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().toString(), QStringLiteral("Этикетки-2"));
    QCOMPARE(spooler.jobs().size(), 1);
    QCOMPARE(spooler.jobs().first().printerName, QStringLiteral("Этикетки-2"));
    QCOMPARE(markerCount(), 0);
}

ZORVIK_TEST_MAIN(TestPrintRunFaults)
#include "tst_printrun_faults.moc"
