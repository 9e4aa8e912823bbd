// The boxes of the start-up failures that end the program, taken by start-up's own steps in
// this process: each is a critical box with its own title ("Ошибка!" for the work directory,
// "Ошибка" for the settings file and the database), its text, one OK button and no parent
// window, since the main window does not exist yet. The steps run in the order start-up takes
// them; the store is first built over a database path that a folder blocks.
#include "app/startup.h"
#include "core/appsettings.h"
#include "platform/singleapplication.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include <functional>

namespace
{

// Undoes a blocked path when the test ends, whichever way it ends.
struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
};

// Moves `path` aside and puts a folder (or an empty file) in its place.
bool block(const QString &path, bool withFolder)
{
    if (QFileInfo::exists(path) && !QDir().rename(path, path + QStringLiteral(".kept")))
        return false;
    if (withFolder)
        return QDir().mkpath(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

void unblock(const QString &path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    if (QFileInfo::exists(path + QStringLiteral(".kept")))
        QDir().rename(path + QStringLiteral(".kept"), path);
}

void expectFailureBox(ScriptedPrompt &prompt, const QString &title, const QString &text)
{
    prompt.expect(text).title(title).icon(QMessageBox::Critical).buttons(QMessageBox::Ok).parent(nullptr);
}

} // namespace

class TestStartUpFailures : public QObject
{
    Q_OBJECT

    std::unique_ptr<StartUp> m_startUp;
    // A window on the screen and active: the boxes still take none as their parent.
    QWidget m_onScreen;

private slots:
    void initTestCase()
    {
        m_onScreen.show();
        m_onScreen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_onScreen));
        m_startUp = std::make_unique<StartUp>(*qobject_cast<SingleApplication *>(qApp));
        // As start-up has it: the settings first, which make the work directory.
        QVERIFY(AppSettings::instance()->isWorkPathWritable());
    }
    void cleanupTestCase() { m_startUp.reset(); }

    void workDirectoryNotWritable();
    void databaseNotUsable();
    void settingsFileNotAFile();
};

void TestStartUpFailures::workDirectoryNotWritable()
{
    const QString folder = QDir::cleanPath(AppSettings::instance()->workPath());
    Restore restore{[folder] { unblock(folder); }};
    QVERIFY(block(folder, false));

    ScriptedPrompt prompt;
    expectFailureBox(prompt, QStringLiteral("Ошибка!"),
                     QStringLiteral("Невозможна запись в рабочий каталог программы.\n"
                                    "Обратитесь к системному администратору."));
    QVERIFY(!m_startUp->checkWorkPath());
}

void TestStartUpFailures::databaseNotUsable()
{
    const QString database = LocalDatabase::databaseFileName();
    Restore restore{[database] { unblock(database); }};
    QVERIFY(block(database, true));

    // The store is built over the blocked path, as the step builds it; the box names the
    // store's own reason.
    HttpClient::instance();
    QVERIFY(!LocalDatabase::instance()->testConnection());
    const QString reason = LocalDatabase::instance()->lastError().text().trimmed();
    QVERIFY(!reason.isEmpty());

    ScriptedPrompt prompt;
    expectFailureBox(prompt, QStringLiteral("Ошибка"),
                     QStringLiteral("Ошибка записи в локальную базу данных:\n%1\n"
                                    "Программа требует настройки и будет закрыта.\n"
                                    "Обратитесь к системному администратору.")
                         .arg(reason));
    QVERIFY(!m_startUp->checkDatabase());
}

void TestStartUpFailures::settingsFileNotAFile()
{
    const QString settingsFile = AppSettings::instance()->workPath() + QStringLiteral("config.ini");
    Restore restore{[settingsFile] { unblock(settingsFile); }};
    QVERIFY(block(settingsFile, true));

    ScriptedPrompt prompt;
    expectFailureBox(prompt, QStringLiteral("Ошибка"),
                     QStringLiteral("Ошибка записи в конфигурационный файл данных:\n"
                                    "Программа требует настройки и будет закрыта.\n"
                                    "Обратитесь к системному администратору."));
    QVERIFY(!m_startUp->checkSettingsFile());
}

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    // As the program's main() does.
    StartUp::prepareProcess();
    SingleApplication application(argc, argv);
    TestStartUpFailures test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup_failures.moc"
