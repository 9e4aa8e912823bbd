// The print tab's product, unit, quantity, shelf-life, date and label-count fields.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::reloadUnitTypes()
{
    // To come: fill comboBoxUnitTypes and the store's unit-type name map from the local product table.
}

void MainWindow::reloadUnitMeasures()
{
    // To come: append the units of measure from the store behind "нет" in cbUnitMeasureType.
}

void MainWindow::onUnitTypesComboChanged()
{
    // To come: shelf life of the chosen product from its record into leExpire.
}

void MainWindow::onCbUnitTypesValueChanged(const QString &val)
{
    Q_UNUSED(val)
    // To come: unit and quantity preset from the newest stored marker of the product.
}

void MainWindow::slotCbUnitMeasureTypeCurrentIndexChanged()
{
    // To come: decimals of dsbProductQuantity by the chosen unit's code.
}

void MainWindow::validatePrintButtonEnabled()
{
    // To come: the print-button rule and the shelf-life hint.
}

void MainWindow::on_DatecheckBox_stateChanged(int arg1)
{
    Q_UNUSED(arg1)
    // To come: no production date given: the date hint shows and the date edit is disabled.
}

void MainWindow::on_leLabelQuantity_textChanged(const QString &arg1)
{
    Q_UNUSED(arg1)
    // To come: the label-count hint.
}

void MainWindow::on_dsbProductQuantity_valueChanged(double arg1)
{
    Q_UNUSED(arg1)
    // To come: the quantity hint.
}

void MainWindow::on_cbUnitMeasureType_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    // To come: the unit-of-measure hint.
}

void MainWindow::on_tabWidget_currentChanged(int index)
{
    Q_UNUSED(index)
    // To come: the status-bar search widget shows on the markers and report tabs only.
}
