#pragma once

#include <QStandardItemModel>

// The plain list of found markers behind the print-history table: ten columns (the first,
// the marker id, hidden in the view). GUI thread only.
class MarkersModel : public QStandardItemModel
{
    Q_OBJECT

public:
    // The columns in the order the table shows them. Plain enumerators: the views and the
    // item model take a column as an int.
    enum Column : int {
        MarkerIdColumn,
        UidColumn,
        ProductNameColumn,
        QuantityColumn,
        UnitMeasureColumn,
        BatchNumberColumn,
        QualityPassportColumn,
        CreatedColumn,
        SpecificationColumn,
        StatusColumn,
        ColumnCount
    };

    explicit MarkersModel(QObject *parent = nullptr);

    // Alignment per column; every other role as the base model holds it, and an empty text
    // for a cell without an item. No size hint: the view sizes the cells by their contents,
    // so a column can widen to its date and time.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
