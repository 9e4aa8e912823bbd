// The specification group of the print tab and the linking of printed markers to a specification.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::setSpecificationsFlag(const QString &flag)
{
    m_specFlag = flag;
    // To come: with specifications switched off the group is hidden and "Не указывать" chosen.
}

QString MainWindow::specificationsFlag() const
{
    return m_specFlag;
}

void MainWindow::initSpecifications()
{
    // To come: the known specifications from the server or the local table, sorted both ways.
}

void MainWindow::getSpecList(QList<Specification> list)
{
    Q_UNUSED(list)
    // To come: the server's specification list becomes both lists.
}

void MainWindow::reloadSpecifications(const QString &sortKey, const QString &mode)
{
    Q_UNUSED(sortKey)
    Q_UNUSED(mode)
    // To come: fill comboBoxSpecif by date or number, closed ones only in history mode, date filter.
}

void MainWindow::getGroupBox(QLayoutItem *item)
{
    Q_UNUSED(item)
    // To come: the specification group comes back from the link dialog to the print tab.
}

void MainWindow::countUnlinkedMarkersInfoShow()
{
    // To come: the start-up information about printed markers not linked to a specification.
}

void MainWindow::prepareSpecForLink()
{
    // To come: link the selected markers to the chosen specification.
}

void MainWindow::on_SpecTypecomboBox_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    // To come: the fields of the chosen specification type.
}

void MainWindow::on_comboBoxSpecif_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    // To come: the chosen list item's name and date into the fields.
}

void MainWindow::on_SpeclineEdit_textChanged(const QString &arg1)
{
    Q_UNUSED(arg1)
    // To come: the specification-number hint and the link dialog's OK button.
}

void MainWindow::on_sortTypeComboBox_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    // To come: reload the list by date or by number.
}

void MainWindow::on_closeSpecButton_clicked()
{
    // To come: close the chosen specification after a question.
}

void MainWindow::on_specLinkButton_clicked()
{
    // To come: lend the specification group to the link dialog and show it.
}

void MainWindow::on_specDateFilterCheckBox_stateChanged(int arg1)
{
    Q_UNUSED(arg1)
    // To come: the date filter's edits follow the check box; the list is reloaded.
}

void MainWindow::on_specDateEditSince_userDateChanged(const QDate &date)
{
    Q_UNUSED(date)
    // To come: reload the list with the new start of the date filter.
}

void MainWindow::on_specDateEditTo_userDateChanged(const QDate &date)
{
    Q_UNUSED(date)
    // To come: reload the list with the new end of the date filter.
}
