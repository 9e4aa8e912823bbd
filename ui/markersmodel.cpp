/*
 * Gives the print-history table's item model its ten columns and header texts. It answers a
 * per-column alignment and an empty text for cells that hold no item.
 */
#include "ui/markersmodel.h"

MarkersModel::MarkersModel(QObject *parent) : QStandardItemModel(parent)
{
    setColumnCount(ColumnCount);
    // In the order of Column.
    const QStringList headers = {
        QString(),          tr("Идент. номер"),  tr("Название\nпродукции"),      tr("Кол-во"),
        tr("Ед.\nизм."),    tr("Номер\nпартии"), tr("Номер паспорта\nкачества"), tr("Дата выпуска"),
        tr("Спецификация"), tr("Статус")};
    for (int column = 0; column < headers.size(); ++column)
        setHeaderData(column, Qt::Horizontal, headers.at(column), Qt::EditRole);
}

QVariant MarkersModel::data(const QModelIndex &index, int role) const
{
    // Alignment is answered by column alone, before the base model, so even a cell without an item
    // is aligned.
    if (role == Qt::TextAlignmentRole) {
        switch (index.column()) {
        case UidColumn:
        case QuantityColumn:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case UnitMeasureColumn:
        case BatchNumberColumn:
        case QualityPassportColumn:
        case CreatedColumn:
        case SpecificationColumn:
            return int(Qt::AlignCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    // Only the display and edit roles of a valid index get the empty text; other roles of an empty
    // cell stay invalid, so it shows no icon.
    const QVariant value = QStandardItemModel::data(index, role);
    // The table leaves empty cells without an item; they read, filter and sort as the empty
    // text they hold.
    if (!value.isValid() && index.isValid() && (role == Qt::DisplayRole || role == Qt::EditRole))
        return QString();
    return value;
}
