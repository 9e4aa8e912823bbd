// A program that starts like the real one as far as the single-instance guard goes, for the tests that need
// several real processes. It prints what it is and what it receives, one line at a time:
//   "primary <socket path>" or "secondary"
//   secondary with --send: "delivered" or "not delivered", then it ends
//   primary: "message:<text>" for every message, "activated" when the window has come to the front;
//            it ends when its standard input closes.
// Options: --app NAME (application name), --send TEXT, --timeout MS, --window before|after (the activation
// window is set at start or only after the first message), --barrier FILE (print "waiting", then start only once
// FILE exists, so that several processes can start together).

#include "platform/singleapplication.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace
{

void say(const QString &line)
{
    std::fputs(qUtf8Printable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString option(int argc, char **argv, const char *name, const QString &fallback = QString())
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return fallback;
}

// Reports once the window is visible, restored and active; activation reaches the window through the event loop.
void reportWhenActive(QWidget *window)
{
    auto *poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll] {
        if (window->isVisible() && !window->isMinimized() && window->isActiveWindow()) {
            poll->stop();
            say(QStringLiteral("activated"));
        }
    });
    poll->start(10);
}

} // namespace

int main(int argc, char **argv)
{
    const QString barrier = option(argc, argv, "--barrier");
    if (!barrier.isEmpty()) {
        say(QStringLiteral("waiting"));
        while (!QFile::exists(barrier))
            ::usleep(200);
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Ordel"));
    QCoreApplication::setApplicationName(option(argc, argv, "--app", QStringLiteral("Zorvik")));
    SingleApplication app(argc, argv);

    if (app.isRunning()) {
        say(QStringLiteral("secondary"));
        const QString message = option(argc, argv, "--send");
        if (!message.isNull()) {
            const bool delivered = app.sendMessage(message, option(argc, argv, "--timeout", "5000").toInt());
            say(delivered ? QStringLiteral("delivered") : QStringLiteral("not delivered"));
        }
        return 0;
    }

    say(QStringLiteral("primary ") + SingleApplication::serverPath());

    // The window starts hidden and minimised: activation has to show and restore it.
    const QString windowMode = option(argc, argv, "--window");
    std::unique_ptr<QWidget> window;
    if (!windowMode.isEmpty()) {
        window = std::make_unique<QWidget>();
        window->setWindowState(Qt::WindowMinimized);
        reportWhenActive(window.get());
        if (windowMode == QLatin1String("before"))
            app.setActivationWindow(window.get());
    }
    QObject::connect(&app, &SingleApplication::messageReceived, &app, [&](const QString &message) {
        say(QStringLiteral("message:") + message);
        // Set only after the message was handled, so the message has to wait for the window.
        if (window && !app.activationWindow())
            QTimer::singleShot(0, &app, [&] { app.setActivationWindow(window.get()); });
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
