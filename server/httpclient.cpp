#include "server/httpclient.h"

#include "core/appsettings.h"
#include "core/identityprovider.h"
#include "platform/timezonebias.h"
#include "server/objectrequestform.h"
#include "server/objectrequestwriter.h"
#include "server/replyquery.h"
#include "server/server.h"
#include "server/serverspool.h"
#include "server/sessionobject.h"
#include "server/ssltrust.h"
#include "store/localdatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDomElement>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

namespace
{

const QString kServerInfoPath =
    QStringLiteral("doc($response)/object/child[@id='returnedValue']/object[@type='ServerInfo']/child[@id='%1']");
const QString kVendorPath =
    QStringLiteral("doc($response)/object/child[@id='returnedValue']/object[@type='Vendor']/child[@id='%1']");
const QString kErrorObjectPath =
    QStringLiteral("doc($response)/object/child[@id='returnedValue']/object[@type='Error']");
// The most room set aside at once for a reply taken as it arrives (a period search of 100 000
// markers is some 100 MB); a larger one grows beyond it as it comes.
constexpr qint64 kLargestReservedReply = 256 * 1024 * 1024;

} // namespace

HttpClient *HttpClient::instance()
{
    static HttpClient *client = new HttpClient; // never destroyed: the store keeps a link to it
    return client;
}

HttpClient::HttpClient()
{
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<MarkerRecordList>("MarkerRecordList");
    qRegisterMetaType<MarkerRecordList>();
    qRegisterMetaType<MarkerStatus>("MarkerStatus");
    qRegisterMetaType<QList<Specification>>("QList<Specification>");

    publishTimer.setInterval(60000);
    connect(&publishTimer, &QTimer::timeout, this, &HttpClient::Rise_flag);
    publishReplyReceived = true;
    serverOnline = false;
    clientZone = clientTimeZone();
    serverInfoTimer = new QTimer(this);
    connect(serverInfoTimer, &QTimer::timeout, this, &HttpClient::requestServerInfo);
    connect(&networkManager, &QNetworkAccessManager::sslErrors, this, &HttpClient::sslErrors);
    connect(&networkManager, &QNetworkAccessManager::finished, this, &HttpClient::onQNAMFinished);
    connect(this, &HttpClient::markerCacheSaved, this, &HttpClient::saveUpdatedMarkers);

    // The store reaches the client only through ServerLink, so the client wires both ways.
    ServerLink::install(this);
    connect(this, &HttpClient::markerStatusUpdated, LocalDatabase::instance(), &LocalDatabase::onMarkerStatusUpdated);

    // A server with a certificate from a private CA is trusted by putting that CA, as PEM,
    // into "ca.pem" in the work directory.
    m_sslConfiguration = SslTrust::workstationConfiguration();
    if (AppSettings::instance()->debugMode)
        qWarning() << "Debug mode: SSL errors of the marking server are ignored";
}

HttpClient::~HttpClient()
{
    if (ServerLink::installed() == this)
        ServerLink::install(nullptr);
}

void HttpClient::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_sslConfiguration = SslTrust::trustingAlso(m_sslConfiguration, certificates);
}

bool HttpClient::isServerOnline() const
{
    return serverOnline;
}

void HttpClient::Rise_flag()
{
    riseFlag = true;
    publishTimer.stop();
}

bool HttpClient::isAnswer(const QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

void HttpClient::logReplyError(const QString &label, QNetworkReply *reply)
{
    qDebug().noquote() << label + QStringLiteral(" error");
    qDebug().noquote() << reply->errorString();
    qDebug().noquote() << QStringLiteral("Code: ") +
                              reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
    qDebug().noquote() << loggableBody(reply->isOpen() ? reply->readAll() : QByteArray());
}

namespace
{

bool namesSecret(const QString &name)
{
    return name.contains(QLatin1String("token"), Qt::CaseInsensitive) ||
           name.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

QJsonValue maskSecrets(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = namesSecret(it.key()) ? QJsonValue(QStringLiteral("***")) : maskSecrets(it.value());
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = maskSecrets(*it);
        return array;
    }
    return value;
}

} // namespace

QString HttpClient::loggableBody(const QByteArray &body)
{
    // A refused or failed login may still carry tokens; neither the log file nor standard
    // output may get them.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && !document.isNull()) {
        const QJsonValue masked =
            maskSecrets(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
        const QJsonDocument out =
            masked.isObject() ? QJsonDocument(masked.toObject()) : QJsonDocument(masked.toArray());
        return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
    }
    // Not readable as JSON (cut off, say): kept out of the log whole when something named
    // like a token or password is given a value in it.
    static const QRegularExpression secretMember(QStringLiteral("(token|password)[a-z_]*\"?\\s*[:=]|bearer"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromUtf8(body);
    if (text.contains(secretMember))
        return QStringLiteral("(%1 bytes not logged: they may hold a token)").arg(body.size());
    return text;
}

void HttpClient::sslErrors(QNetworkReply *reply, QList<QSslError> errlist)
{
    const bool ignore = AppSettings::instance()->debugMode;
    if (ignore)
        reply->ignoreSslErrors();
    qDebug() << "Ssl errors " << errlist << (ignore ? "ignoring" : "");
}

// ---- request frame --------------------------------------------------------------------

QNetworkRequest HttpClient::newRequest(const QUrl &url, bool withTransferTimeout) const
{
    QNetworkRequest request(url);
    request.setSslConfiguration(m_sslConfiguration);
    if (withTransferTimeout)
        request.setTransferTimeout(requestTimeout);
    return request;
}

std::unique_ptr<QNetworkAccessManager> HttpClient::ownManager()
{
    auto manager = std::make_unique<QNetworkAccessManager>();
    connect(manager.get(), &QNetworkAccessManager::sslErrors, this, &HttpClient::sslErrors);
    return manager;
}

void HttpClient::waitFor(QNetworkReply *reply)
{
    QPointer<QNetworkReply> guard(reply);
    if (reply->isFinished())
        return;
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer time-out only notices silence; a server that trickles its reply a few
    // bytes at a time would hold the request (and everything waiting behind it) open.
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, [&loop, guard, this] {
        if (guard && !guard->isFinished()) {
            qDebug().noquote() << QStringLiteral("Request %1 given up after %2 ms")
                                      .arg(guard->request().url().toString(QUrl::RemoveQuery))
                                      .arg(requestDeadline);
            guard->abort(); // finishes the reply as a network error, handled by its caller
        }
        loop.quit();
    });
    deadline.start(requestDeadline);
    loop.exec();
    // The application asked every loop to end (it is closing): end the request as a failure.
    if (guard && !guard->isFinished())
        guard->abort();
}

bool HttpClient::hasUsableServer() const
{
    const Server *server = ServersPool::instance()->currentServer();
    return server && server->isAvailable() && canSign();
}

bool HttpClient::canSign()
{
    // Without the workstation's identity a request would go out with an empty authentication
    // block or login: the server refuses it, and the operator learns nothing from that. The
    // program tells the operator about the identity file instead.
    return IdentityProvider::instance()->hasIdentity();
}

QString HttpClient::clientTimeZone()
{
    return clientTimeZone(TimeZoneBias::system());
}

QString HttpClient::clientTimeZone(std::optional<int> bias)
{
    QString zone = QStringLiteral("UTC+3");
    if (bias) {
        const int minutes = *bias;
        zone = minutes < 0 ? QStringLiteral("UTC+") + QString::number(std::abs(minutes) / 60)
                           : QStringLiteral("UTC-") + QString::number(minutes / 60);
    }
    return zone.replace(QLatin1Char('+'), QLatin1String("%2B"));
}

QByteArray HttpClient::buildSimpleRequest(const QString &function)
{
    return ObjectRequestWriter(function).document();
}

QByteArray HttpClient::objectRequestForm(const QByteArray &document) const
{
    const qint64 t = QDateTime::currentSecsSinceEpoch();
    return ObjectRequestForm::encode(IdentityProvider::instance()->authBlock(t), document, clientZone, t);
}

// ---- dispatched requests --------------------------------------------------------------

bool HttpClient::sendObjectRequest(const QString &manager, const QString &function, const QByteArray &document,
                                   QObject *origin)
{
    Server *server = ServersPool::instance()->currentServer();
    if (!server)
        return false;
    if (!canSign()) {
        qDebug().noquote() << QStringLiteral("Not sent, nothing to sign it with: ") + function;
        return false;
    }
    qDebug().noquote() << QStringLiteral("Send functionName ") + function;
    const QString path = QStringLiteral("/1.0/0.2/") + manager + QLatin1Char('/');
    qDebug().noquote() << QStringLiteral("https://") + server->host() + path;

    QNetworkRequest request = newRequest(server->url(path));
    if (origin)
        request.setOriginatingObject(origin);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::User, function);

    QNetworkReply *reply = networkManager.post(request, objectRequestForm(document));
    auto *session = qobject_cast<SessionObject *>(origin);
    if (session && session->readsAsItArrives) {
        // Only an answer's body: the error handlers log the body of any other reply.
        connect(reply, &QNetworkReply::readyRead, session, [session, reply] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status < 200 || status >= 300)
                return;
            // One block at the announced size: grown piece by piece, it passed through copies of
            // itself on its way to 100 MB. A larger announced size is not taken on trust.
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (session->received.isEmpty() && announced > 0)
                session->received.reserve(int(std::min(announced, kLargestReservedReply)));
            session->received += reply->readAll();
        });
    }
    // The dispatcher (onQNAMFinished) handles the reply inside this wait.
    waitFor(reply);
    return true;
}

void HttpClient::onQNAMFinished(QNetworkReply *reply)
{
    const QStringList parts = reply->request().url().path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    const QString manager = parts.size() == 5 ? parts.at(3) : QString();
    const QString function = reply->request().attribute(QNetworkRequest::User).toString();

    if (!isAnswer(reply))
        logReplyError(function, reply);

    if (manager == QLatin1String("ServerManager") && function == QLatin1String("getServerInfo")) {
        requestServerInfoFinished(reply);
    } else if (manager == QLatin1String("VendorManager") && function == QLatin1String("getMyVendor")) {
        getMyVendorFinished(reply);
    } else if (manager == QLatin1String("MarkerManager")) {
        if (function == QLatin1String("searchMarker"))
            searchMarkersByDateFinished(reply, SearchKind::Markers);
        else if (function == QLatin1String("quarterMarksReport"))
            searchMarkersByDateFinished(reply, SearchKind::QuarterReport);
        else if (function == QLatin1String("searchMarkerByUID"))
            searchMarkersByUIDFinished(reply);
        else if (function == QLatin1String("updateStatus"))
            updateMarkersStatusFinished(reply);
        else if (function == QLatin1String("publishMarker")) {
            publishReplyReceived = true;
            saveMarkerCacheFinished(reply);
        }
    }
    reply->deleteLater();
}

void HttpClient::requestServerInfo()
{
    if (m_serverInfoInFlight)
        return; // the request under way decides the state
    if (!canSign())
        return; // nothing could be sent later either: the identity is read once per run
    Server *server = ServersPool::instance()->currentServer();
    if (!server || !server->isAvailable()) {
        serverInfoTimer->start(AppSettings::instance()->intervalSeconds(SettingsKeys::kServerSatusRecheckInterval) *
                               1000);
        return;
    }
    m_serverInfoInFlight = true;
    if (!sendObjectRequest(QStringLiteral("ServerManager"), QStringLiteral("getServerInfo"),
                           buildSimpleRequest(QStringLiteral("getServerInfo")), nullptr))
        m_serverInfoInFlight = false;
}

void HttpClient::readServerInfo(const ReplyQuery &query)
{
    Server *server = ServersPool::instance()->currentServer();
    if (!server)
        return;
    const auto addUnique = [](QStringList *list, const QStringList &values) {
        for (const QString &value : values) {
            if (!list->contains(value))
                list->append(value);
        }
    };
    addUnique(&server->info->supportedAPIVersions,
              query.allValues(kServerInfoPath.arg(QStringLiteral("supportedAPIVersions")) +
                                  QStringLiteral("/array/child/string"),
                              QStringLiteral("string")));
    addUnique(&server->info->supportedProtocols,
              query.allValues(kServerInfoPath.arg(QStringLiteral("supportedProtocols")) +
                                  QStringLiteral("/array/child/string"),
                              QStringLiteral("string")));
    const QString fingerprint =
        query.firstValue(kServerInfoPath.arg(QStringLiteral("serverSSLFingerprint")) + QStringLiteral("/string"),
                         QStringLiteral("string"));
    if (!fingerprint.isNull())
        server->setSslFingerprint(fingerprint);
}

void HttpClient::requestServerInfoFinished(QNetworkReply *reply)
{
    m_serverInfoInFlight = false;
    serverInfoTimer->stop();
    const bool success = isAnswer(reply) && AppSettings::instance()->value(SettingsKeys::kIsOnline).toBool();
    if (success) {
        readServerInfo(ReplyQuery(reply->readAll()));
        serverOnline = true;
        emit serverOnLine();
        return;
    }
    if (!isAnswer(reply))
        logReplyError(QStringLiteral("Request server info"), reply);
    goOffline();
}

void HttpClient::goOffline()
{
    serverOnline = false;
    emit serverOffLine();
    ServersPool::instance()->switchToNextAvailable();
    requestServerInfo();
}

void HttpClient::getMyVendor()
{
    sendObjectRequest(QStringLiteral("VendorManager"), QStringLiteral("getMyVendor"),
                      buildSimpleRequest(QStringLiteral("getMyVendor")), nullptr);
}

void HttpClient::readVendor(const ReplyQuery &query, bool withShortName)
{
    // A reply that cannot be read says nothing about the vendor: keep what is known.
    if (!query.isReadable())
        return;
    AppSettings *settings = AppSettings::instance();
    const auto intValue = [&](const QString &id) -> std::optional<int> {
        const QString text = query.firstValue(kVendorPath.arg(id), QStringLiteral("int"));
        if (text.isNull())
            return std::nullopt;
        return text.trimmed().toInt(); // 0 when it is not a number
    };
    if (withShortName) {
        const QString shortName =
            query.firstValue(kVendorPath.arg(QStringLiteral("shortName")), QStringLiteral("string"));
        if (!shortName.isNull() && shortName != settings->vendorShortName())
            settings->setVendorShortName(shortName);
    }
    if (const auto permitted = intValue(QStringLiteral("markersPermitted")))
        settings->markersPermitted = *permitted;
    if (const auto printed = intValue(QStringLiteral("markersPrinted")))
        settings->markersPrinted = *printed;
    settings->vendorId = intValue(QStringLiteral("vendorId")).value_or(0);
}

void HttpClient::getMyVendorFinished(QNetworkReply *reply)
{
    if (!isAnswer(reply))
        logReplyError(QStringLiteral("get my vendor"), reply);
    else
        readVendor(ReplyQuery(reply->readAll()), true);
    emit myVendorInfoReceived();
}

// ---- synchronous requests -------------------------------------------------------------

QNetworkReply *HttpClient::postObjectRequestSync(QNetworkAccessManager *manager, const QString &managerName,
                                                 const QByteArray &document, bool withTransferTimeout)
{
    Server *server = ServersPool::instance()->currentServer();
    const QString path = QStringLiteral("/1.0/0.2/") + managerName + QLatin1Char('/');
    QNetworkRequest request = newRequest(server->url(path), withTransferTimeout);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    return manager->post(request, objectRequestForm(document));
}

bool HttpClient::requestServerInfoSync()
{
    if (!hasUsableServer())
        return false;
    const auto manager = ownManager();
    // One overall time-out of its own: a server that does not answer in time is not counted
    // as failed, so no transfer time-out may end the request as a network error first.
    QNetworkReply *reply = postObjectRequestSync(manager.get(), QStringLiteral("ServerManager"),
                                                 buildSimpleRequest(QStringLiteral("getServerInfo")), false);
    QTimer timer;
    timer.setSingleShot(true);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(std::min(requestTimeout, requestDeadline));
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        // Timed out (or the application is closing): not this server's fault as far as we know.
        disconnect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        reply->abort();
        return false;
    }
    timer.stop();
    if (!isAnswer(reply)) {
        logReplyError(QStringLiteral("Request server info sync"), reply);
        ServersPool::instance()->switchToNextAvailable();
        return false;
    }
    const ReplyQuery query(reply->readAll());
    readServerInfo(query);
    const QString code =
        query.firstValue(kErrorObjectPath + QStringLiteral("/child[@id='code']"), QStringLiteral("string"));
    return code != QLatin1String("TR_AUTH_FAILURE");
}

void HttpClient::getMyVendorSync()
{
    if (!hasUsableServer())
        return;
    const auto manager = ownManager();
    QNetworkReply *reply = postObjectRequestSync(manager.get(), QStringLiteral("VendorManager"),
                                                 buildSimpleRequest(QStringLiteral("getMyVendor")));
    waitFor(reply);
    if (!isAnswer(reply))
        logReplyError(QStringLiteral("my venodr sync"), reply);
    else
        readVendor(ReplyQuery(reply->readAll()), false);
}

void HttpClient::requestUnitTypesSync()
{
    if (!hasUsableServer())
        return;
    const auto manager = ownManager();
    QNetworkReply *reply = postObjectRequestSync(manager.get(), QStringLiteral("UnitTypeManager"),
                                                 buildSimpleRequest(QStringLiteral("getUnitTypesList")));
    waitFor(reply);
    if (!isAnswer(reply)) {
        logReplyError(QStringLiteral("Request unit type list"), reply);
        return;
    }
    const QByteArray body = reply->readAll();
    const ReplyQuery query(body);
    // Only the error object itself means a refusal; the word "Error" may well be in a product name.
    if (!query.evaluate(kErrorObjectPath).isEmpty()) {
        qDebug().noquote() << QString::fromUtf8(body);
        qDebug().noquote() << "Request unit type list error";
        qDebug().noquote() << query.firstValue(kErrorObjectPath + QStringLiteral("/child[@id='code']"),
                                               QStringLiteral("string"));
        LocalDatabase::instance()->clearUnitTypes();
        emit unitTypesAccessDenied();
        return;
    }
    const QDomElement root = query.selectAll(QStringLiteral("doc($response)/object/child[@id='returnedValue']/array"));
    const QDomNodeList objects = root.elementsByTagName(QStringLiteral("object"));
    if (objects.isEmpty())
        return; // an empty or missing catalogue: keep the stored one
    LocalDatabase *store = LocalDatabase::instance();
    store->clearUnitTypes();
    for (int i = 0; i < objects.size(); ++i) {
        QMap<QString, QString> values;
        for (QDomElement child = objects.at(i).firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            if (child.hasAttribute(QStringLiteral("id")))
                values.insert(child.attribute(QStringLiteral("id")), ReplyQuery::childValue(child));
        }
        // A product type's own fields, not a marker's, though several share a marker field's name.
        store->insertUnitType(values.value(QStringLiteral("unitTypeId")), values.value(QStringLiteral("vendorId")),
                              values.value(QStringLiteral("name")), values.value(QStringLiteral("statusCode")),
                              values.value(QStringLiteral("expirationTime")),
                              values.value(QStringLiteral("unitMeasure")),
                              values.value(QStringLiteral("quantityPerUnit")), values.value(QStringLiteral("groupId")));
    }
}
