// The JSON REST interface of HttpClient: tokens, heartbeat, units of measure,
// specifications and the upload of specification links.

#include "server/httpclient.h"

#include "core/identityprovider.h"
#include "server/server.h"
#include "server/serverspool.h"
#include "store/localdatabase.h"
#include "store/worker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

namespace
{

QJsonObject replyObject(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

} // namespace

int HttpClient::RestCall::status() const
{
    return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

HttpClient::RestCall HttpClient::sendRest(const QByteArray &verb, const QString &path, Token token,
                                          const QByteArray &body, bool jsonContent)
{
    RestCall call;
    Server *server = ServersPool::instance()->currentServer();
    // Without a server, or when canSign() is false, the call comes back with no reply or manager,
    // so status() reads 0 and callers take their failure branch.
    if (!server || !canSign())
        return call;
    call.manager = ownManager();
    QNetworkRequest request = newRequest(server->url(path));
    if (token != Token::None) {
        // The refresh endpoint authenticates with the refresh token as its Bearer value; every
        // other authorised call uses the access token.
        const QString &value = token == Token::Access ? accessToken : refreshToken;
        request.setRawHeader("Authorization", "Bearer " + value.toUtf8());
    }
    if (jsonContent)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // sendCustomRequest accepts any verb, so GET and POST share this path; GET callers pass an
    // empty body.
    call.reply = call.manager->sendCustomRequest(request, verb, body);
    // The function returns only once waitFor has finished with the reply, so every caller reads
    // status and body synchronously, as if it were a plain function result.
    waitFor(call.reply);
    return call;
}

// ---- authorisation --------------------------------------------------------------------

void HttpClient::login()
{
    if (m_loginRefused || !hasUsableServer())
        return;
    IdentityProvider *identity = IdentityProvider::instance();
    const QString clientId = identity->clientId();
    // The authentication block is built for the current second, so the password sent changes from
    // one login to the next.
    const QString block = identity->authBlock(QDateTime::currentSecsSinceEpoch());
    // The password is the third and fourth colon-separated fields of the block, with their colon
    // kept: for "a:b:c:d:e", section(':', 2, 3) gives "c:d". The login is the last four characters
    // of the client id.
    const QJsonObject body{
        {QStringLiteral("login"), clientId.right(4)},
        {QStringLiteral("password"), block.section(QLatin1Char(':'), 2, 3)},
        {QStringLiteral("type"), QStringLiteral("token")},
    };
    const RestCall call =
        sendRest("POST", QStringLiteral("/api/v1/auth/login"), Token::None, QJsonDocument(body).toJson(), true);
    // An Invalid reply, an answer without an access token, leaves the stored tokens as they were
    // and triggers neither shutdown nor offline mode.
    switch (handleAuthReply(call.reply, QStringLiteral("login"))) {
    case AuthResult::Refused:
        refuseLogin();
        break;
    case AuthResult::Unreachable:
        goOffline();
        break;
    case AuthResult::Granted:
    case AuthResult::Invalid:
        break;
    }
}

// A refused refresh falls back to one full login. That login can itself be refused, and then the
// program ends through refuseLogin.
void HttpClient::refreshAuthorization()
{
    if (m_loginRefused || !hasUsableServer())
        return;
    const RestCall call = sendRest("GET", QStringLiteral("/api/v1/auth/refresh"), Token::Refresh);
    switch (handleAuthReply(call.reply, QStringLiteral("refresh"))) {
    case AuthResult::Refused:
        // The refresh token has run out: start over with one login.
        login();
        break;
    case AuthResult::Unreachable:
        goOffline();
        break;
    case AuthResult::Granted:
    case AuthResult::Invalid:
        break;
    }
}

// Only 401 and 403 count as a refusal. Any other failure is treated as the server being
// unreachable, so bad credentials are told apart from a missing connection.
HttpClient::AuthResult HttpClient::handleAuthReply(QNetworkReply *reply, const QString &label)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!isAnswer(reply)) {
        logReplyError(label, reply);
        if (status == 401 || status == 403)
            return AuthResult::Refused;
        return AuthResult::Unreachable; // no connection, time-out, 5xx or another failure
    }
    // A body that is not a JSON object, or that has no "payload" object, yields empty values here
    // and ends up as Invalid below.
    const QJsonObject payload = replyObject(reply->readAll()).value(QStringLiteral("payload")).toObject();
    const QString access = payload.value(QStringLiteral("accessToken")).toString();
    if (access.isEmpty()) {
        qWarning().noquote() << label + QStringLiteral(": the reply carries no access token");
        return AuthResult::Invalid;
    }
    accessToken = access;
    // The refresh token is replaced even when the reply omits it; it then becomes an empty string,
    // which the next refresh call sends as it is.
    refreshToken = payload.value(QStringLiteral("refreshToken")).toString();
    tokenFresh = true;
    return AuthResult::Granted;
}

void HttpClient::refuseLogin()
{
    // Once this flag is set, login, refresh, ensureAuthorized and the data calls all return at
    // once. Nothing in this code clears it again.
    m_loginRefused = true;
    const QString message = QStringLiteral("Невозможно авторизоваться в системе по ключу: ") +
                            IdentityProvider::instance()->clientId() + QStringLiteral(", приложение будет закрыто");
    qDebug() << "Programm will be closed";
    emit loginRefused(message);
    // Queued, so every request waiting further up this stack unwinds before the loops end.
    QTimer::singleShot(0, this, &HttpClient::endAfterRefusedLogin);
}

void HttpClient::endAfterRefusedLogin()
{
    // QCoreApplication::exit only ends the event loops running at that moment: asked for
    // during start-up, before the program's own loop runs, it would be lost, and so would
    // the refusal. So it is asked for again until the process ends; the first time the
    // program's loop runs, it ends with exit code 3. (The program entry also checks
    // isLoginRefused after each start-up request and need not get that far.)
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(3);
    QTimer::singleShot(100, this, &HttpClient::endAfterRefusedLogin);
}

// An empty access token means no login has succeeded yet, so a full login runs. A token marked
// stale is refreshed instead. A fresh token leaves nothing to do.
void HttpClient::ensureAuthorized()
{
    if (m_loginRefused)
        return;
    // Re-entry from a wait inside a login or refresh on this same thread is turned away.
    if (!authMutex.tryLock())
        return;
    if (accessToken.isEmpty())
        login();
    else if (!tokenFresh)
        refreshAuthorization();
    // The lock is released on every path after the tryLock succeeds, so the next call can
    // authorise again.
    authMutex.unlock();
}

// This retries at most once. On a 401 the token is marked stale, ensureAuthorized refreshes it or
// logs in, and the same request is sent again with the new access token. Any other status,
// including 0 for no reply, is returned untouched.
HttpClient::RestCall HttpClient::sendAuthorizedRest(const QByteArray &verb, const QString &path, const QString &label,
                                                    const QByteArray &body, bool jsonContent)
{
    RestCall call = sendRest(verb, path, Token::Access, body, jsonContent);
    if (call.status() != 401)
        return call;
    tokenFresh = false;
    ensureAuthorized();
    // If authorisation ended in refusal, or the server became unusable meanwhile, the first 401
    // call is handed back to the caller as its result.
    if (m_loginRefused || !hasUsableServer())
        return call;
    // The first 401 is logged only when a second attempt follows.
    logReplyError(label, call.reply);
    call = sendRest(verb, path, Token::Access, body, jsonContent);
    // A renewed token refused as well is not renewed again here: the next call tries.
    if (call.status() == 401)
        tokenFresh = false;
    return call;
}

// ---- heartbeat ------------------------------------------------------------------------

void HttpClient::ping()
{
    Server *server = ServersPool::instance()->currentServer();
    if (!server || m_pingInFlight || !canSign())
        return; // one heartbeat at a time: a slow server must not stack them up
    const QString path = QStringLiteral("/api/v1/heartbeat");
    qDebug().noquote() << QStringLiteral("Send ping https://") + server->host() + path;
    m_pingInFlight = true;
    // The heartbeat sends the access token directly, without the authorised retry, so a 401 is
    // handled in pingReceived instead.
    const RestCall call = sendRest("GET", path, Token::Access);
    // The flag is cleared before the reply is handled. The vendor request and the reauthorisation
    // made from pingReceived therefore do not count as a ping in flight.
    m_pingInFlight = false;
    pingReceived(call.reply);
}

void HttpClient::pingReceived(QNetworkReply *reply)
{
    // The status is kept as text so the failure log shows the raw value. A reply without an HTTP
    // status gives 0 and goes offline.
    const QString statusText = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
    const int status = statusText.toInt();
    if (status == 200 && isAnswer(reply)) {
        qDebug() << "Ping OK";
        serverOnline = true;
        // Every successful heartbeat also requests the vendor again before announcing that the
        // server is online.
        getMyVendor();
        emit serverOnLine();
    } else if (status == 401) {
        qDebug() << "Unauthorized";
        tokenFresh = false;
        ensureAuthorized();
    } else {
        qDebug().noquote() << QStringLiteral("Ping failed wiht status ") + statusText;
        goOffline();
    }
}

// ---- data calls -----------------------------------------------------------------------

QMap<int, QString> HttpClient::requestUnitMeasures()
{
    // The result maps volumeCode to volumeShortname. An element without a code is filed under 0,
    // and a repeated code keeps the last short name, since QMap::insert overwrites.
    QMap<int, QString> units;
    if (!hasUsableServer() || m_loginRefused)
        return units;
    const QString path = QStringLiteral("/api/v1/volume");
    const QString label = QStringLiteral("Request UnitMeasure list");
    qDebug().noquote() << ServersPool::instance()->currentServer()->url(path).toString();
    const RestCall call = sendAuthorizedRest("GET", path, label, QByteArray(), true);
    if (!isAnswer(call.reply)) {
        logReplyError(label, call.reply);
        return units;
    }
    // The units sit under payload.elements. Any other shape yields an empty array and an empty
    // map.
    const QJsonArray elements = replyObject(call.reply->readAll())
                                    .value(QStringLiteral("payload"))
                                    .toObject()
                                    .value(QStringLiteral("elements"))
                                    .toArray();
    for (const QJsonValue &element : elements) {
        const QVariantMap map = element.toObject().toVariantMap();
        units.insert(map.value(QStringLiteral("volumeCode")).toInt(),
                     map.value(QStringLiteral("volumeShortname")).toString());
    }
    return units;
}

void HttpClient::requestSpecifications()
{
    if (!hasUsableServer() || m_loginRefused)
        return;
    const QString label = QStringLiteral("Request specification info");
    const RestCall call = sendAuthorizedRest("GET", QStringLiteral("/api/v1/gss/vendors/specification"), label);
    if (!isAnswer(call.reply)) {
        logReplyError(label, call.reply);
        // On a transport failure, listeners still get a signal, with an empty list. A server-side
        // error below sends no signal at all.
        emit sendSpecList(QList<Specification>());
        return;
    }
    const QJsonObject reply = replyObject(call.reply->readAll());
    // Going through QVariant accepts a number or a numeric string. A missing "error" reads as 0
    // and so counts as success.
    const int error = reply.value(QStringLiteral("error")).toVariant().toInt();
    const QString description = reply.value(QStringLiteral("description")).toString();
    QList<Specification> list;
    const QJsonArray payload = reply.value(QStringLiteral("payload")).toArray();
    for (const QJsonValue &element : payload) {
        const QVariantMap map = element.toObject().toVariantMap();
        Specification specification(map.value(QStringLiteral("specification")).toString(), QString(), QString(), false);
        specification.setRef(map.value(QStringLiteral("ref")).toString());
        specification.setDate(map.value(QStringLiteral("date")).toString());
        // The closed state comes from the reply each time, so a specification the server reports
        // open is explicitly reopened.
        if (map.value(QStringLiteral("isClosed")).toBool())
            specification.close();
        else
            specification.reopen();
        list.append(specification);
    }
    // The list is built even when the server reports an error, but it is then dropped: it is
    // neither emitted nor stored.
    if (error != 0) {
        qDebug().noquote() << QStringLiteral("Error during specification sync, reply msg: ") + description;
        return;
    }
    emit sendSpecList(list);

    // The list is written to the local database on a thread of its own. When the worker finishes,
    // the thread quits, and both objects delete themselves through deleteLater. No pointer to them
    // is kept here.
    auto *thread = new QThread;
    auto *worker = new Worker(list);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &Worker::addSpecificationListToDB);
    connect(worker, &Worker::finished, thread, &QThread::quit);
    connect(worker, &Worker::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// The pair holds (unlinked, linked). Any failure returns (0, 0), which cannot be told apart from a
// server reporting no markers; a missing key also reads as 0.
QPair<int, int> HttpClient::requestMarkersStatistic()
{
    if (!ServersPool::instance()->currentServer() || m_loginRefused || !canSign())
        return qMakePair(0, 0);
    const QString label = QStringLiteral("request stat");
    const RestCall call =
        sendAuthorizedRest("GET", QStringLiteral("/api/v1/markers/metadata/statistic"), label, QByteArray(), true);
    if (call.status() == 200 && isAnswer(call.reply)) {
        const QVariantMap payload =
            replyObject(call.reply->readAll()).value(QStringLiteral("payload")).toObject().toVariantMap();
        return qMakePair(payload.value(QStringLiteral("unlinked")).toInt(),
                         payload.value(QStringLiteral("linked")).toInt());
    }
    logReplyError(label, call.reply);
    return qMakePair(0, 0);
}

// ---- specification links --------------------------------------------------------------

void HttpClient::uploadSpecificationLinks()
{
    LocalDatabase *store = LocalDatabase::instance();
    const QList<Specification> specifications = store->specCacheSpecifications();
    for (const Specification &specification : specifications) {
        // The last argument selects the cache mode: 0 holds new links and 1 holds updated ones.
        // Each mode is posted separately, and an empty list is not sent.
        const QStringList linked = store->specCacheUids(specification.name(), specification.date(), 0);
        const QStringList updated = store->specCacheUids(specification.name(), specification.date(), 1);
        if (!linked.isEmpty())
            sendSpecificationMetadata(linked, specification, 0);
        if (!updated.isEmpty())
            sendSpecificationMetadata(updated, specification, 1);
    }
}

void HttpClient::sendSpecificationMetadata(const QList<QString> &uids, const Specification &specification, int mode)
{
    QJsonArray uidArray;
    for (const QString &uid : uids)
        uidArray.append(uid);
    const QJsonObject packet{
        {QStringLiteral("prod_id"), IdentityProvider::instance()->clientId()},
        {QStringLiteral("metadata_type"), QStringLiteral("SPECIFICATION")},
        {QStringLiteral("metadata"),
         QJsonObject{
             {QStringLiteral("specification"), specification.name()},
             {QStringLiteral("ref"), specification.ref()},
             {QStringLiteral("date"), specification.date()},
         }},
        {QStringLiteral("uid"), uidArray},
    };
    // The packet goes through the shared instance(), not necessarily this object, and is
    // serialised to text, then turned back into UTF-8 by postMarkersMetadata.
    instance()->postMarkersMetadata(QString::fromUtf8(QJsonDocument(packet).toJson()), specification, uids, mode);
}

void HttpClient::postMarkersMetadata(const QString &packet, const Specification &specification,
                                     const QList<QString> &uids, int mode)
{
    Q_UNUSED(specification)
    if (!hasUsableServer() || m_loginRefused)
        return;
    // Mode 0 posts new links. Any other mode goes to the update endpoint.
    const QString path =
        mode == 0 ? QStringLiteral("/api/v1/markers/metadata") : QStringLiteral("/api/v1/markers/metadata/update");
    // The plain sendRest is used here, without the authorised retry. A 401 only marks the token
    // stale, and the links wait for the next upload.
    const RestCall call = sendRest("POST", path, Token::Access, packet.toUtf8(), true);
    const int status = call.status();
    if (status == 200 && isAnswer(call.reply)) {
        const QJsonValue payload = replyObject(call.reply->readAll()).value(QStringLiteral("payload"));
        // The server may confirm with the JSON value true or the string "true". Anything else,
        // even on status 200, leaves the UIDs in the cache.
        const bool accepted = payload.toBool() || payload.toString() == QLatin1String("true");
        if (accepted) {
            qDebug() << (mode == 0 ? "Meta info packet sent" : "Update info packet sent");
            // The UIDs are removed from the cache only after the server accepted them, so a failed
            // or refused post is repeated on the next upload.
            LocalDatabase::instance()->deleteFromSpecCache(uids);
        }
        return;
    }
    logReplyError(QStringLiteral("send meta info"), call.reply);
    if (status == 401) {
        tokenFresh = false;
        ensureAuthorized(); // the links stay queued for the next run
    }
}
