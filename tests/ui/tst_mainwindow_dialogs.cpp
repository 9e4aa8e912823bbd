// The dialogs the main window's menus open: the settings dialog (report fields refreshed on
// OK only, a stored manufacturer "0" shown as no name, the test label and the printer name
// wired while it runs), the about dialog and the documentation page.
#include "tests/ui/windowfixture.h"
#include "ui/aboutdlg.h"
#include "ui/mainwindow.h"
#include "ui/settingsdialog.h"

#include "core/appsettings.h"
#include "tests/support/recordingurlopener.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"
#include "tests/support/modalscript.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using WindowFixture::child;

namespace
{

// Stores the four report signatures before a window is built, so each test starts from the same
// values; the destroy signature is stored as "0", which the settings-OK test expects to stay "0"
// in the settings while the window's field shows "Фамилия".
void setSignatures()
{
    AppSettings *settings = AppSettings::instance();
    settings->setValue(SettingsKeys::kDestroy, QStringLiteral("0"));
    settings->setValue(SettingsKeys::kMakeup, QStringLiteral("Петров"));
    settings->setValue(SettingsKeys::kApproved, QStringLiteral("Сидоров"));
    settings->setValue(SettingsKeys::kManuf, QStringLiteral("ООО Ромашка"));
}

// Reads the four report fields in a fixed order (destroy, create, sets, manufacturer), so tests
// can compare whole lists; with setSignatures and a renamed manufacturer, the list after OK is
// "Фамилия", "Петров", "Сидоров", "ООО Лютик".
QStringList reportFields(const MainWindow &window)
{
    QStringList texts;
    for (const char *name : {"leDestroy", "leCreate", "leSets", "leManuf"})
        texts << child<QLineEdit>(window, QLatin1String(name))->text();
    return texts;
}

// The operator renames the manufacturer in the open settings dialog.
void renameManufacturer(SettingsDialog *dialog, const QString &name)
{
    // setText alone does not emit editingFinished in Qt, so the signal is sent by hand; the escape
    // test shows that this edit reaches the stored settings even when the dialog is then
    // cancelled.
    auto *manuf = child<QLineEdit>(*dialog, QStringLiteral("leManuf"));
    manuf->setText(name);
    emit manuf->editingFinished();
}

} // namespace

// Each test function builds its own MainWindow, so the window's fields and the settings it reads
// come from the state left just before that construction; the fixture is prepared once for the
// whole class.
class TestMainWindowDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WindowFixture::prepare(); }
    void settingsOkRefreshesTheReportFields();
    void storedZeroManufacturerShowsNoName();
    void settingsEscapeKeepsTheReportFields();
    void testLabelButtonReachesTheWindowRefusedDuringAJob();
    void printerNameOfTheTestLabelShowsInTheOpenDialog();
    void aboutDialogRunsWithoutParentAndIsDeleted();
    void documentationPageOpensInTheBrowser();
};

// The window's report fields are refreshed from the settings only when the dialog closes with OK,
// so the list read before differs from the one read after.
void TestMainWindowDialogs::settingsOkRefreshesTheReportFields()
{
    setSignatures();
    MainWindow window;
    const QStringList before = reportFields(window);

    // The scripted step acts on the settings dialog while it is open; finished() afterwards
    // confirms that the step ran before trigger() returned.
    ModalScript script;
    script.then<SettingsDialog>([](SettingsDialog *dialog) {
        renameManufacturer(dialog, QStringLiteral("ООО Лютик"));
        child<QDialogButtonBox>(*dialog, QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    });
    child<QAction>(window, QStringLiteral("actionOptions"))->trigger();
    QVERIFY(script.finished());

    QVERIFY(before != reportFields(window));
    QCOMPARE(reportFields(window), QStringList({"Фамилия", "Петров", "Сидоров", "ООО Лютик"}));
    // The stored destroy signature is still "0", even though the window's first field shows
    // "Фамилия".
    QCOMPARE(AppSettings::instance()->value(SettingsKeys::kDestroy).toString(), QStringLiteral("0"));
}

// A manufacturer stored as "0" shows as an empty field, both when the window is built and again
// after the OK refresh.
void TestMainWindowDialogs::storedZeroManufacturerShowsNoName()
{
    setSignatures();
    AppSettings::instance()->setValue(SettingsKeys::kManuf, QStringLiteral("0"));
    MainWindow window;
    QCOMPARE(reportFields(window).last(), QString());

    ModalScript script;
    script.then<SettingsDialog>([](SettingsDialog *dialog) {
        child<QDialogButtonBox>(*dialog, QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    });
    child<QAction>(window, QStringLiteral("actionOptions"))->trigger();
    QVERIFY(script.finished());
    QCOMPARE(reportFields(window).last(), QString());
}

void TestMainWindowDialogs::settingsEscapeKeepsTheReportFields()
{
    setSignatures();
    MainWindow window;
    const QStringList before = reportFields(window);

    // The QPointer becomes null once the dialog object is deleted, which the last check uses to
    // show that the dialog without a parent is removed after Escape.
    QPointer<SettingsDialog> opened;
    ModalScript script;
    script.then<SettingsDialog>([&opened](SettingsDialog *dialog) {
        opened = dialog;
        // A failed QVERIFY inside the lambda returns only from the lambda, so the test function
        // still goes on to its own checks.
        QVERIFY(!dialog->parentWidget());
        renameManufacturer(dialog, QStringLiteral("ООО Лютик"));
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    child<QAction>(window, QStringLiteral("actionOptions"))->trigger();
    QVERIFY(script.finished());

    // The edit is stored, the window's fields wait for the next start.
    QCOMPARE(AppSettings::instance()->value(SettingsKeys::kManuf).toString(), QStringLiteral("ООО Лютик"));
    QCOMPARE(reportFields(window), before);
    QVERIFY(!opened);
}

void TestMainWindowDialogs::testLabelButtonReachesTheWindowRefusedDuringAJob()
{
    MainWindow window;
    // While a job is marked as running, the test label button in the dialog is refused with the
    // scripted warning prompt, which has no parent window and only an OK button.
    window.setJobRunning(true);
    ScriptedPrompt prompt;
    prompt.expect(QStringLiteral("Идёт печать.\nПробная печать возможна после её окончания."))
        .title(QStringLiteral("Внимание!"))
        .icon(QMessageBox::Warning)
        .buttons(QMessageBox::Ok)
        .parent(nullptr);

    ModalScript script;
    script.then<SettingsDialog>([](SettingsDialog *dialog) {
        dialog->prePrintButton()->click();
        // The dialog stays open after the test label.
        QVERIFY(dialog->isVisible());
        dialog->accept();
    });
    child<QAction>(window, QStringLiteral("actionOptions"))->trigger();
    QVERIFY(script.finished());
    window.setJobRunning(false);
}

void TestMainWindowDialogs::printerNameOfTheTestLabelShowsInTheOpenDialog()
{
    // The stored printer name is cleared first, so the label's text can only come from the emitted
    // signal.
    AppSettings::instance()->setValue(SettingsKeys::kPrinterName, QString());
    MainWindow window;
    QString shown;
    ModalScript script;
    script.then<SettingsDialog>([&window, &shown](SettingsDialog *dialog) {
        emit window.printerName(QStringLiteral("Zebra ZT230"));
        shown = child<QLabel>(*dialog, QStringLiteral("lbPrinter"))->text();
        dialog->reject();
    });
    child<QAction>(window, QStringLiteral("actionOptions"))->trigger();
    QVERIFY(script.finished());
    QCOMPARE(shown, QStringLiteral("Zebra ZT230"));
    // Once the dialog is gone the signal reaches nothing.
    emit window.printerName(QStringLiteral("Godex G500"));
}

void TestMainWindowDialogs::aboutDialogRunsWithoutParentAndIsDeleted()
{
    MainWindow window;
    QPointer<AboutDlg> opened;
    ModalScript script;
    // The about dialog opens with no parent; after Escape the QPointer is null, so the dialog was
    // deleted when it closed.
    script.then<AboutDlg>([&opened](AboutDlg *dialog) {
        opened = dialog;
        QVERIFY(!dialog->parentWidget());
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    child<QAction>(window, QStringLiteral("actionAbout"))->trigger();
    QVERIFY(script.finished());
    QVERIFY(!opened);
}

void TestMainWindowDialogs::documentationPageOpensInTheBrowser()
{
    MainWindow window;
    RecordingUrlOpener opener;
    // The opener records every URL the window asks to open; exactly one is expected, with the
    // documentation path and a query naming the platform and version.
    opener.setSucceeds(false); // no browser: no message, nothing changes
    child<QAction>(window, QStringLiteral("acDocs"))->trigger();
    QCOMPARE(opener.opened, QList<QUrl>{AboutDlg::documentationUrl()});
    QCOMPARE(opener.opened.first().path(), QStringLiteral("/software/getdoc.php"));
    QCOMPARE(opener.opened.first().query(), QStringLiteral("platform=windows&version=0.6.15"));
}

ZORVIK_TEST_MAIN(TestMainWindowDialogs)
#include "tst_mainwindow_dialogs.moc"
