#pragma once

#include <QString>

#include <memory>

class MainWindow;
class QFile;
class QPixmap;
class QTranslator;
class SingleApplication;
class mySplashScreen;

// The program's start-up and shut-down, one step per member so that each branch can be run
// on its own; run() takes them in the program's order and gives the exit code.
//
// prepareProcess() comes before the application object; everything else after it, with the
// log handler installed. The steps that can end the program return false (or true for
// handOverToRunningInstance) after they have shown their box and logged why; run() then
// ends with the step's exit code.
//
// Exit codes: kFailureExitCode for a start-up failure (work directory, settings file,
// database), 0 when another instance took over, kLoginRefusedExitCode when the server refused
// the login, otherwise the event loop's own code.
//
// Objects are destroyed in the order splash, its picture, main window, translators, pid
// file; the application object belongs to the caller and outlives this one. The settings,
// the store, the server client, the logo and the update checker are process-wide and stay.
//
// GUI thread only.
class StartUp
{
public:
    static constexpr int kFailureExitCode = -1;
    static constexpr int kLoginRefusedExitCode = 3;
    // How long a second start waits for the running instance to take its message.
    static constexpr int kInstanceMessageTimeout = 5000;

    explicit StartUp(SingleApplication &application);
    ~StartUp();

    // Text codec, the application's identity and the Russian locale; before the application
    // object exists.
    static void prepareProcess();
    // Makes Russian the default locale of the process (part of prepareProcess()).
    static void useRussianLocale();
    // Loads Qt's own Russian texts into `translator`, from beside the program or else from
    // Qt's translations folder; false when neither has them.
    static bool loadQtTranslation(QTranslator &translator);

    // Every step in order, the event loop and the tear-down; returns the exit code.
    int run();

    // The steps, in the order run() takes them.
    bool checkWorkPath();
    void touchPidFile();
    bool handOverToRunningInstance();
    void installTranslations();
    bool checkSettingsFile();
    bool checkDatabase();
    void buildMainWindow();
    void showSplash();
    // Asks the server for its information (always) and decides: true to start on-line.
    bool askServer();
    // False when the server refused the login: the program is to end with
    // kLoginRefusedExitCode (the "Warning" box has been shown by then).
    bool startOnline();
    // Off-line; its last step, from the event loop, is the low-limit warning, or without an
    // identity the box of checkIdentity.
    void startOffline();
    // Without a sound identity file a box over the main window says which file and what is
    // wrong with it; false in that case. Such a start is off-line: nothing can be signed.
    bool checkIdentity();
    // Shows the main window and logs "Main window on screen" once it first is.
    void showMainWindow();
    // Runs the event loop; returns its code (kLoginRefusedExitCode after a refused login).
    int exec();
    // Removes the pid file and destroys the windows, translators and pid file in order.
    void tearDown();

    QString pidPath() const;
    MainWindow *mainWindow() const;
    mySplashScreen *splash() const;

private:
    // Shows a step's text (when not empty) and progress on the splash, repaints it and lets
    // pending events through.
    void splashStep(const QString &text, int progress);
    // The critical box of a start-up failure, without parent; its text goes to the log too.
    void failureBox(const QString &title, const QString &text);
    void removePidFile();
    bool loginRefused() const;

    SingleApplication &m_application;
    QString m_pidPath;
    std::unique_ptr<QFile> m_pidFile;
    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<QTranslator> m_qtTranslator;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<QPixmap> m_splashPicture;
    std::unique_ptr<mySplashScreen> m_splash;
};
