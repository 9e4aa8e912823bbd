#pragma once

#include "core/appsettings.h"
#include "ui/printinfodialog.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/printing/recordingspooler.h"
#include "tests/ui/windowfixture.h"
#include "tests/support/modalscript.h"
#include "ui/mainwindow.h"
#include "ui/prompt.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <functional>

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

// The job has ended and its thread is gone.
inline bool jobEnded(MainWindow &window)
{
    return QTest::qWaitFor([&window] { return !window.isJobRunning() && window.findChildren<QThread *>().isEmpty(); },
                           20000);
}

inline int markerCount()
{
    return StoreFixture::scalar(QStringLiteral("SELECT count(*) FROM markers")).toInt();
}

// Answers every box with `answer` (Ok unless given) and keeps what was shown, for boxes
// whose text holds numbers drawn during the run.
class RecordingPrompt : public Prompt
{
public:
    struct Box {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };
    RecordingPrompt() { Prompt::install(this); }
    ~RecordingPrompt() override { Prompt::install(nullptr); }

    QMessageBox::StandardButton ask(QWidget *, QMessageBox::Icon icon, const QString &title, const QString &text,
                                    const QString &, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton) override
    {
        boxes.append({icon, title, text});
        if (answer && buttons & answer(text))
            return answer(text);
        return buttons & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Yes;
    }

    std::function<QMessageBox::StandardButton(const QString &)> answer;
    QList<Box> boxes;
};

} // namespace PrintRunFixture
