/*
 * Runs a local HTTP or HTTPS server for tests. listen() loads the certificate and key for the
 * chosen transport; the Listener wraps each accepted descriptor in a socket and hands it to a new
 * HttpConnection, which accept() tracks until it reports finished. Each request a connection
 * reports goes to the handler when one is set, else answerFromFiles looks its path up in the route
 * table filled by serve, redirect, fail and hold. close() drops the listener and every tracked
 * connection but keeps the routes, so the next listen() serves the same files.
 */
#include "testbed/httpstestserver.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

namespace
{

// Qt 5 has no TLS server: take the plain socket and, over TLS, start the server side of the
// handshake once the connection is set up to read.
class Listener : public QTcpServer
{
public:
    Listener(const std::optional<QSslConfiguration> &tls, std::function<void(QTcpSocket *)> onConnection,
             QObject *parent)
        : QTcpServer(parent), m_tls(tls), m_onConnection(std::move(onConnection))
    {
    }

protected:
    // A descriptor the socket cannot adopt is dropped, and no connection is reported for it.
    void incomingConnection(qintptr descriptor) override
    {
        // m_tls holds a value only for a TLS transport, so plain http gets an ordinary QTcpSocket.
        QTcpSocket *socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        auto *tls = qobject_cast<QSslSocket *>(socket);
        if (tls)
            tls->setSslConfiguration(*m_tls);
        m_onConnection(socket);
        if (tls)
            tls->startServerEncryption();
    }

private:
    std::optional<QSslConfiguration> m_tls;
    std::function<void(QTcpSocket *)> m_onConnection;
};

} // namespace

HttpsTestServer::HttpsTestServer(Transport transport, QObject *parent)
    : QObject(parent), m_transport(transport), m_tlsDirectory(defaultTlsDirectory())
{
}

HttpsTestServer::~HttpsTestServer()
{
    close();
}

void HttpsTestServer::setTransport(Transport transport)
{
    m_transport = transport;
}

void HttpsTestServer::setTlsDirectory(const QString &folder)
{
    m_tlsDirectory = folder;
}

QString HttpsTestServer::defaultTlsDirectory()
{
    return QStringLiteral(ZORVIK_TESTBED_TLS_DIR);
}

bool HttpsTestServer::listen(const QHostAddress &address, quint16 port)
{
    // Closing first lets a second listen() replace the old listener and connections; resetting the
    // certificate leaves it null for plain http.
    close();
    std::optional<QSslConfiguration> tls;
    m_certificate = QSslCertificate();
    if (m_transport != Transport::Plain) {
        // Tls reads server.pem and server.key from the folder, UntrustedTls reads untrusted.pem
        // and untrusted.key.
        const QString base =
            m_tlsDirectory + (m_transport == Transport::Tls ? QStringLiteral("/server") : QStringLiteral("/untrusted"));
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(base + QStringLiteral(".pem"));
        QFile keyFile(base + QStringLiteral(".key"));
        if (chain.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("cannot read %1.pem/.key").arg(base);
            return false;
        }
        // Only an RSA key is read; a key of any other kind comes back null and listen() fails.
        const QSslKey key(&keyFile, QSsl::Rsa);
        if (key.isNull()) {
            m_error = QStringLiteral("%1.key is not an RSA key").arg(base);
            return false;
        }
        tls = QSslConfiguration::defaultConfiguration();
        // Only the first certificate in the .pem file is served, and the same one is reported by
        // certificate().
        tls->setLocalCertificate(chain.first());
        tls->setPrivateKey(key);
        // The server asks the client for no certificate of its own.
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setProtocol(QSsl::TlsV1_2OrLater);
        m_certificate = chain.first();
    }

    // The lambda captures this; the listener is a child of this server and is deleted in close(),
    // which the destructor also calls.
    m_listener = new Listener(
        tls, [this](QTcpSocket *socket) { accept(new HttpConnection(socket, this)); }, this);
    if (!m_listener->listen(address, port)) {
        m_error = QStringLiteral("cannot listen on %1:%2: %3")
                      .arg(address.toString())
                      .arg(port)
                      .arg(m_listener->errorString());
        delete m_listener;
        m_listener = nullptr;
        return false;
    }
    m_address = address;
    // With port 0 the system picks a free port, and serverPort() reports the one actually taken.
    m_port = m_listener->serverPort();
    return true;
}

void HttpsTestServer::close()
{
    delete m_listener;
    m_listener = nullptr;
    // The set is copied and cleared before the loop; disconnect(this) runs before abort() so the
    // finished handler cannot fire for these connections and schedule a second deleteLater.
    const QSet<HttpConnection *> open = m_connections;
    m_connections.clear();
    for (HttpConnection *connection : open) {
        connection->disconnect(this);
        connection->abort();
        connection->deleteLater();
    }
}

bool HttpsTestServer::isListening() const
{
    return m_listener && m_listener->isListening();
}

quint16 HttpsTestServer::port() const
{
    return m_port;
}

QString HttpsTestServer::hostPort() const
{
    // An IPv6 address is bracketed as in a Host header, e.g. ::1 on port 8443 gives "[::1]:8443".
    const QString host = m_address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(m_address.toString())
                             : m_address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(m_port);
}

QUrl HttpsTestServer::url(const QString &path) const
{
    QUrl address;
    address.setScheme(m_transport == Transport::Plain ? QStringLiteral("http") : QStringLiteral("https"));
    address.setHost(m_address.toString());
    address.setPort(m_port);
    address.setPath(path);
    return address;
}

QString HttpsTestServer::errorString() const
{
    return m_error;
}

QSslCertificate HttpsTestServer::certificate() const
{
    return m_certificate;
}

void HttpsTestServer::serve(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    Route route;
    route.file.body = body;
    route.file.contentType = contentType;
    m_routes.insert(path, route);
}

void HttpsTestServer::serve(const QString &path, const BodyWriter &body, const QByteArray &contentType)
{
    Route route;
    route.body = body;
    route.file.contentType = contentType;
    m_routes.insert(path, route);
}

void HttpsTestServer::redirect(const QString &path, const QString &location, int status)
{
    Route route;
    route.file.status = status;
    route.file.location = location.toUtf8();
    m_routes.insert(path, route);
}

void HttpsTestServer::fail(const QString &path, int status)
{
    Route route;
    route.file.status = status;
    route.file.contentType = "text/html";
    route.file.body = "<html><body>error page</body></html>";
    m_routes.insert(path, route);
}

void HttpsTestServer::hold(const QString &path)
{
    Route route;
    route.file.hold = true;
    m_routes.insert(path, route);
}

void HttpsTestServer::clear()
{
    m_routes.clear();
    requests.clear();
}

HttpsTestServer::File HttpsTestServer::file(const QString &path, const QString &host) const
{
    const auto found = m_routes.constFind(path);
    if (found == m_routes.constEnd())
        return File{404, "text/plain", "no such page", QByteArray(), false};
    File file = found->file;
    // A BodyWriter runs on every lookup and replaces the stored body with what it writes for this
    // host.
    if (found->body)
        file.body = found->body(host);
    return file;
}

void HttpsTestServer::setRequestHandler(RequestHandler handler)
{
    m_handler = std::move(handler);
}

void HttpsTestServer::accept(HttpConnection *connection)
{
    m_connections.insert(connection);
    connect(connection, &HttpConnection::requestReady, this, [this](HttpConnection *c, const HttpRequest &request) {
        if (m_handler)
            m_handler(c, request);
        else
            answerFromFiles(c, request);
    });
    connect(connection, &HttpConnection::finished, this, [this](HttpConnection *c) {
        // remove() is true only for a connection still tracked, so one already dropped by close()
        // is not deleted twice.
        if (m_connections.remove(c))
            c->deleteLater();
    });
}

void HttpsTestServer::answerFromFiles(HttpConnection *connection, const HttpRequest &request)
{
    // The target is parsed as a URL so the query is dropped: "/feed.xml?x=1" is looked up as
    // "/feed.xml".
    const QString path = QUrl(QString::fromLatin1(request.target)).path();
    requests.append(path);
    emit requestReceived(path);
    // Without a Host header the server's own host and port stand in, so a BodyWriter always gets a
    // host.
    const File answer = file(path, QString::fromUtf8(request.headers.value("host", hostPort().toUtf8())));
    // A held request gets no reply, and any later request on the same connection waits behind it.
    if (answer.hold)
        return;
    connection->reply(answer.status, answer.contentType, answer.body, HttpConnection::Delivery::Whole, 0,
                      answer.location);
}
