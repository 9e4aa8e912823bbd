/*
 * Runs a small scripted HTTP or HTTPS server on loopback for tests. The serve, redirect, fail and
 * hold calls fill a route table keyed by path. Each accepted connection becomes a plain or TLS
 * socket that gathers bytes until the request head ends; answer then looks up the path and writes
 * one reply before closing. The route table and the requests list are shared by the scripting
 * calls and the socket handlers, all on the thread whose event loop runs the server. start has to
 * succeed before url can report a usable port.
 */
#include "tests/update/feedresponder.h"

#include "tests/support/testenvironment.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace
{

// A missing certificate or key stops the whole run through qFatal, so a broken fixture shows up
// here rather than as a vague handshake failure later.
QByteArray readFixture(const QString &name)
{
    QFile file(TestEnvironment::dataPath(QStringLiteral("tls/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing TLS fixture %s", qPrintable(name));
    return file.readAll();
}

// Only the reason phrase depends on this; codes not listed, such as 500, get "Status", and the
// number in the status line is still exact.
QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

FeedResponder::FeedResponder(Transport transport, QObject *parent) : QTcpServer(parent), m_transport(transport) {}

bool FeedResponder::start()
{
    // Port 0 lets the system choose a free port, and url() later reads it back through
    // serverPort().
    return listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
}

QUrl FeedResponder::url(const QString &path) const
{
    QUrl address;
    // Tls and UntrustedTls both give https addresses, so only the certificate presented in the
    // handshake tells them apart.
    address.setScheme(m_transport == Transport::Plain ? QStringLiteral("http") : QStringLiteral("https"));
    address.setHost(QStringLiteral("127.0.0.1"));
    address.setPort(serverPort());
    address.setPath(path);
    return address;
}

void FeedResponder::serve(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    Route route;
    route.body = body;
    route.contentType = contentType;
    // insert replaces any earlier route for the path, so the last of serve, redirect, fail or hold
    // for a path wins.
    m_routes.insert(path, route);
}

void FeedResponder::redirect(const QString &path, const QString &location, int status)
{
    Route route;
    route.status = status;
    // A redirect has no body or content type, so its reply carries only Location and
    // "Content-Length: 0".
    route.location = location.toUtf8();
    m_routes.insert(path, route);
}

void FeedResponder::fail(const QString &path, int status)
{
    Route route;
    route.status = status;
    route.contentType = "text/html";
    route.body = "<html><body>error page</body></html>";
    m_routes.insert(path, route);
}

void FeedResponder::hold(const QString &path)
{
    Route route;
    route.hold = true;
    m_routes.insert(path, route);
}

void FeedResponder::clear()
{
    m_routes.clear();
    requests.clear();
}

void FeedResponder::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = nullptr;
    if (m_transport != Transport::Plain) {
        // Tls loads server.pem and server.key, UntrustedTls loads untrusted.pem and untrusted.key,
        // and both are read again for each connection.
        const QString name = m_transport == Transport::Tls ? QStringLiteral("server") : QStringLiteral("untrusted");
        auto *tls = new QSslSocket(this);
        tls->setLocalCertificate(QSslCertificate(readFixture(name + QStringLiteral(".pem"))));
        tls->setPrivateKey(QSslKey(readFixture(name + QStringLiteral(".key")), QSsl::Rsa));
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        // When the descriptor is refused, the socket is deleted and the connection is dropped
        // without a reply.
        if (!tls->setSocketDescriptor(descriptor)) {
            delete tls;
            return;
        }
        tls->startServerEncryption();
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
    }
    // Sockets are parented to the responder and deleted once they disconnect, whether the client
    // closes or answer does.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The request head is gathered in a property of the socket until its blank line.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
        QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        socket->setProperty("head", head);
        const int end = head.indexOf("\r\n\r\n");
        // The answered flag keeps bytes that arrive after the blank line from producing a second
        // reply. Held paths set it too, so they stay silent.
        if (end < 0 || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        // For example, "GET /software/Appcast.xml?x=1 HTTP/1.1" gives "/software/Appcast.xml",
        // because path() drops the query. A line with fewer than two fields gives an empty path.
        const QString path = requestLine.size() >= 2 ? QUrl(QString::fromLatin1(requestLine.at(1))).path() : QString();
        answer(socket, path);
    });
}

void FeedResponder::answer(QTcpSocket *socket, const QString &path)
{
    // The path is recorded before the lookup, so held and unknown paths also show up in requests
    // and in the signal.
    requests.append(path);
    emit requestReceived(path);

    const auto found = m_routes.constFind(path);
    // A held socket stays open with nothing written, so the client waits until its own timeout.
    if (found != m_routes.constEnd() && found->hold)
        return;

    Route route;
    if (found != m_routes.constEnd()) {
        route = *found;
    } else {
        route.status = 404;
        route.contentType = "text/plain";
        route.body = "no such page";
    }

    QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reasonOf(route.status) + "\r\n";
    if (!route.location.isEmpty())
        response += "Location: " + route.location + "\r\n";
    if (!route.contentType.isEmpty())
        response += "Content-Type: " + route.contentType + "\r\n";
    // For fail's page this is "Content-Length: 36". "Connection: close" matches the disconnect
    // that follows, one request per connection.
    response += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n";
    response += route.body;
    socket->write(response);
    // disconnectFromHost closes only after the pending reply bytes have been written.
    socket->disconnectFromHost();
}
