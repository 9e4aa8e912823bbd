#pragma once

#include <QSortFilterProxyModel>

#include <vector>

// The sort and filter proxy of the print-history table: a QSortFilterProxyModel that can be
// given the order of the source rows for one text column in advance. Sorting 100 000 rows
// compares their cells' texts some two million times, which held the window for most of a
// second; the table's filler computes the order off the GUI thread while it fills, and the
// sort then compares two numbers per step. The order is the one keyLess gives: the hidden
// marker-id column by number, every other text column by text (case sensitive, not locale
// aware, as this proxy compares texts unless told otherwise). Ranks are the rows' positions
// with the keys so sorted, equal keys with equal ranks, so that the sort keeps such rows in
// the model's order as before. Any other column, role or comparison is sorted as the base
// class sorts it.
//
// GUI thread; keyLess on any thread.
class MarkersProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // The rank of each source row for `column`; the caller clears them as soon as the
    // source rows change.
    void setSortRanks(int column, std::vector<int> ranks);
    void clearSortRanks();

    // Whether the text `left` sorts before `right` in `column`. The server numbers its markers
    // in the order it receives them, so their ids compare as numbers: as texts "999" came
    // after "1000". A row without an id (a marker of the local store) sorts before every id,
    // and all such rows are equal, so that they keep their order; an id that is not a number
    // sorts after the numbers, by text.
    static bool keyLess(int column, const QString &left, const QString &right);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    int m_rankColumn = -1;
    std::vector<int> m_ranks;
};
