/*
 * Compares and orders specifications by the calendar day parsed from their date text.
 */
#include "store/specification.h"

Specification::Specification(const QString &name, const QString &date, const QString &ref, bool isClosed)
    : m_name(name), m_date(date), m_ref(ref), m_isClosed(isClosed)
{
}

QDate Specification::day() const
{
    const int t = m_date.indexOf(QLatin1Char('T'));
    // Text of the form yyyy-MM-ddThh:mm is cut just before the T; text with no T is parsed whole.
    return QDate::fromString(t < 0 ? m_date : m_date.left(t), QStringLiteral("yyyy-MM-dd"));
}

bool Specification::operator==(const Specification &other) const
{
    // QDate compares invalid dates equal to each other, as wanted.
    return m_name == other.m_name && day() == other.day();
}

bool Specification::isDateLater(const Specification &a, const Specification &b)
{
    const QDate da = a.day();
    const QDate db = b.day();
    // a is checked before b, so two invalid days give false both ways, as a strict ordering needs.
    if (!da.isValid())
        return false;
    if (!db.isValid())
        return true;
    return da > db;
}
