// label-capture: a network label printer for demonstrations and whole-program tests, testbed's
// capturing printer writing to a folder. It listens on a TCP port the way a label printer does
// for raw jobs (the CUPS socket backend's socket://HOST:PORT) and writes what each connection
// carried, byte for byte, to DIR/label-NNNN.zpl, numbering on from the files already there.
//   label-capture --out DIR [--listen 127.0.0.1] [--port 0] [--quiet]
// Prints the port it listens on as the first line of standard output and runs until killed
// (SIGTERM, SIGINT or SIGHUP end it cleanly).
#include "platform/terminationsignals.h"
#include "testbed/capturingprinter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("label-capture"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A network label printer that writes each raw job to DIR/label-NNNN.zpl."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the captured labels."),
                                       QStringLiteral("dir"));
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address to listen on."),
                                          QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Do not log each label."));
    parser.addOptions({outOption, listenOption, portOption, quietOption});
    parser.process(app);

    QTextStream err(stderr);
    if (!parser.isSet(outOption)) {
        err << "label-capture: --out DIR is required\n";
        return 2;
    }
    QDir folder(parser.value(outOption));
    if (!folder.mkpath(QStringLiteral("."))) {
        err << "label-capture: cannot create " << folder.absolutePath() << '\n';
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    const QHostAddress address(parser.value(listenOption));
    if (address.isNull() || !portOk || port > 65535) {
        err << "label-capture: bad --listen or --port\n";
        return 2;
    }

    TerminationSignals terminationSignals;
    CapturingPrinter printer;
    const bool quiet = parser.isSet(quietOption);
    printer.writeJobsTo(folder, [quiet](const QString &message, bool failed) {
        if (failed || !quiet)
            QTextStream(stderr) << "label-capture: " << message << '\n';
    });
    if (!printer.start(address, quint16(port))) {
        err << "label-capture: cannot listen on " << address.toString() << ':' << port << ": " << printer.errorString()
            << '\n';
        return 1;
    }
    std::printf("%u\n", unsigned(printer.port()));
    std::fflush(stdout);
    return app.exec();
}
