// The trust shared by the server client and the update checker: the default configuration's CA
// certificates plus the work directory's "ca.pem" when there is one; a file without a readable
// certificate is logged and changes nothing.

#include "server/ssltrust.h"

#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QtTest>

class TestSslTrust : public QObject
{
    Q_OBJECT

    QString caFile() const { return TestEnvironment::workPath() + QStringLiteral("ca.pem"); }

private slots:
    void initTestCase() { QVERIFY(QDir().mkpath(TestEnvironment::workPath())); }

    void cleanup() { QFile::remove(caFile()); }

    void workDirectoryCaJoinsTheDefaultList_data()
    {
        QTest::addColumn<QByteArray>("fileContent"); // null: no file at all
        QTest::addColumn<bool>("addsTestCa");
        QTest::addColumn<bool>("logsUnreadable");

        QFile testCa(TestEnvironment::dataPath(QStringLiteral("tls/ca.pem")));
        QVERIFY(testCa.open(QIODevice::ReadOnly));
        const QByteArray pem = testCa.readAll();

        QTest::newRow("no file") << QByteArray() << false << false;
        QTest::newRow("the test CA") << pem << true << false;
        QTest::newRow("damaged") << QByteArray("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n"
                                               "-----END CERTIFICATE-----\n")
                                 << false << true;
        QTest::newRow("empty") << QByteArray("") << false << true;
    }

    void workDirectoryCaJoinsTheDefaultList()
    {
        QFETCH(QByteArray, fileContent);
        QFETCH(bool, addsTestCa);
        QFETCH(bool, logsUnreadable);

        if (!fileContent.isNull()) {
            QFile file(caFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(fileContent), qint64(fileContent.size()));
        }

        LogCapture log(LogCapture::PassOn::Yes);
        const QSslConfiguration configuration = SslTrust::workstationConfiguration();

        QList<QSslCertificate> expected = QSslConfiguration::defaultConfiguration().caCertificates();
        if (addsTestCa)
            expected += QSslCertificate::fromPath(TestEnvironment::dataPath(QStringLiteral("tls/ca.pem")));
        QCOMPARE(configuration.caCertificates(), expected);
        QCOMPARE(log.messages(), logsUnreadable
                                     ? QStringList{QStringLiteral("No certificate could be read from ") + caFile()}
                                     : QStringList());
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestSslTrust)
#include "tst_server_ssltrust.moc"
