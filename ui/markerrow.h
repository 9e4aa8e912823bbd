#pragma once

#include "store/markerrecord.h"
#include "ui/localdays.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// One row of the print-history table computed from one found marker, before it goes into
// the table model. Plain value; computed on any thread.
struct MarkerRow {
    QString markerId;
    QString uid;
    // Resource path of the identification number's icon, empty for none.
    QString icon;
    QString productName;
    double quantity = 0;
    QString unitMeasure;
    QString batchNumber;
    QString qualityPassport;
    // A QDateTime, or the text "Не указана" when the marker has no creation time.
    QVariant created;
    QString specification;
    QString status;

    // The row for `record`, whose product type is called `productName`; `days` converts
    // the creation time (a fresh one when none is given).
    static MarkerRow fromRecord(const MarkerRecord &record, const QString &productName, LocalDays *days = nullptr);
    // The status column's text for a status code and sent flag ("В кэше", "Подлинность",
    // "Брак", "Ошибка" or empty).
    static QString statusText(const QString &statusCode, const QString &saved);
    // The consecutive ranges (first row, end row exclusive) in which n rows are filled in
    // parallel: at most four of n / 4 + 1 rows, none for n = 0.
    static QList<QPair<int, int>> fillRanges(int n);
};
