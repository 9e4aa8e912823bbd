// The main window's running frame: the status line refreshed every second with the
// server state, the company and the unsent count; the ping and publication timers that
// follow the on-line state (intervals read when they start, damaged ones replaced by the
// defaults); the manufacturer's name filled once from the first vendor record.
#include "tests/ui/windowfixture.h"
#include "server/httpclient.h"
#include "ui/mainwindow.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QLineEdit>

using WindowFixture::timer;

class TestMainWindowStatus : public QObject
{
    Q_OBJECT

    HttpClient *m_client = nullptr;

private slots:
    void initTestCase()
    {
        WindowFixture::prepare();
        m_client = HttpClient::instance();
    }
    void init()
    {
        StoreFixture::clearTables();
        m_client->serverOnline = false;
    }

    void statusLine_data();
    void statusLine();
    void timersFollowOnLineState();
    void damagedIntervalsFallBackToDefaults_data();
    void damagedIntervalsFallBackToDefaults();
    void firstVendorRecordNamesManufacturer();
};

void TestMainWindowStatus::statusLine_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("unsent");
    QTest::addColumn<QString>("message");
    QTest::newRow("off-line, nothing waiting")
        << false << 0 << QStringLiteral("Offline  |  Компания: Test  |  Записей в кэше: 0");
    QTest::newRow("on-line, three waiting")
        << true << 3 << QStringLiteral("Online  |  Компания: Test  |  Записей в кэше: 3");
}

void TestMainWindowStatus::statusLine()
{
    QFETCH(bool, online);
    QFETCH(int, unsent);
    QFETCH(QString, message);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Markers this workstation printed and the server has not yet taken, and some that
    // do not count: sent ones and another workstation's.
    for (int i = 0; i < unsent; ++i)
        StoreFixture::putMarker(QStringLiteral("100000000000%1").arg(i), QStringLiteral("1000000000%1").arg(i),
                                StoreFixture::kClientId, 0, 0);
    StoreFixture::putMarker(QStringLiteral("1000000000090"), QStringLiteral("100000000009"), StoreFixture::kClientId, 1,
                            0);
    StoreFixture::putMarker(QStringLiteral("1000000000091"), QStringLiteral("100000000019"), QStringLiteral("999"), 0,
                            0);
    m_client->serverOnline = online;

    // The timer's next tick brings the change; nothing else refreshes the line.
    QTRY_COMPARE(window.statusBar()->currentMessage(), message);
}

void TestMainWindowStatus::timersFollowOnLineState()
{
    AppSettings *settings = AppSettings::instance();
    settings->setValue(SettingsKeys::kPingInterval, 70);
    settings->setValue(SettingsKeys::kSaveCacheInterval, 130);
    MainWindow window;
    QTimer *ping = timer(window, "pingTimer");
    QTimer *save = timer(window, "saveCacheTimer");
    QVERIFY(ping && save);
    QVERIFY(!ping->isActive() && !save->isActive());

    emit m_client->serverOnLine();
    QVERIFY(ping->isActive() && save->isActive());
    QCOMPARE(ping->interval(), 70000);
    QCOMPARE(save->interval(), 130000);

    // On-line again while running: same timers, same interval, same phase, even though
    // the setting changed meanwhile.
    const int pingId = ping->timerId();
    const int saveId = save->timerId();
    settings->setValue(SettingsKeys::kPingInterval, 20);
    emit m_client->serverOnLine();
    QCOMPARE(ping->timerId(), pingId);
    QCOMPARE(save->timerId(), saveId);
    QCOMPARE(ping->interval(), 70000);

    emit m_client->serverOffLine();
    QVERIFY(!ping->isActive() && !save->isActive());
    emit m_client->serverOffLine();
    QVERIFY(!ping->isActive() && !save->isActive());

    // A new on-line spell reads the intervals afresh.
    emit m_client->serverOnLine();
    QCOMPARE(ping->interval(), 20000);
    QCOMPARE(save->interval(), 130000);
}

void TestMainWindowStatus::damagedIntervalsFallBackToDefaults_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("zero") << QVariant(0);
    QTest::newRow("negative") << QVariant(-5);
    QTest::newRow("not a number") << QVariant(QStringLiteral("часто"));
    // Seconds times 1000 would overflow: the timers would report active and never fire.
    QTest::newRow("overflows milliseconds") << QVariant(2147484);
    QTest::newRow("huge") << QVariant(2000000000);
}

void TestMainWindowStatus::damagedIntervalsFallBackToDefaults()
{
    QFETCH(QVariant, stored);
    AppSettings::instance()->setValue(SettingsKeys::kPingInterval, stored);
    AppSettings::instance()->setValue(SettingsKeys::kSaveCacheInterval, stored);
    MainWindow window;
    LogCapture log;

    emit m_client->serverOnLine();
    QCOMPARE(timer(window, "pingTimer")->interval(), 10000);
    QCOMPARE(timer(window, "saveCacheTimer")->interval(), 30000);
    QVERIFY(log.contains(QStringLiteral("PingInterval")));
    QVERIFY(log.contains(QStringLiteral("SaveCacheInterval")));
    emit m_client->serverOffLine();
}

void TestMainWindowStatus::firstVendorRecordNamesManufacturer()
{
    AppSettings *settings = AppSettings::instance();
    settings->setValue(SettingsKeys::kManuf, QString());
    MainWindow window;
    auto *manufacturer = WindowFixture::child<QLineEdit>(window, QStringLiteral("leManuf"));

    settings->setVendorShortName(QStringLiteral("Завод"));
    emit m_client->myVendorInfoReceived();
    QCOMPARE(settings->value(SettingsKeys::kManuf).toString(), QStringLiteral("Завод"));
    QCOMPARE(manufacturer->text(), QString()); // the report field takes it when the window is next built

    settings->setVendorShortName(QStringLiteral("Другой завод"));
    emit m_client->myVendorInfoReceived();
    QCOMPARE(settings->value(SettingsKeys::kManuf).toString(), QStringLiteral("Завод"));
}

ZORVIK_TEST_MAIN(TestMainWindowStatus)
#include "tst_mainwindow_status.moc"
