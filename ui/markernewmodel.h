#pragma once

#include <QStandardItemModel>

// The rows of the quarterly report, all cells text; no view shows it. GUI thread only.
class MarkerNewModel : public QStandardItemModel
{
    Q_OBJECT

public:
    explicit MarkerNewModel(QObject *parent = nullptr);
};
