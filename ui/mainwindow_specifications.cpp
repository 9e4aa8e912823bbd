// The specification group of the print tab and the linking of printed markers to a specification.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/appsettings.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "ui/markersmodel.h"
#include "ui/markersproxymodel.h"
#include "ui/prompt.h"
#include "ui/speclinkdialog.h"

#include <QCompleter>
#include <QDebug>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLayoutItem>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <algorithm>

namespace
{

// The values are used as row numbers of SpecTypecomboBox, both as its current index and for
// enabling its items, so they must keep the order of that combo's items.
enum SpecType { TypeNone = 0, TypeNotGiven = 1, TypeFromList = 2, TypeByHand = 3 };

// Enables or disables one item of a combo box filled with plain items.
void setItemEnabled(QComboBox *combo, int row, bool enabled)
{
    // A combo whose model is not a QStandardItemModel, or a row past its end, is left as it is
    // without any error.
    if (auto *model = qobject_cast<QStandardItemModel *>(combo->model()))
        if (QStandardItem *item = model->item(row))
            item->setEnabled(enabled);
}

} // namespace

void MainWindow::setSpecificationsFlag(const QString &flag)
{
    // The flag is stored even when the specification group is switched off; specificationsFlag
    // returns it unchanged.
    m_specFlag = flag;
    // With specifications switched off in the settings, the type is forced to "not given" and the
    // group and the missing-number label are hidden, so nothing later asks for a number.
    if (!AppSettings::instance()->value(SettingsKeys::kIsSpecifications).toBool()) {
        m_ui->SpecTypecomboBox->setCurrentIndex(TypeNotGiven);
        m_ui->groupBox->hide();
        m_ui->specNumLabel->hide();
    }
}

QString MainWindow::specificationsFlag() const
{
    return m_specFlag;
}

void MainWindow::initSpecifications()
{
    // The local database is read when off-line or when getSpecList has handed in nothing;
    // otherwise the handed-in list stays. Both lists start as the same copy and differ only by the
    // sorts below.
    if (!AppSettings::instance()->value(SettingsKeys::kIsOnline).toBool() || m_specificationsByDate.isEmpty()) {
        m_specificationsByDate = LocalDatabase::instance()->specifications();
        m_specificationsByNumber = m_specificationsByDate;
    }
    // With no specifications the "from list" item is disabled and the date range and completer
    // keep their previous state.
    if (m_specificationsByDate.isEmpty() && m_specificationsByNumber.isEmpty()) {
        qDebug() << "Spec lists from server and db are empty";
        setItemEnabled(m_ui->SpecTypecomboBox, TypeFromList, false);
        return;
    }
    setItemEnabled(m_ui->SpecTypecomboBox, TypeFromList, true);

    // Stable sorts keep the incoming order among equal keys. Names compare as plain strings, so
    // "10" comes before "9".
    std::stable_sort(m_specificationsByDate.begin(), m_specificationsByDate.end(), &Specification::isDateLater);
    std::stable_sort(m_specificationsByNumber.begin(), m_specificationsByNumber.end(),
                     [](const Specification &a, const Specification &b) { return a.name() < b.name(); });

    // The filter's range spans the days of the known specifications.
    QDate oldest, newest;
    // Days that fail to parse are skipped; if none is valid, the two date edits keep their dates.
    for (const Specification &specification : qAsConst(m_specificationsByDate)) {
        const QDate day = specification.day();
        if (!day.isValid())
            continue;
        if (!oldest.isValid() || day < oldest)
            oldest = day;
        if (!newest.isValid() || day > newest)
            newest = day;
    }
    if (oldest.isValid()) {
        m_ui->specDateEditSince->setDate(oldest);
        m_ui->specDateEditTo->setDate(newest);
    }

    QStringList names;
    for (const Specification &specification : qAsConst(m_specificationsByNumber))
        names << specification.name();
    // Names match anywhere and in any case. Each call builds a new completer owned by the window,
    // so the one it replaces is scheduled for deletion, or they would pile up.
    auto *completer = new QCompleter(names, this);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    if (QCompleter *previous = m_ui->SpeclineEdit->completer())
        previous->deleteLater();
    m_ui->SpeclineEdit->setCompleter(completer);
}

void MainWindow::getSpecList(QList<Specification> list)
{
    // Both lists are replaced unsorted; initSpecifications sorts them, and it keeps this list
    // while on-line because it is not empty.
    m_specificationsByDate = list;
    m_specificationsByNumber = list;
}

void MainWindow::reloadSpecifications(const QString &sortKey, const QString &mode)
{
    // Clearing sets the combo's index to -1, which clears SpeclineEdit through
    // on_comboBoxSpecif_currentIndexChanged; the first item added sets it back to 0 and fills the
    // fields from that entry. An unknown sort key leaves the combo empty.
    m_ui->comboBoxSpecif->clear();
    const QList<Specification> *list = nullptr;
    if (sortKey == QLatin1String("date"))
        list = &m_specificationsByDate;
    else if (sortKey == QLatin1String("number"))
        list = &m_specificationsByNumber;
    if (!list)
        return;

    // Only "history" mode lists closed specifications.
    const bool history = mode == QLatin1String("history");
    const bool filtered = m_ui->specDateFilterCheckBox->isChecked();
    const QDate since = m_ui->specDateEditSince->date();
    const QDate to = m_ui->specDateEditTo->date();
    for (const Specification &specification : *list) {
        if (specification.isClosed() && !history)
            continue;
        // Only the day counts, also for a date that carries a time.
        const QDate day = specification.day();
        // The day range is inclusive at both ends, and a specification without a valid day is
        // dropped while filtering.
        if (filtered && !(day.isValid() && since <= day && day <= to))
            continue;
        // The shown date is the part before any 'T', or the whole text when there is none.
        const QString date = specification.date();
        const int t = date.indexOf(QLatin1Char('T'));
        // The entry carries its specification: a name may itself hold brackets.
        m_ui->comboBoxSpecif->addItem(specification.name() + QLatin1Char('(') + (t < 0 ? date : date.left(t)) +
                                          QLatin1Char(')'),
                                      QVariant::fromValue(specification));
    }
}

QList<int> MainWindow::selectedMarkerRows() const
{
    QList<int> rows;
    // selectedIndexes holds one index per selected cell, so each row is kept once, in the order
    // first met. The rows are those of the proxy, not of the source model.
    const QModelIndexList indexes = m_markersSelection->selectedIndexes();
    for (const QModelIndex &index : indexes)
        if (!rows.contains(index.row()))
            rows << index.row();
    return rows;
}

Specification MainWindow::listedSpecification() const
{
    // With no current item, or data of another type, an empty Specification comes back; callers
    // test its name for emptiness.
    const QVariant itemData = m_ui->comboBoxSpecif->currentData();
    return itemData.canConvert<Specification>() ? itemData.value<Specification>() : Specification();
}

void MainWindow::getGroupBox(QLayoutItem *item)
{
    // Hands the group back to the print tab: both "none" and "not given" are usable again, closed
    // specifications are hidden again in "print" mode, and the type returns to "not given".
    setItemEnabled(m_ui->SpecTypecomboBox, TypeNone, true);
    setItemEnabled(m_ui->SpecTypecomboBox, TypeNotGiven, true);
    m_specMode = QStringLiteral("print");
    on_sortTypeComboBox_currentIndexChanged(m_ui->sortTypeComboBox->currentIndex());
    m_ui->SpecTypecomboBox->setEnabled(true);
    m_ui->SpecTypecomboBox->setCurrentIndex(TypeNotGiven);
    if (!item)
        return;
    if (QWidget *widget = item->widget())
        m_ui->gridLayout_24->addWidget(widget, 0, 1, 2, 1);
    delete item; // the layout's wrapper, taken out of the dialog's layout
}

void MainWindow::countUnlinkedMarkersInfoShow()
{
    // first is the count without a specification, second the count with one; only a positive first
    // count raises the warning.
    const QPair<int, int> statistic = HttpClient::instance()->requestMarkersStatistic();
    const int unlinked = statistic.first;
    const int linked = statistic.second;
    if (unlinked > 0)
        Prompt::warning(nullptr, tr("Внимание!"),
                        tr("Есть марки не связанные со спецификацией.\nБез спецификации: %1\nCо спецификацией "
                           "Тиссарон: %2")
                            .arg(unlinked)
                            .arg(linked));
    else
        qDebug() << "All markers are linked with spec. Alarm window wasn't shown.";
}

void MainWindow::prepareSpecForLink()
{
    m_ui->spoilPushButton->setEnabled(false);

    const QList<int> rows = selectedMarkerRows();
    QStringList uids;
    // Identification numbers are read through the proxy, since the selection rows are proxy rows.
    for (int row : rows)
        uids << m_markersProxy->index(row, MarkersModel::UidColumn).data().toString();

    if (uids.isEmpty()) {
        Prompt::information(this, tr("Внимание!"), tr("Ни одна марка не выбрана."));
    } else {
        Specification specification;
        // "None" and "not given" leave the default Specification, whose empty name is refused just
        // below.
        switch (m_ui->SpecTypecomboBox->currentIndex()) {
        case TypeByHand:
            specification =
                Specification(m_ui->SpeclineEdit->text(),
                              m_ui->specDateEdit->date().toString(QStringLiteral("yyyy-MM-dd")), QString(), false);
            break;
        case TypeFromList:
            specification = listedSpecification();
            break;
        default:
            break;
        }
        // A link without a name would mark the markers as linked to nothing; the server
        // refuses such a packet and it would stay queued for ever.
        if (specification.name().trimmed().isEmpty()) {
            Prompt::warning(this, tr("Внимание!"),
                            tr("Не указан номер спецификации.\nМарки не связаны со спецификацией."));
        } else if (Prompt::question(this, tr("Внимание!"),
                                    tr("Выбранные идентификационные марки (%1 шт.)\nбудут связанны с выбранной "
                                       "спецификацией.\nПродолжить?")
                                        .arg(uids.size()),
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
            // Order: cached, linked in the local database, then the upload is started.
            LocalDatabase *store = LocalDatabase::instance();
            store->addToSpecCacheList(uids, specification);
            store->linkMarkerToSpecification(uids, specification);
            HttpClient::instance()->uploadSpecificationLinks();
            // The selection is read again after the question, and each proxy row is mapped to its
            // source row because the source model is the one written.
            for (int row : selectedMarkerRows()) {
                const QModelIndex source =
                    m_markersProxy->mapToSource(m_markersProxy->index(row, MarkersModel::UidColumn));
                m_markersModel->setData(m_markersModel->index(source.row(), MarkersModel::SpecificationColumn),
                                        specification.name(), Qt::EditRole);
            }
        }
    }
    // The selection is cleared in every branch, also when nothing was linked.
    m_ui->markersTableView->clearSelection();
}

void MainWindow::on_SpecTypecomboBox_currentIndexChanged(int index)
{
    const QList<QWidget *> listWidgets = {
        m_ui->sortLabel,         m_ui->sortTypeComboBox, m_ui->comboBoxSpecif, m_ui->specDateFilterCheckBox,
        m_ui->specDateEditSince, m_ui->specDateEditTo,   m_ui->specToLabel};
    const QList<QWidget *> fieldWidgets = {m_ui->label_27, m_ui->SpeclineEdit, m_ui->label_15, m_ui->specDateEdit};
    auto setShown = [](const QList<QWidget *> &widgets, bool shown) {
        for (QWidget *widget : widgets)
            widget->setVisible(shown);
    };

    // "None" and "not given" differ only in that "not given" also hides the missing-number label.
    switch (index) {
    case TypeNone:
        m_ui->chooseSpecLabel->show();
        setShown(listWidgets, false);
        setShown(fieldWidgets, false);
        m_ui->closeSpecButton->hide();
        // Unticking reloads the list through on_specDateFilterCheckBox_stateChanged only when the
        // box was ticked; an unticked box emits nothing.
        m_ui->specDateFilterCheckBox->setChecked(false);
        break;
    case TypeNotGiven:
        m_ui->chooseSpecLabel->hide();
        m_ui->specNumLabel->hide();
        setShown(listWidgets, false);
        setShown(fieldWidgets, false);
        m_ui->closeSpecButton->hide();
        m_ui->specDateFilterCheckBox->setChecked(false);
        break;
    case TypeFromList:
        setShown(listWidgets, true);
        setShown(fieldWidgets, true);
        // The close button is offered only on the print tab, not while the link dialog shows the
        // group; a null dialog counts as not showing.
        m_ui->closeSpecButton->setVisible(!(m_specLinkDlg && m_specLinkDlg->isVisible()));
        m_ui->chooseSpecLabel->hide();
        m_ui->specDateEdit->setReadOnly(true);
        m_ui->SpeclineEdit->setReadOnly(true);
        // Changing the type does not change the list's index, so its handler is called directly to
        // fill the fields, and the text handler to update the missing-number label and buttons.
        on_comboBoxSpecif_currentIndexChanged(m_ui->comboBoxSpecif->currentIndex());
        on_SpeclineEdit_textChanged(m_ui->SpeclineEdit->text());
        break;
    case TypeByHand:
        setShown(fieldWidgets, true);
        m_ui->chooseSpecLabel->hide();
        setShown(listWidgets, false);
        m_ui->closeSpecButton->hide();
        // First: unticking reloads the list, whose first entry would fill the fields.
        m_ui->specDateFilterCheckBox->setChecked(false);
        m_ui->specDateEdit->setDate(QDate::currentDate());
        // The name is prefilled with the first specification by date.
        if (!m_specificationsByDate.isEmpty())
            m_ui->SpeclineEdit->setText(m_specificationsByDate.first().name());
        m_ui->specDateEdit->setReadOnly(false);
        m_ui->SpeclineEdit->setReadOnly(false);
        on_SpeclineEdit_textChanged(m_ui->SpeclineEdit->text());
        break;
    default:
        break;
    }
}

void MainWindow::on_comboBoxSpecif_currentIndexChanged(int index)
{
    // An index of -1 comes from a cleared or empty list.
    if (index < 0) {
        m_ui->SpeclineEdit->clear();
        return;
    }
    const Specification specification = m_ui->comboBoxSpecif->itemData(index).value<Specification>();
    m_ui->SpeclineEdit->setText(specification.name());
    const QDate day = specification.day();
    // A specification without a valid day leaves the previous date in the edit.
    if (day.isValid())
        m_ui->specDateEdit->setDate(day);
}

void MainWindow::on_SpeclineEdit_textChanged(const QString &arg1)
{
    // An empty number counts as missing unless the type is "not given"; it shows the label and
    // disables both the dialog's OK and the close button.
    const bool missing = arg1.isEmpty() && m_ui->SpecTypecomboBox->currentIndex() != TypeNotGiven;
    m_ui->specNumLabel->setVisible(missing);
    if (m_specLinkDlg)
        m_specLinkDlg->setOkEnabled(!missing);
    m_ui->closeSpecButton->setEnabled(!missing);
}

void MainWindow::on_sortTypeComboBox_currentIndexChanged(int index)
{
    // Index 0 sorts by date, any other by number; m_specMode decides whether closed ones are
    // listed.
    reloadSpecifications(index == 0 ? QStringLiteral("date") : QStringLiteral("number"), m_specMode);
}

void MainWindow::on_closeSpecButton_clicked()
{
    // The question defaults to No.
    if (Prompt::question(nullptr, tr("Внимание!"), tr("Действительно Вы хотите закрыть спецификацию?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    const Specification specification = listedSpecification();
    if (specification.name().isEmpty())
        return;
    // removeOne takes only the first equal entry from each list, so the specification disappears
    // from the list until the lists are loaded again.
    m_specificationsByNumber.removeOne(specification);
    m_specificationsByDate.removeOne(specification);
    LocalDatabase::instance()->closeSpecification(specification.name(), specification.date());
    on_sortTypeComboBox_currentIndexChanged(m_ui->sortTypeComboBox->currentIndex());
}

void MainWindow::on_specLinkButton_clicked()
{
    // "history" lists closed specifications too, and with "none" and "not given" disabled a
    // specification must be given.
    m_specMode = QStringLiteral("history");
    on_sortTypeComboBox_currentIndexChanged(m_ui->sortTypeComboBox->currentIndex());
    setItemEnabled(m_ui->SpecTypecomboBox, TypeNone, false);
    setItemEnabled(m_ui->SpecTypecomboBox, TypeNotGiven, false);
    // When the index is already "from list" no signal fires and the fields keep their state.
    m_ui->SpecTypecomboBox->setCurrentIndex(m_specificationsByDate.isEmpty() ? TypeByHand : TypeFromList);
    // The dialog is not visible yet, so the "from list" case may have shown the button; it is
    // hidden here.
    m_ui->closeSpecButton->hide();
    m_specLinkDlg->addWidget(m_ui->groupBox);
    m_specLinkDlg->setModal(true);
    m_specLinkDlg->show();
}

void MainWindow::on_specDateFilterCheckBox_stateChanged(int arg1)
{
    // Any non-zero state, partial included, enables the date bounds; the list is reloaded whether
    // the box was ticked or unticked.
    m_ui->specDateEditSince->setEnabled(arg1 != 0);
    m_ui->specDateEditTo->setEnabled(arg1 != 0);
    on_sortTypeComboBox_currentIndexChanged(m_ui->sortTypeComboBox->currentIndex());
}

void MainWindow::on_specDateEditSince_userDateChanged(const QDate &date)
{
    // Each change of a bound rebuilds the list, also while the filter is off.
    Q_UNUSED(date)
    on_sortTypeComboBox_currentIndexChanged(m_ui->sortTypeComboBox->currentIndex());
}

void MainWindow::on_specDateEditTo_userDateChanged(const QDate &date)
{
    Q_UNUSED(date)
    on_sortTypeComboBox_currentIndexChanged(m_ui->sortTypeComboBox->currentIndex());
}
