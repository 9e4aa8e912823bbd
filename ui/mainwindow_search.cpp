// The marker search view of the print-history tab and the actions on its rows.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::createSearchFilterMenu()
{
    // To come: the six search-filter actions in the menu of pbFineSettings.
}

void MainWindow::setClear(bool checked)
{
    Q_UNUSED(checked)
    // To come: the chosen filter's frame shows, the others hide and clear.
}

void MainWindow::on_findComboBox_activated(int index)
{
    Q_UNUSED(index)
    // To come: the period widgets of the chosen kind of period.
}

void MainWindow::on_groupComboBox_activated(int index)
{
    Q_UNUSED(index)
    // To come: the row count of the view and the action buttons refreshed.
}

void MainWindow::setProgress(const QString &text, int value)
{
    Q_UNUSED(text)
    Q_UNUSED(value)
    // To come: the search stage's text and progress in the status bar.
}

void MainWindow::onMarkerSearchPushButtonPressed()
{
    // To come: search the period on the server or, off-line, in the local store.
}

void MainWindow::onMarkerRecordListFound()
{
    // To come: take the found records and fill the table in pool tasks.
}

void MainWindow::fillMarkersTable(QList<QPair<int, int>> ranges)
{
    Q_UNUSED(ranges)
    // To come: compute the rows of the ranges in parallel, then emit fillingFinished.
}

void MainWindow::TableFillPart(int row, int end)
{
    Q_UNUSED(row)
    Q_UNUSED(end)
    // To come: the rows row to end - 1 of the markers table.
}

void MainWindow::onSearchingMarkersFinished(int kind)
{
    Q_UNUSED(kind)
    // To come: the search or the report returns to idle.
}

void MainWindow::applySearchFilter()
{
    // To come: the visible filter frame's text filters the rows.
}

void MainWindow::onMarkersViewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    Q_UNUSED(selected)
    Q_UNUSED(deselected)
    // To come: the spoil and link buttons follow the selected rows.
}

void MainWindow::onSpoilPushButtonPressed()
{
    // To come: mark the selected markers spoiled after a question.
}

void MainWindow::on_repaintCache(const QString &uid)
{
    Q_UNUSED(uid)
    // To come: the row of a marker the server accepted shows it sent.
}

void MainWindow::onMarkersTableViewDblClicked(QModelIndex index)
{
    Q_UNUSED(index)
    // To come: the details dialog of the marker, from the local store and the server.
}
