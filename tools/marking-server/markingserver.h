#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// A stand-in for the marking server: HTTPS on loopback with the XML object protocol
// ("/1.0/0.2/<Manager>/", remote function named inside the request object) and the JSON
// REST interface ("/api/v1/..."), answering in the shapes the client reads. Tests drive
// it in-process; tools/marking-server/main.cpp serves it standalone. Its transport is testbed's
// HttpsTestServer, whose files hold the update feed and its release notes.
//
// Routes (the keys of the fault controls and of JournalEntry::route):
//   "ServerManager/getServerInfo", "VendorManager/getMyVendor", "UnitTypeManager/getUnitTypesList",
//   "MarkerManager/publishMarker", "MarkerManager/updateStatus", "MarkerManager/searchMarker",
//   "MarkerManager/quarterMarksReport", "MarkerManager/searchMarkerByUID" (a searchMarker whose
//   Marker parameter asks for a UID), and the REST paths "/api/v1/auth/login", "/api/v1/auth/refresh",
//   "/api/v1/heartbeat", "/api/v1/volume", "/api/v1/gss/vendors/specification",
//   "/api/v1/markers/metadata", "/api/v1/markers/metadata/update", "/api/v1/markers/metadata/statistic",
//   and the update feed's "/software/Appcast.xml" and "/software/RelNotes.html".
//   "*" applies to every route that has no fault of its own.
//
// Update feed: GET "/software/Appcast.xml" answers an appcast (RSS 2.0, "application/rss+xml")
// whose one item offers version 0.7.0, with the release notes link
// "https://<host>/software/RelNotes.html" and two https downloads: "https://<host>/software/
// Zorvik-0.7.0-setup.exe" for the platform "Q_OS_WIN32" and "https://<host>/software/
// zorvik-0.7.0-linux-x86_64.tar.gz" for "Q_OS_LINUX", <host> being the Host header of the request
// (the address the client used); GET "/software/RelNotes.html" answers the notes of that release
// as HTML. Neither needs authentication. setUpdateFeed and setReleaseNotes replace them.
//
// Authentication: every XML request's `authblock` must be "zv1:" + clientId + ":" + t + ":" +
// hex HMAC-SHA256(secret, clientId + ":" + t) for the client set with setClient, and `clienttime`
// must be the low 32 bits of t as "%08x"; otherwise the reply is HTTP 200 with an Error object
// whose code is "TR_AUTH_FAILURE". The REST login takes the last four characters of the client id
// and "t:mac" as password; a bad one gets 401. Every other REST call needs a live access token
// (the refresh: a live refresh token) as "Authorization: Bearer <token>", else 401.
//
// Strict by default: every request is checked against the protocol (the rules are listed in
// protocolcheck.h: form fields and their order, clientzone, the request object's elements, their
// order, value elements, CDATA, required values, the vendor's own id, the client's own id as the
// published markers' tokenShortId, packet limits, REST content types and JSON bodies). The first
// violation found goes into JournalEntry::violation and a warning on the log, and the request is
// refused as the real server refuses it: an XML request gets HTTP 200 with an Error object
// "TR_BAD_REQUEST" (a function the manager lacks "TR_NO_SUCH_FUNCTION") whose `message` is the
// reason, after the authentication check; a REST call 400 with the reason as "description", after
// the token check. setStrict(false) serves such requests anyway (the journal still names the
// violation) for tests that send odd requests on purpose. Either way a request whose `requestobj`
// cannot be read at all, or that is not a form, gets 400 with an Error "TR_BAD_REQUEST"; an
// unknown manager 404, another method than POST 405.
//
// Replies: an XML reply is `object` "SimpleObjectResponse" whose `child` "returnedValue" holds an
// `object` ("ServerInfo", "Vendor", "Error" with `code` and `message`) or an `array`. Publication
// and status results: array/child/struct/child[@id=UID]/object "MarkerResult" with `success`
// (string "true"/"false") and, for refused publications, `reason` (int). Markers: array/child/
// object "Marker" with attribute `referenceid` = markerId. A REST reply is {"error", "description",
// "payload"}; the link packets answer the payload text "true" (see setMetadataPayload).
//
// Threads: lives in the thread that created it (it runs on that thread's event loop, the same
// loop as an in-process client); call everything from that thread.
class MarkingServer : public QObject
{
    Q_OBJECT

public:
    enum class Certificate {
        Trusted,   // server.pem, issued by the test CA (caCertificates())
        Untrusted, // untrusted.pem, self-signed, same host names, not from the CA
    };

    struct Vendor {
        int vendorId = 1;
        QString shortName = QStringLiteral("Тестовый производитель");
        int markersPermitted = 100000;
        int markersPrinted = 0; // grows by one with every accepted marker
    };

    // One product of the catalogue; every value is sent as the text given.
    struct UnitType {
        QString unitTypeId, vendorId, name, statusCode, expirationTime, unitMeasure, quantityPerUnit, groupId;
    };

    struct SpecificationEntry {
        QString specification, ref, date;
        bool isClosed = false;
    };

    // The answer for one marker of a publishMarker or updateStatus request.
    struct Answer {
        enum Kind { Accepted, Refused, NoAnswer };
        Kind kind = Accepted;
        int reason = 0; // 1..4 (or anything) with Refused; sent as the "reason" child
        static Answer accepted() { return {Accepted, 0}; }
        static Answer refused(int reason) { return {Refused, reason}; }
        static Answer noAnswer() { return {NoAnswer, 0}; }
    };

    enum class BodyFault {
        None,
        Malformed,         // the document breaks off into garbage: not well-formed XML/JSON
        TruncatedDocument, // a complete HTTP reply whose document is cut in half
        TruncatedTransfer, // Content-Length of the whole document, half of it sent, connection closed
    };

    // A fault of one route. `times` < 0: until cleared; otherwise it applies to that many
    // requests and then disappears. With `hang` or `closeConnection` the request is journaled but
    // never handled (no state changes); otherwise it is handled when the reply goes out (after the
    // delay, or the release of a held request), and the reply is then damaged as asked: the work
    // was done, the answer got lost.
    struct Fault {
        int status = 0;    // HTTP status to send instead (0: the normal one)
        int delayMs = 0;   // answer this much later
        bool hang = false; // read the request, never answer (connection stays open)
        // Read the request and answer it only when releaseHeld() is called: a test decides what
        // happens while the reply is outstanding instead of racing a delay. The delay is not used.
        bool hold = false;
        bool closeConnection = false; // read the request, close the connection without a reply
        BodyFault body = BodyFault::None;
        QByteArray replaceBody; // non-empty: send this body instead of the normal one
        // > 0: the reply (status line and headers too) goes out at about this many bytes a
        // second, a byte or a few at a time, after the delay: a server that answers, but slowly.
        int trickleBytesPerSecond = 0;
        int times = -1;
    };

    struct JournalEntry {
        QString method;
        QString path;                         // as received, without the query
        QString route;                        // see above; empty for an unknown path
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QMap<QString, QString> form;          // percent-decoded, '+' read as a blank
        QStringList formOrder;                // the field names in the order they came
        QString functionName;                 // from the request object
        // The parsed request object: `object` and `struct` become maps (an object's type under
        // "@type"), `array` a list in child order, `string`/`int`/`float` their exact text.
        QVariantMap requestObject;
        QJsonDocument json;
        QByteArray rawBody;
        int status = 0; // the HTTP status answered; 0 while none was sent (also in the signal)
        // Why the request breaks the protocol, with the place in it ("markerList/0/hash: ...");
        // empty when it follows it. Filled in lenient mode too.
        QString violation;
    };

    explicit MarkingServer(QObject *parent = nullptr);
    ~MarkingServer() override;

    // Listens on one address (one server of the client's pool). Port 0 takes a free one.
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0,
                Certificate certificate = Certificate::Trusted);
    quint16 port() const;
    QString hostPort() const; // "127.0.0.1:PORT" ("[::1]:PORT" for IPv6), as a `Servers` entry
    bool isListening() const;
    // Stops listening and drops every open connection, hung ones included (a server that goes
    // down). listen() again on the same port brings it back with its state.
    void close();

    static QList<QSslCertificate> caCertificates(); // the test CA the client must trust
    static QString caCertificatePath();             // its PEM file
    static QString tlsDirectory();                  // tests/data/tls of the source tree

    // Identity of the one client this server knows (the lines zorvik-identity prints).
    void setClient(const QString &clientId, const QByteArray &secret);

    // Tokens
    void setTokenTtl(int accessSeconds, int refreshSeconds); // default 600 and 3600
    void expireAccessTokens();                               // every access token issued so far is refused from now on
    void expireRefreshTokens();                              // likewise for refresh tokens
    QString lastAccessToken() const;

    // State
    void setVendor(const Vendor &vendor);
    Vendor vendor() const;
    void setUnitTypes(const QList<UnitType> &unitTypes);
    QList<UnitType> unitTypes() const;
    void setUnitMeasures(const QMap<int, QString> &codeToShortName);
    QMap<int, QString> unitMeasures() const;
    void setSpecifications(const QList<SpecificationEntry> &specifications);
    QList<SpecificationEntry> specifications() const;
    void setServerInfo(const QStringList &apiVersions, const QStringList &protocols);
    // The update feed served as is (empty: the demonstration feed above) and the release notes.
    void setUpdateFeed(const QByteArray &document);
    void setReleaseNotes(const QByteArray &html);

    // Accepted markers, UID -> fields named as the protocol names them ("UIDClean", "statusCode",
    // "creation_date", "modification_date", "markerId", ...).
    void setMarker(const QString &uid, const QMap<QString, QString> &fields);
    QMap<QString, QString> marker(const QString &uid) const;
    bool hasMarker(const QString &uid) const;
    QMap<QString, QMap<QString, QString>> markers() const;
    int markerCount() const;
    void removeMarker(const QString &uid);
    void clearMarkers();
    // `count` markers of the current vendor created at `creationDate`, UIDs prefix + 13-digit
    // number from `firstNumber`: quick seeding of large search replies.
    void addGeneratedMarkers(int count, qint64 creationDate, const QString &prefix = QString(),
                             qint64 firstNumber = 1000000000000);

    // Links UID -> specification name, from the metadata packets.
    QMap<QString, QString> links() const;
    void setLinks(const QMap<QString, QString> &links);
    // The payload answered to link packets (default the text "true").
    void setMetadataPayload(const QJsonValue &payload);

    // Per-UID answers. publishMarker: accepted stores the marker (creation date = now), refused
    // sends success "false" with the reason, no answer leaves the UID out of the reply. Without a
    // scripted answer a new UID is accepted and a known one refused with reason 1.
    void setAnswer(const QString &uid, const Answer &answer);
    void setDefaultPublishAnswer(const Answer &answer); // for UIDs without an answer of their own
    // updateStatus: accepted confirms (and stores the status of a known marker), refused sends
    // "false", no answer leaves it out. Without one, known UIDs are confirmed and unknown refused.
    void setStatusAnswer(const QString &uid, const Answer &answer);
    void clearAnswers(); // both kinds and the default

    // The clock behind creation and modification dates; 0 (default) is the real clock.
    void setFixedTime(qint64 unixSeconds);

    // Fault controls
    void setFault(const QString &route, const Fault &fault);
    void clearFault(const QString &route);
    void clearFaults();
    // Requests held by a `hold` fault and not answered yet (the connection still open).
    int heldCount() const;
    // Answers every held request now, in the order they came. close() drops them unanswered.
    void releaseHeld();
    void setIndentedXml(bool indented); // XML replies with line breaks and indentation
    // True: period searches and reports answer the markers of every vendor in the period, not
    // only those of the vendor asked for (a faulty server). Default false.
    void setSearchIgnoresVendor(bool ignores);
    // Strict (default): a request that breaks the protocol is refused. Lenient: it is served.
    void setStrict(bool strict);
    bool isStrict() const;

    // Journal
    QList<JournalEntry> journal() const;
    QList<JournalEntry> journal(const QString &route) const; // only that route
    void clearJournal();

    // Seeds vendor, catalogue, units, specifications and token lifetimes from a JSON file (the
    // standalone executable's data folder, see README); false with `error` set when unreadable.
    bool loadSeed(const QString &jsonPath, QString *error = nullptr);

    // Wall time spent inside the server's own handlers, for benchmarks that split the time.
    qint64 handlingNanoseconds() const;
    void resetHandlingTime();

signals:
    // A request was read and journaled, before it is answered; one that a `hold` fault holds is
    // held already, so that a slot may call releaseHeld() (or close()) right away.
    void requestReceived(const MarkingServer::JournalEntry &entry);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(MarkingServer::JournalEntry)
Q_DECLARE_METATYPE(MarkingServer::Fault)
