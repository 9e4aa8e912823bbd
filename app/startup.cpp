#include "app/startup.h"

#include "core/appsettings.h"
#include "core/identityprovider.h"
#include "core/programversion.h"
#include "platform/keepawake.h"
#include "platform/singleapplication.h"
#include "printing/logo.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "ui/mainwindow.h"
#include "ui/mysplashscreen.h"
#include "ui/prompt.h"
#include "update/updatechecker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QSqlError>
#include <QTextCodec>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

namespace
{

// Logs the first exposure of the window it watches, then removes itself.
class FirstExposureLog : public QObject
{
public:
    explicit FirstExposureLog(QWindow *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            qDebug() << "Main window on screen";
            m_window->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWindow *const m_window;
};

} // namespace

StartUp::StartUp(SingleApplication &application) : m_application(application)
{
    QObject::connect(&m_application, &SingleApplication::messageReceived, &m_application,
                     [] { qDebug() << "Another start of the program, the main window comes to the front"; });
}

StartUp::~StartUp()
{
    tearDown();
}

void StartUp::prepareProcess()
{
#ifdef Q_OS_WIN
    // Windows: the program's files and messages are read and written in the Cyrillic code
    // page there. Elsewhere the locale's own codec stays: file names and the environment
    // are UTF-8 on Linux, and a Windows code page would garble every non-Latin path (a work
    // directory under a Cyrillic user name). Label texts convert to CP1251 themselves.
    if (QTextCodec *codec = QTextCodec::codecForName("Windows-1251"))
        QTextCodec::setCodecForLocale(codec);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("Ordel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("ordel.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Zorvik"));
    QCoreApplication::setApplicationVersion(programVersion());
    // The program draws nothing with OpenGL, and loading the X server's GL integration takes
    // about a quarter of an off-line start. A choice of the user's own stays.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    useRussianLocale();
}

void StartUp::useRussianLocale()
{
    // The program speaks only Russian: dates and numbers the operator sees or types follow
    // Russian rules whatever the desktop's locale, as do the widgets built after this. Texts
    // that are stored, printed or sent are written in a fixed form and do not depend on it.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

int StartUp::run()
{
    // The keep-awake request speaks to the system bus, which wants the application object.
    KeepAwake::holdForProcess();

    if (!checkWorkPath())
        return kFailureExitCode;
    touchPidFile();
    if (handOverToRunningInstance())
        return 0;
    // Also writes a settings file created or repaired just now, which the check below reads.
    QCoreApplication::processEvents();
    installTranslations();
    if (!checkSettingsFile() || !checkDatabase())
        return kFailureExitCode;

    buildMainWindow();
    showSplash();
    const bool online = askServer();
    if (loginRefused()) {
        tearDown();
        return kLoginRefusedExitCode;
    }
    if (online) {
        if (!startOnline()) {
            tearDown();
            return kLoginRefusedExitCode;
        }
    } else {
        startOffline();
    }
    const int code = exec();
    tearDown();
    return code;
}

bool StartUp::checkWorkPath()
{
    AppSettings *settings = AppSettings::instance();
    if (!settings->isWorkPathWritable()) {
        failureBox(QCoreApplication::translate("main", "Ошибка!"),
                   QCoreApplication::translate("main", "Невозможна запись в рабочий каталог программы.\n"
                                                       "Обратитесь к системному администратору."));
        qDebug() << "Cannot write to workpath" << settings->workPath();
        return false;
    }
    qDebug() << "Access to workpath: OK";
    m_pidPath = settings->workPath() + QStringLiteral("dravek.pid");
    return true;
}

void StartUp::touchPidFile()
{
    m_pidFile = std::make_unique<QFile>(m_pidPath);
    if (m_pidFile->exists())
        qDebug() << "Pid file" << m_pidPath << "exists. It was crash?";
    // The file is only a sign of a running instance: it is created, never written.
    if (m_pidFile->open(QIODevice::ReadWrite))
        m_pidFile->close();
    else
        qDebug() << "Cannot create the pid file" << m_pidPath << m_pidFile->errorString();
}

bool StartUp::handOverToRunningInstance()
{
    if (!m_application.sendMessage(QString(), kInstanceMessageTimeout))
        return false;
    qDebug() << "Another instance is running, it takes over";
    // The pid file belongs to the running instance: it stays.
    m_pidFile.reset();
    return true;
}

void StartUp::installTranslations()
{
    const QString folder = QCoreApplication::applicationDirPath();
    m_translator = std::make_unique<QTranslator>();
    m_qtTranslator = std::make_unique<QTranslator>();
    if (m_translator->load(folder + QStringLiteral("/dravek_ru.qm")))
        QCoreApplication::installTranslator(m_translator.get());
    if (loadQtTranslation(*m_qtTranslator))
        QCoreApplication::installTranslator(m_qtTranslator.get());
}

bool StartUp::loadQtTranslation(QTranslator &translator)
{
    // Qt's own texts (standard buttons, the print and file dialogs) are all in qtbase_ru.qm.
    // qt_ru.qm only names the catalogues of every Qt module and is refused whole when one of
    // them is missing, so it is not used. The copy beside the program comes first; a build
    // run from its own folder finds Qt's.
    const QStringList folders = {QCoreApplication::applicationDirPath(),
                                 QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
    for (const QString &folder : folders) {
        const QString path = folder + QStringLiteral("/qtbase_ru.qm");
        if (QFileInfo::exists(path) && translator.load(path)) {
            qDebug().noquote() << "Qt translation:" << path;
            return true;
        }
    }
    qDebug().noquote() << "Qt translation qtbase_ru.qm not found in" << folders.join(QStringLiteral(", "));
    return false;
}

bool StartUp::checkSettingsFile()
{
    // The server client comes first: it links itself to the store, which asks it for units
    // of measure and searches, and it must exist before the store can ask.
    HttpClient::instance();
    LocalDatabase *store = LocalDatabase::instance();
    const QString configPath = AppSettings::instance()->workPath() + QStringLiteral("config.ini");
    // A folder of that name is as useless as a read-only file.
    const bool isFile = QFileInfo(configPath).isFile();
    if (!isFile || !store->isConfigWritable()) {
        qDebug() << "Settings file" << configPath << (isFile ? "is not writable" : "is not a file");
        failureBox(QCoreApplication::translate("main", "Ошибка"),
                   QCoreApplication::translate("main", "Ошибка записи в конфигурационный файл данных:\n"
                                                       "Программа требует настройки и будет закрыта.\n"
                                                       "Обратитесь к системному администратору."));
        removePidFile();
        qDebug() << "Access to config.ini error, exit";
        return false;
    }
    qDebug() << "Access to config.ini: OK";
    return true;
}

bool StartUp::checkDatabase()
{
    LocalDatabase *store = LocalDatabase::instance();
    if (!store->testConnection()) {
        QString reason = store->lastError().text().trimmed();
        // The box must always say what went wrong, even when the driver kept no words for it.
        if (reason.isEmpty())
            reason = QCoreApplication::translate("main", "Нет доступа на запись к файлу %1")
                         .arg(LocalDatabase::databaseFileName());
        qDebug().noquote() << reason;
        qDebug() << "Check access to DB error, exit";
        failureBox(QCoreApplication::translate("main", "Ошибка"),
                   QCoreApplication::translate("main", "Ошибка записи в локальную базу данных:\n%1\n"
                                                       "Программа требует настройки и будет закрыта.\n"
                                                       "Обратитесь к системному администратору.")
                       .arg(reason));
        removePidFile();
        return false;
    }
    qDebug() << "Access to DB: OK";
    return true;
}

bool StartUp::checkIdentity()
{
    IdentityProvider *identity = IdentityProvider::instance();
    if (identity->hasIdentity())
        return true;
    // Not the end of the program: the operator can still read the history and the settings,
    // but the server client sends nothing and no label is printed until the file is mended.
    const QString text = identity->problemText();
    qDebug().noquote() << "Started without an identity:" << text;
    Prompt::critical(m_mainWindow.get(), QCoreApplication::translate("main", "Ошибка"), text);
    return false;
}

void StartUp::buildMainWindow()
{
    m_mainWindow = std::make_unique<MainWindow>();
    m_mainWindow->setSpecificationsFlag(AppSettings::instance()->value(SettingsKeys::kIsSpecifications).toString());
}

void StartUp::showSplash()
{
    m_splashPicture = std::make_unique<QPixmap>(QStringLiteral(":/images/splash.png"));
    m_splash = std::make_unique<mySplashScreen>(*m_splashPicture);
    QCoreApplication::processEvents();
    m_splash->show();
    splashStep(QString(), 20);
    LocalDatabase::instance()->resetSendingMarkers();
    splashStep(QCoreApplication::translate("main", "Соединение с сервером... подождите"), 30);
    splashStep(QCoreApplication::translate("main", "Проверка обновлений"), 35);
}

bool StartUp::askServer()
{
    // Sent whatever isOnline says: it tells the log and the server that we are here.
    const bool answered = HttpClient::instance()->requestServerInfoSync();
    const bool online = answered && AppSettings::instance()->value(SettingsKeys::kIsOnline).toBool();
    qDebug() << "Start-up is" << (online ? "on-line" : "off-line");
    return online;
}

bool StartUp::startOnline()
{
    HttpClient *client = HttpClient::instance();
    MainWindow *window = m_mainWindow.get();

    UpdateChecker::instance()->checkForUpdatesAtStartup();
    QObject::connect(client, &HttpClient::myVendorInfoReceived, window, &MainWindow::showFewMarkersAlarm);

    splashStep(QCoreApplication::translate("main", "Авторизация"), 40);
    client->login();
    if (loginRefused())
        return false;

    splashStep(QCoreApplication::translate("main", "Запрос маркируемой продукции"), 50);
    client->requestUnitTypesSync();
    if (loginRefused())
        return false;
    LocalDatabase::instance()->updateUnitMeasures();
    if (loginRefused())
        return false;
    window->reloadUnitTypes();

    if (window->specificationsFlag() == QLatin1String("true")) {
        splashStep(QCoreApplication::translate("main", "Получение спецификаций"), 60);
        client->requestSpecifications();
        if (loginRefused())
            return false;
        window->initSpecifications();
        window->reloadSpecifications(QStringLiteral("date"), QStringLiteral("print"));
    }
    window->onUnitTypesComboChanged();

    splashStep(QCoreApplication::translate("main", "Запрос информации о производителе"), 70);
    client->getMyVendorSync();
    if (loginRefused())
        return false;
    splashStep(QString(), 90);

    splashStep(QCoreApplication::translate("main", "Загрузка логотипа"), 100);
    Logo::instance();

    // The window first, then the splash: finish waits until the window it is given is on
    // screen, up to a second, and a window not yet shown never is.
    showMainWindow();
    m_splash->finish(window);
    m_application.setActivationWindow(window);
    return true;
}

void StartUp::startOffline()
{
    MainWindow *window = m_mainWindow.get();
    splashStep(QString(), 60);
    // Off-line means no request to the server at all: the units of measure are the local
    // ones, or the built-in defaults while the table is empty.
    LocalDatabase *store = LocalDatabase::instance();
    if (store->unitMeasures().isEmpty())
        LocalDatabase::insertUnitMeasures(LocalDatabase::defaultUnitMeasures());
    window->reloadUnitTypes();

    splashStep(QCoreApplication::translate("main", "Загрузка логотипа"), 100);
    Logo::instance();

    if (window->specificationsFlag() == QLatin1String("true")) {
        window->initSpecifications();
        window->reloadSpecifications(QStringLiteral("date"), QStringLiteral("print"));
    }

    showMainWindow();
    m_splash->finish(window);
    m_application.setActivationWindow(window);
    // From the event loop: the warning is a modal box, and start-up is done once the
    // window is on screen. Without an identity (which also kept start-up off-line) its box
    // comes instead: it says all there is, as no limit could be checked or used anyway.
    if (IdentityProvider::instance()->hasIdentity())
        QTimer::singleShot(0, window, &MainWindow::showFewMarkersAlarm);
    else
        QTimer::singleShot(0, window, [this] { checkIdentity(); });
}

void StartUp::showMainWindow()
{
    MainWindow *window = m_mainWindow.get();
    // The log tells when the operator first sees the window: the moment a start-up is timed
    // to. The native window is made before it is shown so that its first exposure is seen.
    window->createWinId();
    if (QWindow *handle = window->windowHandle())
        handle->installEventFilter(new FirstExposureLog(handle));
    window->show();
}

int StartUp::exec()
{
    qDebug() << "Start-up done";
    int code = QCoreApplication::exec();
    // The loop may end while a print run goes on (a refused login, a termination signal):
    // the run's labels still reach the window and the store through the events, so they
    // are let through until the run has ended.
    while (m_mainWindow && m_mainWindow->isJobRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // A clean end: no label takes a number any more, so the next start may continue with the
    // exact next number instead of skipping the rest of the reserved block, as after a crash.
    IdentityProvider::instance()->releaseUnusedNumbers();
    if (loginRefused())
        code = kLoginRefusedExitCode;
    return code;
}

void StartUp::tearDown()
{
    if (m_pidFile)
        removePidFile();
    m_splash.reset();
    m_splashPicture.reset();
    m_mainWindow.reset();
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    if (m_qtTranslator)
        QCoreApplication::removeTranslator(m_qtTranslator.get());
    m_translator.reset();
    m_qtTranslator.reset();
    m_pidFile.reset();
}

QString StartUp::pidPath() const
{
    return m_pidPath;
}

MainWindow *StartUp::mainWindow() const
{
    return m_mainWindow.get();
}

mySplashScreen *StartUp::splash() const
{
    return m_splash.get();
}

void StartUp::splashStep(const QString &text, int progress)
{
    if (!m_splash)
        return;
    qDebug().noquote() << "Start-up" << progress << text;
    if (!text.isEmpty())
        m_splash->showMessage(text, Qt::AlignLeft | Qt::AlignBottom, Qt::black);
    m_splash->progress = progress;
    m_splash->repaint();
    QCoreApplication::processEvents();
}

void StartUp::failureBox(const QString &title, const QString &text)
{
    // Logged as well: the box is gone once answered, the log keeps what the operator saw.
    qDebug().noquote() << "Start-up failed:" << text;
    Prompt::critical(nullptr, title, text);
}

void StartUp::removePidFile()
{
    if (m_pidFile && m_pidFile->exists())
        m_pidFile->remove();
    m_pidFile.reset();
}

bool StartUp::loginRefused() const
{
    return HttpClient::instance()->isLoginRefused();
}
