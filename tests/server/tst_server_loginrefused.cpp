// A refused login, as the start-up meets it: before the program's event loop runs. The
// refusal sticks (isLoginRefused), the program's loop then ends with exit code 3 as soon as
// it runs, and the client sends nothing more to the REST interface. A process of its own:
// the refusal lasts for the life of the client.

#include "serverfixture.h"
#include "tests/server/servertestcase.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace ServerFixture;

namespace
{
const QString kLoginRoute = QStringLiteral("/api/v1/auth/login");
const QString kVolumeRoute = QStringLiteral("/api/v1/volume");
} // namespace

class TestServerLoginRefused : public ServerTestCase
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ServerTestCase::initTestCase();
        usePool({m_server.get()});
    }

    void refusalBeforeTheLoopEndsItWithExitCode3()
    {
        m_server->setClient(clientId(), QByteArray(32, 'x')); // the server knows another secret
        QSignalSpy refused(m_client, &HttpClient::loginRefused);
        m_client->refreshToken = QStringLiteral("stale");
        m_client->accessToken = QStringLiteral("stale");
        m_client->tokenFresh = false;
        // 401, refresh refused, login refused: all while no event loop runs.
        QVERIFY(m_client->requestUnitMeasures().isEmpty());
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.first().at(0).toString(), QStringLiteral("Невозможно авторизоваться в системе по ключу: ") +
                                                       clientId() + QStringLiteral(", приложение будет закрыто"));
        QVERIFY(m_client->isLoginRefused());
        QCOMPARE(count(*m_server, kLoginRoute), 1);
        QCOMPARE(count(*m_server, kVolumeRoute), 1);

        // The rest of the start-up: the splash handles its events step by step, and an exit
        // asked for in there would be lost.
        for (int step = 0; step < 5; ++step) {
            QCoreApplication::processEvents();
            QTest::qSleep(30);
        }
        QVERIFY(m_client->isLoginRefused());

        // The program's own loop.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(-100); });
        QCOMPARE(QCoreApplication::exec(), 3);
    }

    void nothingMoreIsSentAfterARefusal()
    {
        m_server->setClient(clientId(), secret());
        QSignalSpy refused(m_client, &HttpClient::loginRefused);
        m_client->ensureAuthorized();
        m_client->login();
        m_client->requestSpecifications();
        QVERIFY(m_client->requestUnitMeasures().isEmpty());
        QCOMPARE(count(*m_server, kLoginRoute), 1);
        QCOMPARE(count(*m_server, kVolumeRoute), 1);
        QCOMPARE(refused.count(), 0);
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestServerLoginRefused)
#include "tst_server_loginrefused.moc"
