/*
 * Checks Specification as a value: a default one is empty and open, and close and reopen flip that
 * state; equality compares names case-sensitively and dates by calendar day only, an unparsable
 * date counting as none; and isDateLater, used as a sort comparator, puts the newest date first
 * and an unparsable one last.
 */
#include "store/specification.h"

#include "tests/support/testenvironment.h"

#include <QtTest>

#include <algorithm>

class TestSpecification : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void equality_data();
    void equality();
    void newestFirst();
};

void TestSpecification::defaults()
{
    Specification specification;
    QVERIFY(specification.name().isEmpty());
    QVERIFY(specification.date().isEmpty());
    QVERIFY(specification.ref().isEmpty());
    QVERIFY(!specification.isClosed());
    // close and reopen toggle the state both ways on the same object.
    specification.close();
    QVERIFY(specification.isClosed());
    specification.reopen();
    QVERIFY(!specification.isClosed());
}

void TestSpecification::equality_data()
{
    QTest::addColumn<QString>("nameA");
    QTest::addColumn<QString>("dateA");
    QTest::addColumn<QString>("nameB");
    QTest::addColumn<QString>("dateB");
    QTest::addColumn<bool>("equal");

    // Only the day counts: 10:20:30 on 2021-03-04 equals the bare 2021-03-04.
    QTest::newRow("time part after T") << "СП-1"
                                       << "2021-03-04T10:20:30"
                                       << "СП-1"
                                       << "2021-03-04" << true;
    QTest::newRow("letter case differs") << "СП-1"
                                         << "2021-03-04"
                                         << "сп-1"
                                         << "2021-03-04" << false;
    QTest::newRow("both dates empty") << "СП-1"
                                      << ""
                                      << "СП-1"
                                      << "" << true;
    QTest::newRow("other day") << "СП-1"
                               << "2021-03-04T00:00:00"
                               << "СП-1"
                               << "2021-03-05" << false;
    // "04.03.2021" is not read as a date, so it equals the empty date, while a valid date differs
    // from junk in the next row.
    QTest::newRow("unparsable equals empty") << "СП-1"
                                             << "04.03.2021"
                                             << "СП-1"
                                             << "" << true;
    QTest::newRow("valid against unparsable") << "СП-1"
                                              << "2021-03-04"
                                              << "СП-1"
                                              << "junk" << false;
}

void TestSpecification::equality()
{
    QFETCH(QString, nameA);
    QFETCH(QString, dateA);
    QFETCH(QString, nameB);
    QFETCH(QString, dateB);
    QFETCH(bool, equal);

    // The two sides differ in ref and in the last constructor argument, so each row expected equal
    // shows that equality ignores both.
    const Specification a(nameA, dateA, QStringLiteral("ref-a"), false);
    const Specification b(nameB, dateB, QStringLiteral("ref-b"), true);
    QCOMPARE(a == b, equal);
    // Both directions and != are checked, so the operators must agree.
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

void TestSpecification::newestFirst()
{
    QList<Specification> list{
        {QStringLiteral("2020"), QStringLiteral("2020-06-01T08:00:00"), QString(), false},
        {QStringLiteral("bad"), QStringLiteral("not a date"), QString(), false},
        {QStringLiteral("2021"), QStringLiteral("2021-01-15"), QString(), false},
    };
    // Rotating the three-item list once per round puts each item first once, so the sorted order
    // must not depend on the input order.
    for (int round = 0; round < 3; ++round) {
        std::rotate(list.begin(), list.begin() + 1, list.end());
        QList<Specification> sorted = list;
        // isDateLater serves as the less-than: a later date sorts earlier.
        std::sort(sorted.begin(), sorted.end(), &Specification::isDateLater);
        QStringList names;
        for (const Specification &specification : sorted)
            names << specification.name();
        QCOMPARE(names, (QStringList{"2021", "2020", "bad"}));
    }
}

ZORVIK_TEST_GUILESS_MAIN(TestSpecification)
#include "tst_specification.moc"
