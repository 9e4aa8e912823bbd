#pragma once

#include "store/markerrecord.h"
#include "ui/markerrow.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

class MarkersModel;
class MarkersProxyModel;
class QTableView;

// Fills the print-history table with the markers a search found without holding the GUI
// thread, and finds a row by its identification number afterwards.
//
// The store's found markers are taken out of it when the result comes (the store is left
// empty), each is dropped as soon as its row is computed, and what is left of them is
// released once every row is written. A task on the global
// thread pool computes the rows from it (in up to four ranges at once) and queues them in
// blocks; the GUI thread writes the blocks into the model for a slice of time at a time and
// lets the event loop turn in between. While the table fills, the model is detached from the
// proxy: every cell written into a model that a proxy and a view listen to makes them map all
// rows again. The view's columns (sizes, hidden ones, sort order) are kept and come back when
// attachModel joins them again, sorting the rows once; the fill task also ranks the rows by the
// sort column's text as the proxy compares it, so that this sort compares numbers (see
// MarkersProxyModel). Cells with
// nothing to show get no item. The number lookup is
// built when first asked after the rows changed.
//
// Threads: lives on the GUI thread, and everything is called there except fillRanges and
// fillPart, which the fill task runs on pool threads; allRowsQueued is emitted from the task.
// The destructor waits for the task.
class MarkersTableFiller : public QObject
{
    Q_OBJECT

public:
    // Fills `model`, which `proxy` shows in `view`; none of them is owned, and all outlive
    // the filler.
    MarkersTableFiller(MarkersModel *model, MarkersProxyModel *proxy, QTableView *view, QObject *parent = nullptr);
    ~MarkersTableFiller() override;

    // A search was started: its first result or failure is the one taken.
    void awaitResult();
    // True once for the search awaited, which is then awaited no longer; false at any other
    // time (a second signal for the same search, or one with no search started).
    bool takeAwaitedResult();

    // Empties the table and starts the task that fills it with the store's found markers.
    void fill();
    // The fill task: computes and queues `ranges` of the result (first row, end row
    // exclusive), then emits allRowsQueued. Pool thread.
    void fillRanges(const QList<QPair<int, int>> &ranges);
    // Computes the rows from `row` to `end` (exclusive) of the result and queues them in
    // blocks. Pool thread.
    void fillPart(int row, int end);
    // Once every row is queued: true when every row is written as well, and the fill is
    // over; false while rows are still queued, and queuedRowsWritten follows the last write.
    bool finish();

    // Attaches the model to the proxy again after a fill, with the view's columns as they
    // were before it; nothing when it is attached.
    void attachModel();

    // The row of the model that holds the identification number `uid` exactly (the first
    // such row), -1 when none.
    int rowOf(const QString &uid);

signals:
    // The fill task has queued every row; emitted from the task's pool thread.
    void allRowsQueued();
    // finish found rows still queued, and the last of them is now written.
    void queuedRowsWritten();

private:
    // Hands computed rows from `first` on to the GUI thread; any thread.
    void queueRows(int first, std::vector<MarkerRow> rows);
    // Writes queued rows for a slice of time, then lets the event loop turn.
    void writeQueuedRows();
    // Writes computed rows from `first` on into the model.
    void writeRows(int first, const std::vector<MarkerRow> &rows);

    // The text of `row` in `column`, for the columns that hold texts; nothing for the others.
    static const QString *columnText(const MarkerRow &row, int column);
    // From the sort keys of a finished fill in `column`: the rank of each row (pool thread).
    static std::vector<int> ranksOf(int column, const std::vector<QString> &keys);
    // The rows changed after a fill: the ranks no longer hold.
    void voidSortRanks();
    // Forgets the ranks, here and in the proxy.
    void dropSortRanks();

    MarkersModel *const m_model;
    MarkersProxyModel *const m_proxy;
    QTableView *const m_view;

    // A search was started and its result not yet taken.
    bool m_resultAwaited = false;
    // The found records being filled into the table, taken from the store when the result came;
    // each range of the fill task empties its own records as it computes their rows.
    std::shared_ptr<MarkerRecordList> m_snapshot;
    // The view's columns while the model is detached, and the column and order it sorts by
    // (-1: none).
    QByteArray m_headerState;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // The sort column's text of every row of the fill (written by the fill's ranges, each its
    // own rows), and the ranks computed from them once every row is computed; m_ranksColumn
    // is -1 while there are none. The ranks are written by the fill task before allRowsQueued
    // and read on the GUI thread after finish, under m_queueMutex.
    std::vector<QString> m_sortKeys;
    int m_keysColumn = -1;
    std::vector<int> m_ranks;
    int m_ranksColumn = -1;
    // Rows the fill task has computed and the GUI thread has not yet written, in blocks
    // (first row, rows); whether a write of them is on its way. m_queueMutex guards both.
    QMutex m_queueMutex;
    std::deque<std::pair<int, std::vector<MarkerRow>>> m_queuedBlocks;
    bool m_writePosted = false;
    // finish was called while rows were still queued: the last write ends the fill.
    bool m_finishPending = false;
    QFuture<void> m_fillTask;
    // Identification number to its first row of the model, kept while m_uidRowsValid.
    QHash<QString, int> m_uidRows;
    bool m_uidRowsValid = false;
};
