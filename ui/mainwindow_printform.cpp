// The print tab's product, unit, quantity, shelf-life, date and label-count fields.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/appsettings.h"
#include "store/localdatabase.h"
#include "ui/printformrules.h"

#include <algorithm>

// Loads the product types from the store and shares a copy through the locked unitTypeNames map,
// which onQuarterMarkRecord reads to name report rows. It then refills the product combo in name
// order, with each product's id as item data, and finally reloads the unit measures.
void MainWindow::reloadUnitTypes()
{
    LocalDatabase *store = LocalDatabase::instance();
    const QMap<int, QString> types = store->unitTypes();
    {
        // The braces end the lock before any widget is touched, so the combo's change signals
        // never run while the shared map is held.
        auto names = store->unitTypeNames.lock();
        *names = types;
    }

    m_ui->comboBoxUnitTypes->clear();
    QStringList names = types.values();
    // Sorted without regard to case: "apple" comes before "Banana", though a plain comparison
    // would put "B" (66) ahead of "a" (97).
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    for (const QString &name : names) {
        // Two products of the same name both carry the smaller id.
        m_ui->comboBoxUnitTypes->addItem(name, types.key(name, 0));
    }
    reloadUnitMeasures();
}

// Appends one item per unit measure in ascending id order, with the id as item data; the combo is
// not cleared first.
void MainWindow::reloadUnitMeasures()
{
    const QMap<int, QString> units = LocalDatabase::instance()->unitMeasures();
    for (auto it = units.cbegin(); it != units.cend(); ++it)
        m_ui->cbUnitMeasureType->addItem(it.value(), it.key());
}

void MainWindow::onUnitTypesComboChanged()
{
    // The index is -1 while the combo is empty, for example right after reloadUnitTypes clears it.
    if (m_ui->comboBoxUnitTypes->currentIndex() < 0)
        return;
    const QMap<QString, QVariant> details =
        LocalDatabase::instance()->unitTypeDetails(m_ui->comboBoxUnitTypes->currentData().toInt());
    if (details.isEmpty())
        return;
    // The shelf-life field changes only when the store returns details for the selected id.
    m_ui->leExpire->setText(
        PrintFormRules::shelfLifeMonthsText(details.value(QStringLiteral("expirationTime")).toLongLong()));
}

// An empty product name, or a remembered unit that the combo does not list, resets the form to
// unit index 0 and quantity 0. Index 0 is the state the print handler refuses.
void MainWindow::onCbUnitTypesValueChanged(const QString &val)
{
    if (val.isEmpty()) {
        m_ui->cbUnitMeasureType->setCurrentIndex(0);
        m_ui->dsbProductQuantity->setValue(0.0);
        return;
    }
    const QMap<QString, QString> last = LocalDatabase::instance()->lastUnitMeasureOfProduct(val);
    if (last.isEmpty())
        return;
    // Only an exact, case-sensitive match with the remembered unit name counts.
    const int index = m_ui->cbUnitMeasureType->findText(last.value(MarkerFields::kUnitMeasure.name()),
                                                        Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        m_ui->cbUnitMeasureType->setCurrentIndex(0);
        m_ui->dsbProductQuantity->setValue(0.0);
        return;
    }
    m_ui->cbUnitMeasureType->setCurrentIndex(index);
    bool ok = false;
    // If the stored quantity does not parse as a number, the previous quantity stays.
    const double quantity = last.value(MarkerFields::kQuantityPerUnit.name()).toDouble(&ok);
    if (ok)
        m_ui->dsbProductQuantity->setValue(quantity);
}

void MainWindow::slotCbUnitMeasureTypeCurrentIndexChanged()
{
    // The number of decimals follows the id of the selected unit, not its position in the combo.
    m_ui->dsbProductQuantity->setDecimals(
        PrintFormRules::quantityDecimals(m_ui->cbUnitMeasureType->currentData().toInt()));
}

void MainWindow::validatePrintButtonEnabled()
{
    // The hint label stays visible while no shelf life is filled in.
    m_ui->expireLabel->setVisible(m_ui->leExpire->text().isEmpty());

    PrintFormRules::ButtonInputs inputs;
    inputs.labelCountText = m_ui->leLabelQuantity->text();
    inputs.expireText = m_ui->leExpire->text();
    inputs.specificationsOn = AppSettings::instance()->value(SettingsKeys::kIsSpecifications).toBool();
    inputs.specTypeIndex = m_ui->SpecTypecomboBox->currentIndex();
    inputs.specText = m_ui->SpeclineEdit->text();
    inputs.quantity = m_ui->dsbProductQuantity->value();
    inputs.unitIndex = m_ui->cbUnitMeasureType->currentIndex();
    // A field changed during a run must not open the way to a second run.
    inputs.jobRunning = isJobRunning();
    m_ui->printPushButton->setEnabled(PrintFormRules::printButtonEnabled(inputs));
}

void MainWindow::on_DatecheckBox_stateChanged(int arg1)
{
    // arg1 is a Qt::CheckState. Any checked state (2) disables the date edit and shows the label;
    // unchecked (0) does the opposite.
    m_ui->dateCheckLabel->setVisible(arg1 != 0);
    m_ui->productionDateEdit->setEnabled(arg1 == 0);
}

void MainWindow::on_leLabelQuantity_textChanged(const QString &arg1)
{
    // Only "0" and the empty text count as no labels; "00" hides the hint.
    m_ui->markerCountLabel->setVisible(arg1 == QLatin1String("0") || arg1.isEmpty());
}

void MainWindow::on_dsbProductQuantity_valueChanged(double arg1)
{
    m_ui->ProductQuantitylabel->setVisible(arg1 == 0.0);
}

void MainWindow::on_cbUnitMeasureType_currentIndexChanged(int index)
{
    m_ui->measure_type_label->setVisible(index == 0);
}

void MainWindow::on_tabWidget_currentChanged(int index)
{
    // Tabs other than 0, 1 and 2 leave the status widget as it was.
    if (index == 0)
        m_statusWidget->hide();
    else if (index == 1 || index == 2)
        m_statusWidget->show();
}
