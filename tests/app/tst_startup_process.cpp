// The program as a process: the first start on a clean machine, a leftover pid file, a second
// start, each start-up failure with its box text and exit code, the off-line and on-line
// starts against the marking-server double, a refused login during start-up, and a FIFO in
// the log's place. Each run gets folders of its own; the program is ended with SIGTERM, which
// it takes as a normal end (and which also answers a box that is up, as the process cannot be
// scripted from here).

#include "core/appsettings.h"
#include "tools/marking-server/markingserver.h"
#include "tests/support/progresswait.h"
#include "tests/support/testenvironment.h"
#include "testbed/workstationfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace
{

const QString kClientId = QStringLiteral("700123");

// One run of the program in its own XDG folders (or in those of another run).
class ProgramRun
{
public:
    ProgramRun() { m_root = m_dir.path(); }
    explicit ProgramRun(const ProgramRun &sameFolders) : m_root(sameFolders.m_root) {}

    QString workPath() const { return TestEnvironment::workPathUnder(m_root); }

    // A whole settings file with these values in place of the defaults.
    void writeSettings(const QVariantMap &values) const { WorkstationFiles::writeSettings(workPath(), values); }

    // The workstation's identity and trust in the double's CA.
    void provisionFor(const MarkingServer &server) const
    {
        QString error;
        QVERIFY2(WorkstationFiles::provision(workPath(), kClientId, QStringLiteral("Test"),
                                             QString(64, QLatin1Char('a')), MarkingServer::caCertificatePath(), &error),
                 qPrintable(error));
        writeSettings({{SettingsKeys::kServers.name(), QStringList{server.hostPort()}}});
    }

    void start()
    {
        QProcessEnvironment env = TestEnvironment::childEnvironment(m_root);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { m_output += QString::fromUtf8(process.readAll()); });
        process.start(QStringLiteral(ZORVIK_EXECUTABLE), QStringList());
        QVERIFY(process.waitForStarted());
    }

    QString output() const { return m_output; }

    // Both waits last while the program writes its log, and give up only when it has been
    // silent for `idleMs`: a busy machine stretches a start-up, but one that hangs falls silent.
    bool waitForOutput(const QString &text, int idleMs = 45000)
    {
        return ProgressWait::until([&] { return m_output.contains(text) || process.state() == QProcess::NotRunning; },
                                   [this] { return m_output.size(); }, idleMs) &&
               m_output.contains(text);
    }

    bool waitForEnd(int idleMs = 30000)
    {
        return ProgressWait::until([&] { return process.state() == QProcess::NotRunning; },
                                   [this] { return m_output.size(); }, idleMs);
    }

    // SIGTERM, then the exit code; -1000 when it did not end normally in time.
    int stop()
    {
        process.terminate();
        if (!waitForEnd() || process.exitStatus() != QProcess::NormalExit)
            return -1000;
        return process.exitCode();
    }

    ~ProgramRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    QProcess process;

private:
    QTemporaryDir m_dir;
    QString m_root;
    QString m_output;
};

// A loopback port nothing listens on: the server-information request fails at once.
QString closedServer()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
}

std::unique_ptr<MarkingServer> startDouble()
{
    auto server = std::make_unique<MarkingServer>();
    server->setClient(kClientId, QByteArray(32, char(0xaa)));
    if (!server->listen())
        qFatal("the marking-server double cannot listen");
    return server;
}

int requests(const MarkingServer &server, const QString &route)
{
    return server.journal(route).size();
}

} // namespace

class TestStartUpProcess : public QObject
{
    Q_OBJECT

private slots:
    void cleanFirstStartCreatesItsFilesAndEndsNormally();
    void leftoverPidFileIsLoggedAndRemovedAtTheEnd();
    void secondStartHandsOverToTheFirst();
    void startUpFailureShowsItsBoxAndEndsWithMinusOne_data();
    void startUpFailureShowsItsBoxAndEndsWithMinusOne();
    void offlineSettingStillAsksTheServerAndStartsOffline();
    void onlineStartRunsEverySplashStep();
    void refusedLoginDuringStartUpEndsWithCode3();
    void fifoInTheLogsPlaceIsSkipped();
};

void TestStartUpProcess::cleanFirstStartCreatesItsFilesAndEndsNormally()
{
    ProgramRun run;
    QVERIFY(!QFileInfo::exists(run.workPath()));
    run.start();
    QVERIFY2(run.waitForOutput(QStringLiteral("Start-up done")), qPrintable(run.output()));

    for (const char *name : {"config.ini", "dravek.db.sqlite", "dravek.pid"})
        QVERIFY2(QFileInfo(run.workPath() + QLatin1String(name)).isFile(), name);
    const QString output = run.output();
    const int workPath = output.indexOf(QStringLiteral("Access to workpath: OK"));
    const int config = output.indexOf(QStringLiteral("Access to config.ini: OK"));
    const int database = output.indexOf(QStringLiteral("Access to DB: OK"));
    QVERIFY2(workPath >= 0 && workPath < config && config < database, qPrintable(output));
    QVERIFY(!output.contains(QStringLiteral("exists. It was crash?")));
    // The settings file was written before it was checked, with the program's defaults.
    QCOMPARE(QSettings(run.workPath() + QStringLiteral("config.ini"), QSettings::IniFormat)
                 .value(SettingsKeys::kIsOnline.name())
                 .isValid(),
             true);

    QCOMPARE(run.stop(), 0);
    QVERIFY(!QFileInfo::exists(run.workPath() + QStringLiteral("dravek.pid")));
}

void TestStartUpProcess::leftoverPidFileIsLoggedAndRemovedAtTheEnd()
{
    ProgramRun run;
    run.writeSettings({{SettingsKeys::kServers.name(), QStringList{closedServer()}}});
    const QString pidPath = run.workPath() + QStringLiteral("dravek.pid");
    QFile leftover(pidPath);
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    run.start();
    QVERIFY2(run.waitForOutput(QStringLiteral("Start-up done")), qPrintable(run.output()));
    QVERIFY2(run.output().contains(QStringLiteral("Pid file \"%1\" exists. It was crash?").arg(pidPath)),
             qPrintable(run.output()));
    QVERIFY(QFileInfo::exists(pidPath));
    QCOMPARE(run.stop(), 0);
    QVERIFY(!QFileInfo::exists(pidPath));
}

void TestStartUpProcess::secondStartHandsOverToTheFirst()
{
    ProgramRun first;
    first.writeSettings({{SettingsKeys::kServers.name(), QStringList{closedServer()}}});
    first.start();
    QVERIFY2(first.waitForOutput(QStringLiteral("Start-up done")), qPrintable(first.output()));

    ProgramRun second(first);
    second.start();
    // No bound on the time: a hand-over that failed would go on to a start-up of its own, which
    // the output below shows. The generous wait only keeps a second start that hangs from holding
    // the test, whatever the machine's load.
    QVERIFY(second.waitForEnd(30000));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);
    QVERIFY(!second.output().contains(QStringLiteral("Access to DB")));

    QVERIFY2(first.waitForOutput(QStringLiteral("the main window comes to the front")), qPrintable(first.output()));
    // The pid file belongs to the first, which still runs.
    QVERIFY(QFileInfo::exists(first.workPath() + QStringLiteral("dravek.pid")));
    QCOMPARE(first.stop(), 0);
}

void TestStartUpProcess::startUpFailureShowsItsBoxAndEndsWithMinusOne_data()
{
    QTest::addColumn<QString>("blocked"); // a path under the work folder's parent to block
    QTest::addColumn<bool>("asFolder");   // block it with a folder (else a regular file)
    QTest::addColumn<QString>("boxText"); // the beginning of the box text
    QTest::addColumn<QString>("logLine");

    // Regular files and folders in the way: no permission bits that root would ignore.
    QTest::newRow("work folder is a file") << QStringLiteral("Zorvik") << false
                                           << QStringLiteral("Невозможна запись в рабочий каталог программы.\n"
                                                             "Обратитесь к системному администратору.")
                                           << QStringLiteral("Cannot write to workpath");
    QTest::newRow("config.ini is a folder") << QStringLiteral("Zorvik/config.ini") << true
                                            << QStringLiteral("Ошибка записи в конфигурационный файл данных:\n"
                                                              "Программа требует настройки и будет закрыта.\n"
                                                              "Обратитесь к системному администратору.")
                                            << QStringLiteral("Access to config.ini error, exit");
    QTest::newRow("database is a folder") << QStringLiteral("Zorvik/dravek.db.sqlite") << true
                                          << QStringLiteral("Ошибка записи в локальную базу данных:\n")
                                          << QStringLiteral("Check access to DB error, exit");
}

void TestStartUpProcess::startUpFailureShowsItsBoxAndEndsWithMinusOne()
{
    QFETCH(QString, blocked);
    QFETCH(bool, asFolder);
    QFETCH(QString, boxText);
    QFETCH(QString, logLine);

    ProgramRun run;
    const QString path = QDir::cleanPath(run.workPath() + QStringLiteral("../") + blocked);
    QDir().mkpath(QFileInfo(path).path());
    if (asFolder) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    run.start();
    QVERIFY2(run.waitForOutput(QStringLiteral("Start-up failed: ") + boxText), qPrintable(run.output()));
    // The box is up now; the termination signal answers it.
    const int code = run.stop();
    QCOMPARE(code, 255); // -1
    QVERIFY2(run.output().contains(logLine), qPrintable(run.output()));
    QVERIFY(!run.output().contains(QStringLiteral("Start-up done")));
    QVERIFY(!QFileInfo::exists(run.workPath() + QStringLiteral("dravek.pid")));

    if (blocked.endsWith(QLatin1String("sqlite"))) {
        // The box names why the database cannot be used.
        const int at = run.output().indexOf(boxText) + boxText.size();
        const QString reason = run.output().mid(at).section(QLatin1Char('\n'), 0, 0).trimmed();
        QVERIFY2(!reason.isEmpty() && !reason.startsWith(QLatin1String("Программа")), qPrintable(run.output()));
    }
}

void TestStartUpProcess::offlineSettingStillAsksTheServerAndStartsOffline()
{
    const auto server = startDouble();
    ProgramRun run;
    run.provisionFor(*server);
    run.writeSettings({{SettingsKeys::kIsOnline.name(), false}});

    run.start();
    QVERIFY2(run.waitForOutput(QStringLiteral("Start-up done")), qPrintable(run.output()));
    QVERIFY(run.output().contains(QStringLiteral("Start-up is off-line")));
    QVERIFY(requests(*server, QStringLiteral("ServerManager/getServerInfo")) >= 1);
    // Off-line start asks nothing else: units of measure come from the built-in defaults.
    for (const char *route :
         {"/api/v1/auth/login", "/api/v1/volume", "UnitTypeManager/getUnitTypesList", "VendorManager/getMyVendor"})
        QVERIFY2(requests(*server, QLatin1String(route)) == 0, route);
    QVERIFY(!run.output().contains(QStringLiteral("Авторизация")));
    QVERIFY(run.output().contains(QStringLiteral("Start-up 100 Загрузка логотипа")));
    // The log tells when the window is first on screen (what a start is timed to).
    QVERIFY2(run.waitForOutput(QStringLiteral("Main window on screen")), qPrintable(run.output()));
    QCOMPARE(run.stop(), 0);
}

void TestStartUpProcess::onlineStartRunsEverySplashStep()
{
    const auto server = startDouble();
    ProgramRun run;
    run.provisionFor(*server);
    run.writeSettings({{SettingsKeys::kIsOnline.name(), true}, {SettingsKeys::kIsSpecifications.name(), true}});

    run.start();
    QVERIFY2(run.waitForOutput(QStringLiteral("Start-up done")), qPrintable(run.output()));
    const QString output = run.output();
    int at = 0;
    for (const QString &step :
         {QStringLiteral("Start-up 20"), QStringLiteral("Start-up 30 Соединение с сервером... подождите"),
          QStringLiteral("Start-up 35 Проверка обновлений"), QStringLiteral("Start-up is on-line"),
          QStringLiteral("Start-up 40 Авторизация"), QStringLiteral("Start-up 50 Запрос маркируемой продукции"),
          QStringLiteral("Start-up 60 Получение спецификаций"),
          QStringLiteral("Start-up 70 Запрос информации о производителе"), QStringLiteral("Start-up 90"),
          QStringLiteral("Start-up 100 Загрузка логотипа"), QStringLiteral("Main window on screen"),
          QStringLiteral("Start-up done")}) {
        const int found = output.indexOf(step, at);
        QVERIFY2(found >= 0, qPrintable(step + QStringLiteral(" missing in order:\n") + output));
        at = found;
    }
    for (const char *route : {"ServerManager/getServerInfo", "/api/v1/auth/login", "UnitTypeManager/getUnitTypesList",
                              "/api/v1/volume", "/api/v1/gss/vendors/specification", "VendorManager/getMyVendor"})
        QVERIFY2(requests(*server, QLatin1String(route)) >= 1, route);
    QCOMPARE(run.stop(), 0);
}

void TestStartUpProcess::refusedLoginDuringStartUpEndsWithCode3()
{
    const auto server = startDouble();
    MarkingServer::Fault refused;
    refused.status = 401;
    server->setFault(QStringLiteral("/api/v1/auth/login"), refused);
    ProgramRun run;
    run.provisionFor(*server);
    run.writeSettings({{SettingsKeys::kIsOnline.name(), true}});

    run.start();
    QVERIFY2(run.waitForOutput(QStringLiteral("Programm will be closed")), qPrintable(run.output()));
    // The "Warning" box is up (or about to be); the termination signal answers it.
    QCOMPARE(run.stop(), 3);
    QVERIFY2(!run.output().contains(QStringLiteral("Запрос маркируемой продукции")), qPrintable(run.output()));
    QCOMPARE(requests(*server, QStringLiteral("UnitTypeManager/getUnitTypesList")), 0);
    QVERIFY(!QFileInfo::exists(run.workPath() + QStringLiteral("dravek.pid")));
}

void TestStartUpProcess::fifoInTheLogsPlaceIsSkipped()
{
    ProgramRun run;
    run.writeSettings({{SettingsKeys::kServers.name(), QStringList{closedServer()}}});
    const QString logPath = run.workPath() + QStringLiteral("log.txt");
    QVERIFY(::mkfifo(QFile::encodeName(logPath).constData(), 0600) == 0);

    // A program that waited for a reader of the FIFO would never get to its window.
    run.start();
    QVERIFY2(run.waitForOutput(QStringLiteral("Start-up done")), qPrintable(run.output()));
    const QString refusal = logPath + QStringLiteral(" is not a regular file with a single link");
    QCOMPARE(run.output().count(refusal), 1);
    QCOMPARE(run.stop(), 0);
    struct stat info {
    };
    QVERIFY(::lstat(QFile::encodeName(logPath).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
}

ZORVIK_TEST_GUILESS_MAIN(TestStartUpProcess)
#include "tst_startup_process.moc"
