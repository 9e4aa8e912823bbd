// The rules behind an offer, without any window or network: the segment-wise version
// comparison, which platform names mean this program, and which offered versions are skipped.
#include "core/settingskeys.h"
#include "update/ignoredversions.h"
#include "update/updateplatform.h"
#include "update/versioncompare.h"

#include "tests/support/testenvironment.h"

#include <QSettings>
#include <QtTest>

class TestUpdateRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Ordel"));
        QCoreApplication::setApplicationName(QStringLiteral("Zorvik"));
    }

    void compareVersions_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("expected");

        QTest::newRow("patch newer") << QByteArray("0.6.15") << QByteArray("0.6.16") << -1;
        QTest::newRow("same") << QByteArray("0.6.15") << QByteArray("0.6.15") << 0;
        QTest::newRow("numbers by value, not text") << QByteArray("0.6.15") << QByteArray("0.6.9") << 1;
        QTest::newRow("leading zeros do not count") << QByteArray("1.010") << QByteArray("1.10") << 0;
        QTest::newRow("extra separator: longer is newer") << QByteArray("1.0") << QByteArray("1.0.1") << -1;
        QTest::newRow("extra number: longer is newer") << QByteArray("1.0") << QByteArray("1.0 2") << -1;
        QTest::newRow("extra text: longer is older") << QByteArray("1.0") << QByteArray("1.0b") << 1;
        QTest::newRow("separators are all equal") << QByteArray("1.0") << QByteArray("1_0") << 0;
        QTest::newRow("blank and dash are separators") << QByteArray("1 0-2") << QByteArray("1.0.2") << 0;
        QTest::newRow("text by bytes") << QByteArray("1.0a") << QByteArray("1.0b") << -1;
        QTest::newRow("text is case-sensitive") << QByteArray("1.0B") << QByteArray("1.0b") << -1;
        QTest::newRow("shorter text first") << QByteArray("1.0r") << QByteArray("1.0rc") << -1;
        QTest::newRow("text older than number") << QByteArray("1.a") << QByteArray("1.0") << -1;
        QTest::newRow("separator older than number") << QByteArray("1..") << QByteArray("1.0") << -1;
        QTest::newRow("text older than separator") << QByteArray("1a") << QByteArray("1.") << -1;
        QTest::newRow("bytes beyond ASCII are text") << QByteArray("1.\xc3\xa9") << QByteArray("1.0") << -1;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << 0;
        QTest::newRow("empty against number") << QByteArray() << QByteArray("1") << -1;
        QTest::newRow("empty against text") << QByteArray() << QByteArray("beta") << 1;
        // Beyond 32 bits: still by value, however many digits.
        QTest::newRow("huge numbers by value")
            << QByteArray("1.99999999999999999999") << QByteArray("1.100000000000000000000") << -1;
        QTest::newRow("huge equal numbers") << QByteArray("4294967296") << QByteArray("0004294967296") << 0;
    }

    void compareVersions()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, expected);
        QCOMPARE(VersionCompare::compare(a, b), expected);
        QCOMPARE(VersionCompare::compare(b, a), -expected);
    }

    void currentPlatform_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("expected");
        // This build is the Linux one: a Windows installer is not for it.
        QTest::newRow("exact") << QStringLiteral("Q_OS_LINUX") << true;
        QTest::newRow("lower case") << QStringLiteral("q_os_linux") << true;
        QTest::newRow("blanks around") << QStringLiteral("  Q_OS_LINUX\t") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("Windows build") << QStringLiteral("Q_OS_WIN32") << false;
        QTest::newRow("Windows build, lower case") << QStringLiteral("q_os_win32") << false;
        QTest::newRow("other platform") << QStringLiteral("Q_OS_MAC") << false;
        QTest::newRow("longer name") << QStringLiteral("Q_OS_LINUX_X") << false;
    }

    void currentPlatform()
    {
        QFETCH(QString, platform);
        QFETCH(bool, expected);
        QCOMPARE(UpdatePlatform::isCurrentPlatform(platform), expected);
    }

    void skippedVersions_data()
    {
        QTest::addColumn<QString>("skippedSetting"); // empty: the value is absent
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("skipped");

        QTest::newRow("running version") << QString() << QStringLiteral("0.6.15") << true;
        QTest::newRow("older") << QString() << QStringLiteral("0.6.9") << true;
        QTest::newRow("running version with text") << QString() << QStringLiteral("0.6.15b") << true;
        QTest::newRow("newer") << QString() << QStringLiteral("0.6.16") << false;
        QTest::newRow("newer, user skipped it") << QStringLiteral("0.6.16") << QStringLiteral("0.6.16") << true;
        QTest::newRow("newer than the one skipped") << QStringLiteral("0.6.16") << QStringLiteral("0.7.0") << false;
    }

    void skippedVersions()
    {
        QFETCH(QString, skippedSetting);
        QFETCH(QString, offered);
        QFETCH(bool, skipped);

        {
            QSettings user(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ordel"),
                           QStringLiteral("Zorvik"));
            user.clear();
            if (!skippedSetting.isEmpty())
                user.setValue(SettingsKeys::kLatestSkippedVersion.name(), skippedSetting);
        }
        QCOMPARE(IgnoredVersions::runningVersion(), QStringLiteral("0.6.15"));
        QCOMPARE(IgnoredVersions::isVersionSkipped(offered), skipped);
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_updaterules.moc"
