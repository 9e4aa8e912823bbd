// Closing the main window: no question without unsent markers; with them the question,
// where No keeps the window and Yes closes it with the markers still unsent; while a
// print job runs the window refuses to close.
#include "tests/ui/windowfixture.h"
#include "ui/mainwindow.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"

namespace
{

// This is the exact question text the prompt expects; any change in the window's wording breaks
// the rows that expect a question.
const QString kUnsentQuestion = QStringLiteral(
    "В кэше есть не зарегистрированные в системе идентификационные марки.\nЕсли приложение закрыть сейчас, "
    "идентификационные марки не будут зарегистрированы\nдо следующего запуска программы Зорвик-Производитель.\n"
    "Вы уверены, что хотите выйти?\n");

// Counts the stored markers whose saved flag is 0, read straight from the store.
int unsentCount()
{
    return StoreFixture::scalar(QStringLiteral("SELECT count(*) FROM markers WHERE saved = 0")).toInt();
}

// Stores `count` markers with uids built from the loop index; for i = 2 these are 1000000000002
// and 10000000002. A count of 0 stores nothing.
void putUnsent(int count)
{
    for (int i = 0; i < count; ++i)
        StoreFixture::putMarker(QStringLiteral("100000000000%1").arg(i), QStringLiteral("1000000000%1").arg(i),
                                StoreFixture::kClientId, 0, 0);
}

} // namespace

class TestMainWindowClose : public QObject
{
    Q_OBJECT

private slots:
    // The store is cleared before each case and each data row, so every unsent count starts from
    // zero.
    void initTestCase() { WindowFixture::prepare(); }
    void init() { StoreFixture::clearTables(); }

    void closeTable_data();
    void closeTable();
    void runningJobRefusesClose();
};

void TestMainWindowClose::closeTable_data()
{
    QTest::addColumn<int>("unsent");
    QTest::addColumn<bool>("byExitAction");
    QTest::addColumn<int>("answer"); // NoButton: no question expected
    QTest::addColumn<bool>("closes");

    // The first row sets no expectation on the prompt, so it passes only if the window closes
    // without asking.
    QTest::newRow("nothing waiting closes at once") << 0 << false << int(QMessageBox::NoButton) << true;
    QTest::newRow("three waiting, No stays") << 3 << false << int(QMessageBox::No) << false;
    QTest::newRow("three waiting, Yes closes") << 3 << false << int(QMessageBox::Yes) << true;
    QTest::newRow("exit action asks too") << 3 << true << int(QMessageBox::No) << false;
}

void TestMainWindowClose::closeTable()
{
    QFETCH(int, unsent);
    QFETCH(bool, byExitAction);
    QFETCH(int, answer);
    QFETCH(bool, closes);

    putUnsent(unsent);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    ScriptedPrompt prompt;
    // For an answer of NoButton the prompt is left with no expectations. Otherwise the question
    // must come with Yes and No buttons, no default button, and the window as parent.
    if (answer != QMessageBox::NoButton)
        prompt.expect(kUnsentQuestion)
            .title(QStringLiteral("Внимание"))
            .icon(QMessageBox::Question)
            .buttons(QMessageBox::Yes | QMessageBox::No)
            .defaultButton(QMessageBox::NoButton)
            .parent(&window)
            .answer(QMessageBox::StandardButton(answer));

    // The exit action must take the same path as close(); the last row proves it by answering No
    // and keeping the window.
    if (byExitAction)
        WindowFixture::child<QAction>(window, QStringLiteral("actionExit"))->trigger();
    else
        window.close();

    QVERIFY(prompt.allShown());
    // The window stays visible exactly when the close was refused.
    QCOMPARE(window.isVisible(), !closes);
    // Even Yes only closes the window and leaves every marker unsent.
    QCOMPARE(unsentCount(), unsent); // closing never touches the markers
}

void TestMainWindowClose::runningJobRefusesClose()
{
    putUnsent(3);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Marks a job as running without starting any print job.
    window.setJobRunning(true);

    {
        // The inner scope ends this prompt before the next one is made, so the two sets of
        // expectations cannot mix.
        ScriptedPrompt prompt;
        prompt
            .expect(QStringLiteral("Идёт печать этикеток.\nДождитесь её окончания или остановите печать, затем "
                                   "закройте программу."))
            .title(QStringLiteral("Внимание!"))
            .icon(QMessageBox::Warning)
            .parent(&window);
        // Three markers are unsent, yet only the running-job warning is expected: that check comes
        // first and stops the close.
        window.close(); // refused before any question about unsent markers
        QVERIFY(prompt.allShown());
        QVERIFY(window.isVisible());
    }

    window.setJobRunning(false);
    ScriptedPrompt prompt;
    // Once the flag is cleared, the same window asks about the unsent markers and closes on Yes.
    prompt.expect(kUnsentQuestion).answer(QMessageBox::Yes);
    window.close();
    QVERIFY(!window.isVisible());
    // The refused close and the accepted one both leave all three markers unsent.
    QCOMPARE(unsentCount(), 3);
}

// The GUI main is used because the window must be shown and exposed.
ZORVIK_TEST_MAIN(TestMainWindowClose)
#include "tst_mainwindow_close.moc"
