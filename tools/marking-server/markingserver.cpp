/*
 * Implements a scriptable HTTPS double of the marking server that speaks two protocols:
 * form-encoded XML object calls under /1.0/0.2/ and JSON REST calls under /api/v1/, and it also
 * serves an update feed and release notes. Every request enters Private::handle(), which
 * classifies it, sets its route and any protocol violation, appends it to the journal and emits
 * requestReceived. handle() then takes a fault set for that route, which may close, hang, hold or
 * delay the request before respond() runs. respond() builds the reply through objectReply() or
 * restReply(), applies the fault's status and body changes, writes the final status back into the
 * journal and sends it. Both protocols read and change one shared state in Private (markers,
 * links, vendor counters, tokens, scripted answers), and the public setters let tests seed and
 * inspect that state between requests.
 */
#include "tools/marking-server/markingserver.h"

#include "testbed/httpstestserver.h"
#include "tools/marking-server/objectdocument.h"
#include "tools/marking-server/protocolcheck.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <utility>

namespace
{

// Paths starting with this prefix go to the XML object protocol. The rest of the path names the
// manager, with an optional trailing slash.
const QString kXmlPrefix = QStringLiteral("/1.0/0.2/");
// A manager not in this list leaves the request without a route, so objectReply() answers it with
// TR_NO_SUCH_MANAGER and status 404.
const QStringList kManagers = {QStringLiteral("ServerManager"), QStringLiteral("VendorManager"),
                               QStringLiteral("UnitTypeManager"), QStringLiteral("MarkerManager")};
// These are routes the server knows. In strict mode a violation on one of them is refused as
// TR_BAD_REQUEST, and on any other route as TR_NO_SUCH_FUNCTION. searchMarkerByUID is not a real
// function name; readObjectRequest() derives it from a searchMarker call that carries a UID.
const QStringList kObjectRoutes = {
    QStringLiteral("ServerManager/getServerInfo"),      QStringLiteral("VendorManager/getMyVendor"),
    QStringLiteral("UnitTypeManager/getUnitTypesList"), QStringLiteral("MarkerManager/publishMarker"),
    QStringLiteral("MarkerManager/updateStatus"),       QStringLiteral("MarkerManager/searchMarker"),
    QStringLiteral("MarkerManager/quarterMarksReport"), QStringLiteral("MarkerManager/searchMarkerByUID")};
// These two routes are served as files by the transport. handle() only checks that they are
// fetched with GET.
const QString kFeedRoute = QStringLiteral("/software/Appcast.xml");
const QString kNotesRoute = QStringLiteral("/software/RelNotes.html");

// The demonstration feed: one release newer than the program's 0.6.15, with a download for
// each build of the program (Windows and Linux), downloaded from and described on the server
// the feed came from (`host`, as the client named it).
QByteArray demoFeed(const QString &host)
{
    const QByteArray base = "https://" + host.toUtf8() + "/software/";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:feed=\"urn:ordel:appcast\" xmlns:zorvik=\"urn:ordel:zorvik\">\n"
           "<channel>\n"
           "<title>Зорвик-производитель: обновления</title>\n"
           "<link>" +
           base +
           "Appcast.xml</link>\n<description>Новые версии программы</description>\n<language>ru</language>\n"
           "<item>\n"
           "<title>Зорвик-производитель 0.7.0</title>\n"
           "<link>" +
           base + "RelNotes.html</link>\n<feed:releaseNotesLink>" + base +
           "RelNotes.html</feed:releaseNotesLink>\n"
           "<pubDate>Mon, 07 Dec 2026 10:00:00 +0300</pubDate>\n"
           "<enclosure url=\"" +
           base +
           "Zorvik-0.7.0-setup.exe\" feed:version=\"0.7.0\" zorvik:platform=\"Q_OS_WIN32\" "
           "length=\"31457280\" type=\"application/octet-stream\"/>\n"
           "<enclosure url=\"" +
           base +
           "zorvik-0.7.0-linux-x86_64.tar.gz\" feed:version=\"0.7.0\" zorvik:platform=\"Q_OS_LINUX\" "
           "length=\"28311552\" type=\"application/gzip\"/>\n"
           "</item>\n"
           "</channel>\n"
           "</rss>\n";
}

// This is the default release-notes page, installed by the constructor. setReleaseNotes() replaces
// it.
const QByteArray kDemoReleaseNotes = "<!DOCTYPE html>\n<html lang=\"ru\">\n<head><meta "
                                     "charset=\"utf-8\"><title>Зорвик-производитель 0.7.0</title></head>\n"
                                     "<body>\n<h2>Зорвик-производитель 0.7.0</h2>\n<ul>\n"
                                     "<li>Главное окно: печать, поиск марок и отчёты на отдельных вкладках.</li>\n"
                                     "<li>Быстрее сохраняются напечатанные марки.</li>\n"
                                     "<li>Проверка обновлений по защищённому соединению.</li>\n"
                                     "</ul>\n</body>\n</html>\n";

// Paths outside this list, the XML prefix and the two file routes get an empty route, and
// respond() answers them with 404.
const QStringList kRestRoutes = {QStringLiteral("/api/v1/auth/login"),
                                 QStringLiteral("/api/v1/auth/refresh"),
                                 QStringLiteral("/api/v1/heartbeat"),
                                 QStringLiteral("/api/v1/volume"),
                                 QStringLiteral("/api/v1/gss/vendors/specification"),
                                 QStringLiteral("/api/v1/markers/metadata"),
                                 QStringLiteral("/api/v1/markers/metadata/update"),
                                 QStringLiteral("/api/v1/markers/metadata/statistic")};

// The Marker members a search reply carries, with their value elements. "markerId" is also the
// object's "referenceid" attribute.
const QList<QPair<QString, const char *>> kMarkerReplyFields = {
    {QStringLiteral("markerId"), "int"},
    {QStringLiteral("UID"), "string"},
    {QStringLiteral("UIDClean"), "string"},
    {QStringLiteral("vendorId"), "int"},
    {QStringLiteral("tokenShortId"), "int"},
    {QStringLiteral("statusCode"), "int"},
    {QStringLiteral("unitTypeId"), "int"},
    {QStringLiteral("hash"), "string"},
    {QStringLiteral("unitMeasure"), "string"},
    {QStringLiteral("quantityPerUnit"), "float"},
    {QStringLiteral("dateOfProduction"), "int"},
    {QStringLiteral("batchNumber"), "string"},
    {QStringLiteral("batchSize"), "string"},
    {QStringLiteral("numberOfQualityPassport"), "string"},
    {QStringLiteral("numberOfQualityPassportBlank"), "string"},
    {QStringLiteral("expireTime"), "int"},
    {QStringLiteral("creation_date"), "int"},
    {QStringLiteral("modification_date"), "int"},
    {QStringLiteral("specification"), "string"},
};

// A reply built before sending. respond() may still overwrite its status or body from the
// request's fault.
struct Reply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

// Decodes an application/x-www-form-urlencoded body. '+' becomes a space before percent-decoding,
// so "%2B" still yields a literal '+'. A pair with no '=' gets an empty value. A repeated name
// keeps its last value in the map but appears twice in *order. For example, "a=1+2&b&&a=x" gives
// a="x" and b="", with order a, b, a.
QMap<QString, QString> decodeForm(const QByteArray &body, QStringList *order)
{
    QMap<QString, QString> form;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const int eq = pair.indexOf('=');
        auto decode = [](QByteArray part) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(part.replace('+', ' ')));
        };
        const QString name = decode(eq < 0 ? pair : pair.left(eq));
        form.insert(name, eq < 0 ? QString() : decode(pair.mid(eq + 1)));
        order->append(name);
    }
    return form;
}

// Compares two byte strings. When the sizes match, it visits every byte whatever the first
// difference, OR-ing the XOR of each pair so the loop's length does not depend on where the
// strings differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= a.at(i) ^ b.at(i);
    return diff == 0;
}

// Every REST reply uses this envelope. Success carries error 0 and an empty description.
QByteArray jsonEnvelope(int error, const QString &description, const QJsonValue &payload)
{
    QJsonObject envelope{{QStringLiteral("error"), error},
                         {QStringLiteral("description"), description},
                         {QStringLiteral("payload"), payload}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

Reply jsonReply(int status, const QJsonValue &payload, int error = 0, const QString &description = QString())
{
    return {status, "application/json; charset=utf-8", jsonEnvelope(error, description, payload)};
}

// In a refusal the envelope's error repeats the HTTP status and the payload is null. For example,
// a 401 gives {"error":401,"description":"Unauthorized","payload":null}.
Reply jsonRefusal(int status, const QString &description)
{
    return jsonReply(status, QJsonValue::Null, status, description);
}

// Parses an integer after trimming whitespace. " 42 " gives 42, while "4.2", "" or a missing value
// give nullopt, so callers can tell "absent or unparseable" apart from 0.
std::optional<qint64> toInteger(const QVariant &value)
{
    bool ok = false;
    const qint64 number = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

// Holds all state behind MarkingServer. q points back to the public object so signals can be
// emitted, and the public setters call back into it.
struct MarkingServer::Private {
    MarkingServer *q = nullptr;
    // The transport, and the files of the update feed and its release notes.
    HttpsTestServer *server = nullptr;

    QString clientId;
    QByteArray secret;

    // These lifetimes are in seconds. issueTokens() turns them into millisecond deadlines on
    // `monotonic`, which the constructor starts.
    int accessTtlSeconds = 600;
    int refreshTtlSeconds = 3600;
    QElapsedTimer monotonic;
    QHash<QString, qint64> accessTokens; // token -> deadline on `monotonic`, ms
    // Refresh tokens map to deadlines in the same way as accessTokens. Neither map is pruned:
    // expired tokens stay until expireAccessTokens() or expireRefreshTokens() clears them, but
    // tokenLive() rejects them.
    QHash<QString, qint64> refreshTokens;
    // Holds the access token from the most recent issueTokens(), so tests can use it without
    // parsing a reply.
    QString lastAccessToken;

    Vendor vendor;
    QList<UnitType> unitTypes;
    // Maps a numeric measure code to its short name. restReply() serves it on /api/v1/volume in
    // code order.
    QMap<int, QString> unitMeasures;
    QList<SpecificationEntry> specifications;
    QStringList apiVersions{QStringLiteral("0.2")};
    QStringList protocols{QStringLiteral("simpleObjects")};
    // This is the hex SHA-256 digest of the certificate that listen() served last. getServerInfo
    // reports it.
    QString fingerprint;

    // Maps each marker's UID to its fields, all held as text. setMarker() always stores "UID" and
    // a "markerId" in them.
    QMap<QString, QMap<QString, QString>> markers;
    // The next markerId that setMarker() hands out. It is raised past any numeric id restored from
    // outside, so new markers never reuse one.
    qint64 nextMarkerId = 1;
    // Maps a UID to the specification linked to it over REST. A UID may be linked without being a
    // known marker.
    QMap<QString, QString> links;
    // This value is returned as the payload of every accepted link packet. Links are stored only
    // while it is true or "true".
    QJsonValue metadataPayload = QStringLiteral("true");

    // Per-UID scripted answers take precedence over the answers built in publishMarker() and
    // updateStatus().
    QHash<QString, Answer> publishAnswers;
    QHash<QString, Answer> statusAnswers;
    std::optional<Answer> defaultPublishAnswer;
    // A non-zero value freezes now() at these Unix seconds, so creation and modification dates
    // come out predictable.
    qint64 fixedTime = 0;

    // Maps a route to the fault applied to its next requests. The key "*" matches any route that
    // has no entry of its own.
    QHash<QString, Fault> faults;
    // Requests a `hold` fault keeps unanswered until releaseHeld().
    struct HeldRequest {
        QPointer<HttpConnection> connection;
        JournalEntry entry;
        Fault fault;
        // The index is where the entry sits in the journal. It is used with `generation` so the
        // later reply's status lands on the right entry.
        int journalIndex = 0;
        int generation = 0;
    };
    QList<HeldRequest> held;
    bool indentedXml = false;
    bool strict = true;
    bool searchIgnoresVendor = false;

    QList<JournalEntry> journal;
    // Bumped by clearJournal(). A reply that is held or delayed across a clear sees a different
    // generation and leaves the new journal alone.
    int journalGeneration = 0;
    // Adds up the time spent in handle() and respond(). Time in slots connected to requestReceived
    // and waits caused by faults are not counted.
    qint64 handlingNs = 0;

    qint64 now() const { return fixedTime > 0 ? fixedTime : QDateTime::currentSecsSinceEpoch(); }
    ProtocolCheck::Peer peer() const { return {clientId, vendor.vendorId}; }

    void handle(HttpConnection *connection, const HttpRequest &request);
    void respond(HttpConnection *connection, JournalEntry entry, const Fault &fault, int journalIndex, int generation);
    std::optional<Fault> takeFault(const QString &route);

    // XML object protocol
    void readObjectRequest(JournalEntry &entry, QString *problem);
    Reply objectReply(const JournalEntry &entry);
    Reply objectError(const QString &function, const QString &code, const QString &message, int status = 200);
    bool authBlockValid(const JournalEntry &entry, QString *why) const;
    Reply serverInfo(const JournalEntry &entry);
    Reply myVendor(const JournalEntry &entry);
    Reply unitTypesList(const JournalEntry &entry);
    Reply publishMarker(const JournalEntry &entry);
    Reply updateStatus(const JournalEntry &entry);
    Reply searchMarkers(const JournalEntry &entry);
    void writeMarkerResult(ObjectDocument::ReplyWriter &writer, int index, const QString &uid, const Answer &answer,
                           bool withReason);
    void writeMarker(ObjectDocument::ReplyWriter &writer, const QString &uid, const QMap<QString, QString> &fields,
                     int index);

    // REST
    Reply restReply(const JournalEntry &entry);
    bool passwordValid(const QString &login, const QString &password) const;
    bool tokenLive(const QHash<QString, qint64> &tokens, const JournalEntry &entry) const;
    QJsonObject issueTokens();
    Reply linkPacket(const JournalEntry &entry);
};

// Starts with the demonstration feed, the demonstration notes, two unit types and three measures,
// so the server answers sensibly before any seed is loaded.
MarkingServer::MarkingServer(QObject *parent) : QObject(parent), d(new Private)
{
    // Registering the type lets requestReceived carry a JournalEntry through queued connections.
    qRegisterMetaType<JournalEntry>();
    d->q = this;
    // The transport is created as trusted TLS here. listen() sets the real transport, trusted or
    // untrusted, each time before it binds.
    d->server = new HttpsTestServer(HttpsTestServer::Transport::Tls, this);
    d->server->setRequestHandler(
        [this](HttpConnection *connection, const HttpRequest &request) { d->handle(connection, request); });
    // An empty document makes setUpdateFeed() install the demonstration feed generator.
    setUpdateFeed(QByteArray());
    setReleaseNotes(kDemoReleaseNotes);
    d->monotonic.start();
    d->unitTypes = {
        {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Кирпич М150"), QStringLiteral("0"),
         QStringLiteral("0"), QStringLiteral("796"), QStringLiteral("1"), QStringLiteral("1")},
        {QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("Смесь сухая"), QStringLiteral("0"),
         QStringLiteral("0"), QStringLiteral("166"), QStringLiteral("25"), QStringLiteral("2")},
    };
    // Two of these codes are the unitMeasure values of the default unit types, so the REST volume
    // list can name both types' measures.
    d->unitMeasures = {{796, QStringLiteral("шт")}, {166, QStringLiteral("кг")}, {112, QStringLiteral("л")}};
}

MarkingServer::~MarkingServer()
{
    close();
}

bool MarkingServer::listen(const QHostAddress &address, quint16 port, Certificate certificate)
{
    // close() runs first, so listening again drops held requests and rebinds with the chosen
    // certificate.
    close();
    d->server->setTransport(certificate == Certificate::Trusted ? HttpsTestServer::Transport::Tls
                                                                : HttpsTestServer::Transport::UntrustedTls);
    d->server->setTlsDirectory(tlsDirectory());
    if (!d->server->listen(address, port)) {
        qWarning("marking-server: %s", qPrintable(d->server->errorString()));
        return false;
    }
    // The fingerprint is taken from the certificate actually served, so it follows the choice
    // between trusted and untrusted.
    d->fingerprint = QString::fromLatin1(d->server->certificate().digest(QCryptographicHash::Sha256).toHex());
    return true;
}

quint16 MarkingServer::port() const
{
    return d->server->port();
}

QString MarkingServer::hostPort() const
{
    return d->server->hostPort();
}

bool MarkingServer::isListening() const
{
    return d->server->isListening();
}

void MarkingServer::close()
{
    // Held requests are dropped without ever being answered, before the transport closes their
    // connections.
    d->held.clear();
    d->server->close();
}

QList<QSslCertificate> MarkingServer::caCertificates()
{
    return QSslCertificate::fromPath(caCertificatePath());
}

QString MarkingServer::caCertificatePath()
{
    return tlsDirectory() + QStringLiteral("/ca.pem");
}

QString MarkingServer::tlsDirectory()
{
    // A non-empty MARKING_SERVER_TLS_DIR environment variable replaces the transport's default TLS
    // directory for both listen() and the CA path.
    const QString overridden = qEnvironmentVariable("MARKING_SERVER_TLS_DIR");
    return overridden.isEmpty() ? HttpsTestServer::defaultTlsDirectory() : overridden;
}

void MarkingServer::setClient(const QString &clientId, const QByteArray &secret)
{
    // Both protocols authenticate against this pair. An empty client id makes every authblock and
    // every login fail.
    d->clientId = clientId;
    d->secret = secret;
}

void MarkingServer::setTokenTtl(int accessSeconds, int refreshSeconds)
{
    // Only tokens issued later get the new lifetimes. Existing deadlines are kept.
    d->accessTtlSeconds = accessSeconds;
    d->refreshTtlSeconds = refreshSeconds;
}

void MarkingServer::expireAccessTokens()
{
    d->accessTokens.clear();
}

void MarkingServer::expireRefreshTokens()
{
    d->refreshTokens.clear();
}

QString MarkingServer::lastAccessToken() const
{
    return d->lastAccessToken;
}

void MarkingServer::setVendor(const Vendor &vendor)
{
    d->vendor = vendor;
}

MarkingServer::Vendor MarkingServer::vendor() const
{
    return d->vendor;
}

void MarkingServer::setUnitTypes(const QList<UnitType> &unitTypes)
{
    d->unitTypes = unitTypes;
}

QList<MarkingServer::UnitType> MarkingServer::unitTypes() const
{
    return d->unitTypes;
}

void MarkingServer::setUnitMeasures(const QMap<int, QString> &codeToShortName)
{
    d->unitMeasures = codeToShortName;
}

QMap<int, QString> MarkingServer::unitMeasures() const
{
    return d->unitMeasures;
}

void MarkingServer::setSpecifications(const QList<SpecificationEntry> &specifications)
{
    d->specifications = specifications;
}

QList<MarkingServer::SpecificationEntry> MarkingServer::specifications() const
{
    return d->specifications;
}

void MarkingServer::setServerInfo(const QStringList &apiVersions, const QStringList &protocols)
{
    d->apiVersions = apiVersions;
    d->protocols = protocols;
}

// Whatever the fields say, the stored UID is always the key. Without a markerId, the next free
// number is assigned.
void MarkingServer::setMarker(const QString &uid, const QMap<QString, QString> &fields)
{
    QMap<QString, QString> stored = fields;
    stored.insert(QStringLiteral("UID"), uid);
    if (!stored.contains(QStringLiteral("markerId")))
        stored.insert(QStringLiteral("markerId"), QString::number(d->nextMarkerId++));
    // A marker restored with its identifier: new ones are numbered after it.
    bool numeric = false;
    // For example, restoring a marker with markerId 41 while the counter stands at 5 raises it to
    // 42. A non-numeric id leaves the counter where it is.
    const qint64 markerId = stored.value(QStringLiteral("markerId")).toLongLong(&numeric);
    if (numeric && markerId >= d->nextMarkerId)
        d->nextMarkerId = markerId + 1;
    d->markers.insert(uid, stored);
}

QMap<QString, QString> MarkingServer::marker(const QString &uid) const
{
    return d->markers.value(uid);
}

bool MarkingServer::hasMarker(const QString &uid) const
{
    return d->markers.contains(uid);
}

QMap<QString, QMap<QString, QString>> MarkingServer::markers() const
{
    return d->markers;
}

int MarkingServer::markerCount() const
{
    return d->markers.size();
}

void MarkingServer::removeMarker(const QString &uid)
{
    d->markers.remove(uid);
}

void MarkingServer::clearMarkers()
{
    d->markers.clear();
}

// The numbers are padded to 13 digits. With firstNumber 7, the first marker has UIDClean
// "0000000000007" and UID prefix + "0000000000007". The batch number's suffix goes up by one every
// 1000 markers. The markers are numbered through setMarker() and do not change the vendor's
// printed count.
void MarkingServer::addGeneratedMarkers(int count, qint64 creationDate, const QString &prefix, qint64 firstNumber)
{
    const QString vendorId = QString::number(d->vendor.vendorId);
    const QString created = QString::number(creationDate);
    for (int i = 0; i < count; ++i) {
        // A number longer than 13 digits is not cut off; rightJustified() only pads.
        const QString clean = QString::number(firstNumber + i).rightJustified(13, QLatin1Char('0'));
        const QString uid = prefix + clean;
        QMap<QString, QString> fields{
            {QStringLiteral("UIDClean"), clean},
            {QStringLiteral("vendorId"), vendorId},
            {QStringLiteral("tokenShortId"), QStringLiteral("1")},
            {QStringLiteral("statusCode"), QStringLiteral("0")},
            {QStringLiteral("unitTypeId"), QStringLiteral("1")},
            {QStringLiteral("hash"), QString::number(qHash(clean), 16)},
            {QStringLiteral("unitMeasure"), QStringLiteral("шт")},
            {QStringLiteral("quantityPerUnit"), QStringLiteral("1")},
            {QStringLiteral("dateOfProduction"), created},
            {QStringLiteral("batchNumber"), QStringLiteral("П-%1").arg(i / 1000)},
            {QStringLiteral("batchSize"), QStringLiteral("1000")},
            {QStringLiteral("numberOfQualityPassport"), QStringLiteral("КП-1")},
            {QStringLiteral("numberOfQualityPassportBlank"), QStringLiteral("Б-1")},
            {QStringLiteral("expireTime"), QStringLiteral("0")},
            {QStringLiteral("creation_date"), created},
            {QStringLiteral("modification_date"), created},
        };
        setMarker(uid, fields);
    }
}

QMap<QString, QString> MarkingServer::links() const
{
    return d->links;
}

void MarkingServer::setLinks(const QMap<QString, QString> &links)
{
    // Replaces all links at once. Links for UIDs that are not stored markers are kept and still
    // served.
    d->links = links;
}

void MarkingServer::setMetadataPayload(const QJsonValue &payload)
{
    d->metadataPayload = payload;
}

void MarkingServer::setAnswer(const QString &uid, const Answer &answer)
{
    // An answer set here overrides both the duplicate-UID refusal and the default publish answer
    // for this UID.
    d->publishAnswers.insert(uid, answer);
}

void MarkingServer::setDefaultPublishAnswer(const Answer &answer)
{
    // The default publish answer applies to every UID without its own answer, including UIDs
    // already stored, which would otherwise be refused with reason 1.
    d->defaultPublishAnswer = answer;
}

void MarkingServer::setStatusAnswer(const QString &uid, const Answer &answer)
{
    d->statusAnswers.insert(uid, answer);
}

void MarkingServer::clearAnswers()
{
    d->publishAnswers.clear();
    d->statusAnswers.clear();
    // Resetting the optional restores the built-in rule: a new UID is accepted and a duplicate is
    // refused.
    d->defaultPublishAnswer.reset();
}

void MarkingServer::setFixedTime(qint64 unixSeconds)
{
    d->fixedTime = unixSeconds;
}

void MarkingServer::setFault(const QString &route, const Fault &fault)
{
    // Replaces any earlier fault for the same route. takeFault() consumes it according to its
    // `times` count.
    d->faults.insert(route, fault);
}

void MarkingServer::clearFault(const QString &route)
{
    d->faults.remove(route);
}

void MarkingServer::clearFaults()
{
    d->faults.clear();
}

int MarkingServer::heldCount() const
{
    // Requests whose connection has gone are still in the list but are not counted. releaseHeld()
    // skips them.
    return int(std::count_if(d->held.cbegin(), d->held.cend(),
                             [](const Private::HeldRequest &request) { return !request.connection.isNull(); }));
}

void MarkingServer::releaseHeld()
{
    // Taken first: a request held while these are answered waits for the next release.
    const QList<Private::HeldRequest> waiting = std::exchange(d->held, {});
    // Each held request is answered with the fault it was held under, so delay-free status and
    // body changes still apply.
    for (const Private::HeldRequest &request : waiting) {
        if (request.connection)
            d->respond(request.connection, request.entry, request.fault, request.journalIndex, request.generation);
    }
}

void MarkingServer::setIndentedXml(bool indented)
{
    d->indentedXml = indented;
}

void MarkingServer::setSearchIgnoresVendor(bool ignores)
{
    d->searchIgnoresVendor = ignores;
}

void MarkingServer::setUpdateFeed(const QByteArray &document)
{
    // The same content type is used whether the feed is the supplied document or the generated
    // demonstration one.
    const QByteArray contentType = "application/rss+xml; charset=utf-8";
    // With no document, demoFeed is served as a body writer, so the links in the feed name
    // whatever host the request names.
    if (document.isEmpty())
        d->server->serve(kFeedRoute, HttpsTestServer::BodyWriter(demoFeed), contentType);
    else
        d->server->serve(kFeedRoute, document, contentType);
}

void MarkingServer::setReleaseNotes(const QByteArray &html)
{
    d->server->serve(kNotesRoute, html, "text/html; charset=utf-8");
}

void MarkingServer::setStrict(bool strict)
{
    d->strict = strict;
}

bool MarkingServer::isStrict() const
{
    return d->strict;
}

QList<MarkingServer::JournalEntry> MarkingServer::journal() const
{
    return d->journal;
}

// Filters by the classified route, not the raw path. For example, a searchMarker call with a UID
// is found under "MarkerManager/searchMarkerByUID".
QList<MarkingServer::JournalEntry> MarkingServer::journal(const QString &route) const
{
    QList<JournalEntry> matching;
    for (const JournalEntry &entry : d->journal) {
        if (entry.route == route)
            matching.append(entry);
    }
    return matching;
}

void MarkingServer::clearJournal()
{
    d->journal.clear();
    // The generation bump detaches replies still pending from entries that no longer exist.
    ++d->journalGeneration;
}

// Each section present in the seed replaces the matching defaults completely. Absent sections keep
// their current values, and so do absent vendor or token-lifetime members. A false return leaves
// the server untouched, because nothing is read before the whole document has parsed as an object.
bool MarkingServer::loadSeed(const QString &jsonPath, QString *error)
{
    QFile file(jsonPath);
    QString problem;
    QJsonParseError parseError{};
    QJsonDocument document;
    if (!file.open(QIODevice::ReadOnly))
        problem = file.errorString();
    else if ((document = QJsonDocument::fromJson(file.readAll(), &parseError)).isNull())
        problem = parseError.errorString();
    else if (!document.isObject())
        problem = QStringLiteral("the seed is not a JSON object");
    if (!problem.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(jsonPath, problem);
        return false;
    }
    const QJsonObject seed = document.object();
    // Numbers from the seed become text with up to 15 significant digits. 25 gives "25" and 0.5
    // gives "0.5", so numeric and string JSON values read alike.
    auto text = [](const QJsonValue &value) {
        return value.isDouble() ? QString::number(value.toDouble(), 'g', 15) : value.toString();
    };
    if (seed.contains(QStringLiteral("vendor"))) {
        const QJsonObject v = seed.value(QStringLiteral("vendor")).toObject();
        d->vendor.vendorId = v.value(QStringLiteral("vendorId")).toInt(d->vendor.vendorId);
        d->vendor.shortName = v.value(QStringLiteral("shortName")).toString(d->vendor.shortName);
        d->vendor.markersPermitted = v.value(QStringLiteral("markersPermitted")).toInt(d->vendor.markersPermitted);
        d->vendor.markersPrinted = v.value(QStringLiteral("markersPrinted")).toInt(d->vendor.markersPrinted);
    }
    if (seed.contains(QStringLiteral("unitTypes"))) {
        d->unitTypes.clear();
        for (const QJsonValue &item : seed.value(QStringLiteral("unitTypes")).toArray()) {
            const QJsonObject u = item.toObject();
            d->unitTypes.append(
                {text(u.value(QStringLiteral("unitTypeId"))), text(u.value(QStringLiteral("vendorId"))),
                 text(u.value(QStringLiteral("name"))), text(u.value(QStringLiteral("statusCode"))),
                 text(u.value(QStringLiteral("expirationTime"))), text(u.value(QStringLiteral("unitMeasure"))),
                 text(u.value(QStringLiteral("quantityPerUnit"))), text(u.value(QStringLiteral("groupId")))});
        }
    }
    if (seed.contains(QStringLiteral("unitMeasures"))) {
        d->unitMeasures.clear();
        for (const QJsonValue &item : seed.value(QStringLiteral("unitMeasures")).toArray()) {
            const QJsonObject u = item.toObject();
            // An entry without a numeric volumeCode is stored under code 0, and a later entry with
            // the same code replaces an earlier one.
            d->unitMeasures.insert(u.value(QStringLiteral("volumeCode")).toInt(),
                                   u.value(QStringLiteral("volumeShortname")).toString());
        }
    }
    if (seed.contains(QStringLiteral("specifications"))) {
        d->specifications.clear();
        for (const QJsonValue &item : seed.value(QStringLiteral("specifications")).toArray()) {
            const QJsonObject s = item.toObject();
            d->specifications.append({s.value(QStringLiteral("specification")).toString(),
                                      s.value(QStringLiteral("ref")).toString(), text(s.value(QStringLiteral("date"))),
                                      s.value(QStringLiteral("isClosed")).toBool()});
        }
    }
    // With no tokenTtl object, both toInt() calls fall back to the current lifetimes, so
    // setTokenTtl() keeps them unchanged.
    const QJsonObject ttl = seed.value(QStringLiteral("tokenTtl")).toObject();
    setTokenTtl(ttl.value(QStringLiteral("access")).toInt(d->accessTtlSeconds),
                ttl.value(QStringLiteral("refresh")).toInt(d->refreshTtlSeconds));
    return true;
}

qint64 MarkingServer::handlingNanoseconds() const
{
    return d->handlingNs;
}

void MarkingServer::resetHandlingTime()
{
    d->handlingNs = 0;
}

// ---- connections and dispatch ----

std::optional<MarkingServer::Fault> MarkingServer::Private::takeFault(const QString &route)
{
    // The exact route wins over "*". An unclassified request has an empty route, so only the
    // wildcard can match it.
    auto it = faults.find(route);
    if (it == faults.end())
        it = faults.find(QStringLiteral("*"));
    if (it == faults.end())
        return std::nullopt;
    // A copy is taken before the count goes down. A fault with times 2 is applied twice and erased
    // on the second call, while times 0 or less never wears out.
    const Fault fault = it.value();
    if (it->times > 0 && --it->times == 0)
        faults.erase(it);
    return fault;
}

void MarkingServer::Private::handle(HttpConnection *connection, const HttpRequest &request)
{
    QElapsedTimer busy;
    busy.start();

    JournalEntry entry;
    entry.method = QString::fromLatin1(request.method);
    const int query = request.target.indexOf('?');
    // The query string is dropped, so "/api/v1/heartbeat?x=1" is still classified as the heartbeat
    // route.
    entry.path = QString::fromUtf8(query < 0 ? request.target : request.target.left(query));
    entry.headers = request.headers;
    entry.rawBody = request.body;

    QString problem;
    if (entry.path.startsWith(kXmlPrefix)) {
        readObjectRequest(entry, &problem);
    } else if (entry.path == kFeedRoute || entry.path == kNotesRoute) {
        entry.route = entry.path;
        if (entry.method != QLatin1String("GET"))
            entry.violation = QStringLiteral("method %1 instead of GET").arg(entry.method);
    } else if (kRestRoutes.contains(entry.path)) {
        entry.route = entry.path;
        // An empty body leaves entry.json null. A body that fails to parse also yields a null
        // document, and restReply() treats it as malformed.
        if (!entry.rawBody.isEmpty())
            entry.json = QJsonDocument::fromJson(entry.rawBody);
        entry.violation = ProtocolCheck::restCall(entry, peer());
    }
    if (!problem.isEmpty())
        qWarning("marking-server: %s %s refused: %s", qPrintable(entry.method), qPrintable(entry.path),
                 qPrintable(problem));
    else if (!entry.violation.isEmpty())
        qWarning("marking-server: %s %s breaks the protocol%s: %s", qPrintable(entry.method), qPrintable(entry.path),
                 strict ? "" : " (lenient, served)", qPrintable(entry.violation));

    // The fault is taken before journaling, so every request, whatever its fault, uses up one of
    // the fault's `times`.
    const Fault fault = takeFault(entry.route).value_or(Fault());
    journal.append(entry);
    const int index = journal.size() - 1;
    const int generation = journalGeneration;
    handlingNs += busy.nsecsElapsed();
    // A request is held only when it is neither hung nor closed; hang and close take precedence
    // over hold.
    if (fault.hold && !fault.hang && !fault.closeConnection)
        held.append({connection, entry, fault, index, generation});
    // The held request is appended before the signal. A receiver that calls releaseHeld() from
    // this signal therefore answers this very request as well.
    emit q->requestReceived(entry);

    if (fault.closeConnection) {
        connection->abort();
        return;
    }
    // A hung request is never answered. A held one waits for releaseHeld().
    if (fault.hang || fault.hold)
        return;
    if (fault.delayMs > 0) {
        // The guard keeps a delayed reply from reaching a connection closed during the wait.
        QPointer<HttpConnection> guarded(connection);
        QTimer::singleShot(fault.delayMs, q, [=] {
            if (guarded)
                respond(guarded, entry, fault, index, generation);
        });
        return;
    }
    respond(connection, entry, fault, index, generation);
}

// The entry arrives by value, because held and delayed replies run after handle() has returned.
void MarkingServer::Private::respond(HttpConnection *connection, JournalEntry entry, const Fault &fault,
                                     int journalIndex, int generation)
{
    QElapsedTimer busy;
    busy.start();
    Reply reply;
    if (entry.path.startsWith(kXmlPrefix)) {
        reply = objectReply(entry);
    } else if (entry.route == kFeedRoute || entry.route == kNotesRoute) {
        if (entry.method != QLatin1String("GET")) {
            reply = {405, "text/plain", "Method Not Allowed\n"};
        } else {
            const HttpsTestServer::File file =
                server->file(entry.route, QString::fromUtf8(entry.headers.value("host", q->hostPort().toUtf8())));
            reply = {file.status, file.contentType, file.body};
        }
    } else if (!entry.route.isEmpty()) {
        reply = restReply(entry);
    } else {
        reply = {404, "text/plain", "Not Found\n"};
    }
    // The fault's status replaces the reply's status but keeps the reply's body, unless a
    // replacement body is also set.
    if (fault.status > 0)
        reply.status = fault.status;
    if (!fault.replaceBody.isEmpty())
        reply.body = fault.replaceBody;
    HttpConnection::Delivery delivery = HttpConnection::Delivery::Whole;
    switch (fault.body) {
    case BodyFault::None:
        break;
    case BodyFault::Malformed:
        // Neither well-formed XML nor JSON, whatever the reply was.
        reply.body = reply.body.left(reply.body.size() / 2) + "<</broken>&&{{\"]]";
        break;
    case BodyFault::TruncatedDocument:
        reply.body = reply.body.left(reply.body.size() / 2);
        break;
    case BodyFault::TruncatedTransfer:
        delivery = HttpConnection::Delivery::TruncatedTransfer;
        break;
    }
    // The status is recorded only when the journal has not been cleared since handle() ran and the
    // entry still exists.
    if (generation == journalGeneration && journalIndex < journal.size())
        journal[journalIndex].status = reply.status;
    handlingNs += busy.nsecsElapsed();
    connection->reply(reply.status, reply.contentType, reply.body, delivery, fault.trickleBytesPerSecond);
}

// ---- XML object protocol ----

void MarkingServer::Private::readObjectRequest(JournalEntry &entry, QString *problem)
{
    // For example, "/1.0/0.2/MarkerManager/" gives "MarkerManager". A deeper path such as
    // ".../MarkerManager/x" matches no manager.
    QString manager = entry.path.mid(kXmlPrefix.size());
    if (manager.endsWith(QLatin1Char('/')))
        manager.chop(1);
    entry.form = decodeForm(entry.rawBody, &entry.formOrder);
    QString error;
    ObjectDocument::Document document;
    // The request object is parsed only when the requestobj field exists. Otherwise the problem
    // says which part was missing, and handle() logs it as refused.
    const bool readable =
        entry.form.contains(QStringLiteral("requestobj")) &&
        ObjectDocument::parse(entry.form.value(QStringLiteral("requestobj")).toUtf8(), &document, &error);
    if (readable) {
        entry.requestObject = document.root.toVariant().toMap();
        entry.functionName = entry.requestObject.value(QStringLiteral("functionName")).toString();
    } else {
        *problem = entry.form.contains(QStringLiteral("requestobj")) ? QStringLiteral("request object: ") + error
                                                                     : QStringLiteral("no requestobj field");
    }
    // An unknown manager returns before a route is set. objectReply() then answers with 404.
    if (!kManagers.contains(manager)) {
        entry.violation = QStringLiteral("no manager \"%1\"").arg(manager);
        return;
    }
    entry.violation = ProtocolCheck::objectFrame(entry);
    if (entry.violation.isEmpty())
        entry.violation = readable ? ProtocolCheck::objectDocument(manager, document, peer()) : *problem;
    QString function = entry.functionName;
    const QVariantMap marker =
        entry.requestObject.value(QStringLiteral("paramStruct")).toMap().value(QStringLiteral("Marker")).toMap();
    if (manager == QLatin1String("MarkerManager") && function == QLatin1String("searchMarker") &&
        marker.contains(QStringLiteral("UID")))
        function = QStringLiteral("searchMarkerByUID");
    // The route is set even when the function name is empty, which gives "MarkerManager/". In
    // strict mode that case fails on the violation, and otherwise falls to TR_NO_SUCH_FUNCTION.
    entry.route = manager + QLatin1Char('/') + function;
}

Reply MarkingServer::Private::objectError(const QString &function, const QString &code, const QString &message,
                                          int status)
{
    // Errors use the same reply envelope as successful calls, named after the function that was
    // asked for.
    ObjectDocument::ReplyWriter writer(function, indentedXml);
    writer.startObject(QStringLiteral("Error"));
    writer.childValue(QStringLiteral("code"), "string", code);
    writer.childValue(QStringLiteral("message"), "string", message);
    writer.end();
    return {status, "text/xml; charset=utf-8", writer.finish()};
}

bool MarkingServer::Private::authBlockValid(const JournalEntry &entry, QString *why) const
{
    // Expected form is "zv1:clientId:t:mac", where t is the decimal client time and mac is the hex
    // HMAC-SHA256 of "clientId:t" keyed with the secret.
    const QStringList fields = entry.form.value(QStringLiteral("authblock")).split(QLatin1Char(':'));
    if (fields.size() != 4 || fields.at(0) != QLatin1String("zv1")) {
        *why = QStringLiteral("authblock is not zv1:clientId:t:mac");
        return false;
    }
    if (clientId.isEmpty() || fields.at(1) != clientId) {
        *why = QStringLiteral("unknown client id \"%1\"").arg(fields.at(1));
        return false;
    }
    // The authblock reuses the REST password check, with the login taken as the last four
    // characters of the client id.
    if (!passwordValid(clientId.right(4), fields.at(2) + QLatin1Char(':') + fields.at(3))) {
        *why = QStringLiteral("authblock signature does not match");
        return false;
    }
    // clienttime must be t as eight lowercase hex digits of its low 32 bits. For example, t =
    // 1700000000 requires "6553f100".
    const QString clientTime = QStringLiteral("%1").arg(quint32(fields.at(2).toLongLong()), 8, 16, QLatin1Char('0'));
    if (entry.form.value(QStringLiteral("clienttime")) != clientTime) {
        *why = QStringLiteral("clienttime \"%1\" is not %2")
                   .arg(entry.form.value(QStringLiteral("clienttime")), clientTime);
        return false;
    }
    return true;
}

// The checks run in a fixed order: method, manager, content type, request object, frame fields in
// lenient mode, authentication, and in strict mode the recorded violation. Dispatch comes only
// after all of them.
Reply MarkingServer::Private::objectReply(const JournalEntry &entry)
{
    const QString function = entry.functionName;
    if (entry.method != QLatin1String("POST"))
        return objectError(function, QStringLiteral("TR_BAD_REQUEST"), QStringLiteral("POST only"), 405);
    if (entry.route.isEmpty())
        return objectError(function, QStringLiteral("TR_NO_SUCH_MANAGER"), entry.path, 404);
    if (!entry.headers.value("content-type").startsWith("application/x-www-form-urlencoded"))
        return objectError(function, QStringLiteral("TR_BAD_REQUEST"), QStringLiteral("not a form"), 400);
    if (!entry.form.contains(QStringLiteral("requestobj")) || entry.requestObject.isEmpty())
        return objectError(function, QStringLiteral("TR_BAD_REQUEST"), QStringLiteral("no readable requestobj"), 400);
    // In lenient mode the violation alone does not refuse a request, but a broken frame or request
    // type still does.
    if (!strict && (entry.form.value(QStringLiteral("signature")) != QLatin1String("simpleObjects") ||
                    entry.form.value(QStringLiteral("authencryption")) != QLatin1String("disabled") ||
                    !entry.form.contains(QStringLiteral("clientzone")) ||
                    entry.requestObject.value(QStringLiteral("@type")) != QLatin1String("SimpleObjectRequest"))) {
        qWarning("marking-server: %s: frame fields or request type wrong", qPrintable(entry.route));
        return objectError(function, QStringLiteral("TR_BAD_REQUEST"), QStringLiteral("bad request frame"), 400);
    }
    QString why;
    if (!authBlockValid(entry, &why)) {
        qWarning("marking-server: %s refused: %s", qPrintable(entry.route), qPrintable(why));
        // An authentication failure answers with HTTP 200 and an Error object, unlike the other
        // frame errors.
        return objectError(function, QStringLiteral("TR_AUTH_FAILURE"), QStringLiteral("Authentication failed"));
    }
    const QString route = entry.route;
    if (strict && !entry.violation.isEmpty())
        return objectError(function,
                           kObjectRoutes.contains(route) ? QStringLiteral("TR_BAD_REQUEST")
                                                         : QStringLiteral("TR_NO_SUCH_FUNCTION"),
                           entry.violation);
    if (route == QLatin1String("ServerManager/getServerInfo"))
        return serverInfo(entry);
    if (route == QLatin1String("VendorManager/getMyVendor"))
        return myVendor(entry);
    if (route == QLatin1String("UnitTypeManager/getUnitTypesList"))
        return unitTypesList(entry);
    if (route == QLatin1String("MarkerManager/publishMarker"))
        return publishMarker(entry);
    if (route == QLatin1String("MarkerManager/updateStatus"))
        return updateStatus(entry);
    if (route == QLatin1String("MarkerManager/searchMarker") ||
        route == QLatin1String("MarkerManager/quarterMarksReport") ||
        route == QLatin1String("MarkerManager/searchMarkerByUID"))
        return searchMarkers(entry);
    return objectError(function, QStringLiteral("TR_NO_SUCH_FUNCTION"), route);
}

Reply MarkingServer::Private::serverInfo(const JournalEntry &entry)
{
    ObjectDocument::ReplyWriter writer(entry.functionName, indentedXml);
    writer.startObject(QStringLiteral("ServerInfo"));
    // Each list is written as an array whose children are named by their index: "0", "1" and so
    // on.
    for (const auto &list : {qMakePair(QStringLiteral("supportedAPIVersions"), apiVersions),
                             qMakePair(QStringLiteral("supportedProtocols"), protocols)}) {
        writer.startChild(list.first);
        writer.startArray();
        for (int i = 0; i < list.second.size(); ++i)
            writer.childValue(QString::number(i), "string", list.second.at(i));
        writer.end();
        writer.end();
    }
    writer.childValue(QStringLiteral("serverSSLFingerprint"), "string", fingerprint);
    writer.end();
    return {200, "text/xml; charset=utf-8", writer.finish()};
}

Reply MarkingServer::Private::myVendor(const JournalEntry &entry)
{
    ObjectDocument::ReplyWriter writer(entry.functionName, indentedXml);
    writer.startObject(QStringLiteral("Vendor"));
    writer.childValue(QStringLiteral("vendorId"), "int", QString::number(vendor.vendorId));
    writer.childValue(QStringLiteral("shortName"), "string", vendor.shortName);
    writer.childValue(QStringLiteral("markersPermitted"), "int", QString::number(vendor.markersPermitted));
    writer.childValue(QStringLiteral("markersPrinted"), "int", QString::number(vendor.markersPrinted));
    writer.end();
    return {200, "text/xml; charset=utf-8", writer.finish()};
}

Reply MarkingServer::Private::unitTypesList(const JournalEntry &entry)
{
    ObjectDocument::ReplyWriter writer(entry.functionName, indentedXml);
    writer.startArray();
    for (int i = 0; i < unitTypes.size(); ++i) {
        const UnitType &u = unitTypes.at(i);
        writer.startChild(QString::number(i));
        writer.startObject(QStringLiteral("UnitType"));
        const QList<QPair<QString, QPair<const char *, QString>>> members = {
            {QStringLiteral("unitTypeId"), {"int", u.unitTypeId}},
            {QStringLiteral("vendorId"), {"int", u.vendorId}},
            {QStringLiteral("name"), {"string", u.name}},
            {QStringLiteral("statusCode"), {"int", u.statusCode}},
            {QStringLiteral("expirationTime"), {"int", u.expirationTime}},
            {QStringLiteral("unitMeasure"), {"string", u.unitMeasure}},
            {QStringLiteral("quantityPerUnit"), {"float", u.quantityPerUnit}},
            {QStringLiteral("groupId"), {"int", u.groupId}},
        };
        for (const auto &member : members)
            writer.childValue(member.first, member.second.first, member.second.second);
        writer.end();
        writer.end();
    }
    writer.end();
    return {200, "text/xml; charset=utf-8", writer.finish()};
}

Reply MarkingServer::Private::publishMarker(const JournalEntry &entry)
{
    // UIDs without a value are skipped, and so are answers of kind NoAnswer. The result index
    // counts only the markers written, so the reply's children are numbered 0, 1, 2 with no gaps.
    const QVariantList list =
        entry.requestObject.value(QStringLiteral("paramStruct")).toMap().value(QStringLiteral("markerList")).toList();
    ObjectDocument::ReplyWriter writer(entry.functionName, indentedXml);
    writer.startArray();
    int index = 0;
    for (const QVariant &item : list) {
        const QVariantMap marker = item.toMap();
        const QString uid = marker.value(QStringLiteral("UID")).toString();
        if (uid.isEmpty())
            continue;
        // The answer is chosen in this order: a per-UID answer, then the default publish answer,
        // then the built-in rule of accepting a new UID and refusing a known one with reason 1.
        Answer answer = markers.contains(uid) ? Answer::refused(1) : Answer::accepted();
        if (publishAnswers.contains(uid))
            answer = publishAnswers.value(uid);
        else if (defaultPublishAnswer)
            answer = *defaultPublishAnswer;
        if (answer.kind == Answer::NoAnswer)
            continue;
        if (answer.kind == Answer::Accepted) {
            QMap<QString, QString> fields;
            for (auto it = marker.cbegin(); it != marker.cend(); ++it) {
                if (it.key() != QLatin1String("@type"))
                    fields.insert(it.key(), it.value().toString());
            }
            const QString created = QString::number(now());
            fields.insert(QStringLiteral("creation_date"), created);
            fields.insert(QStringLiteral("modification_date"), created);
            // The client's markerId is dropped, so setMarker() numbers the marker itself.
            // Accepting a UID that was already stored replaces its fields and gives it a new id.
            fields.remove(QStringLiteral("markerId"));
            q->setMarker(uid, fields);
            // Every accepted marker counts towards the vendor's printed total, including one
            // re-accepted through a scripted answer.
            ++vendor.markersPrinted;
        }
        writeMarkerResult(writer, index++, uid, answer, true);
    }
    writer.end();
    return {200, "text/xml; charset=utf-8", writer.finish()};
}

Reply MarkingServer::Private::updateStatus(const JournalEntry &entry)
{
    const QVariantList list =
        entry.requestObject.value(QStringLiteral("paramStruct")).toMap().value(QStringLiteral("markerList")).toList();
    ObjectDocument::ReplyWriter writer(entry.functionName, indentedXml);
    writer.startArray();
    int index = 0;
    for (const QVariant &item : list) {
        const QVariantMap marker = item.toMap();
        const QString uid = marker.value(QStringLiteral("UID")).toString();
        const std::optional<qint64> status = toInteger(marker.value(QStringLiteral("statusCode")));
        if (uid.isEmpty())
            continue;
        // By default an update is accepted only for a stored UID with an integer statusCode.
        // Anything else is refused with reason 0, and that reason is not written to the reply.
        Answer answer = markers.contains(uid) && status ? Answer::accepted() : Answer::refused(0);
        if (statusAnswers.contains(uid))
            answer = statusAnswers.value(uid);
        if (answer.kind == Answer::NoAnswer)
            continue;
        const bool accepted = answer.kind == Answer::Accepted;
        // An accepted answer set by script still changes nothing unless the marker exists and the
        // status parsed.
        if (accepted && markers.contains(uid) && status) {
            QMap<QString, QString> &fields = markers[uid];
            fields.insert(QStringLiteral("statusCode"), QString::number(*status));
            fields.insert(QStringLiteral("modification_date"), QString::number(now()));
        }
        writeMarkerResult(writer, index++, uid, answer, false);
    }
    writer.end();
    return {200, "text/xml; charset=utf-8", writer.finish()};
}

void MarkingServer::Private::writeMarkerResult(ObjectDocument::ReplyWriter &writer, int index, const QString &uid,
                                               const Answer &answer, bool withReason)
{
    const bool accepted = answer.kind == Answer::Accepted;
    writer.startChild(QString::number(index));
    writer.startStruct();
    // The result nests as index, then struct, then UID, then MarkerResult. The four end() calls
    // close these in reverse order.
    writer.startChild(uid);
    writer.startObject(QStringLiteral("MarkerResult"));
    writer.childValue(QStringLiteral("success"), "string", accepted ? QStringLiteral("true") : QStringLiteral("false"));
    if (withReason && !accepted)
        writer.childValue(QStringLiteral("reason"), "int", QString::number(answer.reason));
    writer.end();
    writer.end();
    writer.end();
    writer.end();
}

Reply MarkingServer::Private::searchMarkers(const JournalEntry &entry)
{
    const QVariantMap marker =
        entry.requestObject.value(QStringLiteral("paramStruct")).toMap().value(QStringLiteral("Marker")).toMap();
    ObjectDocument::ReplyWriter writer(entry.functionName, indentedXml);
    writer.startArray();
    int index = 0;
    if (marker.contains(QStringLiteral("UID"))) {
        // In a search by UID, the UID comes as a map with a "str" member. A missing member gives
        // an empty UID, which matches nothing.
        const QString uid = marker.value(QStringLiteral("UID")).toMap().value(QStringLiteral("str")).toString();
        if (markers.contains(uid))
            writeMarker(writer, uid, markers.value(uid), index++);
    } else {
        // Inclusive bounds; a missing bound leaves that side open.
        auto range = [&marker](const QString &name) {
            const QVariantMap r = marker.value(name).toMap();
            // A bound that is missing or not an integer stays open. For example, moreOrEqual 100
            // with no lessOrEqual selects creation dates from 100 upward.
            return qMakePair(toInteger(r.value(QStringLiteral("moreOrEqual"))).value_or(LLONG_MIN),
                             toInteger(r.value(QStringLiteral("lessOrEqual"))).value_or(LLONG_MAX));
        };
        const auto created = range(QStringLiteral("creation_date"));
        const auto vendorIds = range(QStringLiteral("vendorId"));
        for (auto it = markers.cbegin(); it != markers.cend(); ++it) {
            // A marker whose creation_date or vendorId is not numeric is compared as 0.
            const qint64 date = it->value(QStringLiteral("creation_date")).toLongLong();
            const qint64 vendorId = it->value(QStringLiteral("vendorId")).toLongLong();
            // setSearchIgnoresVendor(true) returns markers of every vendor. The creation-date
            // range is still applied.
            const bool vendorAsked =
                searchIgnoresVendor || (vendorId >= vendorIds.first && vendorId <= vendorIds.second);
            // Results come out in UID order, because markers is a QMap.
            if (date >= created.first && date <= created.second && vendorAsked)
                writeMarker(writer, it.key(), it.value(), index++);
        }
    }
    writer.end();
    return {200, "text/xml; charset=utf-8", writer.finish()};
}

void MarkingServer::Private::writeMarker(ObjectDocument::ReplyWriter &writer, const QString &uid,
                                         const QMap<QString, QString> &fields, int index)
{
    writer.startChild(QString::number(index));
    writer.startObject(QStringLiteral("Marker"));
    // The referenceid attribute repeats markerId, which kMarkerReplyFields also writes as a
    // member.
    writer.attribute("referenceid", fields.value(QStringLiteral("markerId")));
    for (const auto &field : kMarkerReplyFields) {
        // A REST link takes precedence over any specification field stored with the marker. Fields
        // the marker lacks are left out rather than written empty.
        if (field.first == QLatin1String("specification") && links.contains(uid))
            writer.childValue(field.first, field.second, links.value(uid));
        else if (fields.contains(field.first))
            writer.childValue(field.first, field.second, fields.value(field.first));
    }
    writer.end();
    writer.end();
}

// ---- REST ----

bool MarkingServer::Private::passwordValid(const QString &login, const QString &password) const
{
    // The login must be the last four characters of the client id. For example, client id
    // "abcd1234" needs login "1234".
    if (clientId.isEmpty() || login != clientId.right(4))
        return false;
    const QStringList parts = password.split(QLatin1Char(':'));
    // The password is "t:mac", where t is one or more decimal digits and nothing else, so a sign
    // or spaces are rejected.
    if (parts.size() != 2 || parts.at(0).isEmpty())
        return false;
    for (const QChar c : parts.at(0)) {
        if (!c.isDigit())
            return false;
    }
    // The expected value is lowercase hex of the HMAC-SHA256 of "clientId:t", keyed with the
    // 32-byte secret. An uppercase mac therefore fails the comparison.
    const QByteArray expected = QMessageAuthenticationCode::hash((clientId + QLatin1Char(':') + parts.at(0)).toUtf8(),
                                                                 secret, QCryptographicHash::Sha256)
                                    .toHex();
    return constantTimeEquals(parts.at(1).toLatin1(), expected);
}

bool MarkingServer::Private::tokenLive(const QHash<QString, qint64> &tokens, const JournalEntry &entry) const
{
    // Only the exact prefix "Bearer ", with that case and a single space, is recognised.
    const QByteArray header = entry.headers.value("authorization");
    if (!header.startsWith("Bearer "))
        return false;
    const auto it = tokens.constFind(QString::fromUtf8(header.mid(7)));
    // A token is live only strictly before its deadline.
    return it != tokens.constEnd() && monotonic.elapsed() < it.value();
}

QJsonObject MarkingServer::Private::issueTokens()
{
    const QString access = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString refresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // For example, an access lifetime of 600 s issued at 5000 ms on the monotonic clock expires at
    // 605000 ms. Earlier tokens stay valid until their own deadlines.
    accessTokens.insert(access, monotonic.elapsed() + qint64(accessTtlSeconds) * 1000);
    refreshTokens.insert(refresh, monotonic.elapsed() + qint64(refreshTtlSeconds) * 1000);
    lastAccessToken = access;
    return {{QStringLiteral("accessToken"), access},
            {QStringLiteral("refreshToken"), refresh},
            {QStringLiteral("expiresIn"), accessTtlSeconds}};
}

Reply MarkingServer::Private::restReply(const JournalEntry &entry)
{
    const QString &route = entry.route;
    // The login route and the metadata routes expect POST, except statistic, which expects GET.
    // Every other route expects GET. A wrong method gets 405 before any other check.
    const bool post =
        route == QLatin1String("/api/v1/auth/login") || route.startsWith(QLatin1String("/api/v1/markers/metadata"));
    const bool get = !post || route == QLatin1String("/api/v1/markers/metadata/statistic");
    if (entry.method != (get ? QLatin1String("GET") : QLatin1String("POST")))
        return jsonRefusal(405, QStringLiteral("Method not allowed"));

    // In strict mode a recorded violation is refused with 400. Where that happens differs by
    // route: login checks it first, refresh checks the refresh token first, and the other routes
    // check the access token first.
    const bool refused = strict && !entry.violation.isEmpty();
    if (route == QLatin1String("/api/v1/auth/login")) {
        if (refused)
            return jsonRefusal(400, entry.violation);
        const QJsonObject body = entry.json.object();
        // entry.json.object() is empty for a non-object, so the isObject() test is what refuses an
        // array or a null body.
        if (!entry.json.isObject() || body.value(QStringLiteral("type")).toString() != QLatin1String("token"))
            return jsonRefusal(400, QStringLiteral("Bad login request"));
        if (!passwordValid(body.value(QStringLiteral("login")).toString(),
                           body.value(QStringLiteral("password")).toString())) {
            qWarning("marking-server: login refused");
            return jsonRefusal(401, QStringLiteral("Invalid login or password"));
        }
        return jsonReply(200, issueTokens());
    }
    if (route == QLatin1String("/api/v1/auth/refresh")) {
        if (!tokenLive(refreshTokens, entry))
            return jsonRefusal(401, QStringLiteral("Invalid refresh token"));
        if (refused)
            return jsonRefusal(400, entry.violation);
        return jsonReply(200, issueTokens());
    }
    if (!tokenLive(accessTokens, entry))
        return jsonRefusal(401, QStringLiteral("Unauthorized"));
    if (refused)
        return jsonRefusal(400, entry.violation);

    if (route == QLatin1String("/api/v1/heartbeat"))
        return jsonReply(200, true);
    if (route == QLatin1String("/api/v1/volume")) {
        QJsonArray elements;
        for (auto it = unitMeasures.cbegin(); it != unitMeasures.cend(); ++it)
            elements.append(
                QJsonObject{{QStringLiteral("volumeCode"), it.key()}, {QStringLiteral("volumeShortname"), it.value()}});
        return jsonReply(200, QJsonObject{{QStringLiteral("elements"), elements}});
    }
    if (route == QLatin1String("/api/v1/gss/vendors/specification")) {
        QJsonArray list;
        for (const SpecificationEntry &s : specifications)
            list.append(QJsonObject{{QStringLiteral("specification"), s.specification},
                                    {QStringLiteral("ref"), s.ref},
                                    {QStringLiteral("date"), s.date},
                                    {QStringLiteral("isClosed"), s.isClosed}});
        return jsonReply(200, list);
    }
    if (route == QLatin1String("/api/v1/markers/metadata/statistic")) {
        int linked = 0;
        for (auto it = markers.cbegin(); it != markers.cend(); ++it)
            linked += links.contains(it.key()) ? 1 : 0;
        return jsonReply(200, QJsonObject{{QStringLiteral("linked"), linked},
                                          {QStringLiteral("unlinked"), markers.size() - linked}});
    }
    return linkPacket(entry);
}

Reply MarkingServer::Private::linkPacket(const JournalEntry &entry)
{
    const QJsonObject packet = entry.json.object();
    const QJsonObject metadata = packet.value(QStringLiteral("metadata")).toObject();
    const QJsonArray uids = packet.value(QStringLiteral("uid")).toArray();
    const QString specification = metadata.value(QStringLiteral("specification")).toString();
    // An empty list is refused, and so is any element that is not a non-empty string.
    bool uidsAreText = !uids.isEmpty();
    for (const QJsonValue &uid : uids)
        uidsAreText = uidsAreText && uid.isString() && !uid.toString().isEmpty();
    // The packet's prod_id must equal the client id in full, not its four-character login.
    if (!entry.json.isObject() || packet.value(QStringLiteral("prod_id")).toString() != clientId ||
        packet.value(QStringLiteral("metadata_type")).toString() != QLatin1String("SPECIFICATION") ||
        specification.isEmpty() || !uidsAreText) {
        qWarning("marking-server: %s: malformed link packet", qPrintable(entry.route));
        return jsonRefusal(400, QStringLiteral("Malformed metadata packet"));
    }
    // The reply carries the configured payload even when links are not stored. A later packet for
    // the same UID replaces its specification.
    const bool accepted = metadataPayload == QJsonValue(QStringLiteral("true")) || metadataPayload == QJsonValue(true);
    if (accepted) {
        for (const QJsonValue &uid : uids)
            links.insert(uid.toString(), specification);
    }
    return jsonReply(200, metadataPayload);
}
