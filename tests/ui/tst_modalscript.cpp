// The modal-dialog driver itself: it runs its steps in order, nested dialogs included, and
// fails the test on its own for a dialog nobody expected, a time-out, a failing step or a step
// never reached. The failing scenarios run in a child process of this same executable, whose
// test log must carry the failure and the driver's message, and whose dialogs must have been
// rejected rather than left hanging.
#include "tests/support/modalscript.h"
#include "tests/support/testenvironment.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QThread>

namespace
{

const char kScenarioSwitch[] = "--scenario";

// A dialog the scenarios open and name; exec() returns how it was closed.
int execDialog(const QString &title)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("probe"));
    dialog.setWindowTitle(title);
    const int result = dialog.exec();
    qInfo("exec returned %d", result);
    return result;
}

} // namespace

// Scenarios in which the driver must fail the test; each runs alone in a child process.
class ModalScriptScenarios : public QObject
{
    Q_OBJECT

private slots:
    void unexpectedDialog()
    {
        ModalScript script;
        script.then<QMessageBox>([](QMessageBox *box) { box->accept(); });
        execDialog(QStringLiteral("Нежданный"));
        QMessageBox::information(nullptr, QStringLiteral("Ждали"), QStringLiteral("Это ждали."));
    }

    void dialogAfterTheLastStep()
    {
        ModalScript script;
        execDialog(QStringLiteral("Лишний"));
    }

    void stepNeverReached()
    {
        ModalScript script;
        script.then<QMessageBox>([](QMessageBox *box) { box->accept(); });
    }

    void timeOutWaitingForAStep()
    {
        ModalScript script(200);
        script.then<QMessageBox>([](QMessageBox *box) { box->accept(); });
        QVERIFY(QTest::qWaitFor([&script] { return script.failed(); }, 60000));
    }

    void timeOutWithTheDialogLeftOpen()
    {
        ModalScript script(200);
        script.then<QDialog>([](QDialog *) {});
        // As on a busy machine, the dialog shows only after the deadline: it still gets its step,
        // and the time-out is the one of a dialog left open.
        QThread::msleep(400);
        execDialog(QStringLiteral("Забытый"));
    }

    void stepFailsWithAMessage()
    {
        ModalScript script;
        script.then<QDialog>([&script](QDialog *dialog) {
            if (dialog->windowTitle() != QLatin1String("Верный"))
                script.fail(QStringLiteral("title \"%1\", expected \"Верный\"").arg(dialog->windowTitle()));
            else
                dialog->accept();
        });
        execDialog(QStringLiteral("Неверный"));
    }

    void failedCheckInsideAStep()
    {
        ModalScript script;
        script.then<QDialog>([](QDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Верный"));
            dialog->accept();
        });
        execDialog(QStringLiteral("Неверный"));
    }
};

class TestModalScript : public QObject
{
    Q_OBJECT

private slots:
    void stepsRunInOrderAcrossNestedDialogs();
    void failsTheTestByItself_data();
    void failsTheTestByItself();
};

void TestModalScript::stepsRunInOrderAcrossNestedDialogs()
{
    QStringList seen;
    int innerAnswer = -1;
    {
        ModalScript script;
        script
            .then<QDialog>([&](QDialog *outer) {
                seen << outer->windowTitle();
                // The outer dialog stays active under the box it opens.
                innerAnswer = QMessageBox::question(outer, QStringLiteral("Вопрос"), QStringLiteral("Да?"));
                outer->accept();
            })
            .then<QMessageBox>([&](QMessageBox *box) {
                seen << box->windowTitle();
                box->button(QMessageBox::No)->click();
            });
        QCOMPARE(execDialog(QStringLiteral("Внешний")), int(QDialog::Accepted));
        QVERIFY(script.finished());
        QVERIFY(!script.failed());
    }
    QCOMPARE(seen, QStringList({"Внешний", "Вопрос"}));
    QCOMPARE(innerAnswer, int(QMessageBox::No));
}

void TestModalScript::failsTheTestByItself_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("rejected"); // the scenario's dialog was rejected by the driver

    QTest::newRow("unexpected dialog") << "unexpectedDialog"
                                       << "QDialog \"probe\" titled \"Нежданный\" showed while waiting for QMessageBox"
                                       << true;
    QTest::newRow("dialog after the last step")
        << "dialogAfterTheLastStep"
        << "QDialog \"probe\" titled \"Лишний\" showed after the last step" << true;
    QTest::newRow("step never reached") << "stepNeverReached"
                                        << "steps never reached: QMessageBox" << false;
    QTest::newRow("time-out waiting for a step") << "timeOutWaitingForAStep"
                                                 << "time-out after 200 ms waiting for QMessageBox" << false;
    QTest::newRow("time-out with the dialog left open")
        << "timeOutWithTheDialogLeftOpen"
        << "time-out after 200 ms: QDialog \"probe\" titled \"Забытый\" stays open" << true;
    QTest::newRow("step fails with a message") << "stepFailsWithAMessage"
                                               << "title \"Неверный\", expected \"Верный\"" << true;
    QTest::newRow("failed check inside a step") << "failedCheckInsideAStep"
                                                << "Compared values are not the same" << true;
}

void TestModalScript::failsTheTestByItself()
{
    QFETCH(QString, scenario);
    QFETCH(QString, message);
    QFETCH(bool, rejected);

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kScenarioSwitch), scenario});
    QVERIFY(child.waitForStarted());
    // Generous: a driver that let the dialog hang would never end, one that works ends at once.
    QVERIFY2(child.waitForFinished(120000), "the scenario hung in its dialog");
    const QString log = QString::fromUtf8(child.readAll());

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() != 0, qPrintable(log));
    const QString failLine = QStringLiteral("FAIL!  : ModalScriptScenarios::%1()").arg(scenario);
    QVERIFY2(log.contains(failLine), qPrintable(log));
    QVERIFY2(log.contains(message), qPrintable(log));
    if (rejected)
        QVERIFY2(log.contains(QStringLiteral("exec returned 0")), qPrintable(log));
}

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (argc == 3 && qstrcmp(argv[1], kScenarioSwitch) == 0) {
        ModalScriptScenarios scenarios;
        char *scenarioArgs[] = {argv[0], argv[2]};
        return QTest::qExec(&scenarios, 2, scenarioArgs);
    }
    TestModalScript tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_modalscript.moc"
