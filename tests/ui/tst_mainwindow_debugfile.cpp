// The main window with a debug settings file beside config.ini: the tool bar shows with
// the settings action at the left end and the exit action at the right end, and the
// server pool is taken from the debug file's server list instead of the settings'.
#include "tests/ui/windowfixture.h"
#include "server/server.h"
#include "server/serverspool.h"
#include "ui/mainwindow.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QToolBar>

class TestMainWindowDebugFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Before anything builds the settings object, which decides debug mode once.
        QDir().mkpath(TestEnvironment::workPath());
        QFile debug(TestEnvironment::workPath() + QStringLiteral("debug.ini"));
        QVERIFY(debug.open(QIODevice::WriteOnly));
        debug.write("[General]\nShowToolbar=1\nServers=127.0.0.1:9\n");
        debug.close();
        StoreFixture::openStore();
        QVERIFY(AppSettings::instance()->debugMode);
        AppSettings::instance()->setValue(SettingsKeys::kServers, QStringList{QStringLiteral("config.example")});
    }

    void toolBarShowsBothEnds();
    void serversComeFromTheDebugFile();
};

void TestMainWindowDebugFile::toolBarShowsBothEnds()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *toolBar = WindowFixture::child<QToolBar>(window, QStringLiteral("toolBar"));
    QVERIFY(toolBar->isVisible());
    QWidget *options = toolBar->widgetForAction(WindowFixture::child<QAction>(window, QStringLiteral("actionOptions")));
    QWidget *exit = toolBar->widgetForAction(WindowFixture::child<QAction>(window, QStringLiteral("actionExit")));
    QVERIFY(options && exit);
    QVERIFY(options->geometry().left() < toolBar->width() / 4);
    QVERIFY(exit->geometry().right() > toolBar->width() * 3 / 4);
}

void TestMainWindowDebugFile::serversComeFromTheDebugFile()
{
    ServersPool *pool = ServersPool::instance();
    const int before = pool->servers.size();
    MainWindow window;
    QCOMPARE(pool->servers.size(), before + 1);
    QCOMPARE(pool->servers.last()->host(), QStringLiteral("127.0.0.1:9"));
}

ZORVIK_TEST_MAIN(TestMainWindowDebugFile)
#include "tst_mainwindow_debugfile.moc"
