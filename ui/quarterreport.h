#pragma once

#include "store/markerrecord.h"
#include "ui/localdays.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The quarterly report on the consumption of identification marks: the grouping of the
// quarter's markers into rows, and the report's HTML. Plain class; any one thread.
class QuarterReport
{
public:
    struct Row {
        QString printDate; // "yyyy-MM-dd", local date
        QString productName;
        QString batchNumber;
        QString qualityPassport;
        QString qualityPassportBlank;
        int printed = 0;
        int rejected = 0;
    };

    // What the operator fills in beside the rows.
    struct Fields {
        QString date;     // today as "dd.MM.yyyy"
        QString producer; // the manufacturer field, or the company name when it is empty
        QString quarter;  // "I" to "IV"
        QString year;
        int spoiledLabels = 0;
        QString destroyedBy;
        QString madeBy;
        QString approvedBy;
    };

    // Counts one marker into its row (print date, product, batch, passport and blank
    // numbers); a number already counted in that row is not counted again.
    void add(const MarkerRecord &record, const QString &productName);
    const QList<Row> &rows() const { return m_rows; }
    // The identification numbers counted so far, in the order they were met.
    const QStringList &countedUids() const { return m_countedUids; }

    // The report's rich text: header, table (rows in date order, rows of one date in the
    // order given), totals, spoiled labels and signature lines. Every text is escaped.
    static QString html(const Fields &fields, QList<Row> rows);

private:
    // The local date of `seconds` as "yyyy-MM-dd".
    QString localDate(qint64 seconds);

    QList<Row> m_rows;
    QHash<QString, int> m_rowByKey;
    QStringList m_countedUids;
    QSet<QString> m_countedSet;
    LocalDays m_days;
    // The print date of the last marker, as a date and as text.
    QDate m_day;
    QString m_dayText;
};

// Fills every %1 … %9 of `pattern` in one pass, so a value holding "%5" stays as it is.
QString fillPlaceholders(const QString &pattern, const QStringList &values);
