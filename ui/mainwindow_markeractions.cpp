// The actions on the rows of the print history: the spoil and link buttons following the
// selection, spoiling, the row of a marker the server accepted, and the marker details.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "ui/markerrow.h"
#include "ui/markersinfodialog.h"
#include "ui/markersmodel.h"
#include "ui/markerstablefiller.h"
#include "ui/prompt.h"

#include <QItemSelectionModel>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStandardItem>

#include <algorithm>
#include <functional>

namespace
{

// The status texts the actions compare against, as the rows show them.
QString genuineText()
{
    return MarkerRow::statusText(markerStatusText(MarkerStatus::Printed), QStringLiteral("1"));
}

QString unsentText()
{
    return MarkerRow::statusText(markerStatusText(MarkerStatus::Printed), QStringLiteral("0"));
}

QString spoiledText()
{
    return MarkerRow::statusText(markerStatusText(MarkerStatus::Spoiled), QString());
}

} // namespace

void MainWindow::onMarkersViewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    Q_UNUSED(selected)
    Q_UNUSED(deselected)
    m_ui->spoilPushButton->setEnabled(false);
    m_ui->specLinkButton->setEnabled(false);
    if (!m_markersSelection->hasSelection())
        return;
    const QModelIndexList statuses = m_markersSelection->selectedRows(MarkersModel::StatusColumn);
    if (statuses.isEmpty())
        return;
    bool allGenuine = true;
    bool linkable = true;
    for (const QModelIndex &status : statuses) {
        const QString text = status.data().toString();
        allGenuine = allGenuine && text == genuineText();
        if (text == unsentText() ||
            !status.sibling(status.row(), MarkersModel::SpecificationColumn).data().toString().isEmpty())
            linkable = false;
    }
    m_ui->spoilPushButton->setEnabled(allGenuine);
    m_ui->specLinkButton->setEnabled(linkable);
}

void MainWindow::onSpoilPushButtonPressed()
{
    m_ui->spoilPushButton->setEnabled(false);
    // In the order the view shows them.
    QModelIndexList selected = m_markersSelection->selectedRows(MarkersModel::UidColumn);
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList uids;
    for (const QModelIndex &index : qAsConst(selected))
        uids << index.data().toString();

    if (uids.isEmpty()) {
        Prompt::information(this, tr("Внимание!"), tr("Ни одна марка не выбрана."));
    } else if (Prompt::question(this, tr("Внимание!"),
                                tr("Выбранные идентификационные марки (%1 шт.)\nбудут отмечены как испорченные.\n"
                                   "Продолжить?")
                                    .arg(uids.size()),
                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        spoilMarkers(uids);
    }
    m_markersSelection->clearSelection();
}

void MainWindow::spoilMarkers(const QStringList &uids)
{
    LocalDatabase *store = LocalDatabase::instance();
    HttpClient *client = HttpClient::instance();
    store->addSpoiledMarkers(uids);

    QSet<QString> confirmed;
    if (client->serverOnline) {
        // The server answers while the request waits. What it leaves unconfirmed, or all of
        // it when the request fails, the client queues in the store for a later cycle.
        const QSet<QString> asked(uids.cbegin(), uids.cend());
        const QMetaObject::Connection answer =
            connect(client, &HttpClient::markerStatusUpdated, this,
                    [&confirmed, &asked](const QList<QString> &accepted, MarkerStatus status, bool isUpdate) {
                        if (status != MarkerStatus::Spoiled || isUpdate)
                            return;
                        for (const QString &uid : accepted) {
                            if (asked.contains(uid))
                                confirmed.insert(uid);
                        }
                    });
        client->updateMarkersStatus(uids, MarkerStatus::Spoiled, false);
        disconnect(answer);
    } else {
        store->setStatusNeedUpdate(uids, MarkerStatus::Spoiled);
    }

    // A row shows "Брак" only when the spoil is really recorded: in the store (sent or
    // queued) or, for a marker printed elsewhere that the store does not hold, confirmed by
    // the server. The rows are looked up only now, after every wait above: a new search may
    // have refilled the table meanwhile.
    const QHash<QString, QPair<QString, QString>> stored = store->markerStatuses(uids);
    const bool genuineOnly = m_ui->searchStatusComboBox->currentIndex() == 1;
    QList<int> removed;
    int unrecorded = 0;
    for (const QString &uid : uids) {
        if (!confirmed.contains(uid) && markerStatusFromText(stored.value(uid).first) != MarkerStatus::Spoiled) {
            ++unrecorded;
            continue;
        }
        const int row = m_markersFiller->rowOf(uid);
        if (row < 0)
            continue;
        if (genuineOnly)
            removed << row;
        else // through the model: a cell that was empty has no item yet
            m_markersModel->setData(m_markersModel->index(row, MarkersModel::StatusColumn), spoiledText());
    }
    // The list shows genuine markers only: the spoiled ones leave it, the highest row
    // first so that the rows still to go keep their numbers.
    std::sort(removed.begin(), removed.end(), std::greater<int>());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    for (int i = 0; i < removed.size();) {
        int first = removed.at(i);
        int count = 1;
        while (i + count < removed.size() && removed.at(i + count) == first - 1) {
            --first;
            ++count;
        }
        m_markersModel->removeRows(first, count);
        i += count;
    }
    if (unrecorded > 0) {
        Prompt::warning(this, tr("Внимание!"),
                        tr("Марки (%1 шт.) не отмечены как испорченные:\nсервер не подтвердил отметку, а в "
                           "локальной базе их нет.\nПовторите позже.")
                            .arg(unrecorded));
    }
}

void MainWindow::on_repaintCache(const QString &uid)
{
    const int row = m_markersFiller->rowOf(uid);
    if (row < 0)
        return;
    m_markersModel->setData(m_markersModel->index(row, MarkersModel::StatusColumn), genuineText());
    if (QStandardItem *number = m_markersModel->item(row, MarkersModel::UidColumn))
        number->setData(QVariant(), Qt::DecorationRole);
}

void MainWindow::onMarkersTableViewDblClicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    // One look-up at a time. The server's answer is awaited in a nested event loop while
    // the window stays usable; a second double-click meanwhile would open a dialog of its
    // own over the first, and the answers of the two look-ups would reach both.
    if (m_detailsLookupRunning)
        return;
    const QString uid = index.sibling(index.row(), MarkersModel::UidColumn).data().toString();

    auto *dialog = new MarkersInfoDialog(uid, nullptr);
    HttpClient *client = HttpClient::instance();
    LocalDatabase *store = LocalDatabase::instance();
    const QMetaObject::Connection fromServer =
        connect(client, &HttpClient::markerRecordFoundByUID, dialog, &MarkersInfoDialog::updateMarkerInfo);
    const QMetaObject::Connection fromStore =
        connect(store, &LocalDatabase::markerRecordFoundByUID, dialog, &MarkersInfoDialog::updateMarkerInfo);
    m_detailsLookupRunning = true;
    store->searchMarkerByUID(uid);
    client->searchMarkerByUID(uid);
    m_detailsLookupRunning = false;

    dialog->exec();
    disconnect(fromServer);
    disconnect(fromStore);
    dialog->deleteLater();
}
