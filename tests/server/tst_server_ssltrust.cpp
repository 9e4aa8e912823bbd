// The trust shared by the server client and the update checker: the system's CA certificates
// plus the work directory's "ca.pem" when there is one, so the file adds a private CA without
// taking the public ones away; a file without a readable certificate is logged and still leaves
// the system's list. A server that the file's CA vouches for is accepted over real HTTPS.

#include "server/ssltrust.h"

#include "testbed/httpstestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(HttpsTestServer::Transport)

namespace
{

const QByteArray kDamagedPem("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");

QByteArray testCaPem()
{
    QFile testCa(TestEnvironment::dataPath(QStringLiteral("tls/ca.pem")));
    return testCa.open(QIODevice::ReadOnly) ? testCa.readAll() : QByteArray();
}

} // namespace

class TestSslTrust : public QObject
{
    Q_OBJECT

    QString caFile() const { return TestEnvironment::workPath() + QStringLiteral("ca.pem"); }

    // Writes "ca.pem" of the work directory; a null content leaves no file.
    bool writeCaFile(const QByteArray &content)
    {
        QFile::remove(caFile());
        if (content.isNull())
            return true;
        QFile file(caFile());
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(TestEnvironment::workPath()));
        QVERIFY(!testCaPem().isEmpty());
        // What the file must not take away; Debian's ca-certificates fills it (tools/setup).
        QVERIFY2(!QSslConfiguration::systemCaCertificates().isEmpty(),
                 "the system's CA store is empty: install ca-certificates");
    }

    void cleanup() { QFile::remove(caFile()); }

    void trustedListHoldsTheSystemsAndTheFilesCertificates_data()
    {
        QTest::addColumn<QByteArray>("fileContent"); // null: no file at all
        QTest::addColumn<bool>("addsTestCa");
        QTest::addColumn<bool>("logsUnreadable");

        QTest::newRow("no file") << QByteArray() << false << false;
        QTest::newRow("the test CA") << testCaPem() << true << false;
        QTest::newRow("the test CA twice") << testCaPem() + testCaPem() << true << false;
        QTest::newRow("damaged") << kDamagedPem << false << true;
        QTest::newRow("empty") << QByteArray("") << false << true;
    }

    void trustedListHoldsTheSystemsAndTheFilesCertificates()
    {
        QFETCH(QByteArray, fileContent);
        QFETCH(bool, addsTestCa);
        QFETCH(bool, logsUnreadable);
        QVERIFY(writeCaFile(fileContent));

        LogCapture log(LogCapture::PassOn::Yes);
        const QList<QSslCertificate> trusted = SslTrust::workstationConfiguration().caCertificates();

        QCOMPARE(log.messages(), logsUnreadable
                                     ? QStringList{QStringLiteral("No certificate could be read from ") + caFile() +
                                                   QStringLiteral(": only the system's CA certificates are trusted")}
                                     : QStringList());
        if (fileContent.isNull()) {
            // Without a file nothing is set, and Qt goes on loading the system's store itself.
            QCOMPARE(trusted, QSslConfiguration::defaultConfiguration().caCertificates());
            return;
        }
        const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        for (const QSslCertificate &certificate : system)
            QVERIFY2(trusted.contains(certificate), qPrintable(certificate.subjectDisplayName()));
        const QSslCertificate testCa = QSslCertificate::fromData(testCaPem()).value(0);
        QCOMPARE(trusted.contains(testCa), addsTestCa);
        // Each certificate once.
        QCOMPARE(trusted.size(), system.size() + (addsTestCa ? 1 : 0));
    }

    void serverIsAcceptedOnlyWhenTheFilesCaVouchesForIt_data()
    {
        QTest::addColumn<QByteArray>("fileContent");
        QTest::addColumn<HttpsTestServer::Transport>("transport");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("signed by the file's CA") << testCaPem() << HttpsTestServer::Transport::Tls << true;
        QTest::newRow("self-signed") << testCaPem() << HttpsTestServer::Transport::UntrustedTls << false;
        QTest::newRow("damaged file") << kDamagedPem << HttpsTestServer::Transport::Tls << false;
    }

    void serverIsAcceptedOnlyWhenTheFilesCaVouchesForIt()
    {
        QFETCH(QByteArray, fileContent);
        QFETCH(HttpsTestServer::Transport, transport);
        QFETCH(bool, accepted);
        QVERIFY(writeCaFile(fileContent));

        HttpsTestServer server(transport);
        QVERIFY2(server.listen(), qPrintable(server.errorString()));
        server.serve(QStringLiteral("/hello"), "hello", "text/plain");

        QNetworkAccessManager manager;
        QNetworkRequest request(server.url(QStringLiteral("/hello")));
        request.setSslConfiguration(SslTrust::workstationConfiguration());
        const std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);

        if (accepted) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), QByteArray("hello"));
        } else {
            QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
            QVERIFY(server.requests.isEmpty());
        }
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestSslTrust)
#include "tst_server_ssltrust.moc"
