/*
 * Turns one stored marker record into the texts, icon and date of a print-history row, and splits
 * a row count into the ranges that are filled in parallel. The status text and the icon both read
 * the status code and the sent flag; for the icon, the unsent state overrides an error.
 */
#include "ui/markerrow.h"

#include <QDate>
#include <QDateTime>

namespace
{

// Whether a record's saved text says the server has not accepted the marker yet.
bool isUnsent(const QString &saved)
{
    // Built once, on the first call; every later call compares text with text.
    static const QString unsent = SendingState::text(SendingState::Saved::Unsent);
    return saved == unsent;
}

} // namespace

MarkerRow MarkerRow::fromRecord(const MarkerRecord &record, const QString &productName, LocalDays *days)
{
    MarkerRow row;
    row.markerId = record.markerId;
    row.uid = record.UID;
    // The unsent icon wins over the error icon: the operator must see first that the
    // marker has not reached the server.
    const std::optional<MarkerStatus> status = markerStatusFromText(record.statusCode);
    // An unknown code gives an empty optional, which equals neither status, so it sets no icon.
    if (status == MarkerStatus::ServerError || status == MarkerStatus::Error)
        row.icon = QStringLiteral(":/images/important_red.png");
    if (isUnsent(record.saved))
        row.icon = QStringLiteral(":/images/important.png");
    row.productName = productName;
    row.quantity = record.quantityPerUnit.toDouble();
    row.unitMeasure = record.unitMeasure;
    row.batchNumber = record.batchNumber;
    row.qualityPassport = record.numberOfQualityPassport;
    bool numeric = false;
    const qulonglong seconds = record.dateOfCreation.toULongLong(&numeric);
    LocalDays fresh;
    // A creation time that is not a number counts as 0 seconds, falls on 1 January 1970, and is
    // shown as not given.
    const QDateTime created = (days ? days : &fresh)->at(numeric ? qint64(seconds) : 0);
    if (created.date() == QDate(1970, 1, 1))
        row.created = QStringLiteral("Не указана");
    else
        row.created = created;
    row.specification = record.specification;
    row.status = statusText(record.statusCode, record.saved);
    return row;
}

QString MarkerRow::statusText(const QString &statusCode, const QString &saved)
{
    const std::optional<MarkerStatus> status = markerStatusFromText(statusCode);
    if (status == MarkerStatus::Printed)
        return isUnsent(saved) ? QStringLiteral("В кэше") : QStringLiteral("Подлинность");
    if (status == MarkerStatus::Spoiled)
        return QStringLiteral("Брак");
    if (status == MarkerStatus::ServerError || status == MarkerStatus::Error)
        return QStringLiteral("Ошибка");
    return QString();
}

QList<QPair<int, int>> MarkerRow::fillRanges(int n)
{
    QList<QPair<int, int>> ranges;
    // For n = 10 the size is 3, giving [0,3), [3,6), [6,9), [9,10); the + 1 keeps the count at
    // four or fewer.
    const int size = n / 4 + 1;
    for (int first = 0; first < n; first += size)
        ranges.append({first, qMin(first + size, n)});
    return ranges;
}
