// The marking-server double on its own, spoken to with a plain QNetworkAccessManager and raw
// sockets and read with the client's own query paths written out here, so that a fault of the
// double shows up here and not as a mysterious failure of the client's tests.
#include "tools/marking-server/markingserver.h"
#include "store/specification.h"
#include "tests/support/testenvironment.h"
#include "ui/printformrules.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>
#include <QXmlQuery>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace
{

// Client identity shared by every signed request here; it is also handed to the in-process double
// in init() and written to client.txt for the standalone runs, so both sides agree on it.
const QString kClientId = QStringLiteral("4000000000123");
// Key for the HMAC in mac(). The same bytes go to setClient() and, hex-encoded, into client.txt,
// so the double can check every signature the test produces.
const QByteArray kSecret = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
// XQuery path to the error code of an error reply, read with query(); authBlockRefused compares
// its text with the code the double sends.
const QString kErrorCodePath = QStringLiteral(
    "doc($response)/object/child[@id='returnedValue']/object[@type='Error']/child[@id='code']/string/string()");

// Outcome of one request as finish() collects it. It is filled even when the transfer fails, so a
// row can check a status and an error together.
struct Result {
    // HTTP status from the reply attribute; it stays 0 when no HTTP answer arrived, as with a
    // dropped or hung connection.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Whatever bytes arrived. A truncated or trickled reply keeps its partial content here for the
    // size checks in faultsDamageTheReply.
    QByteArray body;
};

// Signature over "clientId:t" keyed with kSecret, as lower-case hex from QByteArray::toHex.
// authBlockRefused sends an upper-cased copy, and the double is expected to refuse it.
QString mac(qint64 t)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash((kClientId + QLatin1Char(':') + QString::number(t)).toUtf8(), kSecret,
                                         QCryptographicHash::Sha256)
            .toHex());
}

// URL-form encoder that keeps the fields in the order given, because the double checks that order.
// Both name and value are percent-encoded, so '&', '=' and '+' in a value cannot split fields. For
// example {("a","b c+d")} gives "a=b%20c%2Bd".
QByteArray formBody(const QList<QPair<QString, QString>> &fields)
{
    // Starts empty, so the '&' goes only between fields. An empty field list gives an empty body.
    QByteArray body;
    for (const auto &field : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

// Default head of requestObject(). Passing an empty head instead builds the "no XML declaration"
// row.
const QByteArray kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// One `<child id=...>` member. The value is inserted as ready-made XML and is not escaped, so
// callers pass the output of plain(), cdata() or object().
QString child(const QString &id, const QString &value)
{
    return QStringLiteral(R"(<child id="%1">%2</child>)").arg(id, value);
}

// Typed text element whose text is HTML-escaped, so markup characters in it stay text. For example
// plain("string","a&b") gives "<string>a&amp;b</string>".
QString plain(const QString &tag, const QString &text)
{
    return QStringLiteral("<%1>%2</%1>").arg(tag, text.toHtmlEscaped());
}

// String wrapped in one CDATA section. Any "]]>" inside is split across two sections so the text
// survives whole: "x]]>y" becomes "<![CDATA[x]]]]><![CDATA[>y]]>". The "cdata end" row of
// formValuesDecodedExactly checks that this round-trips.
QString cdata(const QString &text)
{
    return QStringLiteral("<string><![CDATA[%1]]></string>")
        .arg(QString(text).replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>")));
}

// Typed object element. Its members are concatenated child() elements and are inserted as given.
QString object(const QString &type, const QString &members)
{
    return QStringLiteral(R"(<object type="%1">%2</object>)").arg(type, members);
}

// Array whose items are numbered 0, 1, 2… as child ids in list order. Two items give child ids "0"
// and "1". The "array ids out of order" row rewrites one of these ids to break the sequence.
QString array(const QStringList &items)
{
    // Accumulates the numbered children before wrapping them. An empty list gives
    // "<array></array>".
    QString xml;
    for (int i = 0; i < items.size(); ++i)
        xml += child(QString::number(i), items.at(i));
    return QStringLiteral("<array>%1</array>").arg(xml);
}

// A request document as the client writes it: `params` are the members of paramStruct.
QByteArray requestObject(const QString &function, const QString &params = QString(),
                         const QByteArray &head = kDeclaration)
{
    // The function name goes through plain(), so it is escaped. The params are placed inside
    // `<struct>` as they stand, and an empty params string gives an empty struct.
    return head + object(QStringLiteral("SimpleObjectRequest"),
                         child(QStringLiteral("functionName"), plain(QStringLiteral("string"), function)) +
                             child(QStringLiteral("paramStruct"), QStringLiteral("<struct>%1</struct>").arg(params)))
                      .toUtf8();
}

// The members of one published Marker (id, value element), in the order they are sent.
using Members = QList<QPair<QString, QString>>;

// Members of one marker in the order the double expects. Row code in brokenRequestsAreRefused
// edits them by index: 2 vendorId, 3 tokenShortId, 6 hash, 9 dateOfProduction, 10 batchNumber.
// Reordering this list shifts those rows.
Members publishedMarker(const QString &uid, const QString &batchNumber = QStringLiteral("П-1"))
{
    // tokenShortId carries kClientId and vendorId is 1. The "another client's" and "another
    // vendor's" rows change exactly these two members to provoke a refusal.
    return {
        {"UID", cdata(uid)},
        {"UIDClean", cdata(QStringLiteral("10000000001"))},
        {"vendorId", plain("int", "1")},
        {"tokenShortId", plain("int", kClientId)},
        {"statusCode", plain("int", "0")},
        {"unitTypeId", plain("int", "1")},
        {"hash", cdata(QString())},
        {"unitMeasure", cdata(QStringLiteral("шт"))},
        {"quantityPerUnit", plain("float", "2.5")},
        {"dateOfProduction", plain("int", "1609459200")},
        {"batchNumber", cdata(batchNumber)},
        {"batchSize", cdata(QStringLiteral("100"))},
        {"numberOfQualityPassport", cdata(QStringLiteral("КП-1"))},
        {"specification", cdata(QString())},
        {"numberOfQualityPassportBlank", cdata(QStringLiteral("Б-1"))},
        {"expireTime", plain("int", "31104000")},
        {"markerString", cdata(QStringLiteral("AAECAwQFBgcICQoLDA0O"))},
    };
}

// Wraps the members, in list order, in a Marker object. Reversing the list therefore reverses the
// XML order.
QString markerObject(const Members &members)
{
    QString xml;
    for (const auto &member : members)
        xml += child(member.first, member.second);
    return object(QStringLiteral("Marker"), xml);
}

// publishMarker request carrying the markers as one numbered markerList array. An empty list gives
// an empty array.
QByteArray publication(const QList<Members> &markers)
{
    QStringList items;
    for (const Members &m : markers)
        items.append(markerObject(m));
    return requestObject(QStringLiteral("publishMarker"), child(QStringLiteral("markerList"), array(items)));
}

// updateStatus request. Here the UID is a plain string, not CDATA, and the "status UID in CDATA"
// row replaces exactly that text to test the difference.
QByteArray statusChange(const QStringList &uids, int status)
{
    QStringList items;
    for (const QString &uid : uids)
        items.append(
            markerObject({{"UID", plain("string", uid)}, {"statusCode", plain("int", QString::number(status))}}));
    // Every UID gets the same status code.
    return requestObject(QStringLiteral("updateStatus"), child(QStringLiteral("markerList"), array(items)));
}

// Search range with both ends inclusive (moreOrEqual, lessOrEqual). periodMembers passes the same
// value twice to match a single vendor.
QString intRange(qint64 from, qint64 to)
{
    return object(QStringLiteral("_search_intRange"),
                  child(QStringLiteral("moreOrEqual"), plain("int", QString::number(from))) +
                      child(QStringLiteral("lessOrEqual"), plain("int", QString::number(to))));
}

// Search request whose Marker member holds the given criteria. The function defaults to
// searchMarker; the test expects the journal route to be searchMarkerByUID when only a UID
// criterion is sent.
QByteArray searchRequest(const QString &markerMembers, const QString &function = QStringLiteral("searchMarker"))
{
    return requestObject(function, child(QStringLiteral("Marker"), object(QStringLiteral("Marker"), markerMembers)));
}

// Period search criteria: a creation_date range plus a single-vendor range. The "period search
// without the vendor range" row omits the second part.
QString periodMembers(qint64 from, qint64 to, int vendorId)
{
    return child(QStringLiteral("creation_date"), intRange(from, to)) +
           child(QStringLiteral("vendorId"), intRange(vendorId, vendorId));
}

// Search criterion for one exact UID, wrapped in a _search_string object.
QString uidMember(const QString &uid)
{
    return child(QStringLiteral("UID"),
                 object(QStringLiteral("_search_string"), child(QStringLiteral("str"), plain("string", uid))));
}

// The text of `path` over `body`, as the client reads replies: XQuery into a string.
QString query(const QByteArray &body, const QString &path)
{
    // The reply is exposed to XQuery through a buffer bound as $response, matching the
    // "doc($response)" paths used here.
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QXmlQuery q;
    q.bindVariable(QStringLiteral("response"), &buffer);
    q.setQuery(path);
    QString out;
    // When several items match, they come back in one string separated by spaces;
    // standaloneServesTheDemoSeed splits the shelf lives on that. Trimming drops the surrounding
    // whitespace.
    q.evaluateTo(&out);
    return out.trimmed();
}

// Publication or status results as uid -> "success/reason", read as the client reads them.
QMap<QString, QString> markerResults(const QByteArray &body)
{
    // The query returns a sequence of child elements, not one document, so it is wrapped in a root
    // element before DOM parsing. A reply with no results yields an empty map.
    QDomDocument dom;
    dom.setContent(
        QStringLiteral("<root>%1</root>")
            .arg(query(body,
                       QStringLiteral("doc($response)/object/child[@id='returnedValue']/array/child/struct/child"))));
    QMap<QString, QString> results;
    const QDomNodeList children = dom.documentElement().childNodes();
    // Each child is one result keyed by its id attribute, the UID. A marker with no result in the
    // reply, such as SILENT, gets no entry.
    for (int i = 0; i < children.size(); ++i) {
        const QDomElement result = children.at(i).toElement();
        QString success, reason;
        // Members of the result object: "success" fills success, and every other member overwrites
        // reason, so the last non-success member wins.
        const QDomNodeList members = result.firstChildElement(QStringLiteral("object")).childNodes();
        for (int j = 0; j < members.size(); ++j) {
            const QDomElement member = members.at(j).toElement();
            (member.attribute(QStringLiteral("id")) == QLatin1String("success") ? success : reason) =
                member.firstChildElement().text();
        }
        // Joins the two parts with a slash. An accepted marker reads "true/", and a refusal with
        // reason 1 reads "false/1".
        results.insert(result.attribute(QStringLiteral("id")), success + QLatin1Char('/') + reason);
    }
    return results;
}

// The first item of an appcast as the update check reads it: element texts by local name (the
// release notes link by its qualified name), the enclosure's attributes by qualified name.
QMap<QString, QString> firstFeedItem(const QByteArray &feed)
{
    // Element texts are keyed by the qualified name of the most recent start element, so text of
    // nested elements goes under their own names.
    QMap<QString, QString> item;
    QXmlStreamReader reader(feed);
    bool inItem = false;
    QString current;
    // Stops on end of input or a parse error. The loop returns early at the first closing item.
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement()) {
            current = reader.qualifiedName().toString();
            // Once set, inItem stays true. Text before the first item is ignored and text after it
            // is never reached.
            inItem = inItem || current == QLatin1String("item");
            // Enclosure attributes are stored per platform, including the zorvik:platform
            // attribute itself. For example platform Q_OS_LINUX with attribute url gives the key
            // "enclosure[Q_OS_LINUX]@url".
            if (inItem && current == QLatin1String("enclosure")) {
                // "enclosure[PLATFORM]@ATTRIBUTE": one set of attributes for each platform.
                const QString platform = reader.attributes().value(QLatin1String("zorvik:platform")).toString();
                for (const QXmlStreamAttribute &a : reader.attributes())
                    item.insert(QStringLiteral("enclosure[%1]@%2").arg(platform, a.qualifiedName()),
                                a.value().toString());
            }
        } else if (inItem && reader.isCharacters() && !reader.isWhitespace()) {
            // Pieces of text under the same element name are appended, so text split into several
            // character events reads as one value.
            item[current] += reader.text().toString().trimmed();
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item")) {
            // Only the first item is returned, at its closing tag.
            return item;
        }
    }
    // Reached when no item closes. The map then holds only an "error" entry with the reader's
    // error string, so the per-key checks fail visibly.
    return {{QStringLiteral("error"), reader.errorString()}};
}

} // namespace

// Tests the double directly, over TLS to a fresh instance per test function, or over a separate
// process for the standalone cases.
class TestMarkingServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void certificateDecidesTrust();
    void pipelinedRequestsOnOneConnection();
    void formValuesDecodedExactly_data();
    void formValuesDecodedExactly();
    void authBlockRefused_data();
    void authBlockRefused();
    void publicationAnswersAsScripted_data();
    void publicationAnswersAsScripted();
    void tokensExpireAndRefresh();
    void brokenRequestsAreRefused_data();
    void brokenRequestsAreRefused();
    void lenientDoubleServesButRecords();
    void faultsDamageTheReply_data();
    void faultsDamageTheReply();
    void hungRequestEndsWhenServerCloses();
    void heldRequestIsAnsweredOnRelease();
    void trickledReplyArrivesWholeInSmallPieces();
    void searchCarriesManyMarkersAndFindsOne();
    void updateFeedOffersANewerRelease();
    void standaloneServesTheDemoSeed();
    void standaloneKeepsWhatItAcceptedAcrossRestarts();

private:
    // Builds the encoded form with the authblock and clienttime derived from t unless given. A
    // null QString means "derive"; an empty but non-null string is sent as it is.
    QByteArray objectForm(const QByteArray &xml, qint64 t = 1621400000, const QString &authblock = QString(),
                          const QString &clienttime = QString());
    // Same fields as objectForm but unencoded, so a row can reorder, drop or alter them before
    // formBody() encodes them.
    QList<QPair<QString, QString>> objectFields(const QByteArray &xml, qint64 t = 1621400000);
    Result post(const QString &path, const QByteArray &body, const QByteArray &contentType,
                const QByteArray &bearer = QByteArray());
    Result get(const QString &path, const QByteArray &bearer);
    Result fetch(const QUrl &url);
    // A request to a double started as a process of its own, at `base`.
    Result sendTo(const QString &base, const QByteArray &method, const QString &path, const QByteArray &body,
                  const QByteArray &contentType, const QByteArray &bearer = QByteArray());
    // The test client's REST access token from the double at `base`.
    QByteArray tokenAt(const QString &base);
    // Waits for a reply and turns it into a Result; every request helper ends here.
    Result finish(QNetworkReply *reply);
    QByteArray login();

    // Recreated for each test function in init(), so faults, markers, tokens and the journal never
    // leak between tests.
    std::unique_ptr<MarkingServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    // Trusts only the double's CA. post, get, sendTo and fetch all apply it.
    QSslConfiguration m_ssl;
};

void TestMarkingServer::init()
{
    // A new double per test. The client identity must be set before requests arrive, because the
    // double checks signatures and login against it.
    m_server = std::make_unique<MarkingServer>();
    m_server->setClient(kClientId, kSecret);
    // listen() with no arguments; hostPort() and port() then give the address the helpers use.
    QVERIFY(m_server->listen());
    m_manager = std::make_unique<QNetworkAccessManager>();
    m_ssl = QSslConfiguration::defaultConfiguration();
    // Adds the double's CA on top of the default configuration. The count check below expects
    // exactly one CA certificate to be set.
    m_ssl.setCaCertificates(MarkingServer::caCertificates());
    QCOMPARE(m_ssl.caCertificates().size(), 1);
}

void TestMarkingServer::cleanup()
{
    m_manager.reset();
    m_server.reset();
}

QList<QPair<QString, QString>> TestMarkingServer::objectFields(const QByteArray &xml, qint64 t)
{
    // Field order is signature, authblock, requestobj, clientzone, clienttime, authencryption.
    // brokenRequestsAreRefused_data changes fields by these indices (3 clientzone, 4 clienttime, 5
    // authencryption).
    return {{QStringLiteral("signature"), QStringLiteral("simpleObjects")},
            {QStringLiteral("authblock"), QStringLiteral("zv1:%1:%2:%3").arg(kClientId).arg(t).arg(mac(t))},
            {QStringLiteral("requestobj"), QString::fromUtf8(xml)},
            {QStringLiteral("clientzone"), QStringLiteral("UTC+3")},
            {QStringLiteral("clienttime"), QStringLiteral("%1").arg(quint32(t), 8, 16, QLatin1Char('0'))},
            {QStringLiteral("authencryption"), QStringLiteral("disabled")}};
}

QByteArray TestMarkingServer::objectForm(const QByteArray &xml, qint64 t, const QString &authblock,
                                         const QString &clienttime)
{
    // clienttime is t as eight lower-case hex digits padded with '0'; for example t = 7 gives
    // "00000007". The authblock reads "zv1:<clientId>:<t>:<mac(t)>".
    return formBody(
        {{QStringLiteral("signature"), QStringLiteral("simpleObjects")},
         {QStringLiteral("authblock"),
          authblock.isNull() ? QStringLiteral("zv1:%1:%2:%3").arg(kClientId).arg(t).arg(mac(t)) : authblock},
         {QStringLiteral("requestobj"), QString::fromUtf8(xml)},
         {QStringLiteral("clientzone"), QStringLiteral("UTC+3")},
         {QStringLiteral("clienttime"),
          clienttime.isNull() ? QStringLiteral("%1").arg(quint32(t), 8, 16, QLatin1Char('0')) : clienttime},
         {QStringLiteral("authencryption"), QStringLiteral("disabled")}});
}

Result TestMarkingServer::finish(QNetworkReply *reply)
{
    // The spy is set up before the finished check, so a reply that finishes during the wait is
    // still caught. A reply that is already finished skips the wait.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(90000); // a 100 000-marker answer takes long on a loaded machine
    Result result;
    // The attribute is missing when no HTTP answer came back, and toInt then gives 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    // Reads the body whatever the error, so partial bodies from faults remain comparable.
    result.body = reply->readAll();
    // Deferred deletion; the reply is still owned by the manager until the event loop runs.
    reply->deleteLater();
    return result;
}

Result TestMarkingServer::post(const QString &path, const QByteArray &body, const QByteArray &contentType,
                               const QByteArray &bearer)
{
    // Addresses the in-process double by its current hostPort(), which changes when it listens
    // again.
    QNetworkRequest request(QUrl(QStringLiteral("https://%1%2").arg(m_server->hostPort(), path)));
    request.setSslConfiguration(m_ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // With an empty bearer no Authorization header is sent, as the form calls and login need.
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer);
    return finish(m_manager->post(request, body));
}

Result TestMarkingServer::get(const QString &path, const QByteArray &bearer)
{
    // Same addressing as post(), for the REST GET calls.
    QNetworkRequest request(QUrl(QStringLiteral("https://%1%2").arg(m_server->hostPort(), path)));
    request.setSslConfiguration(m_ssl);
    // The calls that have a content type, as the client sends them.
    if (path == QLatin1String("/api/v1/volume") || path == QLatin1String("/api/v1/markers/metadata/statistic"))
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // The bearer header is always set here, even when the bearer is empty.
    request.setRawHeader("Authorization", "Bearer " + bearer);
    return finish(m_manager->get(request));
}

Result TestMarkingServer::sendTo(const QString &base, const QByteArray &method, const QString &path,
                                 const QByteArray &body, const QByteArray &contentType, const QByteArray &bearer)
{
    // Sends to an explicit base, used for the standalone process, whose port is known only from
    // its output.
    QNetworkRequest request(QUrl(base + path));
    request.setSslConfiguration(m_ssl);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer);
    // sendCustomRequest allows any method, including a GET with a body, as one refused row needs.
    return finish(m_manager->sendCustomRequest(request, method, body));
}

// Logs in at `base` and returns the access token, or an empty array when the login is not answered
// with 200.
QByteArray TestMarkingServer::tokenAt(const QString &base)
{
    // Any t works as long as the password pairs it with mac(t); tokensExpireAndRefresh uses t = 7
    // for the same scheme.
    const qint64 t = 1621400000;
    // Login is the last four characters of the client id; the password is "t:mac(t)".
    const QJsonObject credentials{{QStringLiteral("login"), kClientId.right(4)},
                                  {QStringLiteral("password"), QStringLiteral("%1:%2").arg(t).arg(mac(t))},
                                  {QStringLiteral("type"), QStringLiteral("token")}};
    const Result login = sendTo(base, "POST", QStringLiteral("/api/v1/auth/login"), QJsonDocument(credentials).toJson(),
                                "application/json");
    if (login.status != 200)
        return {};
    // The token sits at payload.accessToken. A missing member reads as an empty string, so an
    // empty array comes back.
    return QJsonDocument::fromJson(login.body)
        .object()
        .value(QStringLiteral("payload"))
        .toObject()
        .value(QStringLiteral("accessToken"))
        .toString()
        .toUtf8();
}

Result TestMarkingServer::fetch(const QUrl &url)
{
    // Plain GET with no authorization and no content type, as the update feed and release notes
    // are fetched.
    QNetworkRequest request(url);
    request.setSslConfiguration(m_ssl);
    return finish(m_manager->get(request));
}

QByteArray TestMarkingServer::login()
{
    // Logs in to the in-process double.
    return tokenAt(QStringLiteral("https://") + m_server->hostPort());
}

void TestMarkingServer::certificateDecidesTrust()
{
    // getServerInfo on ServerManager. The same form is sent twice, so the second attempt differs
    // only in the certificate.
    const QByteArray form = objectForm(requestObject(QStringLiteral("getServerInfo")));
    const Result trusted = post(QStringLiteral("/1.0/0.2/ServerManager/"), form, "application/x-www-form-urlencoded");
    QCOMPARE(trusted.error, QNetworkReply::NoError);
    QCOMPARE(
        query(trusted.body, QStringLiteral("doc($response)/object/child[@id='returnedValue']/object[@type='ServerInfo']"
                                           "/child[@id='supportedAPIVersions']/array/child/string/string()")),
        QStringLiteral("0.2"));

    // Listens again with an untrusted certificate. post() then goes to the new port, because it
    // reads hostPort() on every call.
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0, MarkingServer::Certificate::Untrusted));
    const Result untrusted = post(QStringLiteral("/1.0/0.2/ServerManager/"), form, "application/x-www-form-urlencoded");
    // The handshake fails before any HTTP request is sent, so the journal still holds only the
    // first, trusted call.
    QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(m_server->journal().size() == 1);
}

void TestMarkingServer::pipelinedRequestsOnOneConnection()
{
    // The server runs on this thread's event loop, so the socket is driven without blocking waits.
    QSslSocket socket;
    // Trusts the double's CA for the raw socket as well, so the encrypted connection can be set
    // up.
    socket.setSslConfiguration(m_ssl);
    QByteArray received;
    // Collects every byte read, so whole responses can be counted across several reads.
    connect(&socket, &QSslSocket::readyRead, this, [&] { received += socket.readAll(); });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server->port());
    QTRY_VERIFY_WITH_TIMEOUT(socket.isEncrypted(), 10000);
    const QByteArray json = R"({"login":"x","password":"1:2","type":"token"})";
    // A login with an invalid password, expected to get 401, written by hand with an explicit
    // Content-Length.
    const QByteArray loginRequest = "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                    "Content-Length: " +
                                    QByteArray::number(json.size()) + "\r\n\r\n" + json;
    // A heartbeat with no bearer, also expected to get 401.
    const QByteArray heartbeat = "GET /api/v1/heartbeat HTTP/1.1\r\nHost: x\r\n\r\n";
    // Two requests in one write (the second waits for the first reply), then a chunked one.
    socket.write(loginRequest + heartbeat);
    // Two 401s mean both pipelined requests were answered on the one connection.
    QTRY_COMPARE_WITH_TIMEOUT(received.count("HTTP/1.1 401 Unauthorized"), 2, 10000);
    // The same login sent with chunked transfer encoding: one chunk whose size is in hex, then the
    // zero chunk that ends the body.
    socket.write("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n" +
                 QByteArray::number(json.size(), 16) + "\r\n" + json + "\r\n0\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(received.count("HTTP/1.1 401 Unauthorized"), 3, 10000);
    // The connection is still open after three exchanges, so it was kept alive.
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    const QList<MarkingServer::JournalEntry> journal = m_server->journal();
    // Three entries in arrival order: login, heartbeat, chunked login. The last one's JSON shows
    // the chunked body was put back together whole.
    QCOMPARE(journal.size(), 3);
    QCOMPARE(journal.at(1).route, QStringLiteral("/api/v1/heartbeat"));
    QCOMPARE(journal.at(2).json.object().value(QStringLiteral("login")).toString(), QStringLiteral("x"));
}

void TestMarkingServer::formValuesDecodedExactly_data()
{
    QTest::addColumn<QString>("value");
    // Characters that mean something in a URL form and in percent-encoding, including a lone '%'.
    QTest::newRow("form syntax") << QStringLiteral("a&b=c+d%2Be%");
    // The CDATA terminator and XML markup, which must survive cdata() and the double's parsing.
    QTest::newRow("cdata end") << QStringLiteral("x]]>y<z>&amp;");
    // Non-ASCII text and leading and trailing blanks, which must not be trimmed or mangled.
    QTest::newRow("cyrillic and blanks") << QStringLiteral(" Партия №5 + ещё ");
}

void TestMarkingServer::formValuesDecodedExactly()
{
    QFETCH(QString, value);
    // The UID also carries form-special characters, and the value is sent as batchNumber.
    const QByteArray xml = publication({publishedMarker(QStringLiteral("U+1&"), value)});
    const Result r =
        post(QStringLiteral("/1.0/0.2/MarkerManager/"), objectForm(xml), "application/x-www-form-urlencoded");
    QCOMPARE(r.status, 200);
    // One accepted marker, so the double decoded the form and the XML back to the exact UID.
    QCOMPARE(markerResults(r.body), (QMap<QString, QString>{{QStringLiteral("U+1&"), QStringLiteral("true/")}}));

    // The last journal entry is this publication; its route is the manager joined with the
    // function name.
    const MarkingServer::JournalEntry entry = m_server->journal().constLast();
    QCOMPARE(entry.route, QStringLiteral("MarkerManager/publishMarker"));
    QCOMPARE(entry.formOrder,
             (QStringList{"signature", "authblock", "requestobj", "clientzone", "clienttime", "authencryption"}));
    // The decoded requestobj field must equal the XML byte for byte.
    QCOMPARE(entry.form.value(QStringLiteral("requestobj")).toUtf8(), xml);
    QCOMPARE(entry.form.value(QStringLiteral("clientzone")), QStringLiteral("UTC+3"));
    // The double's parsed view of the request: paramStruct, then markerList, then its first item.
    // Missing levels read as empty, so the comparisons below fail rather than crash.
    const QVariantMap marker = entry.requestObject.value(QStringLiteral("paramStruct"))
                                   .toMap()
                                   .value(QStringLiteral("markerList"))
                                   .toList()
                                   .value(0)
                                   .toMap();
    QCOMPARE(marker.value(QStringLiteral("@type")).toString(), QStringLiteral("Marker"));
    QCOMPARE(marker.value(QStringLiteral("batchNumber")).toString(), value);
    // The stored marker also keeps the value unchanged.
    QCOMPARE(m_server->marker(QStringLiteral("U+1&")).value(QStringLiteral("batchNumber")), value);
}

void TestMarkingServer::authBlockRefused_data()
{
    const qint64 t = 1621400000;
    QTest::addColumn<QString>("authblock");
    QTest::addColumn<QString>("clienttime");
    // A valid format, but signed for t + 1 while claiming t.
    QTest::newRow("signature of another time")
        << QStringLiteral("zv1:%1:%2:%3").arg(kClientId).arg(t).arg(mac(t + 1)) << QString();
    // Same signature in upper-case hex, which the double is expected to refuse.
    QTest::newRow("upper-case signature")
        << QStringLiteral("zv1:%1:%2:%3").arg(kClientId).arg(t).arg(mac(t).toUpper()) << QString();
    // Correctly signed, but for a different client id.
    QTest::newRow("other client") << QStringLiteral("zv1:4000000000124:%1:%2").arg(t).arg(mac(t)) << QString();
    // A correct authblock with an explicit clienttime instead of the one derived from t.
    QTest::newRow("clienttime not t") << QString() << QStringLiteral("60a499c1");
    // An empty but non-null authblock, so objectForm sends it empty instead of deriving one.
    QTest::newRow("empty") << QStringLiteral("") << QString();
}

void TestMarkingServer::authBlockRefused()
{
    QFETCH(QString, authblock);
    QFETCH(QString, clienttime);
    // getMyVendor is chosen because its success reply carries markersPermitted, which must be
    // absent on refusal.
    const QByteArray form = objectForm(requestObject(QStringLiteral("getMyVendor")), 1621400000, authblock, clienttime);
    const Result r = post(QStringLiteral("/1.0/0.2/VendorManager/"), form, "application/x-www-form-urlencoded");
    // Authentication failure is reported inside a 200 reply as an error object, not as an HTTP
    // status.
    QCOMPARE(r.status, 200);
    QCOMPARE(query(r.body, kErrorCodePath), QStringLiteral("TR_AUTH_FAILURE"));
    QVERIFY(!r.body.contains("markersPermitted"));
}

void TestMarkingServer::publicationAnswersAsScripted_data()
{
    QTest::addColumn<bool>("indented");
    QTest::newRow("compact") << false;
    QTest::newRow("indented") << true;
}

void TestMarkingServer::publicationAnswersAsScripted()
{
    QFETCH(bool, indented);
    // Compact and indented rows run the same checks, so the reply parsers must ignore layout
    // whitespace.
    m_server->setIndentedXml(indented);
    // With a fixed time, the stored creation_date can be compared exactly.
    m_server->setFixedTime(1609459200);
    // Pre-stored, so publishing it again is expected to be refused with reason 1.
    m_server->setMarker(QStringLiteral("KNOWN"), {{QStringLiteral("statusCode"), QStringLiteral("0")}});
    m_server->setAnswer(QStringLiteral("R2"), MarkingServer::Answer::refused(2));
    m_server->setAnswer(QStringLiteral("R4"), MarkingServer::Answer::refused(4));
    // Scripted to get no result at all, so it is missing from the parsed map.
    m_server->setAnswer(QStringLiteral("SILENT"), MarkingServer::Answer::noAnswer());
    QList<Members> markers;
    for (const char *uid : {"NEW", "KNOWN", "R2", "R4", "SILENT"})
        markers.append(publishedMarker(QString::fromLatin1(uid)));
    // Taken before publishing, to show that only the accepted marker raises the count.
    const int printedBefore = m_server->vendor().markersPrinted;

    const Result r = post(QStringLiteral("/1.0/0.2/MarkerManager/"), objectForm(publication(markers)),
                          "application/x-www-form-urlencoded");
    // Indented output contains a newline followed by four spaces; compact output has none.
    QCOMPARE(r.body.contains("\n    "), indented);
    // Five markers sent, four results expected: NEW accepted, KNOWN refused with 1, R2 and R4 with
    // their scripted reasons, SILENT left out.
    const QMap<QString, QString> expected{{"NEW", "true/"}, {"KNOWN", "false/1"}, {"R2", "false/2"}, {"R4", "false/4"}};
    QCOMPARE(markerResults(r.body), expected);
    QCOMPARE(m_server->marker(QStringLiteral("NEW")).value(QStringLiteral("creation_date")),
             QStringLiteral("1609459200"));
    // A marker refused by script is not stored.
    QVERIFY(!m_server->hasMarker(QStringLiteral("R2")));
    // Of the five markers, only NEW raises markersPrinted.
    QCOMPARE(m_server->vendor().markersPrinted, printedBefore + 1);

    // The status of a known marker is confirmed and stored, an unknown one is not.
    const Result s = post(QStringLiteral("/1.0/0.2/MarkerManager/"),
                          objectForm(statusChange({QStringLiteral("NEW"), QStringLiteral("R2")}, 1)),
                          "application/x-www-form-urlencoded");
    // NEW was stored by the publication above, so its status change is accepted; R2 was never
    // stored, so its change is refused with an empty reason.
    QCOMPARE(markerResults(s.body), (QMap<QString, QString>{{"NEW", "true/"}, {"R2", "false/"}}));
    QCOMPARE(m_server->marker(QStringLiteral("NEW")).value(QStringLiteral("statusCode")), QStringLiteral("1"));
}

void TestMarkingServer::tokensExpireAndRefresh()
{
    const QByteArray access = login();
    QVERIFY(!access.isEmpty());
    QCOMPARE(get(QStringLiteral("/api/v1/heartbeat"), access).status, 200);
    // Refresh needs the refresh token; passing the access token gets 401.
    QCOMPARE(get(QStringLiteral("/api/v1/auth/refresh"), access).status, 401); // an access token is no refresh token

    // Invalidates the access tokens already issued. The volume call below then fails with the old
    // token.
    m_server->expireAccessTokens();
    QCOMPARE(get(QStringLiteral("/api/v1/volume"), access).status, 401);
    // A fresh login with another t (7), taking payload.refreshToken instead of the access token.
    const QByteArray refresh =
        QJsonDocument::fromJson(post(QStringLiteral("/api/v1/auth/login"),
                                     QJsonDocument(QJsonObject{{"login", kClientId.right(4)},
                                                               {"password", QStringLiteral("7:%1").arg(mac(7))},
                                                               {"type", "token"}})
                                         .toJson(),
                                     "application/json")
                                    .body)
            .object()
            .value("payload")
            .toObject()
            .value("refreshToken")
            .toString()
            .toUtf8();
    const Result refreshed = get(QStringLiteral("/api/v1/auth/refresh"), refresh);
    QCOMPARE(refreshed.status, 200);
    // The refresh answer carries a new access token under payload.accessToken.
    const QByteArray renewed = QJsonDocument::fromJson(refreshed.body)
                                   .object()
                                   .value("payload")
                                   .toObject()
                                   .value("accessToken")
                                   .toString()
                                   .toUtf8();
    const Result volume = get(QStringLiteral("/api/v1/volume"), renewed);
    QCOMPARE(volume.status, 200);
    // The volume payload is expected to carry three elements.
    QCOMPARE(
        QJsonDocument::fromJson(volume.body).object().value("payload").toObject().value("elements").toArray().size(),
        3);

    m_server->setTokenTtl(0, 0); // tokens dead on arrival
    // With both lifetimes at zero, even a token fresh from login() is refused.
    QCOMPARE(get(QStringLiteral("/api/v1/heartbeat"), login()).status, 401);

    // Password pairs t = 7 with mac(8), so the signature does not match its time.
    const QJsonObject wrongPassword{
        {"login", kClientId.right(4)}, {"password", QStringLiteral("7:%1").arg(mac(8))}, {"type", "token"}};
    QCOMPARE(
        post(QStringLiteral("/api/v1/auth/login"), QJsonDocument(wrongPassword).toJson(), "application/json").status,
        401);
}

void TestMarkingServer::brokenRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    // An empty type means the request is sent with no Content-Type header.
    QTest::addColumn<QByteArray>("contentType"); // empty: no header
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer"); // in the reply body
    QTest::addColumn<QString>("violation"); // in the journal

    const QString markers = QStringLiteral("/1.0/0.2/MarkerManager/");
    const QByteArray form = "application/x-www-form-urlencoded";
    const QByteArray badRequest = "<string>TR_BAD_REQUEST</string>";
    // Row for an XML-level refusal: a valid form posted to a manager path, expected to get 200
    // with TR_BAD_REQUEST.
    auto xmlRow = [&](const char *name, const QByteArray &xml, const QString &violation,
                      const QString &path = QStringLiteral("/1.0/0.2/MarkerManager/")) {
        QTest::newRow(name) << QByteArray("POST") << path << form << objectForm(xml) << 200 << badRequest << violation;
    };
    // Row for a form-level refusal on VendorManager, built from objectFields after a change.
    auto formRow = [&](const char *name, const QList<QPair<QString, QString>> &fields, const QString &violation) {
        QTest::newRow(name) << QByteArray("POST") << QStringLiteral("/1.0/0.2/VendorManager/") << form
                            << formBody(fields) << 200 << badRequest << violation;
    };
    // A valid getMyVendor object; the form rows change only its surrounding fields.
    const QByteArray vendor = requestObject(QStringLiteral("getMyVendor"));

    // The publication and its markers.
    Members reversed = publishedMarker(QStringLiteral("1000000000001"));
    // Reversing the members leaves the content unchanged and breaks only the order.
    std::reverse(reversed.begin(), reversed.end());
    xmlRow("publication fields reversed", publication({reversed}),
           QStringLiteral("markerList/0: members in the order"));
    Members noHash = publishedMarker(QStringLiteral("1000000000001"));
    // Index 6 is "hash" in publishedMarker.
    noHash.removeAt(6);
    xmlRow("required member missing", publication({noHash}), QStringLiteral("markerList/0: member \"hash\" missing"));
    Members noUid = publishedMarker(QString());
    // An empty UID, so a required value is present but empty.
    xmlRow("required value empty", publication({noUid}), QStringLiteral("markerList/0/UID: empty"));
    Members vendorText = publishedMarker(QStringLiteral("1000000000001"));
    // vendorId as a CDATA string instead of an int element.
    vendorText[2].second = cdata(QStringLiteral("1"));
    xmlRow("vendorId as a string", publication({vendorText}),
           QStringLiteral("markerList/0/vendorId: <string> instead of <int>"));
    Members plainBatch = publishedMarker(QStringLiteral("1000000000001"));
    // batchNumber as an escaped plain string instead of one CDATA section.
    plainBatch[10].second = plain(QStringLiteral("string"), QStringLiteral("П-1"));
    xmlRow("string without CDATA", publication({plainBatch}),
           QStringLiteral("markerList/0/batchNumber: the string is not one CDATA section"));
    Members dateText = publishedMarker(QStringLiteral("1000000000001"));
    // A date text where an integer is required.
    dateText[9].second = plain(QStringLiteral("int"), QStringLiteral("01.01.2021"));
    xmlRow("int that is no number", publication({dateText}),
           QStringLiteral("markerList/0/dateOfProduction: \"01.01.2021\" is not a number"));
    Members otherVendor = publishedMarker(QStringLiteral("1000000000001"));
    // A well-formed marker of vendor 2 while the client's vendor is 1.
    otherVendor[2].second = plain(QStringLiteral("int"), QStringLiteral("2"));
    xmlRow("another vendor's marker", publication({otherVendor}),
           QStringLiteral("markerList/0/vendorId: vendor 2 instead of this client's vendor 1"));
    Members otherClient = publishedMarker(QStringLiteral("1000000000001"));
    // The second marker names another client; the first is valid, so the violation path points at
    // item 1.
    otherClient[3].second = plain(QStringLiteral("int"), QStringLiteral("4000000000124"));
    xmlRow("another client's marker", publication({publishedMarker(QStringLiteral("1000000000002")), otherClient}),
           QStringLiteral("markerList/1/tokenShortId: client 4000000000124 instead of 4000000000123"));
    QList<Members> tooMany;
    // UIDs 1000000000000 to 1000000000300: one more than the 300 the double accepts in one
    // publication.
    for (int i = 0; i < 301; ++i)
        tooMany.append(publishedMarker(QString::number(1000000000000 + i)));
    xmlRow("301 markers", publication(tooMany), QStringLiteral("markerList: 301 markers, more than 300"));
    QByteArray misnumbered = publication({publishedMarker(QStringLiteral("1")), publishedMarker(QStringLiteral("2"))});
    // Renumbers the second array item from 1 to 2, leaving a gap in the ids.
    misnumbered.replace(R"(<child id="1"><object type="Marker">)", R"(<child id="2"><object type="Marker">)");
    xmlRow("array ids out of order", misnumbered, QStringLiteral("array item 1 has the id \"2\""));

    // Status changes and searches.
    QByteArray cdataStatus = statusChange({QStringLiteral("1000000000001")}, 1);
    // Wraps the status UID in CDATA where updateStatus expects plain text.
    cdataStatus.replace("<string>1000000000001</string>", "<string><![CDATA[1000000000001]]></string>");
    xmlRow("status UID in CDATA", cdataStatus, QStringLiteral("markerList/0/UID: CDATA where plain text belongs"));
    xmlRow("period search without the vendor range",
           searchRequest(child(QStringLiteral("creation_date"), intRange(1609459200, 1609545599))),
           QStringLiteral("Marker: member \"vendorId\" missing"));
    // quarterMarksReport asked for vendor 5 instead of the client's own.
    xmlRow("report for another vendor",
           searchRequest(periodMembers(1609459200, 1609545599, 5), QStringLiteral("quarterMarksReport")),
           QStringLiteral("Marker/vendorId/moreOrEqual: vendor 5"));

    // The request object's frame.
    xmlRow("no XML declaration", requestObject(QStringLiteral("getMyVendor"), QString(), QByteArray()),
           QStringLiteral("requestobj: declaration"), QStringLiteral("/1.0/0.2/VendorManager/"));
    // getMyVendor takes no parameters, so any member in paramStruct is refused.
    xmlRow("parameters where none belong",
           requestObject(QStringLiteral("getMyVendor"), child(QStringLiteral("x"), plain("int", "1"))),
           QStringLiteral("paramStruct: unexpected member \"x\""), QStringLiteral("/1.0/0.2/VendorManager/"));
    // A valid function sent to the wrong manager gets its own error code.
    QTest::newRow("function of another manager")
        << QByteArray("POST") << QStringLiteral("/1.0/0.2/ServerManager/") << form << objectForm(vendor) << 200
        << QByteArray("<string>TR_NO_SUCH_FUNCTION</string>")
        << QStringLiteral("no function \"getMyVendor\" under ServerManager");

    // The form.
    QList<QPair<QString, QString>> fields = objectFields(vendor);
    // Swaps clientzone (3) and clienttime (4).
    fields.swapItemsAt(3, 4);
    formRow("form fields out of order", fields, QStringLiteral("form: members in the order"));
    fields = objectFields(vendor);
    // Drops authencryption, the last field.
    fields.removeLast();
    formRow("form field missing", fields, QStringLiteral("form: member \"authencryption\" missing"));
    fields = objectFields(vendor);
    // The value has a space where the real one has '+'.
    fields[3].second = QStringLiteral("UTC 3"); // a '+' sent unencoded
    formRow("garbage clientzone", fields, QStringLiteral("form/clientzone: \"UTC 3\""));
    // A correct form body sent as text/plain gets HTTP 400, not a 200 carrying an error.
    QTest::newRow("not a form") << QByteArray("POST") << QStringLiteral("/1.0/0.2/VendorManager/")
                                << QByteArray("text/plain") << objectForm(vendor) << 400 << badRequest
                                << QStringLiteral("content type \"text/plain\" instead of a form");

    // REST.
    const QByteArray loginJson = QJsonDocument(QJsonObject{{"login", kClientId.right(4)},
                                                           {"password", QStringLiteral("7:%1").arg(mac(7))},
                                                           {"type", "token"}})
                                     .toJson();
    // Valid login JSON with the wrong content type.
    QTest::newRow("login as text") << QByteArray("POST") << QStringLiteral("/api/v1/auth/login")
                                   << QByteArray("text/plain") << loginJson << 400 << QByteArray("text/plain")
                                   << QStringLiteral("content type \"text/plain\" instead of application/json");
    QJsonObject extra = QJsonDocument::fromJson(loginJson).object();
    // An unknown member added to an otherwise valid login.
    extra.insert(QStringLiteral("remember"), true);
    QTest::newRow("login with another member")
        << QByteArray("POST") << QStringLiteral("/api/v1/auth/login") << QByteArray("application/json")
        << QJsonDocument(extra).toJson() << 400 << QByteArray("remember")
        << QStringLiteral("body: unexpected member \"remember\"");
    QTest::newRow("login not JSON") << QByteArray("POST") << QStringLiteral("/api/v1/auth/login")
                                    << QByteArray("application/json") << QByteArray("login=7004") << 400
                                    << QByteArray("not JSON") << QStringLiteral("body: not JSON");
    QTest::newRow("heartbeat with a content type")
        << QByteArray("GET") << QStringLiteral("/api/v1/heartbeat") << QByteArray("application/json") << QByteArray()
        << 400 << QByteArray("without one")
        << QStringLiteral("content type \"application/json\" on a call without one");
    QTest::newRow("volume without its content type")
        << QByteArray("GET") << QStringLiteral("/api/v1/volume") << QByteArray() << QByteArray() << 400
        << QByteArray("instead of application/json") << QStringLiteral("content type \"\" instead of application/json");
    QTest::newRow("GET with a body") << QByteArray("GET") << QStringLiteral("/api/v1/markers/metadata/statistic")
                                     << QByteArray("application/json") << QByteArray("{}") << 400
                                     << QByteArray("on a GET") << QStringLiteral("a body of 2 bytes on a GET");

    // Builds a specification link packet for `uids` numbered UIDs. prodId defaults to this client.
    auto packet = [](const QJsonObject &metadata, int uids, const QString &prodId = kClientId) {
        QJsonArray list;
        for (int i = 0; i < uids; ++i)
            list.append(QString::number(1000000000000 + i));
        return QJsonDocument(
                   QJsonObject{
                       {"prod_id", prodId}, {"metadata_type", "SPECIFICATION"}, {"metadata", metadata}, {"uid", list}})
            .toJson();
    };
    // A complete metadata object; the rows around it drop one member or vary the UID count or
    // client.
    const QJsonObject metadata{{"specification", "Спецификация 1"}, {"ref", "R-1"}, {"date", "2021-01-01T00:00:00"}};
    QTest::newRow("link packet without ref")
        << QByteArray("POST") << QStringLiteral("/api/v1/markers/metadata") << QByteArray("application/json")
        << packet(QJsonObject{{"specification", "Спецификация 1"}, {"date", "2021-01-01"}}, 1) << 400
        << QByteArray("ref") << QStringLiteral("body/metadata: member \"ref\" missing");
    QTest::newRow("link packet without date")
        << QByteArray("POST") << QStringLiteral("/api/v1/markers/metadata/update") << QByteArray("application/json")
        << packet(QJsonObject{{"specification", "Спецификация 1"}, {"ref", "R-1"}}, 1) << 400 << QByteArray("date")
        << QStringLiteral("body/metadata: member \"date\" missing");
    // 150 UIDs, more than the 1 to 100 a packet may carry.
    QTest::newRow("link packet of 150 numbers")
        << QByteArray("POST") << QStringLiteral("/api/v1/markers/metadata") << QByteArray("application/json")
        << packet(metadata, 150) << 400 << QByteArray("150") << QStringLiteral("body/uid: 150 numbers, not 1 to 100");
    QTest::newRow("link packet of another client")
        << QByteArray("POST") << QStringLiteral("/api/v1/markers/metadata") << QByteArray("application/json")
        << packet(metadata, 1, QStringLiteral("4000000000124")) << 400 << QByteArray("not this client")
        << QStringLiteral("body/prod_id: \"4000000000124\" is not this client");
}

void TestMarkingServer::brokenRequestsAreRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, violation);

    // REST rows need a token first. Login happens before clearJournal so that only the refused
    // request is in the journal.
    const QByteArray token = path.startsWith(QLatin1String("/api/")) ? login() : QByteArray();
    m_server->clearJournal();
    QNetworkRequest request(QUrl(QStringLiteral("https://%1%2").arg(m_server->hostPort(), path)));
    request.setSslConfiguration(m_ssl);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // The login call itself is sent with no bearer.
    if (!token.isEmpty() && path != QLatin1String("/api/v1/auth/login"))
        request.setRawHeader("Authorization", "Bearer " + token);
    // sendCustomRequest carries any row's method and body, including a GET with a body.
    const Result r = finish(m_manager->sendCustomRequest(request, method, body));

    QCOMPARE(r.status, status);
    // The answer column is a substring of the body, so rows name only the telling part of the
    // message.
    QVERIFY2(r.body.contains(answer), r.body.constData());
    const QList<MarkingServer::JournalEntry> journal = m_server->journal();
    QCOMPARE(journal.size(), 1);
    // The journal records the violation; rows match a distinctive part of its text.
    QVERIFY2(journal.first().violation.contains(violation), qPrintable(journal.first().violation));
    QCOMPARE(journal.first().status, status);
    // Refused means not done.
    QCOMPARE(m_server->markerCount(), 0);
    // Nothing refused may have left a stored marker or a specification link.
    QVERIFY(m_server->links().isEmpty());
}

void TestMarkingServer::lenientDoubleServesButRecords()
{
    Members reversed = publishedMarker(QStringLiteral("1000000000001"));
    std::reverse(reversed.begin(), reversed.end());
    const QByteArray form = objectForm(publication({reversed}));
    // The double starts strict.
    QVERIFY(m_server->isStrict());
    QVERIFY(post(QStringLiteral("/1.0/0.2/MarkerManager/"), form, "application/x-www-form-urlencoded")
                .body.contains("TR_BAD_REQUEST"));

    // Lenient mode still notes the violation in the journal but serves the request as if it were
    // valid.
    m_server->setStrict(false);
    const Result r = post(QStringLiteral("/1.0/0.2/MarkerManager/"), form, "application/x-www-form-urlencoded");
    QCOMPARE(markerResults(r.body),
             (QMap<QString, QString>{{QStringLiteral("1000000000001"), QStringLiteral("true/")}}));
    QVERIFY(m_server->hasMarker(QStringLiteral("1000000000001")));
    QVERIFY(m_server->journal().constLast().violation.contains(QStringLiteral("members in the order")));
}

void TestMarkingServer::faultsDamageTheReply_data()
{
    QTest::addColumn<MarkingServer::Fault>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");    // QNetworkReply::NetworkError
    // -1 means the whole normal reply, -2 its first half, -3 anything shorter; any other value is
    // an exact size.
    QTest::addColumn<int>("bodySize"); // -1: the whole vendor reply

    MarkingServer::Fault f;
    f.status = 503;
    QTest::newRow("status") << f << 503 << int(QNetworkReply::ServiceUnavailableError) << -1;
    // Resets to default, so each row carries a single fault.
    f = {};
    f.delayMs = 50;
    QTest::newRow("delay") << f << 200 << int(QNetworkReply::NoError) << -1;
    f = {};
    f.body = MarkingServer::BodyFault::TruncatedDocument;
    QTest::newRow("truncated document") << f << 200 << int(QNetworkReply::NoError) << -2;
    // Keeps the reply body as it stands from the row above.
    f.body = MarkingServer::BodyFault::TruncatedTransfer;
    QTest::newRow("truncated transfer") << f << 200 << int(QNetworkReply::RemoteHostClosedError) << -3;
    f = {};
    // At this rate the whole vendor reply still arrives within the request timeout.
    f.trickleBytesPerSecond = 4000;
    QTest::newRow("trickle") << f << 200 << int(QNetworkReply::NoError) << -1;
    f = {};
    f.closeConnection = true;
    f.times = -1; // the network access manager sends a dropped request again by itself
    QTest::newRow("closed") << f << 0 << int(QNetworkReply::RemoteHostClosedError) << 0;
}

void TestMarkingServer::faultsDamageTheReply()
{
    QFETCH(MarkingServer::Fault, fault);
    QFETCH(int, status);
    QFETCH(int, error);
    QFETCH(int, bodySize);
    const QByteArray form = objectForm(requestObject(QStringLiteral("getMyVendor")));
    const QString path = QStringLiteral("/1.0/0.2/VendorManager/");
    // The normal reply, captured before the fault is set, as the reference for every comparison.
    const QByteArray whole = post(path, form, "application/x-www-form-urlencoded").body;

    const bool forGood = fault.times < 0;
    // Faults used once are set to one use, so the request after the faulted one must be normal.
    if (!forGood)
        fault.times = 1;
    m_server->setFault(QStringLiteral("VendorManager/getMyVendor"), fault);
    const Result r = post(path, form, "application/x-www-form-urlencoded");
    QCOMPARE(r.status, status);
    QCOMPARE(int(r.error), error);
    // Chooses the check by the row's size code; for example -2 with a 100-byte reply compares the
    // first 50 bytes.
    if (bodySize == -1)
        QCOMPARE(r.body, whole);
    else if (bodySize == -2)
        QCOMPARE(r.body, whole.left(whole.size() / 2));
    else if (bodySize == -3)
        QVERIFY(r.body.size() < whole.size());
    else
        QCOMPARE(r.body.size(), bodySize);

    // Used up (or cleared): the next request is answered normally.
    if (forGood)
        m_server->clearFault(QStringLiteral("VendorManager/getMyVendor"));
    // With the fault used up or cleared, the reply is again the normal one.
    QCOMPARE(post(path, form, "application/x-www-form-urlencoded").body, whole);
    // The whole, the faulted and the normal request make three journal entries. A "closed" row is
    // not counted, because the manager's retries add entries.
    if (!forGood)
        QCOMPARE(m_server->journal(QStringLiteral("VendorManager/getMyVendor")).size(), 3);
}

void TestMarkingServer::hungRequestEndsWhenServerCloses()
{
    MarkingServer::Fault hang;
    hang.hang = true;
    // A hang fault under "*", which the test expects to catch the heartbeat.
    m_server->setFault(QStringLiteral("*"), hang);
    QNetworkRequest request(QUrl(QStringLiteral("https://%1/api/v1/heartbeat").arg(m_server->hostPort())));
    request.setSslConfiguration(m_ssl);
    QNetworkReply *reply = m_manager->get(request);
    // The spy is attached after the request is queued but before the event loop runs, so its
    // arrival is still seen.
    QSignalSpy received(m_server.get(), &MarkingServer::requestReceived);
    QVERIFY(received.wait(10000));
    // The request reached the double but is not answered.
    QVERIFY(!reply->isFinished());
    // Closing the double is what ends the hung exchange.
    m_server->close();
    const Result r = finish(reply);
    QCOMPARE(r.status, 0);
    QVERIFY(r.error != QNetworkReply::NoError); // closed, or refused when the manager tries again
    // Status 0 in the journal means the request was never answered.
    QCOMPARE(m_server->journal().constFirst().status, 0);
}

void TestMarkingServer::heldRequestIsAnsweredOnRelease()
{
    const QByteArray form = objectForm(requestObject(QStringLiteral("getMyVendor")));
    const QString path = QStringLiteral("/1.0/0.2/VendorManager/");
    // The normal reply, used to check that the held request later gets the same body.
    const QByteArray whole = post(path, form, "application/x-www-form-urlencoded").body;
    MarkingServer::Fault hold;
    hold.hold = true;
    hold.times = 1;
    m_server->setFault(QStringLiteral("VendorManager/getMyVendor"), hold);
    QNetworkRequest request(QUrl(QStringLiteral("https://%1%2").arg(m_server->hostPort(), path)));
    request.setSslConfiguration(m_ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // Held already when the arrival is announced.
    int heldOnArrival = -1;
    // Runs at signal time, so it captures heldCount at the moment the arrival is announced.
    connect(m_server.get(), &MarkingServer::requestReceived, this,
            [&](const MarkingServer::JournalEntry &) { heldOnArrival = m_server->heldCount(); });
    QSignalSpy received(m_server.get(), &MarkingServer::requestReceived);
    QNetworkReply *reply = m_manager->post(request, form);
    QVERIFY(received.wait(30000));
    // Already held when announced, so a listener on requestReceived can rely on the count.
    QCOMPARE(heldOnArrival, 1);
    // Nothing goes out on its own: a later request is answered meanwhile.
    QCOMPARE(post(path, form, "application/x-www-form-urlencoded").body, whole);
    QVERIFY(!reply->isFinished());
    // Journal index 1 is the held request (index 0 is the reference call); it stays unanswered
    // while a later request is served.
    QCOMPARE(m_server->journal().at(1).status, 0);

    // Releasing sends the held reply, and the count drops to zero at once.
    m_server->releaseHeld();
    QCOMPARE(m_server->heldCount(), 0);
    const Result r = finish(reply);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, whole);
    // The journal entry is updated with the status once it is answered.
    QCOMPARE(m_server->journal().at(1).status, 200);
}

void TestMarkingServer::trickledReplyArrivesWholeInSmallPieces()
{
    MarkingServer::Fault slow;
    // 400 bytes/s in 8-byte pieces, 20 ms apart.
    slow.trickleBytesPerSecond = 400; // 8 bytes every 20 ms
    m_server->setFault(QStringLiteral("/api/v1/heartbeat"), slow);
    QSslSocket socket;
    socket.setSslConfiguration(m_ssl);
    QList<int> pieces;
    QByteArray received;
    // Records the size of every read, so the reply can be shown to arrive in many small pieces.
    connect(&socket, &QSslSocket::readyRead, this, [&] {
        const QByteArray piece = socket.readAll();
        pieces.append(piece.size());
        received += piece;
    });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server->port());
    QTRY_VERIFY_WITH_TIMEOUT(socket.isEncrypted(), 10000);
    QElapsedTimer clock;
    clock.start();
    socket.write("GET /api/v1/heartbeat HTTP/1.1\r\nHost: x\r\n\r\n");
    // Done when the bytes after the header end equal the Content-Length value. The 16 skips
    // "Content-Length: " and the number ends at the next '\r'.
    QTRY_VERIFY_WITH_TIMEOUT(
        received.contains("\r\n\r\n") &&
            received.size() - received.indexOf("\r\n\r\n") - 4 ==
                received.mid(received.indexOf("Content-Length: ") + 16).split('\r').first().toInt(),
        10000);
    // The heartbeat has no bearer, so the answer is a 401 with a JSON body.
    QVERIFY2(received.startsWith("HTTP/1.1 401 Unauthorized\r\n"), received.constData());
    QVERIFY(QJsonDocument::fromJson(received.mid(received.indexOf("\r\n\r\n") + 4)).isObject());
    // The server cannot send faster than the rate asked; how much slower depends on the machine.
    QVERIFY2(pieces.size() >= received.size() / 8 / 2, qPrintable(QString::number(pieces.size())));
    // Lower bound from the rate: after the first piece, every 8 bytes costs 20 ms. A 408-byte
    // reply gives 1000 × 400 / 400 − 100 = 900 ms.
    QVERIFY(clock.elapsed() >= 1000 * (received.size() - 8) / 400 - 100);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState); // kept alive as usual
}

void TestMarkingServer::searchCarriesManyMarkersAndFindsOne()
{
    // Vendor 7, the vendorId the period search below asks for.
    m_server->setVendor({7, QStringLiteral("V"), 10, 0});
    m_server->addGeneratedMarkers(100000, 1609459200);
    // Five "L" markers created after the searched range, which ends one second before their
    // creation date, so they must not be found.
    m_server->addGeneratedMarkers(5, 1609545600, QStringLiteral("L"));
    const QByteArray period = searchRequest(periodMembers(1609459200, 1609545599, 7));
    const Result r =
        post(QStringLiteral("/1.0/0.2/MarkerManager/"), objectForm(period), "application/x-www-form-urlencoded");
    QCOMPARE(r.status, 200);
    // Counts Marker objects with a streaming reader instead of building a document for 100 000
    // entries.
    int found = 0;
    QXmlStreamReader reader(r.body);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("object") &&
            reader.attributes().value(QLatin1String("type")) == QLatin1String("Marker"))
            ++found;
    }
    // The whole large reply parsed without error, so it arrived complete.
    QVERIFY(!reader.hasError());
    QCOMPARE(found, 100000);
    QCOMPARE(m_server->journal().constLast().route, QStringLiteral("MarkerManager/searchMarker"));

    // The test expects the "L" batch to contain this UID.
    const QString uid = QStringLiteral("L1000000000002");
    const Result one = post(QStringLiteral("/1.0/0.2/MarkerManager/"), objectForm(searchRequest(uidMember(uid))),
                            "application/x-www-form-urlencoded");
    // The double chose the by-UID route from the request's contents.
    QCOMPARE(m_server->journal().constLast().route, QStringLiteral("MarkerManager/searchMarkerByUID"));
    const QString markerPath =
        QStringLiteral("doc($response)/object/child[@id='returnedValue']/array/child/object[@type='Marker']");
    QCOMPARE(query(one.body, markerPath + QStringLiteral("/child[@id='UID']/string/string()")), uid);
    QCOMPARE(query(one.body, markerPath + QStringLiteral("/child[@id='creation_date']/int/string()")),
             QStringLiteral("1609545600"));
    // The referenceid attribute equals the markerId member.
    QCOMPARE(query(one.body, markerPath + QStringLiteral("/@referenceid/string()")),
             query(one.body, markerPath + QStringLiteral("/child[@id='markerId']/int/string()")));
}

void TestMarkingServer::updateFeedOffersANewerRelease()
{
    // The feed URL and the expected download URLs share this base.
    const QString base = QStringLiteral("https://%1/software/").arg(m_server->hostPort());
    const Result feed = fetch(QUrl(base + QStringLiteral("Appcast.xml")));
    QCOMPARE(feed.status, 200);
    const QMap<QString, QString> item = firstFeedItem(feed.body);
    // A download for each build of the program.
    const QList<QPair<QString, QString>> downloads = {
        {QStringLiteral("Q_OS_WIN32"), QStringLiteral("Zorvik-0.7.0-setup.exe")},
        {QStringLiteral("Q_OS_LINUX"), QStringLiteral("zorvik-0.7.0-linux-x86_64.tar.gz")}};
    // Each platform enclosure is read from firstFeedItem keys such as "enclosure[Q_OS_WIN32]@url".
    for (const auto &[platform, file] : downloads) {
        const QString enclosure = QStringLiteral("enclosure[%1]@").arg(platform);
        QCOMPARE(item.value(enclosure + QStringLiteral("feed:version")), QStringLiteral("0.7.0"));
        QCOMPARE(item.value(enclosure + QStringLiteral("url")), base + file);
        QVERIFY(item.value(enclosure + QStringLiteral("length")).toLong() > 0);
    }
    QVERIFY(!item.value(QStringLiteral("title")).isEmpty());
    QVERIFY(!item.value(QStringLiteral("pubDate")).isEmpty());

    // The notes the item points at are served too, as HTML.
    const Result notes = fetch(QUrl(item.value(QStringLiteral("feed:releaseNotesLink"))));
    QCOMPARE(notes.status, 200);
    QVERIFY(QString::fromUtf8(notes.body).contains(QStringLiteral("0.7.0")));
    QCOMPARE(m_server->journal().constLast().route, QStringLiteral("/software/RelNotes.html"));

    // Set ones are served as they are.
    m_server->setUpdateFeed("<rss version=\"2.0\"><channel/></rss>");
    m_server->setReleaseNotes("<p>Ничего нового</p>");
    QCOMPARE(fetch(QUrl(base + QStringLiteral("Appcast.xml"))).body,
             QByteArray("<rss version=\"2.0\"><channel/></rss>"));
    QCOMPARE(fetch(QUrl(base + QStringLiteral("RelNotes.html"))).body, QStringLiteral("<p>Ничего нового</p>").toUtf8());
}

void TestMarkingServer::standaloneServesTheDemoSeed()
{
    // The demonstration data as a newcomer meets it: every product comes with a shelf life the
    // print form takes as it is, and every specification with a date the program reads as a day.
    QTemporaryDir data;
    // The demo seed from the build tree goes into a temporary data folder.
    QVERIFY(QFile::copy(QStringLiteral(MARKING_SERVER_DEMO_DATA "/seed.json"), data.filePath("seed.json")));
    QFile client(data.filePath("client.txt"));
    QVERIFY(client.open(QIODevice::WriteOnly));
    // The standalone double reads the client identity from this file: the id, then the secret as
    // hex.
    client.write("clientId=" + kClientId.toLatin1() + "\nsecret=" + kSecret.toHex() + "\n");
    client.close();

    QProcess process;
    // A separate address and port 0, so the process cannot collide with the in-process double.
    process.start(QStringLiteral(MARKING_SERVER_EXECUTABLE),
                  {"--listen", "127.0.0.3", "--port", "0", "--data", data.path(), "--quiet"});
    // The process prints its chosen port as its first output line.
    QVERIFY(process.waitForReadyRead(20000));
    const quint16 port = quint16(process.readLine().trimmed().toUInt());
    QVERIFY(port > 0);

    const QString base = QStringLiteral("https://127.0.0.3:%1").arg(port);
    auto send = [&](const QByteArray &method, const QString &path, const QByteArray &body,
                    const QByteArray &contentType, const QByteArray &bearer = QByteArray()) {
        return sendTo(base, method, path, body, contentType, bearer);
    };
    const QByteArray form = "application/x-www-form-urlencoded";
    const Result r =
        send("POST", QStringLiteral("/1.0/0.2/VendorManager/"), objectForm(requestObject("getMyVendor")), form);
    const Result catalogue = send("POST", QStringLiteral("/1.0/0.2/UnitTypeManager/"),
                                  objectForm(requestObject(QStringLiteral("getUnitTypesList"))), form);
    // The token is needed for the REST specifications call only.
    const QByteArray token = tokenAt(base);
    const Result specifications =
        send("GET", QStringLiteral("/api/v1/gss/vendors/specification"), QByteArray(), QByteArray(), token);
    const Result feed = send("GET", QStringLiteral("/software/Appcast.xml"), QByteArray(), QByteArray());
    // All requests are done before the process is stopped. The checks come after, so a failing
    // comparison returns with the process already ended.
    process.kill();
    process.waitForFinished();
    QCOMPARE(r.error, QNetworkReply::NoError);
    // The seed's vendor id, as the getMyVendor reply carries it.
    QCOMPARE(query(r.body, QStringLiteral("doc($response)/object/child[@id='returnedValue']/object[@type='Vendor']"
                                          "/child[@id='vendorId']/int/string()")),
             QStringLiteral("17"));
    // The feed's download URLs are built from the process's own address and port.
    QCOMPARE(firstFeedItem(feed.body).value(QStringLiteral("enclosure[Q_OS_LINUX]@url")),
             QStringLiteral("https://127.0.0.3:%1/software/zorvik-0.7.0-linux-x86_64.tar.gz").arg(port));

    // Shelf lives in seconds, as the catalogue carries them: whole months the form accepts.
    const QStringList shelfLives =
        query(catalogue.body, QStringLiteral("doc($response)/object/child[@id='returnedValue']/array/child/"
                                             "object/child[@id='expirationTime']/int/string()"))
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(shelfLives.size(), 3);
    for (const QString &seconds : shelfLives) {
        // Each shelf life, given in seconds, is turned into months text and must be accepted with
        // a count of "1".
        const QString months = PrintFormRules::shelfLifeMonthsText(seconds.toLongLong());
        QVERIFY2(PrintFormRules::countsAcceptable(QStringLiteral("1"), months), qPrintable(seconds));
    }

    // The specification list sits at payload as an array.
    const QJsonArray list = QJsonDocument::fromJson(specifications.body).object().value("payload").toArray();
    QCOMPARE(list.size(), 2);
    for (const QJsonValue &item : list) {
        const QJsonObject entry = item.toObject();
        // Built the way the program builds it, so day() shows whether the program can read the
        // date.
        const Specification specification(entry.value("specification").toString(), entry.value("date").toString(),
                                          entry.value("ref").toString(), entry.value("isClosed").toBool());
        QVERIFY2(specification.day().isValid(), qPrintable(specification.date()));
    }
    QCOMPARE(list.first().toObject().value("specification").toString(), QStringLiteral("СП-2021/14"));
    QCOMPARE(Specification(QString(), list.first().toObject().value("date").toString(), QString(), false).day(),
             QDate(2021, 3, 1));
}

void TestMarkingServer::standaloneKeepsWhatItAcceptedAcrossRestarts()
{
    // What the double accepted before a restart it still knows after it: a marker published
    // again is a duplicate, the vendor's used count has kept it, and the first run's link to a
    // specification and status change are in the second run's searches and link statistic.
    QTemporaryDir data;
    QFile client(data.filePath("client.txt"));
    QVERIFY(client.open(QIODevice::WriteOnly));
    client.write("clientId=" + kClientId.toLatin1() + "\nsecret=" + kSecret.toHex() + "\n");
    client.close();
    const QString state = data.filePath("state.json");
    const QString specification = QStringLiteral("СП-2021/14");

    // What one run observed, kept so the two runs can be compared after both finish.
    struct Seen {
        QMap<QString, QString> published;
        // -1 until the run reads it from getMyVendor.
        int printed = -1;
        QMap<QString, QString> specifications; // UID -> the search reply's specification
        QMap<QString, QString> statuses;       // UID -> the search reply's statusCode
        QJsonObject statistic;
    };
    // One start of the double on the shared state file. With linkAndSpoil it also links KEPT-1 to
    // the specification and changes KEPT-2's status to 1.
    auto runOnce = [&](bool linkAndSpoil, Seen *seen) {
        QProcess process;
        // --state points both runs at the same file, so the second run starts from what the first
        // accepted.
        process.start(QStringLiteral(MARKING_SERVER_EXECUTABLE),
                      {"--listen", "127.0.0.3", "--port", "0", "--data", data.path(), "--state", state, "--quiet"});
        QVERIFY(process.waitForReadyRead(20000));
        const quint16 port = quint16(process.readLine().trimmed().toUInt());
        QVERIFY(port > 0);
        const QString base = QStringLiteral("https://127.0.0.3:%1").arg(port);
        auto send = [&](const QByteArray &method, const QString &path, const QByteArray &body,
                        const QByteArray &contentType, const QByteArray &bearer = QByteArray()) {
            return sendTo(base, method, path, body, contentType, bearer);
        };
        auto call = [&](const QString &manager, const QByteArray &xml) {
            return send("POST", QStringLiteral("/1.0/0.2/%1/").arg(manager), objectForm(xml),
                        "application/x-www-form-urlencoded");
        };
        const QByteArray token = tokenAt(base);
        const Result published =
            call(QStringLiteral("MarkerManager"), publication({publishedMarker("KEPT-1"), publishedMarker("KEPT-2")}));
        if (linkAndSpoil) {
            const QJsonObject packet{
                {"prod_id", kClientId},
                {"metadata_type", "SPECIFICATION"},
                {"metadata",
                 QJsonObject{{"specification", specification}, {"ref", "договор 14"}, {"date", "2021-03-01T00:00:00"}}},
                {"uid", QJsonArray{"KEPT-1"}}};
            // A REST link packet for KEPT-1, sent with the bearer from tokenAt.
            QCOMPARE(send("POST", QStringLiteral("/api/v1/markers/metadata"), QJsonDocument(packet).toJson(),
                          "application/json", token)
                         .status,
                     200);
            QCOMPARE(markerResults(call(QStringLiteral("MarkerManager"), statusChange({"KEPT-2"}, 1)).body),
                     (QMap<QString, QString>{{"KEPT-2", "true/"}}));
        }
        const Result vendor = call(QStringLiteral("VendorManager"), requestObject(QStringLiteral("getMyVendor")));
        // Reads each marker back by UID: its specification as a string and its statusCode as an
        // int.
        for (const QString uid : {"KEPT-1", "KEPT-2"}) {
            const QByteArray found = call(QStringLiteral("MarkerManager"), searchRequest(uidMember(uid))).body;
            const QString marker = QStringLiteral("doc($response)/object/child[@id='returnedValue']/array/child/"
                                                  "object[@type='Marker']/child[@id='%1']/%2/string()");
            seen->specifications.insert(uid, query(found, marker.arg(QStringLiteral("specification"), "string")));
            seen->statuses.insert(uid, query(found, marker.arg(QStringLiteral("statusCode"), "int")));
        }
        // The link statistic object from payload.
        seen->statistic = QJsonDocument::fromJson(send("GET", QStringLiteral("/api/v1/markers/metadata/statistic"),
                                                       QByteArray(), "application/json", token)
                                                      .body)
                              .object()
                              .value(QStringLiteral("payload"))
                              .toObject();
        // terminate, not kill; the test expects a normal exit.
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(published.error, QNetworkReply::NoError);
        // Parsing happens after the process has stopped; the Results already hold the bodies.
        seen->published = markerResults(published.body);
        seen->printed = query(vendor.body, QStringLiteral("doc($response)/object/child[@id='returnedValue']/"
                                                          "object[@type='Vendor']/child[@id='markersPrinted']/int/"
                                                          "string()"))
                            .toInt();
    };

    Seen first, second;
    runOnce(true, &first);
    // A failed QVERIFY inside the lambda only returns from the lambda, so the failure is checked
    // here before going on.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(first.published, (QMap<QString, QString>{{"KEPT-1", "true/"}, {"KEPT-2", "true/"}}));
    // The first run must leave the state file behind.
    QVERIFY(QFile::exists(state));
    runOnce(false, &second);
    if (QTest::currentTestFailed())
        return;
    // Both markers are now known, so publishing them again is refused with reason 1.
    QCOMPARE(second.published, (QMap<QString, QString>{{"KEPT-1", "false/1"}, {"KEPT-2", "false/1"}}));
    // The duplicates did not raise the used count, and the first run's count survived the restart.
    QCOMPARE(second.printed, first.printed);
    QVERIFY(first.printed > 0);
    // Only KEPT-1 was linked; KEPT-2 has an empty specification.
    const QMap<QString, QString> linked{{"KEPT-1", specification}, {"KEPT-2", QString()}};
    // Only KEPT-2 had its status changed.
    const QMap<QString, QString> statuses{{"KEPT-1", "0"}, {"KEPT-2", "1"}};
    QCOMPARE(first.specifications, linked);
    QCOMPARE(second.specifications, linked);
    QCOMPARE(first.statuses, statuses);
    QCOMPARE(second.statuses, statuses);
    // One linked and one unlinked marker, the same in both runs.
    const QJsonObject statistic{{"linked", 1}, {"unlinked", 1}};
    QCOMPARE(first.statistic, statistic);
    QCOMPARE(second.statistic, statistic);
}

ZORVIK_TEST_GUILESS_MAIN(TestMarkingServer)
#include "tst_markingserver.moc"
