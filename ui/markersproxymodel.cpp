/*
 * Orders the print-history table's rows. Precomputed ranks come first, when they exist for the
 * sorted column and the proxy compares plain case-sensitive text. Marker ids come next, in numeric
 * order; anything else is left to the base class. keyLess gives the same text order for use off
 * the GUI thread.
 */
#include "ui/markersproxymodel.h"

#include "ui/markersmodel.h"

#include <algorithm>

namespace
{

// The kinds of marker id, in their sort order.
enum class IdKind { None, Number, Text };

IdKind kindOf(const QString &id)
{
    if (id.isEmpty())
        return IdKind::None;
    // Only ASCII digits count; an id with any other character, a sign or a space sorts as text.
    return std::all_of(id.begin(), id.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); })
               ? IdKind::Number
               : IdKind::Text;
}

// The digits of a number without its leading zeros; of any length, as the server's ids are not
// bounded here.
QStringRef significantDigits(const QString &number)
{
    int first = 0;
    // The last character is always kept, so "000" gives "0" and compares equal to "0".
    while (first < number.size() - 1 && number.at(first) == QLatin1Char('0'))
        ++first;
    return number.midRef(first);
}

bool markerIdLess(const QString &left, const QString &right)
{
    const IdKind leftKind = kindOf(left);
    const IdKind rightKind = kindOf(right);
    if (leftKind != rightKind)
        return leftKind < rightKind;
    switch (leftKind) {
    case IdKind::None:
        return false;
    case IdKind::Number: {
        const QStringRef l = significantDigits(left);
        const QStringRef r = significantDigits(right);
        // Without leading zeros, the longer digit string is the larger number: "0999" gives "999",
        // shorter than "1000", so it sorts first. Equal lengths compare digit by digit.
        return l.size() != r.size() ? l.size() < r.size() : QStringRef::compare(l, r, Qt::CaseSensitive) < 0;
    }
    case IdKind::Text:
        break;
    }
    return QString::compare(left, right, Qt::CaseSensitive) < 0;
}

} // namespace

void MarkersProxyModel::setSortRanks(int column, std::vector<int> ranks)
{
    m_rankColumn = column;
    m_ranks = std::move(ranks);
}

void MarkersProxyModel::clearSortRanks()
{
    m_rankColumn = -1;
    m_ranks.clear();
    // Hands back the vector's memory, one int per row, rather than keeping its capacity.
    m_ranks.shrink_to_fit();
}

bool MarkersProxyModel::keyLess(int column, const QString &left, const QString &right)
{
    if (column == MarkersModel::MarkerIdColumn)
        return markerIdLess(left, right);
    return QString::compare(left, right, Qt::CaseSensitive) < 0;
}

bool MarkersProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Rows of a deeper level, or cells of different columns, are left to the base class.
    if (left.parent().isValid() || left.column() != right.column())
        return QSortFilterProxyModel::lessThan(left, right);
    if (m_rankColumn >= 0 && left.column() == m_rankColumn && sortRole() == Qt::DisplayRole &&
        sortCaseSensitivity() == Qt::CaseSensitive && !isSortLocaleAware()) {
        const auto l = std::size_t(left.row());
        const auto r = std::size_t(right.row());
        // Rows beyond the ranks fall through to the comparisons below.
        if (l < m_ranks.size() && r < m_ranks.size())
            return m_ranks[l] < m_ranks[r];
    }
    if (left.column() == MarkersModel::MarkerIdColumn)
        return markerIdLess(left.data(sortRole()).toString(), right.data(sortRole()).toString());
    return QSortFilterProxyModel::lessThan(left, right);
}
