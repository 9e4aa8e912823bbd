#include "ui/markersproxymodel.h"

void MarkersProxyModel::setSortRanks(int column, std::vector<int> ranks)
{
    m_rankColumn = column;
    m_ranks = std::move(ranks);
}

void MarkersProxyModel::clearSortRanks()
{
    m_rankColumn = -1;
    m_ranks.clear();
    m_ranks.shrink_to_fit();
}

bool MarkersProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (m_rankColumn >= 0 && left.column() == m_rankColumn && right.column() == m_rankColumn &&
        !left.parent().isValid() && sortRole() == Qt::DisplayRole && sortCaseSensitivity() == Qt::CaseSensitive &&
        !isSortLocaleAware()) {
        const auto l = std::size_t(left.row());
        const auto r = std::size_t(right.row());
        if (l < m_ranks.size() && r < m_ranks.size())
            return m_ranks[l] < m_ranks[r];
    }
    return QSortFilterProxyModel::lessThan(left, right);
}
