#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

#include "server/searchkind.h"
#include "store/markerrecord.h"
#include "store/serverlink.h"
#include "store/specification.h"

class ReplyQuery;

// The process-wide client of the marking server: the XML object protocol (form posts to
// "/1.0/0.2/<Manager>/"), the JSON REST interface under "/api/v1/", marker publication and
// status updates, searches, and the on-line state that the rest of the program reads from
// `serverOnline`.
//
// Requests go to the current server of ServersPool over HTTPS. Every request waits for its
// reply in a nested event loop, so timers, input and other replies run meanwhile and may
// call back into the client; every request, synchronous or not, ends as a network error
// when its transfer stays silent for `requestTimeout` or when it outlasts `requestDeadline`.
//
// Trust: the system's CA certificates plus any added with addCaCertificates; at
// construction the PEM file "ca.pem" in the work directory, when present, is added that
// way (how a workstation trusts a server with a private CA, and how the demo and the tests
// trust the test server). SSL errors are ignored only in debug mode.
//
// Threads: lives in the GUI thread; call everything from there. The only work off it is
// the reading of a marker-search reply on the global thread pool, which emits
// sendProgress, markerRecordListFound and searchFailed from that thread.
class HttpClient : public QObject, public ServerLink
{
    Q_OBJECT

public:
    static HttpClient *instance();
    ~HttpClient() override;

    // REST tokens.
    QString accessToken;
    QString refreshToken;
    // Guards against a lost publication reply: started when a publication goes out.
    QTimer publishTimer;
    QMutex authMutex;
    bool publishReplyReceived = true;
    bool tokenFresh = false;
    QNetworkAccessManager networkManager;
    QString clientZone;
    QTimer *serverInfoTimer = nullptr;
    bool serverOnline = false;
    bool riseFlag = false;
    int searchFrom = 0;
    int searchTo = 0;

    // Every request ends as a network error when its transfer stays silent this long
    // (milliseconds); the synchronous server information waits this long in all.
    int requestTimeout = 30000;
    // ... and when it has not finished this long after it was sent, however steadily the
    // reply trickles in.
    int requestDeadline = 120000;

    // Trusts these CA certificates too, for every later request.
    void addCaCertificates(const QList<QSslCertificate> &certificates);

    // ServerLink
    bool isServerOnline() const override;
    QMap<int, QString> requestUnitMeasures() override;

    // Logs a failed reply: the label, the error, the HTTP status and the body, with the
    // values of token and password members masked (a body that may hold one unreadably is
    // left out).
    void logReplyError(const QString &label, QNetworkReply *reply);
    static QString loggableBody(const QByteArray &body);
    // True when the reply is the server's answer: it arrived whole, with a 2xx status. A
    // redirect or any other status is a failure like a 500, whatever its body says.
    static bool isAnswer(const QNetworkReply *reply);

    // XML object protocol. sendObjectRequest returns after the reply has been dispatched;
    // false when nothing was sent (no current server).
    bool sendObjectRequest(const QString &manager, const QString &function, const QByteArray &document,
                           QObject *origin);
    static QByteArray buildSimpleRequest(const QString &function);
    static QString clientTimeZone();
    // The clientzone text for a bias in minutes west of UTC; "UTC%2B3" without one.
    static QString clientTimeZone(std::optional<int> bias);
    bool requestServerInfoSync();
    void getMyVendorSync();
    void requestUnitTypesSync();

    // REST interface.
    void login();
    void refreshAuthorization();
    enum class AuthResult { Granted, Refused, Unreachable, Invalid };
    AuthResult handleAuthReply(QNetworkReply *reply, const QString &label);
    void ensureAuthorized();
    void requestSpecifications();
    // (unlinked, linked)
    QPair<int, int> requestMarkersStatistic();
    void uploadSpecificationLinks();
    void sendSpecificationMetadata(const QList<QString> &uids, const Specification &specification, int mode);
    void postMarkersMetadata(const QString &packet, const Specification &specification, const QList<QString> &uids,
                             int mode);
    // True once the server refused the login: nothing is sent to the REST interface any more,
    // and the program is to end with exit code 3. The program entry checks it after each
    // start-up request; once the event loop runs, the client ends it itself.
    bool isLoginRefused() const { return m_loginRefused; }

    // Markers.
    void publishMarkers();
    void updateMarkersStatus(const QList<QString> &uids, MarkerStatus status, bool isUpdate);
    // `mode` is a SearchKind: the marker search (result in LocalDatabase::foundMarkers) or the
    // quarterly report.
    void searchMarkersByDate(int from, int to, int mode);
    void searchMarkerByUID(const QString &uid);

signals:
    void sendSpecList(QList<Specification> list);
    void myVendorInfoReceived();
    void markerRecordListFound();
    void quarterMarkRecord(MarkerRecordList records);
    void markerRecordFoundByUID(QMap<QString, QString> record, int source);
    void markerStatusUpdated(QList<QString> uids, MarkerStatus status, bool isUpdate);
    void serverOffLine();
    void serverOnLine();
    void markerCacheSaved();
    void repaintCache(QString uid);
    void sendProgress(QString text, int value);

    // The server refused the REST login (401 or 403). The program shows `message` in a
    // warning box titled "Warning" (connect directly: the box is shown before the exit is
    // processed); the client itself then ends the process with exit code 3 through the
    // event loop, never from inside a waiting request, and also when the refusal came
    // before the loop started (see isLoginRefused).
    void loginRefused(QString message);
    // The product catalogue request was refused (an Error object): the catalogue has been
    // emptied; the program shows "Невозможно получить список продукции.\nОшибка прав доступа.".
    void unitTypesAccessDenied();
    // A period search or report (`mode`, a SearchKind) got no usable reply; no result signal
    // follows.
    void searchFailed(int mode);

public slots:
    void Rise_flag();
    void ping();
    void pingReceived(QNetworkReply *reply);
    void requestServerInfo();
    void requestServerInfoFinished(QNetworkReply *reply);
    void sslErrors(QNetworkReply *reply, QList<QSslError> errlist);
    void saveMarkerCacheFinished(QNetworkReply *reply);
    void searchMarkersByDateFinished(QNetworkReply *reply, int mode);
    void searchMarkersByUIDFinished(QNetworkReply *reply);
    void updateMarkersStatusFinished(QNetworkReply *reply);
    void getMyVendor();
    void getMyVendorFinished(QNetworkReply *reply);
    void onQNAMFinished(QNetworkReply *reply);
    void saveUpdatedMarkers();

private:
    HttpClient();

    struct RestCall {
        std::unique_ptr<QNetworkAccessManager> manager;
        QNetworkReply *reply = nullptr; // owned by the manager
        int status() const;
    };
    enum class Token { None, Access, Refresh };

    QNetworkRequest newRequest(const QUrl &url, bool withTransferTimeout = true) const;
    QByteArray objectRequestForm(const QByteArray &document) const;
    std::unique_ptr<QNetworkAccessManager> ownManager();
    // Posts an XML object request through `manager`; the reply stays with the manager.
    QNetworkReply *postObjectRequestSync(QNetworkAccessManager *manager, const QString &managerName,
                                         const QByteArray &document, bool withTransferTimeout = true);
    RestCall sendRest(const QByteArray &verb, const QString &path, Token token, const QByteArray &body = QByteArray(),
                      bool jsonContent = false);
    // Waits in a nested event loop until the reply has finished; past `requestDeadline` the
    // reply is aborted, so it finishes as a network error.
    void waitFor(QNetworkReply *reply);
    bool hasUsableServer() const;
    // Whether requests can be signed (the workstation has its identity); nothing is sent
    // without it.
    static bool canSign();
    void goOffline();
    void refuseLogin();
    // Ends the event loop with exit code 3, now or as soon as one runs.
    void endAfterRefusedLogin();
    // Sends a call with the access token. An answer of 401 (the token was refused) renews the
    // authorisation and sends the call once more, never more often: the second answer, a
    // second 401 included, is the call's. No second sending when the renewal was refused or
    // left no usable server; the refused answer is then the call's. The refusal that is
    // followed by a second sending is logged under `label`; the caller logs the final answer.
    RestCall sendAuthorizedRest(const QByteArray &verb, const QString &path, const QString &label,
                                const QByteArray &body = QByteArray(), bool jsonContent = false);
    void readServerInfo(const ReplyQuery &query);
    void readVendor(const ReplyQuery &query, bool withShortName);
    // Reads a period-search reply into LocalDatabase::foundMarkers and announces it; pool
    // thread. The reply's bytes are released as soon as they are read.
    void storeSearchResult(QByteArray body, int generation, qint64 from, qint64 to);

    QSslConfiguration m_sslConfiguration;
    bool m_serverInfoInFlight = false;
    bool m_pingInFlight = false;
    bool m_loginRefused = false;
    QAtomicInt m_searchGeneration;
    QMutex m_searchStoreMutex;
};

// The report's records travel through queued connections and signal spies.
Q_DECLARE_METATYPE(MarkerRecordList)
