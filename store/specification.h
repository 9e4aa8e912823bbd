#pragma once

#include <QDate>
#include <QList>
#include <QMetaType>
#include <QString>

// A specification document markers can be linked to. Two are equal when the names
// match exactly and the dates fall on the same day; only the part of the date before
// "T" counts.
class Specification
{
public:
    Specification() = default;
    Specification(const QString &name, const QString &date, const QString &ref, bool isClosed);

    QString name() const { return m_name; }
    QString date() const { return m_date; }
    QString ref() const { return m_ref; }
    bool isClosed() const { return m_isClosed; }

    void setDate(const QString &date) { m_date = date; }
    void setRef(const QString &ref) { m_ref = ref; }
    void close() { m_isClosed = true; }
    void reopen() { m_isClosed = false; }

    bool hasName(const QString &name) const { return m_name == name; }
    bool operator==(const Specification &other) const;
    bool operator!=(const Specification &other) const { return !(*this == other); }

    // The day of the date text; invalid when it does not parse as "yyyy-MM-dd".
    QDate day() const;

    // Less-than for sorting newest first: the day of a is later than the day of b.
    // Invalid days compare earlier than every valid day, so they sort last.
    static bool isDateLater(const Specification &a, const Specification &b);

private:
    QString m_name;
    QString m_date;
    QString m_ref;
    bool m_isClosed = false;
};

using SpecificationList = QList<Specification>;

Q_DECLARE_METATYPE(Specification)
