// The marking-server double on its own, spoken to with a plain QNetworkAccessManager and raw
// sockets and read with the client's own query paths written out here, so that a fault of the
// double shows up here and not as a mysterious failure of the client's tests.
#include "markingserver.h"
#include "tests/support/testenvironment.h"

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

const QString clientId = QStringLiteral("4000000000123");
const QByteArray secret = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
const QString errorCodePath = QStringLiteral(
    "doc($response)/object/child[@id='returnedValue']/object[@type='Error']/child[@id='code']/string/string()");

struct Result {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

QString mac(qint64 t)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash((clientId + QLatin1Char(':') + QString::number(t)).toUtf8(), secret,
                                         QCryptographicHash::Sha256)
            .toHex());
}

QByteArray formBody(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &field : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

// A request object with `members` (id -> text) under paramStruct, each a CDATA string, or
// a markerList of Marker objects when `markers` is given.
QByteArray requestObject(const QString &function, const QList<QMap<QString, QString>> &markers = {})
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("object"));
    w.writeAttribute(QStringLiteral("type"), QStringLiteral("SimpleObjectRequest"));
    w.writeStartElement(QStringLiteral("child"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("functionName"));
    w.writeTextElement(QStringLiteral("string"), function);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("child"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("paramStruct"));
    w.writeStartElement(QStringLiteral("struct"));
    if (!markers.isEmpty()) {
        w.writeStartElement(QStringLiteral("child"));
        w.writeAttribute(QStringLiteral("id"), QStringLiteral("markerList"));
        w.writeStartElement(QStringLiteral("array"));
        for (int i = 0; i < markers.size(); ++i) {
            w.writeStartElement(QStringLiteral("child"));
            w.writeAttribute(QStringLiteral("id"), QString::number(i));
            w.writeStartElement(QStringLiteral("object"));
            w.writeAttribute(QStringLiteral("type"), QStringLiteral("Marker"));
            const QMap<QString, QString> &m = markers.at(i);
            for (auto it = m.cbegin(); it != m.cend(); ++it) {
                w.writeStartElement(QStringLiteral("child"));
                w.writeAttribute(QStringLiteral("id"), it.key());
                w.writeStartElement(it.key() == QLatin1String("statusCode") ? QStringLiteral("int")
                                                                            : QStringLiteral("string"));
                w.writeCDATA(it.value());
                w.writeEndElement();
                w.writeEndElement();
            }
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndDocument();
    return xml;
}

QByteArray searchRequest(const QString &markerMember)
{
    return QByteArray(R"(<?xml version="1.0"?><object type="SimpleObjectRequest">)"
                      R"(<child id="functionName"><string>searchMarker</string></child>)"
                      R"(<child id="paramStruct"><struct><child id="Marker"><object type="Marker">)") +
           markerMember.toUtf8() + "</object></child></struct></child></object>";
}

// The text of `path` over `body`, as the client reads replies: XQuery into a string.
QString query(const QByteArray &body, const QString &path)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QXmlQuery q;
    q.bindVariable(QStringLiteral("response"), &buffer);
    q.setQuery(path);
    QString out;
    q.evaluateTo(&out);
    return out.trimmed();
}

// Publication or status results as uid -> "success/reason", read as the client reads them.
QMap<QString, QString> markerResults(const QByteArray &body)
{
    QDomDocument dom;
    dom.setContent(
        QStringLiteral("<root>%1</root>")
            .arg(query(body,
                       QStringLiteral("doc($response)/object/child[@id='returnedValue']/array/child/struct/child"))));
    QMap<QString, QString> results;
    const QDomNodeList children = dom.documentElement().childNodes();
    for (int i = 0; i < children.size(); ++i) {
        const QDomElement result = children.at(i).toElement();
        QString success, reason;
        const QDomNodeList members = result.firstChildElement(QStringLiteral("object")).childNodes();
        for (int j = 0; j < members.size(); ++j) {
            const QDomElement member = members.at(j).toElement();
            (member.attribute(QStringLiteral("id")) == QLatin1String("success") ? success : reason) =
                member.firstChildElement().text();
        }
        results.insert(result.attribute(QStringLiteral("id")), success + QLatin1Char('/') + reason);
    }
    return results;
}

} // namespace

class tst_MarkingServer : public QObject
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
    void faultsDamageTheReply_data();
    void faultsDamageTheReply();
    void hungRequestEndsWhenServerCloses();
    void trickledReplyArrivesWholeInSmallPieces();
    void searchCarriesManyMarkersAndFindsOne();
    void standaloneServesTheDemoSeed();

private:
    QByteArray objectForm(const QByteArray &xml, qint64 t = 1621400000, const QString &authblock = QString(),
                          const QString &clienttime = QString());
    Result post(const QString &path, const QByteArray &body, const QByteArray &contentType,
                const QByteArray &bearer = QByteArray());
    Result get(const QString &path, const QByteArray &bearer);
    Result finish(QNetworkReply *reply);
    QByteArray login();

    std::unique_ptr<MarkingServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QSslConfiguration m_ssl;
};

void tst_MarkingServer::init()
{
    m_server = std::make_unique<MarkingServer>();
    m_server->setClient(clientId, secret);
    QVERIFY(m_server->listen());
    m_manager = std::make_unique<QNetworkAccessManager>();
    m_ssl = QSslConfiguration::defaultConfiguration();
    m_ssl.setCaCertificates(MarkingServer::caCertificates());
    QCOMPARE(m_ssl.caCertificates().size(), 1);
}

void tst_MarkingServer::cleanup()
{
    m_manager.reset();
    m_server.reset();
}

QByteArray tst_MarkingServer::objectForm(const QByteArray &xml, qint64 t, const QString &authblock,
                                         const QString &clienttime)
{
    return formBody({{QStringLiteral("signature"), QStringLiteral("simpleObjects")},
                     {QStringLiteral("authblock"),
                      authblock.isNull() ? QStringLiteral("zv1:%1:%2:%3").arg(clientId).arg(t).arg(mac(t)) : authblock},
                     {QStringLiteral("requestobj"), QString::fromUtf8(xml)},
                     {QStringLiteral("clientzone"), QStringLiteral("UTC+3")},
                     {QStringLiteral("clienttime"),
                      clienttime.isNull() ? QStringLiteral("%1").arg(quint32(t), 8, 16, QLatin1Char('0')) : clienttime},
                     {QStringLiteral("authencryption"), QStringLiteral("disabled")}});
}

Result tst_MarkingServer::finish(QNetworkReply *reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(20000);
    Result result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.body = reply->readAll();
    reply->deleteLater();
    return result;
}

Result tst_MarkingServer::post(const QString &path, const QByteArray &body, const QByteArray &contentType,
                               const QByteArray &bearer)
{
    QNetworkRequest request(QUrl(QStringLiteral("https://%1%2").arg(m_server->hostPort(), path)));
    request.setSslConfiguration(m_ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer);
    return finish(m_manager->post(request, body));
}

Result tst_MarkingServer::get(const QString &path, const QByteArray &bearer)
{
    QNetworkRequest request(QUrl(QStringLiteral("https://%1%2").arg(m_server->hostPort(), path)));
    request.setSslConfiguration(m_ssl);
    request.setRawHeader("Authorization", "Bearer " + bearer);
    return finish(m_manager->get(request));
}

QByteArray tst_MarkingServer::login()
{
    const qint64 t = 1621400000;
    const QJsonObject body{{QStringLiteral("login"), clientId.right(4)},
                           {QStringLiteral("password"), QStringLiteral("%1:%2").arg(t).arg(mac(t))},
                           {QStringLiteral("type"), QStringLiteral("token")}};
    const Result r = post(QStringLiteral("/api/v1/auth/login"), QJsonDocument(body).toJson(), "application/json");
    if (r.status != 200)
        return {};
    return QJsonDocument::fromJson(r.body)
        .object()
        .value(QStringLiteral("payload"))
        .toObject()
        .value(QStringLiteral("accessToken"))
        .toString()
        .toUtf8();
}

void tst_MarkingServer::certificateDecidesTrust()
{
    const QByteArray form = objectForm(requestObject(QStringLiteral("getServerInfo")));
    const Result trusted = post(QStringLiteral("/1.0/0.2/ServerManager/"), form, "application/x-www-form-urlencoded");
    QCOMPARE(trusted.error, QNetworkReply::NoError);
    QCOMPARE(
        query(trusted.body, QStringLiteral("doc($response)/object/child[@id='returnedValue']/object[@type='ServerInfo']"
                                           "/child[@id='supportedAPIVersions']/array/child/string/string()")),
        QStringLiteral("0.2"));

    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0, MarkingServer::Certificate::Untrusted));
    const Result untrusted = post(QStringLiteral("/1.0/0.2/ServerManager/"), form, "application/x-www-form-urlencoded");
    QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(m_server->journal().size() == 1);
}

void tst_MarkingServer::pipelinedRequestsOnOneConnection()
{
    // The server runs on this thread's event loop, so the socket is driven without blocking waits.
    QSslSocket socket;
    socket.setSslConfiguration(m_ssl);
    QByteArray received;
    connect(&socket, &QSslSocket::readyRead, this, [&] { received += socket.readAll(); });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server->port());
    QTRY_VERIFY_WITH_TIMEOUT(socket.isEncrypted(), 10000);
    const QByteArray json = R"({"login":"x","password":"1:2","type":"token"})";
    const QByteArray loginRequest = "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                    "Content-Length: " +
                                    QByteArray::number(json.size()) + "\r\n\r\n" + json;
    const QByteArray heartbeat = "GET /api/v1/heartbeat HTTP/1.1\r\nHost: x\r\n\r\n";
    // Two requests in one write (the second waits for the first reply), then a chunked one.
    socket.write(loginRequest + heartbeat);
    QTRY_COMPARE_WITH_TIMEOUT(received.count("HTTP/1.1 401 Unauthorized"), 2, 10000);
    socket.write("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                 QByteArray::number(json.size(), 16) + "\r\n" + json + "\r\n0\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(received.count("HTTP/1.1 401 Unauthorized"), 3, 10000);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    const QList<MarkingServer::JournalEntry> journal = m_server->journal();
    QCOMPARE(journal.size(), 3);
    QCOMPARE(journal.at(1).route, QStringLiteral("/api/v1/heartbeat"));
    QCOMPARE(journal.at(2).json.object().value(QStringLiteral("login")).toString(), QStringLiteral("x"));
}

void tst_MarkingServer::formValuesDecodedExactly_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("form syntax") << QStringLiteral("a&b=c+d%2Be%");
    QTest::newRow("cdata end") << QStringLiteral("x]]>y<z>&amp;");
    QTest::newRow("cyrillic and blanks") << QStringLiteral(" Партия №5 + ещё ");
}

void tst_MarkingServer::formValuesDecodedExactly()
{
    QFETCH(QString, value);
    const QByteArray xml =
        requestObject(QStringLiteral("publishMarker"), {{{QStringLiteral("UID"), QStringLiteral("U+1&")},
                                                         {QStringLiteral("batchNumber"), value},
                                                         {QStringLiteral("statusCode"), QStringLiteral("0")}}});
    const Result r =
        post(QStringLiteral("/1.0/0.2/MarkerManager/"), objectForm(xml), "application/x-www-form-urlencoded");
    QCOMPARE(r.status, 200);
    QCOMPARE(markerResults(r.body), (QMap<QString, QString>{{QStringLiteral("U+1&"), QStringLiteral("true/")}}));

    const MarkingServer::JournalEntry entry = m_server->journal().constLast();
    QCOMPARE(entry.route, QStringLiteral("MarkerManager/publishMarker"));
    QCOMPARE(entry.formOrder,
             (QStringList{"signature", "authblock", "requestobj", "clientzone", "clienttime", "authencryption"}));
    QCOMPARE(entry.form.value(QStringLiteral("requestobj")).toUtf8(), xml);
    QCOMPARE(entry.form.value(QStringLiteral("clientzone")), QStringLiteral("UTC+3"));
    const QVariantMap marker = entry.requestObject.value(QStringLiteral("paramStruct"))
                                   .toMap()
                                   .value(QStringLiteral("markerList"))
                                   .toList()
                                   .value(0)
                                   .toMap();
    QCOMPARE(marker.value(QStringLiteral("@type")).toString(), QStringLiteral("Marker"));
    QCOMPARE(marker.value(QStringLiteral("batchNumber")).toString(), value);
    QCOMPARE(m_server->marker(QStringLiteral("U+1&")).value(QStringLiteral("batchNumber")), value);
}

void tst_MarkingServer::authBlockRefused_data()
{
    const qint64 t = 1621400000;
    QTest::addColumn<QString>("authblock");
    QTest::addColumn<QString>("clienttime");
    QTest::newRow("signature of another time")
        << QStringLiteral("zv1:%1:%2:%3").arg(clientId).arg(t).arg(mac(t + 1)) << QString();
    QTest::newRow("upper-case signature")
        << QStringLiteral("zv1:%1:%2:%3").arg(clientId).arg(t).arg(mac(t).toUpper()) << QString();
    QTest::newRow("other client") << QStringLiteral("zv1:4000000000124:%1:%2").arg(t).arg(mac(t)) << QString();
    QTest::newRow("clienttime not t") << QString() << QStringLiteral("60a499c1");
    QTest::newRow("empty") << QStringLiteral("") << QString();
}

void tst_MarkingServer::authBlockRefused()
{
    QFETCH(QString, authblock);
    QFETCH(QString, clienttime);
    const QByteArray form = objectForm(requestObject(QStringLiteral("getMyVendor")), 1621400000, authblock, clienttime);
    const Result r = post(QStringLiteral("/1.0/0.2/VendorManager/"), form, "application/x-www-form-urlencoded");
    QCOMPARE(r.status, 200);
    QCOMPARE(query(r.body, errorCodePath), QStringLiteral("TR_AUTH_FAILURE"));
    QVERIFY(!r.body.contains("markersPermitted"));
}

void tst_MarkingServer::publicationAnswersAsScripted_data()
{
    QTest::addColumn<bool>("indented");
    QTest::newRow("compact") << false;
    QTest::newRow("indented") << true;
}

void tst_MarkingServer::publicationAnswersAsScripted()
{
    QFETCH(bool, indented);
    m_server->setIndentedXml(indented);
    m_server->setFixedTime(1609459200);
    m_server->setMarker(QStringLiteral("KNOWN"), {{QStringLiteral("statusCode"), QStringLiteral("0")}});
    m_server->setAnswer(QStringLiteral("R2"), MarkingServer::Answer::refused(2));
    m_server->setAnswer(QStringLiteral("R4"), MarkingServer::Answer::refused(4));
    m_server->setAnswer(QStringLiteral("SILENT"), MarkingServer::Answer::noAnswer());
    QList<QMap<QString, QString>> markers;
    for (const char *uid : {"NEW", "KNOWN", "R2", "R4", "SILENT"})
        markers.append({{QStringLiteral("UID"), QString::fromLatin1(uid)}, {QStringLiteral("statusCode"), "0"}});
    const int printedBefore = m_server->vendor().markersPrinted;

    const Result r =
        post(QStringLiteral("/1.0/0.2/MarkerManager/"),
             objectForm(requestObject(QStringLiteral("publishMarker"), markers)), "application/x-www-form-urlencoded");
    QCOMPARE(r.body.contains("\n    "), indented);
    const QMap<QString, QString> expected{{"NEW", "true/"}, {"KNOWN", "false/1"}, {"R2", "false/2"}, {"R4", "false/4"}};
    QCOMPARE(markerResults(r.body), expected);
    QCOMPARE(m_server->marker(QStringLiteral("NEW")).value(QStringLiteral("creation_date")),
             QStringLiteral("1609459200"));
    QVERIFY(!m_server->hasMarker(QStringLiteral("R2")));
    QCOMPARE(m_server->vendor().markersPrinted, printedBefore + 1);

    // The status of a known marker is confirmed and stored, an unknown one is not.
    QList<QMap<QString, QString>> changes{
        {{QStringLiteral("UID"), QStringLiteral("NEW")}, {QStringLiteral("statusCode"), "1"}},
        {{QStringLiteral("UID"), QStringLiteral("R2")}, {QStringLiteral("statusCode"), "1"}}};
    const Result s =
        post(QStringLiteral("/1.0/0.2/MarkerManager/"),
             objectForm(requestObject(QStringLiteral("updateStatus"), changes)), "application/x-www-form-urlencoded");
    QCOMPARE(markerResults(s.body), (QMap<QString, QString>{{"NEW", "true/"}, {"R2", "false/"}}));
    QCOMPARE(m_server->marker(QStringLiteral("NEW")).value(QStringLiteral("statusCode")), QStringLiteral("1"));
}

void tst_MarkingServer::tokensExpireAndRefresh()
{
    const QByteArray access = login();
    QVERIFY(!access.isEmpty());
    QCOMPARE(get(QStringLiteral("/api/v1/heartbeat"), access).status, 200);
    QCOMPARE(get(QStringLiteral("/api/v1/auth/refresh"), access).status, 401); // an access token is no refresh token

    m_server->expireAccessTokens();
    QCOMPARE(get(QStringLiteral("/api/v1/volume"), access).status, 401);
    const QByteArray refresh =
        QJsonDocument::fromJson(post(QStringLiteral("/api/v1/auth/login"),
                                     QJsonDocument(QJsonObject{{"login", clientId.right(4)},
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
    const QByteArray renewed = QJsonDocument::fromJson(refreshed.body)
                                   .object()
                                   .value("payload")
                                   .toObject()
                                   .value("accessToken")
                                   .toString()
                                   .toUtf8();
    const Result volume = get(QStringLiteral("/api/v1/volume"), renewed);
    QCOMPARE(volume.status, 200);
    QCOMPARE(
        QJsonDocument::fromJson(volume.body).object().value("payload").toObject().value("elements").toArray().size(),
        3);

    m_server->setTokenTtl(0, 0); // tokens dead on arrival
    QCOMPARE(get(QStringLiteral("/api/v1/heartbeat"), login()).status, 401);

    const QJsonObject wrongPassword{
        {"login", clientId.right(4)}, {"password", QStringLiteral("7:%1").arg(mac(8))}, {"type", "token"}};
    QCOMPARE(
        post(QStringLiteral("/api/v1/auth/login"), QJsonDocument(wrongPassword).toJson(), "application/json").status,
        401);
}

void tst_MarkingServer::faultsDamageTheReply_data()
{
    QTest::addColumn<MarkingServer::Fault>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");    // QNetworkReply::NetworkError
    QTest::addColumn<int>("bodySize"); // -1: the whole vendor reply

    MarkingServer::Fault f;
    f.status = 503;
    QTest::newRow("status") << f << 503 << int(QNetworkReply::ServiceUnavailableError) << -1;
    f = {};
    f.delayMs = 50;
    QTest::newRow("delay") << f << 200 << int(QNetworkReply::NoError) << -1;
    f = {};
    f.body = MarkingServer::BodyFault::TruncatedDocument;
    QTest::newRow("truncated document") << f << 200 << int(QNetworkReply::NoError) << -2;
    f.body = MarkingServer::BodyFault::TruncatedTransfer;
    QTest::newRow("truncated transfer") << f << 200 << int(QNetworkReply::RemoteHostClosedError) << -3;
    f = {};
    f.trickleBytesPerSecond = 4000;
    QTest::newRow("trickle") << f << 200 << int(QNetworkReply::NoError) << -1;
    f = {};
    f.closeConnection = true;
    f.times = -1; // the network access manager sends a dropped request again by itself
    QTest::newRow("closed") << f << 0 << int(QNetworkReply::RemoteHostClosedError) << 0;
}

void tst_MarkingServer::faultsDamageTheReply()
{
    QFETCH(MarkingServer::Fault, fault);
    QFETCH(int, status);
    QFETCH(int, error);
    QFETCH(int, bodySize);
    const QByteArray form = objectForm(requestObject(QStringLiteral("getMyVendor")));
    const QString path = QStringLiteral("/1.0/0.2/VendorManager/");
    const QByteArray whole = post(path, form, "application/x-www-form-urlencoded").body;

    const bool forGood = fault.times < 0;
    if (!forGood)
        fault.times = 1;
    m_server->setFault(QStringLiteral("VendorManager/getMyVendor"), fault);
    const Result r = post(path, form, "application/x-www-form-urlencoded");
    QCOMPARE(r.status, status);
    QCOMPARE(int(r.error), error);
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
    QCOMPARE(post(path, form, "application/x-www-form-urlencoded").body, whole);
    if (!forGood)
        QCOMPARE(m_server->journal(QStringLiteral("VendorManager/getMyVendor")).size(), 3);
}

void tst_MarkingServer::hungRequestEndsWhenServerCloses()
{
    MarkingServer::Fault hang;
    hang.hang = true;
    m_server->setFault(QStringLiteral("*"), hang);
    QNetworkRequest request(QUrl(QStringLiteral("https://%1/api/v1/heartbeat").arg(m_server->hostPort())));
    request.setSslConfiguration(m_ssl);
    QNetworkReply *reply = m_manager->get(request);
    QSignalSpy received(m_server.get(), &MarkingServer::requestReceived);
    QVERIFY(received.wait(10000));
    QVERIFY(!reply->isFinished());
    m_server->close();
    const Result r = finish(reply);
    QCOMPARE(r.status, 0);
    QVERIFY(r.error != QNetworkReply::NoError); // closed, or refused when the manager tries again
    QCOMPARE(m_server->journal().constFirst().status, 0);
}

void tst_MarkingServer::trickledReplyArrivesWholeInSmallPieces()
{
    MarkingServer::Fault slow;
    slow.trickleBytesPerSecond = 400; // 8 bytes every 20 ms
    m_server->setFault(QStringLiteral("/api/v1/heartbeat"), slow);
    QSslSocket socket;
    socket.setSslConfiguration(m_ssl);
    QList<int> pieces;
    QByteArray received;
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
    QTRY_VERIFY_WITH_TIMEOUT(
        received.contains("\r\n\r\n") &&
            received.size() - received.indexOf("\r\n\r\n") - 4 ==
                received.mid(received.indexOf("Content-Length: ") + 16).split('\r').first().toInt(),
        10000);
    QVERIFY2(received.startsWith("HTTP/1.1 401 Unauthorized\r\n"), received.constData());
    QVERIFY(QJsonDocument::fromJson(received.mid(received.indexOf("\r\n\r\n") + 4)).isObject());
    // The server cannot send faster than the rate asked; how much slower depends on the machine.
    QVERIFY2(pieces.size() >= received.size() / 8 / 2, qPrintable(QString::number(pieces.size())));
    QVERIFY(clock.elapsed() >= 1000 * (received.size() - 8) / 400 - 100);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState); // kept alive as usual
}

void tst_MarkingServer::searchCarriesManyMarkersAndFindsOne()
{
    m_server->setVendor({7, QStringLiteral("V"), 10, 0});
    m_server->addGeneratedMarkers(100000, 1609459200);
    m_server->addGeneratedMarkers(5, 1609545600, QStringLiteral("L"));
    const QByteArray period = searchRequest(QStringLiteral(
        R"(<child id="creation_date"><object type="_search_intRange"><child id="moreOrEqual"><int>1609459200</int></child>)"
        R"(<child id="lessOrEqual"><int>1609545599</int></child></object></child>)"
        R"(<child id="vendorId"><object type="_search_intRange"><child id="moreOrEqual"><int>7</int></child>)"
        R"(<child id="lessOrEqual"><int>7</int></child></object></child>)"));
    const Result r =
        post(QStringLiteral("/1.0/0.2/MarkerManager/"), objectForm(period), "application/x-www-form-urlencoded");
    QCOMPARE(r.status, 200);
    int found = 0;
    QXmlStreamReader reader(r.body);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("object") &&
            reader.attributes().value(QLatin1String("type")) == QLatin1String("Marker"))
            ++found;
    }
    QVERIFY(!reader.hasError());
    QCOMPARE(found, 100000);
    QCOMPARE(m_server->journal().constLast().route, QStringLiteral("MarkerManager/searchMarker"));

    const QString uid = QStringLiteral("L1000000000002");
    const Result one = post(QStringLiteral("/1.0/0.2/MarkerManager/"),
                            objectForm(searchRequest(QStringLiteral(R"(<child id="UID"><object type="_search_string">)"
                                                                    R"(<child id="str"><string>%1</string></child>)"
                                                                    R"(</object></child>)")
                                                         .arg(uid))),
                            "application/x-www-form-urlencoded");
    QCOMPARE(m_server->journal().constLast().route, QStringLiteral("MarkerManager/searchMarkerByUID"));
    const QString markerPath =
        QStringLiteral("doc($response)/object/child[@id='returnedValue']/array/child/object[@type='Marker']");
    QCOMPARE(query(one.body, markerPath + QStringLiteral("/child[@id='UID']/string/string()")), uid);
    QCOMPARE(query(one.body, markerPath + QStringLiteral("/child[@id='creation_date']/int/string()")),
             QStringLiteral("1609545600"));
    QCOMPARE(query(one.body, markerPath + QStringLiteral("/@referenceid/string()")),
             query(one.body, markerPath + QStringLiteral("/child[@id='markerId']/int/string()")));
}

void tst_MarkingServer::standaloneServesTheDemoSeed()
{
    QTemporaryDir data;
    QVERIFY(QFile::copy(QStringLiteral(MARKING_SERVER_DEMO_DATA "/seed.json"), data.filePath("seed.json")));
    QFile client(data.filePath("client.txt"));
    QVERIFY(client.open(QIODevice::WriteOnly));
    client.write("clientId=" + clientId.toLatin1() + "\nsecret=" + secret.toHex() + "\n");
    client.close();

    QProcess process;
    process.start(QStringLiteral(MARKING_SERVER_EXECUTABLE),
                  {"--listen", "127.0.0.3", "--port", "0", "--data", data.path(), "--quiet"});
    QVERIFY(process.waitForReadyRead(20000));
    const quint16 port = quint16(process.readLine().trimmed().toUInt());
    QVERIFY(port > 0);

    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.3:%1/1.0/0.2/VendorManager/").arg(port)));
    request.setSslConfiguration(m_ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    const Result r = finish(m_manager->post(request, objectForm(requestObject(QStringLiteral("getMyVendor")))));
    process.kill();
    process.waitForFinished();
    QCOMPARE(r.error, QNetworkReply::NoError);
    QCOMPARE(query(r.body, QStringLiteral("doc($response)/object/child[@id='returnedValue']/object[@type='Vendor']"
                                          "/child[@id='vendorId']/int/string()")),
             QStringLiteral("17"));
}

ZORVIK_TEST_GUILESS_MAIN(tst_MarkingServer)
#include "tst_markingserver.moc"
