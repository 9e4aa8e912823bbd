// The marker search view of the print-history tab.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"
#include "ui_statuswgt.h"

#include "server/httpclient.h"
#include "server/searchkind.h"
#include "store/localdatabase.h"
#include "ui/localdays.h"
#include "ui/markerrow.h"
#include "ui/markersmodel.h"
#include "ui/prompt.h"
#include "ui/searchperiod.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QStandardItem>
#include <QtConcurrent>

#include <utility>

namespace
{
// Rows a pool task hands to the GUI thread at once: small enough that writing them never
// holds the GUI thread for long, large enough that the posting costs nothing.
constexpr int kRowBlock = 500;
// How long the GUI thread writes queued rows before it lets the event loop turn.
constexpr int kWriteSliceMs = 15;
} // namespace

void MainWindow::createSearchFilterMenu()
{
    m_filterFrames.clear();
    auto *menu = new QMenu(m_ui->pbFineSettings);
    m_acDateOnly = new QAction(tr("Только фильтр по дате"), m_ui->pbFineSettings);
    m_acByName = new QAction(tr("Фильтр по названию"), m_ui->pbFineSettings);
    m_acByUid = new QAction(tr("Фильтр по идентифицкационному номеру"), m_ui->pbFineSettings);
    m_acByBatch = new QAction(tr("Фильтр по номеру партии"), m_ui->pbFineSettings);
    m_acByPassport = new QAction(tr("Фильтр по номеру паспорта качества"), m_ui->pbFineSettings);
    m_acByStatus = new QAction(tr("Фильтр по статусу"), m_ui->pbFineSettings);
    const QList<QAction *> actions = {m_acDateOnly, m_acByName, m_acByUid, m_acByBatch, m_acByPassport, m_acByStatus};
    for (QAction *action : actions)
        action->setCheckable(true);
    m_acDateOnly->setChecked(true);
    m_ui->pbFineSettings->setToolTip(m_acDateOnly->text());
    m_filterFrames.insert(m_acByName, m_ui->frameName);
    m_filterFrames.insert(m_acByUid, m_ui->frameUID);
    m_filterFrames.insert(m_acByBatch, m_ui->frameUnit);
    m_filterFrames.insert(m_acByPassport, m_ui->framePasp);
    m_filterFrames.insert(m_acByStatus, m_ui->frameStatus);
    menu->addActions(actions);
    m_ui->pbFineSettings->setMenu(menu);
    for (QAction *action : actions)
        connect(action, &QAction::triggered, this, &MainWindow::setClear);
}

void MainWindow::setClear(bool checked)
{
    Q_UNUSED(checked)
    auto *chosen = qobject_cast<QAction *>(sender());
    for (QAction *action : {m_acDateOnly, m_acByName, m_acByUid, m_acByBatch, m_acByPassport, m_acByStatus})
        action->setChecked(false);
    m_ui->searchLineEdit->clear();
    m_ui->searchUIDLineEdit->clear();
    m_ui->leUnit->clear();
    m_ui->lePasp->clear();
    m_ui->searchStatusComboBox->setCurrentIndex(0);
    for (QFrame *frame : qAsConst(m_filterFrames))
        frame->hide();
    if (!chosen || chosen == m_acDateOnly) {
        m_acDateOnly->setChecked(true);
        m_ui->pbFineSettings->setToolTip(m_acDateOnly->text());
        return;
    }
    if (QFrame *frame = m_filterFrames.value(chosen))
        frame->show();
    chosen->setChecked(true);
    m_ui->pbFineSettings->setToolTip(chosen->text());
}

void MainWindow::on_findComboBox_activated(int index)
{
    m_ui->dateWgt->setVisible(index == 3);
    m_ui->mounthComboBox->setVisible(index == 2);
    m_ui->yearComboBox->setVisible(index == 0 || index == 2);
}

void MainWindow::on_groupComboBox_activated(int index)
{
    Q_UNUSED(index)
    m_statusUi->lbCount->setText(QString::number(m_markersProxy ? m_markersProxy->rowCount() : 0));
    onMarkersViewSelectionChanged(QItemSelection(), QItemSelection());
}

void MainWindow::setProgress(const QString &text, int value)
{
    m_statusUi->label_2->setText(text);
    m_statusUi->progressBar->setValue(value);
}

void MainWindow::onMarkerSearchPushButtonPressed()
{
    setCursor(Qt::WaitCursor);
    m_statusUi->lbCount->setText(QStringLiteral("0"));
    m_ui->markerSearchPushButton->setEnabled(false);

    // The old rows go at once, in one removal the proxy and the view follow; the end of the
    // search sorts and filters once.
    m_markersProxy->setDynamicSortFilter(false);
    m_markersModel->setRowCount(0);

    const int year = m_ui->yearComboBox->currentText().toInt();
    switch (m_ui->findComboBox->currentIndex()) {
    case 0: {
        const SearchPeriod period = SearchPeriod::year(year);
        m_searchFrom = period.from;
        m_searchTo = period.to;
        qDebug().noquote() << m_searchFrom.toString(Qt::ISODate) + QStringLiteral("::") +
                                  m_searchTo.toString(Qt::ISODate);
        break;
    }
    case 1: {
        const SearchPeriod period = SearchPeriod::today(QDateTime::currentDateTime());
        m_searchFrom = period.from;
        m_searchTo = period.to;
        break;
    }
    case 2: {
        const SearchPeriod period = SearchPeriod::month(year, m_ui->mounthComboBox->currentIndex() + 1);
        m_searchFrom = period.from;
        m_searchTo = period.to;
        break;
    }
    case 3: {
        const SearchPeriod period = SearchPeriod::range(m_ui->withDateEdit->date(), m_ui->toDateEdit->date());
        m_searchFrom = period.from;
        m_searchTo = period.to;
        break;
    }
    default:
        break;
    }
    m_markersProxy->setFilterFixedString(QString());

    const qint64 from = m_searchFrom.toSecsSinceEpoch();
    const qint64 to = m_searchTo.toSecsSinceEpoch();
    m_searchPending = true;
    HttpClient *client = HttpClient::instance();
    if (client->serverOnline) {
        client->searchFrom = int(from);
        client->searchTo = int(to);
        client->searchMarkersByDate(int(from), int(to), SearchKind::Markers);
    } else {
        LocalDatabase::instance()->searchMarkersByDate(from, to);
    }
}

void MainWindow::onMarkerRecordListFound()
{
    // Only the first result of the search under way counts: the server's reply and a local
    // search can both answer when the on-line state changes between them.
    if (!m_searchPending)
        return;
    m_searchPending = false;
    setProgress(tr("Распределение"), 80);

    std::shared_ptr<MarkerRecordList> snapshot;
    {
        auto found = LocalDatabase::instance()->foundMarkers.lock();
        snapshot = std::make_shared<MarkerRecordList>(*found);
    }
    m_fillSnapshot = snapshot;
    const int n = int(snapshot->size());
    {
        QMutexLocker locker(&m_fillMutex);
        m_fillBlocks.clear();
    }
    m_fillEndPending = false;
    // Every cell written into a model that a proxy and a view listen to makes them map all
    // rows again: the fill writes into the bare model, and the end of the search attaches
    // it again (applySearchFilter). The header forgets its columns with the model; it gets
    // them back then.
    if (m_markersProxy->sourceModel()) {
        m_markersHeaderState = m_ui->markersTableView->horizontalHeader()->saveState();
        m_markersProxy->setSourceModel(nullptr);
    }
    m_markersModel->setRowCount(0);
    m_markersModel->setRowCount(n);
    // The rows are empty: the number lookup starts empty and grows as they are written.
    m_uidRows.clear();
    m_uidRows.reserve(n);
    m_uidRowsValid = true;
    m_ui->markersTableView->setUpdatesEnabled(false);
    m_fillTask = QtConcurrent::run([this, ranges = MarkerRow::fillRanges(n)] { fillMarkersTable(ranges); });
}

void MainWindow::fillMarkersTable(QList<QPair<int, int>> ranges)
{
    // The first range is computed here; the others in tasks of their own. Waiting on a
    // future runs its task here when no pool thread has taken it yet, so this also ends
    // with a single pool thread.
    QList<QFuture<void>> parts;
    for (int i = 1; i < ranges.size(); ++i)
        parts.append(QtConcurrent::run([this, range = ranges.at(i)] { TableFillPart(range.first, range.second); }));
    if (!ranges.isEmpty())
        TableFillPart(ranges.first().first, ranges.first().second);
    for (QFuture<void> &part : parts)
        part.waitForFinished();
    qDebug() << "Waited for threads";
    // Every row is queued by now; the end of the search waits for the last to be written.
    emit fillingFinished(SearchKind::Markers);
}

void MainWindow::TableFillPart(int row, int end)
{
    const std::shared_ptr<const MarkerRecordList> records = m_fillSnapshot;
    QMap<int, QString> productNames;
    {
        // A copy shares the map's data; it is taken once per range.
        auto names = LocalDatabase::instance()->unitTypeNames.lock();
        productNames = *names;
    }
    LocalDays days;
    std::vector<MarkerRow> block;
    int blockFirst = row;
    for (int r = row; r < end; ++r) {
        const MarkerRecord &record = records->at(std::size_t(r));
        block.push_back(MarkerRow::fromRecord(record, productNames.value(record.unitTypeId.toInt()), &days));
        if (int(block.size()) == kRowBlock || r + 1 == end) {
            queueMarkerRows(blockFirst, std::move(block));
            block = {};
            blockFirst = r + 1;
        }
    }
}

void MainWindow::queueMarkerRows(int first, std::vector<MarkerRow> rows)
{
    bool post = false;
    {
        QMutexLocker locker(&m_fillMutex);
        m_fillBlocks.emplace_back(first, std::move(rows));
        post = !std::exchange(m_fillWritePosted, true);
    }
    if (post)
        QMetaObject::invokeMethod(this, &MainWindow::writeQueuedMarkerRows, Qt::QueuedConnection);
}

void MainWindow::writeQueuedMarkerRows()
{
    // The tasks compute rows faster than they are written. Posted one event per block, all
    // of them were handled in one go, and the window answered nothing until the last; so
    // the GUI thread takes blocks from a queue for a slice of time and posts itself again.
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        std::pair<int, std::vector<MarkerRow>> block;
        {
            QMutexLocker locker(&m_fillMutex);
            if (m_fillBlocks.empty()) {
                m_fillWritePosted = false;
                break;
            }
            if (slice.elapsed() >= kWriteSliceMs) {
                QMetaObject::invokeMethod(this, &MainWindow::writeQueuedMarkerRows, Qt::QueuedConnection);
                return;
            }
            block = std::move(m_fillBlocks.front());
            m_fillBlocks.pop_front();
        }
        writeMarkerRows(block.first, block.second);
    }
    if (std::exchange(m_fillEndPending, false))
        onSearchingMarkersFinished(SearchKind::Markers);
}

void MainWindow::writeMarkerRows(int first, const std::vector<MarkerRow> &rows)
{
    // A newer search may have emptied the table since these rows were computed.
    if (first + int(rows.size()) > m_markersModel->rowCount())
        return;
    int r = first;
    for (const MarkerRow &row : rows) {
        const auto text = [](const QString &value) {
            auto *item = new QStandardItem;
            item->setData(value, Qt::EditRole);
            return item;
        };
        m_markersModel->setItem(r, MarkersModel::MarkerIdColumn, text(row.markerId));
        QStandardItem *uid = text(row.uid);
        if (!row.icon.isEmpty())
            uid->setData(QIcon(row.icon), Qt::DecorationRole);
        m_markersModel->setItem(r, MarkersModel::UidColumn, uid);
        m_markersModel->setItem(r, MarkersModel::ProductNameColumn, text(row.productName));
        auto *quantity = new QStandardItem;
        quantity->setData(row.quantity, Qt::EditRole);
        m_markersModel->setItem(r, MarkersModel::QuantityColumn, quantity);
        m_markersModel->setItem(r, MarkersModel::UnitMeasureColumn, text(row.unitMeasure));
        m_markersModel->setItem(r, MarkersModel::BatchNumberColumn, text(row.batchNumber));
        m_markersModel->setItem(r, MarkersModel::QualityPassportColumn, text(row.qualityPassport));
        auto *created = new QStandardItem;
        created->setData(row.created, Qt::EditRole);
        m_markersModel->setItem(r, MarkersModel::CreatedColumn, created);
        m_markersModel->setItem(r, MarkersModel::SpecificationColumn, text(row.specification));
        m_markersModel->setItem(r, MarkersModel::StatusColumn, text(row.status));
        if (m_uidRowsValid && !row.uid.isEmpty()) {
            // Blocks arrive in any order; the first row of a number is the one kept.
            const auto known = m_uidRows.constFind(row.uid);
            if (known == m_uidRows.cend() || known.value() > r)
                m_uidRows.insert(row.uid, r);
        }
        ++r;
    }
}

void MainWindow::onSearchingMarkersFinished(int kind)
{
    if (kind == SearchKind::Markers) {
        QMutexLocker locker(&m_fillMutex);
        if (m_fillWritePosted) {
            m_fillEndPending = true;
            return;
        }
    }
    setProgress(tr("Готово"), 100);
    if (kind == SearchKind::Markers) {
        m_fillSnapshot.reset();
        endSearch();
    } else if (kind == SearchKind::QuarterReport) {
        createQuarterMarksReport();
        unsetCursor();
    }
}

void MainWindow::endSearch()
{
    applySearchFilter();
    // The identification number, the date and the specification are never cut short; the
    // header samples a few rows only, so this stays quick with many rows.
    m_ui->markersTableView->resizeColumnToContents(MarkersModel::UidColumn);
    m_ui->markersTableView->resizeColumnToContents(MarkersModel::CreatedColumn);
    if (!m_ui->markersTableView->isColumnHidden(MarkersModel::SpecificationColumn))
        m_ui->markersTableView->resizeColumnToContents(MarkersModel::SpecificationColumn);
    m_ui->markersTableView->setUpdatesEnabled(true);
    m_ui->markersTableView->viewport()->update();
    m_ui->markerSearchPushButton->setEnabled(true);
    m_statusUi->lbCount->setText(QString::number(m_markersProxy->rowCount()));
    unsetCursor();
}

void MainWindow::onSearchFailed(int mode)
{
    if (mode == SearchKind::QuarterReport) {
        m_reportFailed = true;
        return;
    }
    if (mode != SearchKind::Markers || !m_searchPending)
        return;
    m_searchPending = false;
    setProgress(tr("Ошибка поиска"), 0);
    endSearch();
    Prompt::warning(this, tr("Внимание!"), tr("Сервер не ответил на запрос поиска.\nПовторите поиск позже."));
}

void MainWindow::applySearchFilter()
{
    // The filter is set before the filled model is attached again, so that the rows are
    // filtered and sorted once rather than once per setting.
    m_markersProxy->setDynamicSortFilter(true);
    const QList<QPair<QFrame *, QString>> frames = {
        {m_ui->frameUID, m_ui->searchUIDLineEdit->text()},
        {m_ui->frameName, m_ui->searchLineEdit->text()},
        {m_ui->frameStatus, m_ui->searchStatusComboBox->currentText()},
        {m_ui->frameUnit, m_ui->leUnit->text()},
        {m_ui->framePasp, m_ui->lePasp->text()},
    };
    const int keyColumns[] = {MarkersModel::UidColumn, MarkersModel::ProductNameColumn, MarkersModel::StatusColumn,
                              MarkersModel::BatchNumberColumn, MarkersModel::QualityPassportColumn};
    m_markersProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    for (int i = 0; i < frames.size(); ++i) {
        if (frames.at(i).first->isHidden())
            continue;
        m_markersProxy->setFilterKeyColumn(keyColumns[i]);
        m_markersProxy->setFilterFixedString(frames.at(i).second);
    }
    if (m_markersProxy->sourceModel() != m_markersModel.get()) {
        m_markersProxy->setSourceModel(m_markersModel.get());
        if (!m_markersHeaderState.isEmpty())
            m_ui->markersTableView->horizontalHeader()->restoreState(m_markersHeaderState);
    }
}
