// The print run: confirmation, limits, the job in its own thread, progress and end; the
// publication tick, the low-limit warning and the test label.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "ui/prompt.h"

void MainWindow::onPrintPushButtonPressed()
{
    // To come: check the form, confirm, weigh the limit, choose the printer and start the job.
}

void MainWindow::startPrintThread(int labelCount, const QString &productLine, const QMap<QString, QString> &record)
{
    Q_UNUSED(labelCount)
    Q_UNUSED(productLine)
    Q_UNUSED(record)
    // To come: a print worker in a thread of its own, wired to the progress dialog and the window.
}

void MainWindow::startPrePrintThread()
{
    // To come: the test label's worker in a thread of its own.
}

void MainWindow::onPrintingDialogSetValue(int value)
{
    Q_UNUSED(value)
    // To come: the progress dialog counts the label being printed, from 1.
}

void MainWindow::onPrintingDone(QList<QString> uids)
{
    Q_UNUSED(uids)
    // To come: end of a print run: thread ended, progress closed, print button back.
}

void MainWindow::onPrintingStopped(QList<QString> uids)
{
    Q_UNUSED(uids)
    // To come: a stopped run: the question whether to mark the printed labels spoiled.
}

void MainWindow::onPrintingStopped()
{
    // To come: end of a test label.
}

void MainWindow::markerPrinted(QMap<QString, QString> record)
{
    Q_UNUSED(record)
    // To come: store the printed marker as unsent.
}

void MainWindow::saveMarkerCache()
{
    // To come: the publication tick: the server client publishes the unsent markers.
}

void MainWindow::showFewMarkersAlarm()
{
    // To come: the once-per-start warning about a low remaining print limit.
}

void MainWindow::prePrint()
{
    // One job at a time: a test label asked for while a print run or another test label
    // is under way is refused.
    if (m_jobRunning) {
        Prompt::warning(nullptr, tr("Внимание!"), tr("Идет печать.\nПробная печать возможна после ее окончания."));
        return;
    }
    // To come: the test label asked for by the settings dialog.
}
