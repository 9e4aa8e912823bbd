// label-capture: a network label printer for demonstrations and whole-program tests. It listens
// on a TCP port the way a label printer does for raw jobs (the CUPS socket backend's
// socket://HOST:PORT) and writes what each connection carried, byte for byte, to
// DIR/label-NNNN.zpl, numbering on from the files already there.
//   label-capture --out DIR [--listen 127.0.0.1] [--port 0] [--quiet]
// Prints the port it listens on as the first line of standard output and runs until killed
// (SIGTERM, SIGINT or SIGHUP end it cleanly).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace
{

int s_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
}

// The highest NNNN of the label-NNNN.zpl files in the folder, 0 when there are none.
int lastLabelNumber(const QDir &folder)
{
    static const QRegularExpression pattern(QStringLiteral("^label-(\\d+)\\.zpl$"));
    int last = 0;
    const QStringList names = folder.entryList({QStringLiteral("label-*.zpl")}, QDir::Files);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch())
            last = qMax(last, match.captured(1).toInt());
    }
    return last;
}

class LabelCapture : public QObject
{
public:
    LabelCapture(const QDir &folder, bool quiet) : m_folder(folder), m_quiet(quiet), m_last(lastLabelNumber(folder))
    {
        connect(&m_server, &QTcpServer::newConnection, this, &LabelCapture::accept);
    }

    bool listen(const QHostAddress &address, quint16 port) { return m_server.listen(address, port); }
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket,
                    [socket, received] { received->append(socket->readAll()); });
            // The sender half-closes after its last byte and waits for us to close: reading the
            // end closes our side, and only then is the job complete.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket, received] {
                received->append(socket->readAll());
                socket->deleteLater();
                save(*received);
            });
        }
    }

    void save(const QByteArray &job)
    {
        QTextStream err(stderr);
        if (job.isEmpty()) {
            // A status probe or an aborted job: nothing a person could look at.
            if (!m_quiet)
                err << "label-capture: empty connection, nothing written\n";
            return;
        }
        const QString name = QStringLiteral("label-%1.zpl").arg(++m_last, 4, 10, QLatin1Char('0'));
        // Written whole or not at all: a reader never sees half a label.
        QSaveFile file(m_folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(job) != job.size() || !file.commit()) {
            err << "label-capture: cannot write " << file.fileName() << ": " << file.errorString() << '\n';
            return;
        }
        if (!m_quiet)
            err << "label-capture: " << file.fileName() << " (" << job.size() << " bytes)\n";
    }

    QTcpServer m_server;
    QDir m_folder;
    bool m_quiet;
    int m_last;
};

} // namespace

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

    if (::pipe(s_signalPipe) != 0) {
        err << "label-capture: cannot create the signal pipe\n";
        return 1;
    }
    QSocketNotifier signalNotifier(s_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signalNumber, onSignal);

    LabelCapture capture(folder, parser.isSet(quietOption));
    if (!capture.listen(address, quint16(port))) {
        err << "label-capture: cannot listen on " << address.toString() << ':' << port << ": " << capture.errorString()
            << '\n';
        return 1;
    }
    std::printf("%u\n", unsigned(capture.port()));
    std::fflush(stdout);
    return app.exec();
}
