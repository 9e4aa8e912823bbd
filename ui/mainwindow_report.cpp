// The quarterly report tab.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::initReportFields()
{
    // To come: the year lists, the quarter and the report's signature fields.
}

void MainWindow::on_cbQuart_activated(int index)
{
    Q_UNUSED(index)
    // To come: the bounds of the chosen quarter.
}

void MainWindow::on_pbReport_clicked()
{
    // To come: ask the server for the quarter's markers.
}

void MainWindow::onQuarterMarkRecord(std::deque<MarkerRecord> records)
{
    Q_UNUSED(records)
    // To come: group the quarter's markers into report rows.
}

void MainWindow::createQuarterMarksReport()
{
    // To come: render the report rows into textEdit.
}

void MainWindow::on_pbPrint_clicked()
{
    // To come: print the report on a page printer.
}

void MainWindow::updatePbPrintReportStatus()
{
    // To come: pbPrint follows reportPrintEnabled.
}
