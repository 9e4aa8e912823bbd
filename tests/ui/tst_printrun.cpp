// The print run from the main window, as an operator drives it: the happy path into the
// real store through the recording spooler, the limit and off-line questions, the ways to
// decline, a run stopped by the operator with the spoil question, the quantity held to the
// field's bound whether typed or preset from the product's last marker, and a label count
// typed with digit groups, read as its field's validator accepts it (a run that long is
// stopped after its first label).
#include "tests/ui/printrunfixture.h"
#include "tests/support/capturedlabel.h"
#include "tests/support/scriptedprinterchooser.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"
#include "ui/printingstatusdlg.h"

#include <QLabel>
#include <QMutex>
#include <QStatusBar>

using namespace PrintRunFixture;

namespace
{

// The off-line question the window must ask word for word, since ScriptedPrompt compares the whole
// text; a change to the window's wording has to be copied here.
const QString kOfflineQuestion = QStringLiteral(
    "Зорвик - производитель разботает в режиме Offline!\nМарки, напечатанные в режиме Offline, заносятся в локальную "
    "БД\nи будут переданы на сервер системы Зорвик после восстановления соединения.\nНевозможно проверить "
    "количество разрешенных к печати идентификационных марок!\n\nВы желаете продолжить печать?");
// Asked on-line when fewer markers are left than the run needs: with 2 left a run of 3 asks it,
// while with exactly 3 left no question is asked.
const QString kLimitQuestion =
    QStringLiteral("Осталось мало разрешенных к печати идентификационных марок!\nВы желаете продолжить печать?");

// The window reads these shared singletons when a run starts, and what is left is permitted minus
// printed. The defaults leave 100 - 0 = 100, which is enough for every run here.
void setOnline(bool online, int permitted = 100, int printed = 0)
{
    HttpClient::instance()->serverOnline = online;
    AppSettings::instance()->markersPermitted = permitted;
    AppSettings::instance()->markersPrinted = printed;
}

} // namespace

class TestPrintRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareStore(); }
    // Runs before every test function and every data row, because the singletons and the store
    // outlive each test.
    void init()
    {
        // Each test starts with an empty markers table, so counts such as markerCount() see only
        // that test's own labels.
        QVERIFY(StoreFixture::exec(QStringLiteral("DELETE FROM markers")));
        // With a printer name stored, a run goes to that printer. The "printer" way in
        // declinedRunsStartNothing clears it so that the chooser is opened.
        AppSettings::instance()->setValue(SettingsKeys::kPrinterName, QStringLiteral("Этикетки"));
        // This sentinel batch number shows whether a refused run still wrote the form's values to
        // the settings: it becomes "П-7" only if they were written.
        AppSettings::instance()->setValue(SettingsKeys::kBatchNumber, QStringLiteral("старая"));
        setOnline(true);
    }

    void threeLabelsAreStoredUnsent();
    void limitAndOffline_data();
    void limitAndOffline();
    void declinedRunsStartNothing_data();
    void declinedRunsStartNothing();
    void stoppedRunAsksAboutSpoiling_data();
    void stoppedRunAsksAboutSpoiling();
    void quantityStaysWithinTheBound();
    void typedCountPrintsThatMany_data();
    void typedCountPrintsThatMany();
};

// The happy path. It checks three spooled jobs on the stored printer, the progress text during
// each job, the stored rows field by field, the settings written from the form and the cache count
// in the status bar.
void TestPrintRun::threeLabelsAreStoredUnsent()
{
    RecordingSpooler spooler;
    Window window;
    window.show();
    fillForm(window, QStringLiteral("3"));
    QVERIFY(printButton(window)->isEnabled());

    // The progress dialog already exists as a child of the window before any run. It is looked up
    // here so the job callbacks can read its label.
    auto *progress = window.findChild<PrintingStatusDlg *>();
    auto *progressLabel = progress->findChild<QLabel *>(QStringLiteral("printingStatusLabel"));
    QMutex seenMutex;
    QStringList seen;
    // Each of the three jobs records the progress text shown while it is out. The list is filled
    // under seenMutex because the callbacks run while the spooler is handling a job, away from the
    // test's own code path.
    for (int job = 1; job <= 3; ++job)
        spooler.duringJob(job, [&] {
            QMutexLocker locker(&seenMutex);
            seen << progressLabel->text();
        });

    ModalScript script;
    // With only two arguments, pressPrint goes through the script's dialogs and confirms the run,
    // as the three jobs that follow show.
    pressPrint(window, script);
    QVERIFY(jobEnded(window));
    // Every dialog the script was given has come up and been answered.
    QVERIFY(script.finished());

    QCOMPARE(spooler.jobs().size(), 3);
    for (const RecordingSpooler::Job &job : spooler.jobs())
        QCOMPARE(job.printerName, QStringLiteral("Этикетки"));
    // The order and counts of the progress text catch an off-by-one: the first job must already
    // show 1/3, not 0/3.
    QCOMPARE(seen, QStringList({"Печатается 1/3", "Печатается 2/3", "Печатается 3/3"}));
    QCOMPARE(progress->windowTitle(), QStringLiteral("Печатается на Этикетки"));
    // After the run the progress dialog is hidden and the print button is back.
    QVERIFY(!progress->isVisible());
    QVERIFY(printButton(window)->isEnabled());

    // UID and markerString differ from label to label, so only their lengths are compared. A NULL
    // column reads back as "<NULL>", as the specification column shows.
    const QList<QStringList> rows = StoreFixture::rows(QStringLiteral(
        "SELECT vendorId, tokenShortId, statusCode, unitTypeId, unitMeasure, quantityPerUnit, dateOfProduction, "
        "batchNumber, batchSize, numberOfQualityPassport, numberOfQualityPassportBlank, expireTime, saved, "
        "needUpdate, specification, length(UID), length(markerString) > 0 FROM markers"));
    // There is one row per printed label, with no extra or missing rows.
    QCOMPARE(rows.size(), 3);
    // The expected values come from fillForm's form. The same expected row must match all three
    // rows, and saved and needUpdate are both "0".
    const QStringList expected{QString::number(AppSettings::instance()->vendorId),
                               StoreFixture::kClientId,
                               "0",
                               "17",
                               "кг",
                               "0.5",
                               "0",
                               "П-7",
                               "1",
                               "55",
                               "A-1",
                               "31104000",
                               "0",
                               "0",
                               "<NULL>",
                               "13",
                               "1"};
    for (const QStringList &row : rows)
        QCOMPARE(row, expected);

    // A successful run writes the form's batch and passport fields back to the settings, so the
    // sentinel "старая" from init becomes "П-7".
    AppSettings *settings = AppSettings::instance();
    QCOMPARE(settings->value(SettingsKeys::kBatchNumber).toString(), QStringLiteral("П-7"));
    QCOMPARE(settings->value(SettingsKeys::kBatchSize).toString(), QStringLiteral("1"));
    QCOMPARE(settings->value(SettingsKeys::kNumberOfPassport).toString(), QStringLiteral("55"));
    QCOMPARE(settings->value(SettingsKeys::kNumberOfPassportBlank).toString(), QStringLiteral("A-1"));

    // The status text is refreshed on request, and its cache count must equal the three rows just
    // stored.
    window.updateStatus();
    QVERIFY2(window.statusBar()->currentMessage().endsWith(QStringLiteral("Записей в кэше: 3")),
             qPrintable(window.statusBar()->currentMessage()));
}

// left is the number of markers still permitted. An empty question means no box is expected,
// answer is the button the operator presses, and printed is the number of labels that must reach
// both the spooler and the store.
void TestPrintRun::limitAndOffline_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("question"); // empty: none
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("printed");

    // Off-line rows use 100 left, so only the off-line state can be what triggers their question.
    QTest::newRow("on-line, exactly enough") << true << 3 << QString() << 0 << 3;
    QTest::newRow("on-line, one short, Yes") << true << 2 << kLimitQuestion << int(QMessageBox::Yes) << 3;
    QTest::newRow("on-line, one short, No") << true << 2 << kLimitQuestion << int(QMessageBox::No) << 0;
    QTest::newRow("off-line, Yes") << false << 100 << kOfflineQuestion << int(QMessageBox::Yes) << 3;
    QTest::newRow("off-line, No") << false << 100 << kOfflineQuestion << int(QMessageBox::No) << 0;
}

void TestPrintRun::limitAndOffline()
{
    QFETCH(bool, online);
    QFETCH(int, left);
    QFETCH(QString, question);
    QFETCH(int, answer);
    QFETCH(int, printed);

    // For example left = 2 gives 52 permitted and 50 printed, so 2 remain. A non-zero printed
    // count makes sure the window subtracts instead of reading the permitted value alone.
    setOnline(online, 50 + left, 50);
    RecordingSpooler spooler;
    Window window;
    window.show();
    fillForm(window, QStringLiteral("3"));
    ScriptedPrompt prompt;
    // The question is scripted only for the rows that name one, with its title, icon, buttons,
    // default No, parent and answer checked.
    if (!question.isEmpty())
        prompt.expect(question)
            .title(QStringLiteral("Внимание!"))
            .icon(QMessageBox::Question)
            .buttons(QMessageBox::Yes | QMessageBox::No)
            .defaultButton(QMessageBox::No)
            .parent(&window)
            .answer(QMessageBox::StandardButton(answer));

    ModalScript script;
    pressPrint(window, script);
    QVERIFY(jobEnded(window));
    QVERIFY(prompt.allShown());
    // Answering No prints and stores nothing, while Yes prints and stores all 3 labels. The button
    // comes back in every case.
    QCOMPARE(spooler.jobs().size(), printed);
    QCOMPARE(markerCount(), printed);
    QVERIFY(printButton(window)->isEnabled());
}

// settingsWritten says whether the form reached the settings before the run was refused.
// Cancelling the confirmation and a missing unit stop it before the write, while a cancelled
// printer dialog and an empty product list stop it after.
void TestPrintRun::declinedRunsStartNothing_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("settingsWritten");
    QTest::newRow("confirmation cancelled") << "confirmation" << false;
    QTest::newRow("printer dialog cancelled") << "printer" << true;
    QTest::newRow("no product") << "product" << true;
    QTest::newRow("no unit") << "unit" << false;
}

void TestPrintRun::declinedRunsStartNothing()
{
    QFETCH(QString, way);
    QFETCH(bool, settingsWritten);

    RecordingSpooler spooler;
    ScriptedPrinterChooser chooser;
    ScriptedPrompt prompt;
    Window window;
    window.show();
    fillForm(window, QStringLiteral("3"));
    bool dialogExpected = true;
    // The printer name is cleared so the window has to open the chooser, and the chooser then
    // cancels.
    if (way == QLatin1String("printer")) {
        AppSettings::instance()->setValue(SettingsKeys::kPrinterName, QString());
        chooser.cancelNext();
    } else if (way == QLatin1String("product")) {
        // Emptying the product list resets unit and quantity; the operator sets them again.
        WindowFixture::child<QComboBox>(window, QStringLiteral("comboBoxUnitTypes"))->clear();
        // The unit and quantity are set again after the clear, so the empty product is the only
        // gap in the form.
        WindowFixture::child<QComboBox>(window, QStringLiteral("cbUnitMeasureType"))->setCurrentIndex(1);
        WindowFixture::child<QDoubleSpinBox>(window, QStringLiteral("dsbProductQuantity"))->setValue(0.5);
        prompt.expect(QStringLiteral("Пустые поля. Пожалуйста, заполните все поля!"))
            .title(QStringLiteral("Внимание!"))
            .icon(QMessageBox::Warning)
            .parent(nullptr);
    } else if (way == QLatin1String("unit")) {
        // The rule keeps the button disabled; a press that still arrives is refused.
        WindowFixture::child<QComboBox>(window, QStringLiteral("cbUnitMeasureType"))->setCurrentIndex(0);
        // Unit index 0 leaves no unit, so the form's rule disables the button.
        QVERIFY(!printButton(window)->isEnabled());
        prompt.expect(QStringLiteral("Укажите единицу измерения и количество продукции"))
            .title(QStringLiteral("Ошибка"))
            .icon(QMessageBox::Critical)
            .parent(&window);
        // A disabled button cannot be clicked, so the slot is called directly below, and no
        // confirmation dialog is scripted for it.
        dialogExpected = false;
    }

    ModalScript script;
    if (dialogExpected) {
        // The third argument is false only for the "confirmation" way, which cancels the
        // confirmation instead of accepting it.
        pressPrint(window, script, way != QLatin1String("confirmation"));
    } else {
        window.onPrintPushButtonPressed();
    }
    QVERIFY(prompt.allShown());
    QVERIFY(chooser.allUsed());
    // No run is left behind: there is no job, no thread, the progress dialog is hidden and nothing
    // was spooled or stored.
    QVERIFY(!window.isJobRunning());
    QVERIFY(window.findChildren<QThread *>().isEmpty());
    QVERIFY(!window.findChild<PrintingStatusDlg *>()->isVisible());
    QCOMPARE(spooler.jobs().size(), 0);
    QCOMPARE(markerCount(), 0);
    QCOMPARE(AppSettings::instance()->value(SettingsKeys::kBatchNumber).toString(),
             settingsWritten ? QStringLiteral("П-7") : QStringLiteral("старая"));
    // Only the missing-unit way leaves the button disabled, by its rule.
    QCOMPARE(printButton(window)->isEnabled(), way != QLatin1String("unit"));
}

// The operator's answer to the spoil question and the statusCode every stored row must then carry:
// "1" after Yes, "0" after No.
void TestPrintRun::stoppedRunAsksAboutSpoiling_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("status");
    QTest::newRow("Yes marks them spoiled") << int(QMessageBox::Yes) << "1";
    QTest::newRow("No keeps them printed") << int(QMessageBox::No) << "0";
}

void TestPrintRun::stoppedRunAsksAboutSpoiling()
{
    QFETCH(int, answer);
    QFETCH(QString, status);

    RecordingSpooler spooler;
    Window window;
    window.show();
    // Ten labels are asked for, so a stop at the fourth job leaves six that are never printed.
    fillForm(window, QStringLiteral("10"));
    auto *progress = window.findChild<PrintingStatusDlg *>();
    auto *stop = progress->findChild<QPushButton *>(QStringLiteral("stopPrintingPushButton"));
    // The operator presses stop while the fourth label goes out.
    spooler.duringJob(4, [stop] { QMetaObject::invokeMethod(stop, "pressed", Qt::BlockingQueuedConnection); });

    ScriptedPrompt prompt;
    // After a stop, the window asks whether the labels already printed are spoiled, with Yes as
    // the default button.
    prompt.expect(QStringLiteral("Отметить отпечатанные маркеры как испорченые?"))
        .title(QStringLiteral("Вопрос."))
        .icon(QMessageBox::Question)
        .buttons(QMessageBox::Yes | QMessageBox::No)
        .defaultButton(QMessageBox::Yes)
        .parent(&window)
        .answer(QMessageBox::StandardButton(answer));
    ModalScript script;
    pressPrint(window, script);
    QVERIFY(jobEnded(window));
    QVERIFY(prompt.allShown());

    // The fourth job, the one during which stop was pressed, still completes, and nothing follows
    // it. All four labels are stored, and each has the answered status with saved 0.
    QCOMPARE(spooler.jobs().size(), 4);
    const QList<QStringList> rows = StoreFixture::rows(QStringLiteral("SELECT statusCode, saved FROM markers"));
    QCOMPARE(rows.size(), 4);
    for (const QStringList &row : rows)
        QCOMPARE(row, QStringList({status, "0"}));
    QVERIFY(printButton(window)->isEnabled());
}

void TestPrintRun::quantityStaysWithinTheBound()
{
    // A marker stored with an absurd quantity (by hand or by an older program) presets the form.
    QVERIFY(StoreFixture::exec(QStringLiteral("INSERT INTO markers (UID, unitTypeId, unitMeasure, quantityPerUnit, "
                                              "dateOfCreation) VALUES ('9999999999999', 17, 'кг', 1e21, 1700000000)")));
    RecordingSpooler spooler;
    Window window;
    window.show();
    // Reloading picks up the unit type of the marker inserted above.
    window.reloadUnitTypes();
    // Chosen again now that the units are listed.
    auto *products = WindowFixture::child<QComboBox>(window, QStringLiteral("comboBoxUnitTypes"));
    // Going through index -1 makes the selection of index 0 a real change, so the preset from the
    // product's last marker is applied again.
    products->setCurrentIndex(-1);
    products->setCurrentIndex(0);
    auto *quantity = WindowFixture::child<QDoubleSpinBox>(window, QStringLiteral("dsbProductQuantity"));
    QCOMPARE(quantity->decimals(), 3);
    // The stored 1e21 is held to the field's maximum, which is 1000000.
    QCOMPARE(quantity->value(), 1000000.0);
    // The preset marker is removed so the store holds only what the run below adds.
    QVERIFY(StoreFixture::exec(QStringLiteral("DELETE FROM markers")));

    // Typed: the digits that would pass the bound are not taken.
    quantity->selectAll();
    // 123456 is within 1000000, but adding the 7 would give 1234567, which is above the bound, so
    // the 7 and the 8 are refused.
    QTest::keyClicks(quantity, QStringLiteral("12345678"));
    // The typed text is committed to the value before the value is read.
    quantity->interpretText();
    QCOMPARE(quantity->value(), 123456.0);

    // A run at the bound prints the quantity the label's record holds, without an exponent.
    fillForm(window, QStringLiteral("1"));
    // 5e6 set in code is held to the same bound, 1000000.
    quantity->setValue(5e6);
    QCOMPARE(quantity->value(), 1000000.0);
    ModalScript script;
    pressPrint(window, script);
    QVERIFY(jobEnded(window));
    QCOMPARE(spooler.jobs().size(), 1);
    const QList<CapturedLabel> labels = CapturedLabel::read(spooler.jobs().first().data);
    QCOMPARE(labels.size(), 1);
    // Formatted with QString::number's default, 1000000.0 would read "1e+06". The label has to
    // carry plain digits.
    QCOMPARE(labels.first().quantityText, QStringLiteral("1000000"));
}

// total is labels × 0.5 kg, the quantity fillForm sets, written in the row's locale. For example 3
// × 0.5 gives "1,5" in Russian, and 1000 × 0.5 gives "500".
void TestPrintRun::typedCountPrintsThatMany_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("labels");
    QTest::addColumn<QString>("total");

    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QTest::newRow("plain digits") << russian << "3" << 3 << "1,5";
    QTest::newRow("Russian digit groups") << russian << "1 000" << 1000 << "500";
    // The validator also accepts a leading plus, which is read as 2.
    QTest::newRow("Russian with a leading plus") << russian << "+2" << 2 << "1";
    // In the C locale, a comma is the group separator, not the decimal point.
    QTest::newRow("C digit groups") << QLocale::c() << "1,000" << 1000 << "500";
}

void TestPrintRun::typedCountPrintsThatMany()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, typed);
    QFETCH(int, labels);
    QFETCH(QString, total);

    // The form's validators take the locale that is the default when the window is built.
    QLocale::setDefault(locale);
    // Puts the system locale back on every way out of the function, including a failed check that
    // returns early, so later rows and tests do not inherit this row's locale.
    struct LocaleBack {
        ~LocaleBack() { QLocale::setDefault(QLocale::system()); }
    } localeBack;
    // Exactly as many markers are permitted as labels, so no limit question comes up.
    setOnline(true, labels);
    RecordingSpooler spooler;
    Window window;
    window.show();
    // The count is left empty and then typed key by key, so the field's validator sees every
    // character.
    fillForm(window, QString());
    QTest::keyClicks(WindowFixture::child<QLineEdit>(window, QStringLiteral("leLabelQuantity")), typed);
    // The text survives unchanged only if the validator accepted every keystroke, group separators
    // and plus sign included.
    QCOMPARE(WindowFixture::child<QLineEdit>(window, QStringLiteral("leLabelQuantity"))->text(), typed);
    QVERIFY(printButton(window)->isEnabled());

    // The run is the typed count long, as its progress shows from the first label on; the
    // operator then stops it, since printing the rest would show nothing more.
    auto *progress = window.findChild<PrintingStatusDlg *>();
    auto *progressLabel = progress->findChild<QLabel *>(QStringLiteral("printingStatusLabel"));
    auto *stop = progress->findChild<QPushButton *>(QStringLiteral("stopPrintingPushButton"));
    QString firstLabelProgress;
    // At the first job, the progress text is read and stop is pressed on the window's thread, and
    // the spooler waits for that before it goes on. This way the progress text is read before the
    // stop changes anything.
    spooler.duringJob(1, [&] {
        QMetaObject::invokeMethod(
            stop,
            [&] {
                firstLabelProgress = progressLabel->text();
                emit stop->pressed();
            },
            Qt::BlockingQueuedConnection);
    });
    ScriptedPrompt prompt;
    // Answering No keeps the one printed label as printed.
    prompt.expect(QStringLiteral("Отметить отпечатанные маркеры как испорченые?"))
        .parent(&window)
        .answer(QMessageBox::No);

    QString summary;
    ModalScript script;
    // The click below goes straight to the button, so the script can read the run's summary dialog
    // before accepting it.
    script.then<PrintInfoDialog>([&summary](PrintInfoDialog *dialog) {
        summary = dialog->findChild<QLabel *>(QStringLiteral("summaryLabel"))->text();
        dialog->accept();
    });
    QTest::mouseClick(printButton(window), Qt::LeftButton);
    QVERIFY(jobEnded(window));
    QVERIFY(script.finished());
    // The summary repeats the count as it was typed, such as "1 000", and ends with the total in
    // the locale's format.
    QVERIFY2(summary.contains(QStringLiteral("Этикеток:") + typed + QStringLiteral(" шт.")), qPrintable(summary));
    QVERIFY2(summary.endsWith(QStringLiteral("Маркируется: ") + total + QStringLiteral(" кг")), qPrintable(summary));
    // For example "Печатается 1/1000" proves that "1 000" was read as one thousand and not as 1.
    QCOMPARE(firstLabelProgress, QStringLiteral("Печатается 1/%1").arg(labels));
    QVERIFY(prompt.allShown());
    // The stop comes during the first job, so exactly one label is printed and stored.
    QCOMPARE(spooler.jobs().size(), 1);
    QCOMPARE(markerCount(), 1);
}

ZORVIK_TEST_MAIN(TestPrintRun)
#include "tst_printrun.moc"
