#pragma once

#include "core/appsettings.h"
#include "ui/printinfodialog.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/printing/recordingspooler.h"
#include "tests/ui/windowfixture.h"
#include "tests/support/modalscript.h"
#include "tests/support/progresswait.h"
#include "ui/mainwindow.h"
#include "ui/printingstatusdlg.h"
#include "ui/prompt.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <tuple>

// Shared set-up of the print-run tests: two products and two units in the real store, a
// printer name so no print dialog opens, and the print form filled as an operator would.
namespace PrintRunFixture
{

inline void prepareStore()
{
    WindowFixture::prepare();
    LocalDatabase *store = LocalDatabase::instance();
    store->clearUnitTypes();
    store->insertUnitType(QStringLiteral("17"), QStringLiteral("5"), QStringLiteral("Сыр <твёрдый>"),
                          QStringLiteral("0"), QStringLiteral("31104000"), QStringLiteral("кг"), QStringLiteral("1"),
                          QStringLiteral("0"));
    QVERIFY(StoreFixture::exec(QStringLiteral("DELETE FROM unit_measures")));
    QVERIFY(LocalDatabase::insertUnitMeasures({{6, QStringLiteral("кг")}, {796, QStringLiteral("шт")}}));
}

// Fills the form: product "Сыр <твёрдый>", `count` labels of 0.5 кг, 12 months, batch and
// quality document.
inline void fillForm(MainWindow &window, const QString &count)
{
    window.reloadUnitTypes();
    auto *units = WindowFixture::child<QComboBox>(window, QStringLiteral("cbUnitMeasureType"));
    units->setCurrentIndex(units->findText(QStringLiteral("кг")));
    WindowFixture::child<QDoubleSpinBox>(window, QStringLiteral("dsbProductQuantity"))->setValue(0.5);
    WindowFixture::child<QLineEdit>(window, QStringLiteral("leLabelQuantity"))->setText(count);
    WindowFixture::child<QLineEdit>(window, QStringLiteral("batchNumberLineEdit"))->setText(QStringLiteral("П-7"));
    WindowFixture::child<QLineEdit>(window, QStringLiteral("qualityPassportLineEdit"))->setText(QStringLiteral("55"));
    WindowFixture::child<QLineEdit>(window, QStringLiteral("qualityPassportBlankLineEdit"))
        ->setText(QStringLiteral("A-1"));
}

inline QPushButton *printButton(MainWindow &window)
{
    return WindowFixture::child<QPushButton>(window, QStringLiteral("printPushButton"));
}

// Presses "Печать" and answers the confirmation: accepted or cancelled.
inline void pressPrint(MainWindow &window, ModalScript &script, bool confirm = true)
{
    script.then<PrintInfoDialog>([confirm](PrintInfoDialog *dialog) {
        if (confirm)
            dialog->accept();
        else
            dialog->reject();
    });
    QTest::mouseClick(printButton(window), Qt::LeftButton);
}

// What moves while the window's job runs: the label it shows, whether a job runs, its thread.
inline std::tuple<int, bool, int> jobProgress(MainWindow &window)
{
    auto *bar = window.findChild<PrintingStatusDlg *>()->findChild<QProgressBar *>();
    return {bar->value(), window.isJobRunning(), window.findChildren<QThread *>().size()};
}

inline bool jobGone(MainWindow &window)
{
    return !window.isJobRunning() && window.findChildren<QThread *>().isEmpty();
}

// Stops the window's job, if one still runs, and waits for its thread to go: a test that
// leaves early (a failed check, a missed wait) must not destroy the window under a running
// thread, which would abort the whole test program and its later cases with it. Whatever the
// stop asks (the spoil question) is answered with its default, without a box.
inline void stopRunningJob(MainWindow &window)
{
    if (jobGone(window))
        return;
    class DefaultAnswers : public Prompt
    {
    public:
        DefaultAnswers() : m_previous(Prompt::instance()) { Prompt::install(this); }
        ~DefaultAnswers() override { Prompt::install(m_previous); }
        QMessageBox::StandardButton ask(QWidget *, QMessageBox::Icon, const QString &, const QString &text,
                                        const QString &, QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton defaultButton) override
        {
            qWarning("while the left job stopped: %s", qPrintable(text));
            return defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : defaultButton;
        }

    private:
        Prompt *const m_previous;
    } answers;

    qWarning("a print job still runs at the end of the test: stopping it");
    emit window.findChild<PrintingStatusDlg *>()->stopPrinting();
    if (!ProgressWait::until([&window] { return jobGone(window); }, [&window] { return jobProgress(window); })) {
        // Nothing more can be done for it; destroyed with the window it would abort the program.
        qWarning("the print job does not stop: its thread is left behind");
        for (QThread *thread : window.findChildren<QThread *>())
            thread->setParent(nullptr);
    }
}

// The job has ended and its thread is gone. The wait lasts as long as labels keep printing
// and gives up only when nothing moves for a long while; the job is then stopped.
inline bool jobEnded(MainWindow &window)
{
    if (ProgressWait::until([&window] { return jobGone(window); }, [&window] { return jobProgress(window); }))
        return true;
    stopRunningJob(window);
    return false;
}

// The main window as the print-run tests use it: however a test leaves, a job still running
// is stopped and its thread joined before the window goes.
class Window : public MainWindow
{
public:
    using MainWindow::MainWindow;
    ~Window() override { stopRunningJob(*this); }
};

inline int markerCount()
{
    return StoreFixture::scalar(QStringLiteral("SELECT count(*) FROM markers")).toInt();
}

} // namespace PrintRunFixture
