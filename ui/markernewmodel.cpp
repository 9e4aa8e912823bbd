/*
 * Sets up the quarterly report's item model: its column count, and the header texts placed one per
 * column from the left in the list's order, as edit-role header data.
 */
#include "ui/markernewmodel.h"

MarkerNewModel::MarkerNewModel(QObject *parent) : QStandardItemModel(parent)
{
    setColumnCount(10);
    const QStringList headers = {tr("Дата"),
                                 tr("Наименование продукции"),
                                 tr("Номер\nпартии"),
                                 tr("Номер\nпасп.кач-ва"),
                                 tr("Номер бланка\nпасп.кач-ва"),
                                 tr("Напечатано\nИМ"),
                                 tr("Забраковано\nИМ")};
    for (int column = 0; column < headers.size(); ++column)
        setHeaderData(column, Qt::Horizontal, headers.at(column), Qt::EditRole);
}
