/*
 * Checks that Logo reads bitmap files into a row width in bytes, a height and the pixel bytes, and
 * that any damaged or missing file gives an empty logo with no log output. It also checks that the
 * shared instance reads the file named in the settings from the work directory.
 */
#include "core/appsettings.h"
#include "printing/logo.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QFile>

namespace
{

QString logoFixture(const QString &name)
{
    return TestEnvironment::dataPath(QStringLiteral("printing/logo/") + name);
}

} // namespace

class TestLogo : public QObject
{
    Q_OBJECT

private slots:
    void readsFiles_data();
    void readsFiles();
    void instanceReadsTheWorkDirectoryFile();
};

void TestLogo::readsFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("bytesPerRow");
    QTest::addColumn<int>("height");
    QTest::addColumn<QByteArray>("bitmap");

    // 32 bytes with values 0 to 31: 16 bytes per row over 2 rows, so any lost or shifted byte
    // shows in the hex comparison.
    QByteArray ramp;
    for (int i = 0; i < 32; ++i)
        ramp.append(char(i));
    QTest::newRow("width as two bytes") << "width128.wbm" << 16 << 2 << ramp;
    // A width of 9 pixels needs 2 bytes per row; 3 rows give the 6 bytes expected here.
    QTest::newRow("width 9") << "width9.wbm" << 2 << 3 << QByteArray::fromHex("a08040 00ff80");
    // Shorter than the header promises: what is there, the rest blank.
    QTest::newRow("short body") << "short.wbm" << 2 << 4 << QByteArray::fromHex("112233 0000000000");
    // Damaged files give an empty logo.
    QTest::newRow("ends on a continuation byte") << "stale_high_bit.wbm" << 0 << 0 << QByteArray();
    QTest::newRow("endless width") << "overflow.wbm" << 0 << 0 << QByteArray();
    QTest::newRow("huge width and height") << "huge.wbm" << 0 << 0 << QByteArray();
    QTest::newRow("header cut short") << "header_only.wbm" << 0 << 0 << QByteArray();
    QTest::newRow("missing file") << "no-such-logo.wbm" << 0 << 0 << QByteArray();
}

void TestLogo::readsFiles()
{
    QFETCH(QString, file);
    QFETCH(int, bytesPerRow);
    QFETCH(int, height);
    QFETCH(QByteArray, bitmap);

    LogCapture log;
    const Logo logo(logoFixture(file));

    QCOMPARE(logo.bytesPerRow(), bytesPerRow);
    QCOMPARE(logo.height(), height);
    QCOMPARE(logo.bitmap().toHex(), bitmap.toHex());
    // Even damaged and missing files must log nothing while being read.
    QCOMPARE(log.count(), 0);
}

void TestLogo::instanceReadsTheWorkDirectoryFile()
{
    AppSettings *settings = AppSettings::instance();
    settings->setValue(SettingsKeys::kLogoFile, QStringLiteral("brand.wbm"));
    QVERIFY(QFile::copy(logoFixture(QStringLiteral("width9.wbm")), settings->workPath() + QStringLiteral("brand.wbm")));

    Logo *logo = Logo::instance();
    // Asking again returns the same object, so every caller shares one logo read once.
    QCOMPARE(logo, Logo::instance());
    QCOMPARE(logo->bytesPerRow(), 2);
    QCOMPARE(logo->height(), 3);
}

ZORVIK_TEST_GUILESS_MAIN(TestLogo)
#include "tst_logo.moc"
