#include "ui/markerstablefiller.h"

#include "platform/freedmemory.h"
#include "store/localdatabase.h"
#include "ui/localdays.h"
#include "ui/markersmodel.h"
#include "ui/markersproxymodel.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QIcon>
#include <QMap>
#include <QMutexLocker>
#include <QStandardItem>
#include <QTableView>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <numeric>

namespace
{
// Rows a pool task hands to the GUI thread at once: small enough that writing them never
// holds the GUI thread for long, large enough that the posting costs nothing.
constexpr int kRowBlock = 500;
// How long the GUI thread writes queued rows before it lets the event loop turn.
constexpr int kWriteSliceMs = 15;
} // namespace

MarkersTableFiller::MarkersTableFiller(MarkersModel *model, MarkersProxyModel *proxy, QTableView *view, QObject *parent)
    : QObject(parent), m_model(model), m_proxy(proxy), m_view(view)
{
    // Rows inserted or removed move the numbers: the lookup is rebuilt when next needed. The
    // model reports every item set as a layout change, so a fill voids it too. Any change of
    // the rows voids their sort ranks as well; connected before the proxy follows the model,
    // so that the ranks are gone before it sorts again.
    const auto rowsMoved = [this] {
        m_uidRowsValid = false;
        voidSortRanks();
    };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    connect(m_model, &QAbstractItemModel::modelReset, this, rowsMoved);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, rowsMoved);
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { voidSortRanks(); });
}

MarkersTableFiller::~MarkersTableFiller()
{
    // The task reads the copy of the result and queues its rows here.
    m_fillTask.waitForFinished();
}

void MarkersTableFiller::awaitResult()
{
    m_resultAwaited = true;
}

bool MarkersTableFiller::takeAwaitedResult()
{
    return std::exchange(m_resultAwaited, false);
}

void MarkersTableFiller::fill()
{
    // One fill at a time: the task of the last one reads what this one replaces.
    m_fillTask.waitForFinished();
    // The store's result is taken, not copied: nothing reads it after the table holds its
    // rows, and with 100 000 markers a copy would be held twice while the rows are written
    // and kept once more beside them afterwards.
    auto snapshot = std::make_shared<MarkerRecordList>();
    {
        auto found = LocalDatabase::instance()->foundMarkers.lock();
        snapshot->swap(*found);
    }
    m_snapshot = snapshot;
    const int n = int(snapshot->size());
    {
        QMutexLocker locker(&m_queueMutex);
        m_queuedBlocks.clear();
    }
    m_finishPending = false;
    // The fill writes into the bare model, and attachModel joins it to the proxy again. The
    // header forgets its columns with the model; it gets them back then.
    if (m_proxy->sourceModel()) {
        m_headerState = m_view->horizontalHeader()->saveState();
        if (m_view->isSortingEnabled()) {
            m_sortColumn = m_view->horizontalHeader()->sortIndicatorSection();
            m_sortOrder = m_view->horizontalHeader()->sortIndicatorOrder();
        }
        m_proxy->setSourceModel(nullptr);
    }
    m_model->setRowCount(0);
    m_model->setRowCount(n);
    // The rows are ranked by the column the view sorts by, when it holds texts.
    dropSortRanks();
    m_keysColumn = (m_sortColumn >= 0 && columnText(MarkerRow(), m_sortColumn)) ? m_sortColumn : -1;
    m_sortKeys.assign(m_keysColumn >= 0 ? std::size_t(n) : 0, QString());
    m_fillTask = QtConcurrent::run([this, ranges = MarkerRow::fillRanges(n)] { fillRanges(ranges); });
}

void MarkersTableFiller::fillRanges(const QList<QPair<int, int>> &ranges)
{
    // The first range is computed here; the others in tasks of their own. Waiting on a
    // future runs its task here when no pool thread has taken it yet, so this also ends
    // with a single pool thread.
    QList<QFuture<void>> parts;
    for (int i = 1; i < ranges.size(); ++i)
        parts.append(QtConcurrent::run([this, range = ranges.at(i)] { fillPart(range.first, range.second); }));
    if (!ranges.isEmpty())
        fillPart(ranges.first().first, ranges.first().second);
    for (QFuture<void> &part : parts)
        part.waitForFinished();
    qDebug() << "Waited for threads";
    // Every record is read and emptied by now: their memory, on the pool threads' heaps where
    // the table's items cannot reuse it, goes back to the system while the rows are written.
    m_snapshot->clear();
    m_snapshot->shrink_to_fit();
    FreedMemory::returnToSystem();
    if (m_keysColumn >= 0) {
        std::vector<int> ranks = ranksOf(m_keysColumn, m_sortKeys);
        m_sortKeys = {};
        QMutexLocker locker(&m_queueMutex);
        m_ranks = std::move(ranks);
        m_ranksColumn = m_keysColumn;
    }
    // Every row is queued by now; finish tells whether the last is written.
    emit allRowsQueued();
}

void MarkersTableFiller::fillPart(int row, int end)
{
    const std::shared_ptr<MarkerRecordList> records = m_snapshot;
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
        MarkerRecord &record = records->at(std::size_t(r));
        block.push_back(MarkerRow::fromRecord(record, productNames.value(record.unitTypeId.toInt()), &days));
        // The record is not read again: what the row needs of it, the row shares. Dropped
        // here, its memory serves the rows still to come instead of adding to it.
        record = MarkerRecord();
        if (m_keysColumn >= 0)
            m_sortKeys[std::size_t(r)] = *columnText(block.back(), m_keysColumn);
        if (int(block.size()) == kRowBlock || r + 1 == end) {
            queueRows(blockFirst, std::move(block));
            block = {};
            blockFirst = r + 1;
        }
    }
}

bool MarkersTableFiller::finish()
{
    {
        QMutexLocker locker(&m_queueMutex);
        if (m_writePosted) {
            m_finishPending = true;
            return false;
        }
    }
    m_snapshot.reset();
    QThreadPool::globalInstance()->start(&FreedMemory::returnToSystem);
    return true;
}

void MarkersTableFiller::queueRows(int first, std::vector<MarkerRow> rows)
{
    bool post = false;
    {
        QMutexLocker locker(&m_queueMutex);
        m_queuedBlocks.emplace_back(first, std::move(rows));
        post = !std::exchange(m_writePosted, true);
    }
    if (post)
        QMetaObject::invokeMethod(this, &MarkersTableFiller::writeQueuedRows, Qt::QueuedConnection);
}

void MarkersTableFiller::writeQueuedRows()
{
    // The tasks compute rows faster than they are written. Posted one event per block, all
    // of them were handled in one go, and the window answered nothing until the last; so
    // the GUI thread takes blocks from a queue for a slice of time and posts itself again.
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        std::pair<int, std::vector<MarkerRow>> block;
        {
            QMutexLocker locker(&m_queueMutex);
            if (m_queuedBlocks.empty()) {
                m_writePosted = false;
                break;
            }
            if (slice.elapsed() >= kWriteSliceMs) {
                QMetaObject::invokeMethod(this, &MarkersTableFiller::writeQueuedRows, Qt::QueuedConnection);
                return;
            }
            block = std::move(m_queuedBlocks.front());
            m_queuedBlocks.pop_front();
        }
        writeRows(block.first, block.second);
    }
    if (std::exchange(m_finishPending, false))
        emit queuedRowsWritten();
}

void MarkersTableFiller::writeRows(int first, const std::vector<MarkerRow> &rows)
{
    // A newer search may have emptied the table since these rows were computed.
    if (first + int(rows.size()) > m_model->rowCount())
        return;
    // An empty cell gets no item at all: with many rows the items are most of the table's
    // memory, and the model answers an empty text for a cell without one.
    const auto setText = [this](int r, int column, const QString &value) {
        if (value.isEmpty())
            return;
        auto *item = new QStandardItem;
        item->setData(value, Qt::EditRole);
        m_model->setItem(r, column, item);
    };
    const auto setValue = [this](int r, int column, const QVariant &value) {
        auto *item = new QStandardItem;
        item->setData(value, Qt::EditRole);
        m_model->setItem(r, column, item);
    };
    int r = first;
    for (const MarkerRow &row : rows) {
        setText(r, MarkersModel::MarkerIdColumn, row.markerId);
        if (!row.icon.isEmpty()) {
            auto *uid = new QStandardItem;
            uid->setData(row.uid, Qt::EditRole);
            uid->setData(QIcon(row.icon), Qt::DecorationRole);
            m_model->setItem(r, MarkersModel::UidColumn, uid);
        } else {
            setText(r, MarkersModel::UidColumn, row.uid);
        }
        setText(r, MarkersModel::ProductNameColumn, row.productName);
        setValue(r, MarkersModel::QuantityColumn, row.quantity);
        setText(r, MarkersModel::UnitMeasureColumn, row.unitMeasure);
        setText(r, MarkersModel::BatchNumberColumn, row.batchNumber);
        setText(r, MarkersModel::QualityPassportColumn, row.qualityPassport);
        setValue(r, MarkersModel::CreatedColumn, row.created);
        setText(r, MarkersModel::SpecificationColumn, row.specification);
        setText(r, MarkersModel::StatusColumn, row.status);
        ++r;
    }
}

void MarkersTableFiller::attachModel()
{
    if (m_proxy->sourceModel() == m_model)
        return;
    // Sorting 100 000 rows is the longest step of a search, so it is done once: the proxy
    // takes the header's column and order before the model is attached and sorts as it
    // attaches; the header's state restored afterwards names the same column and order,
    // which the proxy then has already.
    {
        QMutexLocker locker(&m_queueMutex);
        // Handed over: the proxy keeps them until the rows change.
        if (m_ranksColumn >= 0 && m_ranks.size() == std::size_t(m_model->rowCount()))
            m_proxy->setSortRanks(m_ranksColumn, std::move(m_ranks));
        m_ranks = {};
        m_ranksColumn = -1;
    }
    if (m_sortColumn >= 0)
        m_proxy->sort(m_sortColumn, m_sortOrder);
    m_proxy->setSourceModel(m_model);
    if (!m_headerState.isEmpty())
        m_view->horizontalHeader()->restoreState(m_headerState);
}

const QString *MarkersTableFiller::columnText(const MarkerRow &row, int column)
{
    switch (column) {
    case MarkersModel::MarkerIdColumn:
        return &row.markerId;
    case MarkersModel::UidColumn:
        return &row.uid;
    case MarkersModel::ProductNameColumn:
        return &row.productName;
    case MarkersModel::UnitMeasureColumn:
        return &row.unitMeasure;
    case MarkersModel::BatchNumberColumn:
        return &row.batchNumber;
    case MarkersModel::QualityPassportColumn:
        return &row.qualityPassport;
    case MarkersModel::SpecificationColumn:
        return &row.specification;
    case MarkersModel::StatusColumn:
        return &row.status;
    default:
        return nullptr;
    }
}

std::vector<int> MarkersTableFiller::ranksOf(int column, const std::vector<QString> &keys)
{
    // The same comparison as the proxy's for two texts of the column.
    const auto less = [column, &keys](int a, int b) {
        return MarkersProxyModel::keyLess(column, keys[std::size_t(a)], keys[std::size_t(b)]);
    };
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<int> ranks(keys.size());
    int rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && less(order[i - 1], order[i]))
            rank = int(i);
        ranks[std::size_t(order[i])] = rank;
    }
    return ranks;
}

void MarkersTableFiller::voidSortRanks()
{
    // The fill's own writes change nothing: the ranks are of the rows being written.
    if (!m_snapshot)
        dropSortRanks();
}

void MarkersTableFiller::dropSortRanks()
{
    {
        QMutexLocker locker(&m_queueMutex);
        m_ranks.clear();
        m_ranksColumn = -1;
    }
    m_proxy->clearSortRanks();
}

int MarkersTableFiller::rowOf(const QString &uid)
{
    if (uid.isEmpty())
        return -1;
    if (!m_uidRowsValid) {
        m_uidRows.clear();
        m_uidRows.reserve(m_model->rowCount());
        // Upwards, so that the first row of a number is the one kept.
        for (int r = m_model->rowCount() - 1; r >= 0; --r) {
            const QStandardItem *item = m_model->item(r, MarkersModel::UidColumn);
            const QString rowUid = item ? item->text() : QString();
            if (!rowUid.isEmpty())
                m_uidRows.insert(rowUid, r);
        }
        m_uidRowsValid = true;
    }
    return m_uidRows.value(uid, -1);
}
