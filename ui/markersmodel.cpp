#include "ui/markersmodel.h"

MarkersModel::MarkersModel(QObject *parent) : QStandardItemModel(parent)
{
    setColumnCount(10);
    const QStringList headers = {
        QString(),          tr("Идент. номер"),  tr("Название\nпродукции"),      tr("Кол-во"),
        tr("Ед.\nизм."),    tr("Номер\nпартии"), tr("Номер паспорта\nкачества"), tr("Дата выпуска"),
        tr("Спецификация"), tr("Статус")};
    for (int column = 0; column < headers.size(); ++column)
        setHeaderData(column, Qt::Horizontal, headers.at(column), Qt::EditRole);
}

QVariant MarkersModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole) {
        const int column = index.column();
        if (column == 1 || column == 3)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (column >= 4 && column <= 8)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return QStandardItemModel::data(index, role);
}
