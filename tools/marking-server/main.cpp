// Standalone marking-server double for end-to-end runs and demonstrations:
//   marking-server --listen 127.0.0.1 --port 8443 --data DIR [--state FILE] [--untrusted] [--indented] [--quiet]
//                  [--lenient] [--feed-after-login]
// DIR/client.txt holds the clientId=... and secret=... lines that zorvik-identity prints;
// FILE (optional) keeps the accepted markers (with their statuses), their specification links and
// the vendor's used count across restarts;
// DIR/seed.json (optional) the vendor, catalogue, units, specifications and token lifetimes;
// DIR/Appcast.xml and DIR/RelNotes.html (optional) replace the demonstration update feed and notes.
// Prints the port it listens on as the first line of standard output and runs until killed.
#include "platform/terminationsignals.h"
#include "tools/marking-server/markingserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace
{

bool readClient(const QString &path, QString *clientId, QByteArray *secret)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1String("clientId=")))
            *clientId = line.mid(9);
        else if (line.startsWith(QLatin1String("secret=")))
            *secret = QByteArray::fromHex(line.mid(7).toLatin1());
    }
    return !clientId->isEmpty() && secret->size() == 32;
}

// The state file: {"markersPrinted": N, "markers": {UID: {field: value, ...}, ...},
// "links": {UID: specification, ...}}. A marker's status changes are among its fields.
QByteArray stateDocument(const MarkingServer &server)
{
    QJsonObject markers;
    const auto all = server.markers();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        QJsonObject fields;
        for (auto field = it->cbegin(); field != it->cend(); ++field)
            fields.insert(field.key(), field.value());
        markers.insert(it.key(), fields);
    }
    QJsonObject links;
    const auto allLinks = server.links();
    for (auto it = allLinks.cbegin(); it != allLinks.cend(); ++it)
        links.insert(it.key(), it.value());
    QJsonObject state;
    state.insert(QStringLiteral("markersPrinted"), server.vendor().markersPrinted);
    state.insert(QStringLiteral("markers"), markers);
    state.insert(QStringLiteral("links"), links);
    return QJsonDocument(state).toJson(QJsonDocument::Indented);
}

bool loadState(MarkingServer *server, const QString &path, QString *error)
{
    QFile file(path);
    if (!file.exists())
        return true;
    QJsonParseError parseError{};
    QJsonDocument document;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        *error = document.isNull() ? parseError.errorString() : QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject state = document.object();
    MarkingServer::Vendor vendor = server->vendor();
    vendor.markersPrinted = state.value(QStringLiteral("markersPrinted")).toInt(vendor.markersPrinted);
    server->setVendor(vendor);
    const QJsonObject markers = state.value(QStringLiteral("markers")).toObject();
    for (auto it = markers.constBegin(); it != markers.constEnd(); ++it) {
        QMap<QString, QString> fields;
        const QJsonObject object = it.value().toObject();
        for (auto field = object.constBegin(); field != object.constEnd(); ++field)
            fields.insert(field.key(), field.value().toString());
        server->setMarker(it.key(), fields);
    }
    // A state file written before links were kept has none: the markers stay unlinked.
    QMap<QString, QString> links;
    const QJsonObject linkObject = state.value(QStringLiteral("links")).toObject();
    for (auto it = linkObject.constBegin(); it != linkObject.constEnd(); ++it)
        links.insert(it.key(), it.value().toString());
    server->setLinks(links);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marking-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Test double of the marking server (HTTPS, both protocols)."));
    parser.addHelpOption();
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address to listen on."),
                                          QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("Folder with client.txt and an optional seed.json."),
                                        QStringLiteral("dir"));
    const QCommandLineOption untrustedOption(QStringLiteral("untrusted"),
                                             QStringLiteral("Serve the self-signed certificate nobody trusts."));
    const QCommandLineOption indentedOption(QStringLiteral("indented"), QStringLiteral("Indent the XML replies."));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Do not log each request."));
    const QCommandLineOption lenientOption(QStringLiteral("lenient"),
                                           QStringLiteral("Serve requests that break the protocol (logged)."));
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Keep the accepted markers, their links and the vendor's used count in this file across "
                       "restarts."),
        QStringLiteral("file"));
    // The program starts its update check and then logs in; the update window is modal and holds the
    // start-up until it is answered. Whether the login goes out before it depends on which comes
    // first, the feed's reply or the program's next pass of its event loop: a loaded machine turns
    // the order round. A scripted start that waits for the login asks for this order.
    const QCommandLineOption feedAfterLoginOption(
        QStringLiteral("feed-after-login"),
        QStringLiteral("Answer the update feed only once a login has come (the login comes before the update "
                       "window)."));
    parser.addOptions({listenOption, portOption, dataOption, stateOption, untrustedOption, indentedOption, quietOption,
                       lenientOption, feedAfterLoginOption});
    parser.process(app);

    QTextStream err(stderr);
    if (!parser.isSet(dataOption)) {
        err << "marking-server: --data DIR is required\n";
        return 2;
    }
    const QDir data(parser.value(dataOption));
    QString clientId;
    QByteArray secret;
    if (!readClient(data.filePath(QStringLiteral("client.txt")), &clientId, &secret)) {
        err << "marking-server: " << data.filePath(QStringLiteral("client.txt"))
            << " needs a clientId= line and a secret= line of 64 hex digits\n";
        return 2;
    }
    MarkingServer server;
    server.setClient(clientId, secret);
    if (data.exists(QStringLiteral("seed.json"))) {
        QString error;
        if (!server.loadSeed(data.filePath(QStringLiteral("seed.json")), &error)) {
            err << "marking-server: " << error << '\n';
            return 2;
        }
    }
    for (const QString &name : {QStringLiteral("Appcast.xml"), QStringLiteral("RelNotes.html")}) {
        QFile file(data.filePath(name));
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly)) {
            err << "marking-server: " << file.fileName() << ": " << file.errorString() << '\n';
            return 2;
        }
        if (name == QLatin1String("Appcast.xml"))
            server.setUpdateFeed(file.readAll());
        else
            server.setReleaseNotes(file.readAll());
    }
    // Saved after each request has been answered (the handler has changed the markers by then),
    // only when something changed, and once more at the end.
    const QString statePath = parser.value(stateOption);
    QByteArray savedState;
    bool saveScheduled = false;
    auto saveState = [&] {
        saveScheduled = false;
        const QByteArray state = stateDocument(server);
        if (state == savedState)
            return;
        QSaveFile file(statePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(state) != state.size() || !file.commit()) {
            QTextStream(stderr) << "marking-server: cannot write " << statePath << ": " << file.errorString() << '\n';
            return;
        }
        savedState = state;
    };
    if (!statePath.isEmpty()) {
        QString error;
        if (!loadState(&server, statePath, &error)) {
            err << "marking-server: " << statePath << ": " << error << '\n';
            return 2;
        }
        savedState = stateDocument(server);
        QObject::connect(&server, &MarkingServer::requestReceived, &app, [&] {
            if (!saveScheduled) {
                saveScheduled = true;
                QTimer::singleShot(0, &app, saveState);
            }
        });
    }
    TerminationSignals terminationSignals;

    server.setIndentedXml(parser.isSet(indentedOption));
    server.setStrict(!parser.isSet(lenientOption));
    if (!parser.isSet(quietOption)) {
        QObject::connect(&server, &MarkingServer::requestReceived, [](const MarkingServer::JournalEntry &entry) {
            QTextStream(stderr) << entry.method << ' ' << entry.path << "  " << entry.route << '\n';
        });
    }
    if (parser.isSet(feedAfterLoginOption)) {
        const QString feedRoute = QStringLiteral("/software/Appcast.xml");
        MarkingServer::Fault hold;
        hold.hold = true;
        server.setFault(feedRoute, hold);
        QObject::connect(&server, &MarkingServer::requestReceived, &app,
                         [&server, feedRoute](const MarkingServer::JournalEntry &entry) {
                             if (entry.route != QLatin1String("/api/v1/auth/login"))
                                 return;
                             server.clearFault(feedRoute);
                             server.releaseHeld();
                         });
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    const QHostAddress address(parser.value(listenOption));
    if (address.isNull() || !portOk || port > 65535) {
        err << "marking-server: bad --listen or --port\n";
        return 2;
    }
    if (!server.listen(address, quint16(port),
                       parser.isSet(untrustedOption) ? MarkingServer::Certificate::Untrusted
                                                     : MarkingServer::Certificate::Trusted))
        return 1;
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    const int code = app.exec();
    if (!statePath.isEmpty())
        saveState();
    return code;
}
