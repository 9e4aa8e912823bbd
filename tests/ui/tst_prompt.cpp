// The real boxes and print dialog behind the prompt and printer seams: what the operator
// sees is exactly what the caller asked for (title, text, informative text, icon, buttons,
// parent), and the button pressed comes back as the answer.
#include "ui/printerchooser.h"
#include "ui/prompt.h"
#include "tests/support/modalscript.h"
#include "tests/support/scriptedprinterchooser.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>

// Each test either drives the real Prompt or PrinterChooser through a ModalScript, which inspects
// the modal box or dialog as it opens, or swaps in the scripted versions and checks what they
// record and return.
class TestPrompt : public QObject
{
    Q_OBJECT

private slots:
    void boxShowsWhatWasAsked_data();
    void boxShowsWhatWasAsked();
    void questionKeepsTheNamedDefault();
    void printDialogCarriesTitleAndParent();
    void scriptsAnswerInOrder();
    void scriptMatchesTextsWithRunTimeNumbers();
};

// The rows cover every icon, boxes with and without a parent, Yes and No answers, and informative
// text both empty and set.
void TestPrompt::boxShowsWhatWasAsked_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press");
    QTest::addColumn<QString>("informativeText");

    QTest::newRow("warning without parent")
        << int(QMessageBox::Warning) << false << int(QMessageBox::Ok) << int(QMessageBox::Ok) << QString();
    QTest::newRow("critical over the window")
        << int(QMessageBox::Critical) << true << int(QMessageBox::Ok) << int(QMessageBox::Ok) << QString();
    QTest::newRow("information over the window")
        << int(QMessageBox::Information) << true << int(QMessageBox::Ok) << int(QMessageBox::Ok) << QString();
    QTest::newRow("question answered no")
        << int(QMessageBox::Question) << true << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No)
        << QString();
    QTest::newRow("question without parent answered yes")
        << int(QMessageBox::Question) << false << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::Yes)
        << QString();
    QTest::newRow("critical without parent, with informative text")
        << int(QMessageBox::Critical) << false << int(QMessageBox::Ok) << int(QMessageBox::Ok)
        << QStringLiteral("Подробности.");
    QTest::newRow("question with informative text answered no")
        << int(QMessageBox::Question) << true << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No)
        << QStringLiteral("Подробности.");
}

void TestPrompt::boxShowsWhatWasAsked()
{
    QFETCH(int, icon);
    QFETCH(bool, withParent);
    QFETCH(int, buttons);
    QFETCH(int, press);
    QFETCH(QString, informativeText);

    QMainWindow window;
    window.show();
    // The window has to be on screen before it can serve as the box's parent.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString title = QStringLiteral("Внимание!");
    const QString text = QStringLiteral("Первая строка.\nВторая строка?");

    bool driven = false;
    // The starting values differ from every row's expected value, so a row passes only if the box
    // was actually read: even an empty informative text cannot match "not looked at".
    QString seenTitle, seenText, seenInformativeText = QStringLiteral("not looked at");
    // This is a non-null marker pointer that is only ever compared, never dereferenced, so a row
    // expecting no parent cannot pass by default.
    QWidget *seenParent = reinterpret_cast<QWidget *>(1);
    int seenIcon = -1, seenButtons = -1;
    ModalScript script;
    // Runs when the box opens. It records what the box shows and then clicks the row's button,
    // which closes the box and ends ask().
    script.then<QMessageBox>([&](QMessageBox *box) {
        driven = true;
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenInformativeText = box->informativeText();
        seenIcon = box->icon();
        seenButtons = int(box->standardButtons());
        seenParent = box->parentWidget();
        box->button(QMessageBox::StandardButton(press))->click();
    });

    // NoButton is passed as the default, so these rows check only the answer and not a default.
    const QMessageBox::StandardButton answer =
        Prompt::instance()->ask(withParent ? &window : nullptr, QMessageBox::Icon(icon), title, text, informativeText,
                                QMessageBox::StandardButtons(buttons), QMessageBox::NoButton);
    QVERIFY(driven);
    QCOMPARE(int(answer), press);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenText, text);
    QCOMPARE(seenInformativeText, informativeText);
    QCOMPARE(seenIcon, icon);
    QCOMPARE(seenButtons, buttons);
    // A box asked without a parent must really have none, not the active window.
    QCOMPARE(seenParent, withParent ? static_cast<QWidget *>(&window) : nullptr);
}

void TestPrompt::questionKeepsTheNamedDefault()
{
    QMessageBox::StandardButton seenDefault = QMessageBox::NoButton;
    ModalScript script;
    script.then<QMessageBox>([&](QMessageBox *box) {
        // The box's default push button is mapped back to its standard button, to prove that No
        // was set even though Yes is pressed.
        seenDefault = box->standardButton(box->defaultButton());
        box->button(QMessageBox::Yes)->click();
    });
    const auto answer = Prompt::question(nullptr, QStringLiteral("Вопрос."), QStringLiteral("Продолжить?"),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    QCOMPARE(seenDefault, QMessageBox::No);
    QCOMPARE(answer, QMessageBox::Yes);
}

// The real print dialog gets the caller's title and parent. Rejecting it yields an empty optional
// instead of a printer name.
void TestPrompt::printDialogCarriesTitleAndParent()
{
    QMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPrinter printer(QPrinter::ScreenResolution);

    QString seenTitle;
    QWidget *seenParent = nullptr;
    ModalScript script;
    script.then<QPrintDialog>([&](QPrintDialog *dialog) {
        seenTitle = dialog->windowTitle();
        seenParent = dialog->parentWidget();
        dialog->reject();
    });
    const std::optional<QString> chosen =
        PrinterChooser::instance()->choose(printer, &window, QStringLiteral("Печать этикеток."));
    QVERIFY(!chosen);
    QCOMPARE(seenTitle, QStringLiteral("Печать этикеток."));
    QCOMPARE(seenParent, static_cast<QWidget *>(&window));
}

// The scripted prompt and chooser answer their expectations in the order given. An expectation
// that names no answer returns Ok, and the title and icon it leaves unnamed are recorded as the
// caller passed them.
void TestPrompt::scriptsAnswerInOrder()
{
    QWidget window;
    {
        // While this object is in scope it answers Prompt's calls. The end of the block restores
        // the default, which is checked after the block.
        ScriptedPrompt prompt;
        prompt.expect(QStringLiteral("Первый?"))
            .title(QStringLiteral("Внимание"))
            .icon(QMessageBox::Question)
            .buttons(QMessageBox::Yes | QMessageBox::No)
            .parent(&window)
            .answer(QMessageBox::No);
        // This one names only the text and the parent, yet the warning is accepted, and shown()
        // reports its real title "Warning".
        prompt.expect(QStringLiteral("Второй.")).parent(nullptr);
        prompt.expect(QStringLiteral("Error")).informativeText(QStringLiteral("Третий.")).icon(QMessageBox::Critical);
        QCOMPARE(Prompt::question(&window, QStringLiteral("Внимание"), QStringLiteral("Первый?")), QMessageBox::No);
        // One of three expectations has been used, so not all are shown yet.
        QVERIFY(!prompt.allShown());
        QCOMPARE(Prompt::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("Второй.")), QMessageBox::Ok);
        QCOMPARE(Prompt::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Error"), QStringLiteral("Третий.")),
                 QMessageBox::Ok);
        QVERIFY(prompt.allShown());
        QCOMPARE(prompt.shown().size(), 3);
        QCOMPARE(prompt.shown().at(1).title, QStringLiteral("Warning"));
        QCOMPARE(prompt.shown().at(1).icon, QMessageBox::Warning);
        QCOMPARE(prompt.shown().at(1).informativeText, QString());
        QCOMPARE(prompt.shown().at(2).informativeText, QStringLiteral("Третий."));
    }
    QVERIFY(Prompt::instance() != nullptr); // the default is back

    QPrinter printer(QPrinter::ScreenResolution);
    // The queue holds two steps in order: first a cancel, then a choice of "Label" whose setup
    // function is applied to the caller's printer.
    ScriptedPrinterChooser chooser;
    chooser.cancelNext();
    chooser.chooseNext(QStringLiteral("Label"), [](QPrinter &p) { p.setDocName(QStringLiteral("set up")); });
    // The first call meets the cancel and returns no name, even with a parent.
    QVERIFY(!PrinterChooser::instance()->choose(printer, &window, QStringLiteral("Print markers")));
    QCOMPARE(PrinterChooser::instance()->choose(printer, nullptr, QStringLiteral("Print markers")),
             std::optional<QString>(QStringLiteral("Label")));
    // The setup function acted on the printer that was passed in.
    QCOMPARE(printer.docName(), QStringLiteral("set up"));
    QVERIFY(chooser.allUsed());
    QCOMPARE(chooser.opened().size(), 2);
    // opened() records whether each call had a parent: the first had one, the second did not.
    QVERIFY(chooser.opened().at(0).hadParent && !chooser.opened().at(1).hadParent);
}

// A regular expression lets one expectation match texts whose counts and numbers are known only at
// run time, while shown() keeps the exact text that was shown.
void TestPrompt::scriptMatchesTextsWithRunTimeNumbers()
{
    ScriptedPrompt prompt;
    // It matches a count out of 6 followed by one or more 13-digit numbers separated by commas.
    const QRegularExpression printed(QStringLiteral("Напечатано этикеток: \\d+ из 6\\.\n\\d{13}(, \\d{13})*"));
    prompt.expect(printed).title(QStringLiteral("Ошибка")).icon(QMessageBox::Critical);
    // The same pattern is expected a second time, checking only that there is no parent.
    prompt.expect(printed).parent(nullptr);
    const QString first = QStringLiteral("Напечатано этикеток: 3 из 6.\n1000000000001, 1000000000002");
    const QString second = QStringLiteral("Напечатано этикеток: 5 из 6.\n1000000000009");
    // For example "3 из 6." followed by two numbers matches the pattern, and the first expectation
    // is used up.
    QCOMPARE(Prompt::critical(nullptr, QStringLiteral("Ошибка"), first), QMessageBox::Ok);
    QVERIFY(!prompt.allShown());
    QCOMPARE(Prompt::critical(nullptr, QStringLiteral("Ошибка"), second), QMessageBox::Ok);
    QVERIFY(prompt.allShown());
    // What the run put into the text can be read back.
    QCOMPARE(prompt.shown().size(), 2);
    QCOMPARE(prompt.shown().at(0).text, first);
    QCOMPARE(prompt.shown().at(1).text, second);
}

ZORVIK_TEST_MAIN(TestPrompt)
#include "tst_prompt.moc"
