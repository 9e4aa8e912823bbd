#include "ui/printjobrunner.h"

#include "store/localdatabase.h"
#include "store/markerfields.h"
#include "ui/printingstatusdlg.h"
#include "ui/prompt.h"

#include <QWidget>

PrintJobRunner::PrintJobRunner(QWidget *window, PrintingStatusDlg *progress, QObject *parent)
    : QObject(parent), m_window(window), m_progress(progress)
{
}

PrintJobRunner::~PrintJobRunner() = default;

void PrintJobRunner::begin(int labelCount, bool testLabel)
{
    m_running = true;
    m_labelCount = labelCount;
    m_unstoredUids.clear();
    m_failure.clear();
    m_testLabel = testLabel;
}

void PrintJobRunner::showLabel(int index)
{
    // The worker reports the index of the label it is about to print: the first is 1 of n.
    m_progress->setValue(index + 1);
}

void PrintJobRunner::storeMarker(const QMap<QString, QString> &record)
{
    if (LocalDatabase::instance()->insertMarker(record))
        return;
    // The store logged the whole record. Stop the run: further labels would be lost too.
    m_unstoredUids << record.value(MarkerFields::kUID.name());
    if (m_running)
        emit m_progress->stopPrinting();
}

void PrintJobRunner::endJob()
{
    m_progress->close();
    m_running = false;
}

bool PrintJobRunner::reportUnstoredMarkers(int printed)
{
    if (m_unstoredUids.isEmpty())
        return false;
    Prompt::critical(m_window, tr("Ошибка"),
                     tr("Марки не сохраняются в базе данных, печать остановлена.\nНапечатано этикеток: %1 из %2.\n"
                        "Напечатаны, но не сохранены (записаны в журнал программы) марки с номерами:\n%3")
                         .arg(printed)
                         .arg(m_labelCount)
                         .arg(m_unstoredUids.join(QStringLiteral(", "))));
    return true;
}

void PrintJobRunner::finishDone(const QList<QString> &uids)
{
    endJob();
    reportUnstoredMarkers(uids.size());
    emit jobEnded();
}

void PrintJobRunner::finishStopped(const QList<QString> &uids)
{
    endJob();
    // A run that the window stopped because the store failed asks nothing: the stored
    // labels are good markers and stay as they are.
    if (!reportUnstoredMarkers(uids.size())) {
        const QStringList list(uids);
        if (Prompt::question(m_window, tr("Вопрос."), tr("Отметить отпечатанные маркеры как испорченые?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes)
            LocalDatabase::instance()->markSpoiled(list);
        LocalDatabase::instance()->markUnsavedEach(list);
    }
    emit jobEnded();
}

void PrintJobRunner::finishTestLabel()
{
    endJob();
    if (!m_failure.isEmpty())
        Prompt::critical(m_window, tr("Ошибка"), tr("Тестовая этикетка не напечатана.\n%1").arg(m_failure));
    emit jobEnded();
}

void PrintJobRunner::finishFailed(const QList<QString> &uids, const QString &error)
{
    m_failure = error;
    // The test label ends with stopped() after this and reports there.
    if (m_testLabel)
        return;
    endJob();
    if (!reportUnstoredMarkers(uids.size()))
        Prompt::critical(
            m_window, tr("Ошибка"),
            tr("Печать прервана: %1\nНапечатано этикеток: %2 из %3.").arg(error).arg(uids.size()).arg(m_labelCount));
    emit jobEnded();
}
