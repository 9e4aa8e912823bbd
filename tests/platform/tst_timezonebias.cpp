/*
 * Checks that TimeZoneBias gives a zone's offset in minutes west of UTC, so zones east of UTC come
 * out negative: Moscow at UTC+3 gives -180.
 */
#include "platform/timezonebias.h"

#include "tests/support/testenvironment.h"

class TestTimeZoneBias : public QObject
{
    Q_OBJECT

private slots:
    void systemZone_data();
    void systemZone();
    void invalidZoneHasNoBias();
};

void TestTimeZoneBias::systemZone_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<int>("bias");

    QTest::newRow("Moscow") << QByteArray("Europe/Moscow") << -180;
    QTest::newRow("New York, daylight saving") << QByteArray("America/New_York") << 300;
    QTest::newRow("UTC") << QByteArray("UTC") << 0;
    QTest::newRow("Kolkata, half hour") << QByteArray("Asia/Kolkata") << -330;
    QTest::newRow("Kathmandu, quarter hour") << QByteArray("Asia/Kathmandu") << -345;
    QTest::newRow("St John's, west half hour") << QByteArray("America/St_Johns") << 210;
    // The expected values are standard-time offsets that must hold on any date: Sydney stays -600
    // rather than its summer -660, and Dublin, whose winter time is the exception, gives 0.
    QTest::newRow("Sydney, southern summer time") << QByteArray("Australia/Sydney") << -600;
    QTest::newRow("Dublin, winter time as the exception") << QByteArray("Europe/Dublin") << 0;
    QTest::newRow("Samara") << QByteArray("Europe/Samara") << -240;
    QTest::newRow("colon form") << QByteArray(":Europe/Moscow") << -180;
}

void TestTimeZoneBias::systemZone()
{
    QFETCH(QByteArray, tz);
    QFETCH(int, bias);

    // TZ is restored before the checks, because a failing QVERIFY returns at once and would leave
    // the zone set for later rows.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", tz);
    const std::optional<int> result = TimeZoneBias::system();
    qputenv("TZ", saved);

    QVERIFY(result.has_value());
    QCOMPARE(*result, bias);
}

void TestTimeZoneBias::invalidZoneHasNoBias()
{
    // A default-constructed QTimeZone is invalid and so has no bias; a named zone goes through
    // of() directly.
    QVERIFY(!TimeZoneBias::of(QTimeZone()).has_value());
    QCOMPARE(TimeZoneBias::of(QTimeZone("Asia/Yekaterinburg")), std::optional<int>(-300));
}

ZORVIK_TEST_GUILESS_MAIN(TestTimeZoneBias)
#include "tst_timezonebias.moc"
