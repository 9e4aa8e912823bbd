// Debug mode (a debug.ini in the work directory): SSL errors are logged and ignored, and
// the client says so once when it is built.

#include "core/appsettings.h"
#include "serverfixture.h"
#include "server/httpclient.h"
#include "tests/store/storefixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace ServerFixture;

// Localhost with an untrusted certificate; usePool makes it the only server.
class TestServerDebugTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The directory may not exist yet, and debug.ini must be written before
        // prepareWorkDirectory; after that the settings should report debug mode.
        QDir().mkpath(TestEnvironment::workPath());
        QFile debug(TestEnvironment::workPath() + "debug.ini");
        QVERIFY(debug.open(QIODevice::WriteOnly));
        debug.write("[General]\nprintingEnabled=false\n");
        debug.close();
        prepareWorkDirectory();
        QVERIFY(AppSettings::instance()->debugMode);
    }

    void untrustedCertificateIsIgnoredInDebugMode()
    {
        // The capture starts before HttpClient::instance() because the client logs its notice only
        // once, when it is built.
        LogCapture log;
        HttpClient *client = HttpClient::instance();
        QVERIFY(log.contains(QStringLiteral("SSL errors of the marking server are ignored")));

        auto untrusted = startServer(QHostAddress::LocalHost, MarkingServer::Certificate::Untrusted);
        usePool({untrusted.get()});
        // The untrusted server is the only pool entry, so this call succeeds only because debug
        // mode ignores the SSL error.
        QVERIFY(client->requestServerInfoSync());
        QVERIFY(log.contains(QStringLiteral("ignoring")));
        QCOMPARE(count(*untrusted, QStringLiteral("ServerManager/getServerInfo")), 1);
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestServerDebugTls)
#include "tst_server_debugtls.moc"
