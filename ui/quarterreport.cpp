/*
 * Groups a quarter's marker records into report rows and renders them as the report's HTML. add()
 * turns each record into a row key of print date, product, batch, passport and blank numbers. It
 * then either raises the matching row's counts or appends a new row, while m_countedUids keeps
 * each identification number once, in the order first met. html() is static: it takes rows, sorts
 * them by date, fills the fixed templates with escaped text through fillPlaceholders, and appends
 * totals and signature lines.
 */
#include "ui/quarterreport.h"

#include <QChar>
#include <QDateTime>

#include <algorithm>

namespace
{

// Placeholders %1 to %4 receive date, producer, quarter and year, in the order html() passes them.
const char *const kHeaderTemplate =
    "<p align='center' ><span style=' font-size:14pt;'>Отчет</span></p><p align='center' ><span style=' "
    "font-size:12pt;'>о расходовании идентификационных марок</span></p><p align='center' ><span style=' "
    "font-size:12pt;'>Отчетный период: %3 кв. %4 г.</span></p><p ><br /></p><p ><span style=' font-size:12pt;'>Дата: "
    "%1</span></p><p ><span style=' font-size:12pt;'>Производитель: %2</span></p><p >  </p>";
const char *const kTableHead =
    "<p align='center'><table  style='margin: 0px; display: block; table-layout: auto; padding-top: 200px' "
    "border='1' cellspacing='0' cellpadding='2'> <thead><tr><th>Дата печати</th><th>Продукция</th><th>Номер "
    "производственной партии</th><th>Номер документа о качестве</th><th>Номер бланка документа о "
    "качестве</th><th>Напечатано ид. марок</th><th>Забраковано ид. марок</th></tr></thead>";
const char *const kRowTemplate =
    "<tr><td><p align='center' ><span style=' font-weight:600;'>%1</span></p></td><td><p align='center' ><span "
    "style=' font-weight:600;'>%2</span></p></td><td><p align='center' ><span style=' "
    "font-weight:600;'>%3</span></p></td><td><p align='center' ><span style=' "
    "font-weight:600;'>%4</span></p></td><td><p "
    "align='center' ><span style=' font-weight:600;'>%5</span></p></td><td><p align='center' ><span style=' "
    "font-weight:600;'>%6</span></p></td><td><p align='center' ><span style=' "
    "font-weight:600;'>%7</span></p></td></tr>";
const char *const kTotalTemplate =
    "<tr><td colspan='5'><p align='right' ><span style=' font-weight:600;'>Всего:</span></p></td><td><p "
    "align='center' ><span style=' font-weight:600;'>%1</span></p></td><td><p align='center' ><span style=' "
    "font-weight:600;'>%2</span></p></td></tr>";
const char *const kSpoiledTemplate =
    "<tr><td colspan='5'><p align='right' ><span style=' font-weight:600;'>Испорчено этикеток:</span></p></td><td "
    "colspan='2'><p align='center' ><span style=' font-weight:600;'>%1</span></p></td></tr>";
const char *const kDestroyedTemplate =
    "<p ><br /></p><p ><span style=' font-size:12pt;'>Испорченные этикетки и забракованные идентификационные "
    "марки</p><p ><span style=' font-size:12pt;'>              Уничтожил: ____________ %1</p>";
const char *const kSignaturesTemplate =
    "<p ><br /></p><p ><span style=' font-size:12pt;'>Составил: ____________ %1</p><p ><span style=' "
    "font-size:12pt;'>Утвердил: ____________  %2</p>";

QString fill(const char *pattern, const QStringList &values)
{
    return fillPlaceholders(QString::fromUtf8(pattern), values);
}

// Joining the fields with a separator keeps apart rows whose texts differ only in where one field
// ends: product "ab" with batch "c" and product "a" with batch "bc" give different keys.
QString keyOf(const QuarterReport::Row &row)
{
    // The unit separator cannot be typed into any of these fields.
    const QChar separator(0x1f);
    return row.printDate + separator + row.productName + separator + row.batchNumber + separator + row.qualityPassport +
           separator + row.qualityPassportBlank;
}

} // namespace

QString fillPlaceholders(const QString &pattern, const QStringList &values)
{
    QString result;
    result.reserve(pattern.size());
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // Only a single digit after '%' counts, so "%10" is %1 followed by "0". A "%0", a trailing
        // '%' or a digit past the number of values is copied literally. Each value is inserted as
        // it is and never scanned again: with values {"%2", "x"}, "%1-%2" gives "%2-x".
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern.at(i + 1) >= QLatin1Char('1') &&
            pattern.at(i + 1) <= QLatin1Char('9')) {
            const int index = pattern.at(i + 1).digitValue() - 1;
            if (index < values.size()) {
                result += values.at(index);
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

void QuarterReport::add(const MarkerRecord &record, const QString &productName)
{
    Row row;
    row.printDate = localDate(record.dateOfCreation.toLongLong());
    row.productName = productName;
    row.batchNumber = record.batchNumber;
    row.qualityPassport = record.numberOfQualityPassport;
    row.qualityPassportBlank = record.numberOfQualityPassportBlank;
    // A record counts as rejected only when its status text maps to Spoiled.
    const bool rejected = markerStatusFromText(record.statusCode) == MarkerStatus::Spoiled;
    const QString key = keyOf(row);
    const auto found = m_rowByKey.constFind(key);
    // The counted-number check applies only when the row already exists. A number met before under
    // another key starts and counts in a new row.
    if (found != m_rowByKey.constEnd()) {
        if (m_countedSet.contains(record.UID))
            return;
        Row &existing = m_rows[*found];
        ++existing.printed;
        existing.rejected += rejected ? 1 : 0;
    } else {
        row.printed = 1;
        row.rejected = rejected ? 1 : 0;
        m_rowByKey.insert(key, m_rows.size());
        m_rows.append(row);
    }
    // The set beside the list makes the membership test a hash lookup, while the list keeps the
    // first-met order.
    if (!m_countedSet.contains(record.UID)) {
        m_countedSet.insert(record.UID);
        m_countedUids.append(record.UID);
    }
}

QString QuarterReport::localDate(qint64 seconds)
{
    const QDate day = m_days.at(seconds).date();
    // The text is formatted again only when the day changes. The empty-text test covers the first
    // call, when the day may equal the default m_day.
    if (day != m_day || m_dayText.isEmpty()) {
        m_day = day;
        m_dayText = day.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return m_dayText;
}

QString QuarterReport::html(const Fields &fields, QList<Row> rows)
{
    // Text in yyyy-MM-dd form sorts in date order, and stable_sort keeps rows of one date in the
    // order given.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.printDate < b.printDate; });
    QString text = fill(kHeaderTemplate, {fields.date.toHtmlEscaped(), fields.producer.toHtmlEscaped(),
                                          fields.quarter.toHtmlEscaped(), fields.year.toHtmlEscaped()});
    text += QString::fromUtf8(kTableHead);
    // The totals are summed as qint64, so adding many int row counts does not overflow them.
    qint64 printed = 0;
    qint64 rejected = 0;
    for (const Row &row : qAsConst(rows)) {
        text += fill(kRowTemplate,
                     {row.printDate.toHtmlEscaped(), row.productName.toHtmlEscaped(), row.batchNumber.toHtmlEscaped(),
                      row.qualityPassport.toHtmlEscaped(), row.qualityPassportBlank.toHtmlEscaped(),
                      QString::number(row.printed), QString::number(row.rejected)});
        printed += row.printed;
        rejected += row.rejected;
    }
    text += fill(kTotalTemplate, {QString::number(printed), QString::number(rejected)});
    text += fill(kSpoiledTemplate, {QString::number(fields.spoiledLabels)});
    // The total and spoiled rows sit inside the table, so the table closes only after them; the
    // signature paragraphs follow outside it.
    text += QStringLiteral("</table>");
    text += fill(kDestroyedTemplate, {fields.destroyedBy.toHtmlEscaped()});
    text += fill(kSignaturesTemplate, {fields.madeBy.toHtmlEscaped(), fields.approvedBy.toHtmlEscaped()});
    return text;
}
