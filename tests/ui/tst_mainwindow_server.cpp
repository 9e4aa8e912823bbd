// The main window against the marking-server double: showing the window asks for the
// server's information from the event loop (never while show() runs) and the reply brings
// the window on-line; the server client's refused login and refused catalogue reach the
// operator as their boxes.
#include "tests/ui/windowfixture.h"
#include "server/httpclient.h"
#include "tests/server/serverfixture.h"
#include "ui/mainwindow.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"

using namespace ServerFixture;

namespace
{
const QString kServerInfoRoute = QStringLiteral("ServerManager/getServerInfo");
} // namespace

class TestMainWindowServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<MarkingServer> m_server;
    HttpClient *m_client = nullptr;

private slots:
    void initTestCase()
    {
        m_client = startTrustingClient();
        AppSettings::instance()->setValue(SettingsKeys::kServers, QStringList());
        m_server = startServer();
    }
    void init()
    {
        m_server->clearFaults();
        m_server->clearJournal();
    }

    void showingAsksForServerInformation();
    void refusedLoginShowsWarning();
    void refusedCatalogueShowsError();
};

void TestMainWindowServer::showingAsksForServerInformation()
{
    MainWindow window;
    usePool({m_server.get()}); // in place of the servers the window took from the settings

    window.show();
    // show() returned without waiting for the server: the request is still to be sent.
    QCOMPARE(count(*m_server, kServerInfoRoute), 0);
    QTRY_COMPARE(count(*m_server, kServerInfoRoute), 1);
    QTRY_VERIFY(m_client->serverOnline);
    QTRY_VERIFY(WindowFixture::timer(window, "pingTimer")->isActive());

    // Shown again (restored), asked again.
    window.hide();
    window.show();
    QTRY_COMPARE(count(*m_server, kServerInfoRoute), 2);
}

void TestMainWindowServer::refusedLoginShowsWarning()
{
    MainWindow window;
    const QString message = QStringLiteral("Невозможно авторизоваться в системе по ключу: 700123, приложение будет "
                                           "закрыто");
    ScriptedPrompt prompt;
    prompt.expect(message)
        .title(QStringLiteral("Warning"))
        .icon(QMessageBox::Warning)
        .buttons(QMessageBox::Ok)
        .parent(nullptr);
    emit m_client->loginRefused(message);
    QVERIFY(prompt.allShown()); // at once, before any event is processed
}

void TestMainWindowServer::refusedCatalogueShowsError()
{
    MainWindow window;
    usePool({m_server.get()});
    m_server->setFault(
        QStringLiteral("UnitTypeManager/getUnitTypesList"),
        replaceBodyFault("<?xml version=\"1.0\" encoding=\"UTF-8\"?><object type=\"SimpleObjectResponse\">"
                         "<child id=\"returnedValue\"><object type=\"Error\"><child id=\"code\"><string>"
                         "TR_ACCESS_DENIED</string></child></object></child></object>"));
    ScriptedPrompt prompt;
    prompt.expect(QStringLiteral("Невозможно получить список продукции.\nОшибка прав доступа."))
        .title(QStringLiteral("Ошибка!"))
        .icon(QMessageBox::Critical)
        .buttons(QMessageBox::Ok)
        .parent(nullptr);
    m_client->requestUnitTypesSync();
    QVERIFY(prompt.allShown());
}

ZORVIK_TEST_MAIN(TestMainWindowServer)
#include "tst_mainwindow_server.moc"
