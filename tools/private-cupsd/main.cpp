// private-cupsd: the run command's private CUPS scheduler, with the configuration the CUPS tests
// run (testbed's PrivateCupsd): configuration, spool, state and logs in DIR, listening only on a
// unix socket, and one raw queue whose device is a network label printer on 127.0.0.1:PORT.
// Nothing of the machine's own printing is touched.
//   private-cupsd --dir DIR --queue NAME --printer-port PORT
// Prints the scheduler's socket on the first line of standard output and the folder it uses on
// the second (as root that is a folder in /tmp when the "lp" user cannot reach DIR), then runs
// until SIGTERM, SIGINT or SIGHUP, which stop the scheduler with it. Ends with status 1 should
// the scheduler end on its own.
#include "platform/terminationsignals.h"
#include "testbed/privatecupsd.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace
{

constexpr int kWatchIntervalMs = 500;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("private-cupsd"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A private CUPS scheduler on a unix socket with one raw queue to a network label printer."));
    parser.addHelpOption();
    const QCommandLineOption dirOption(QStringLiteral("dir"),
                                       QStringLiteral("Folder for the configuration, spool, state and logs."),
                                       QStringLiteral("dir"));
    const QCommandLineOption queueOption(QStringLiteral("queue"), QStringLiteral("Name of the raw queue."),
                                         QStringLiteral("name"));
    const QCommandLineOption portOption(QStringLiteral("printer-port"),
                                        QStringLiteral("Port of the label printer on 127.0.0.1."),
                                        QStringLiteral("port"));
    parser.addOptions({dirOption, queueOption, portOption});
    parser.process(app);

    QTextStream err(stderr);
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!parser.isSet(dirOption) || !parser.isSet(queueOption) || !portOk || port == 0 || port > 65535) {
        err << "private-cupsd: --dir DIR, --queue NAME and --printer-port PORT are required\n";
        return 2;
    }

    TerminationSignals terminationSignals;
    PrivateCupsd cupsd;
    if (!cupsd.start(parser.value(dirOption)) || !cupsd.addRawQueue(parser.value(queueOption), quint16(port))) {
        err << "private-cupsd: " << cupsd.errorString() << '\n';
        return 1;
    }
    std::printf("%s\n%s\n", qPrintable(cupsd.socketPath()), qPrintable(cupsd.folder()));
    std::fflush(stdout);

    // Whoever started us learns that the queue is gone by our end.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (cupsd.isRunning())
            return;
        err << "private-cupsd: the scheduler ended on its own\n" << cupsd.errorLog() << '\n';
        err.flush();
        QCoreApplication::exit(1);
    });
    watch.start(kWatchIntervalMs);
    return app.exec();
}
