/*
 * Serves HTTP/1.x for the test server over one plain or TLS socket, one request at a time.
 * readData parses a request from the buffer and emits requestReady, then parsing pauses until the
 * owner calls reply or replyEndless. The reply is held in m_outgoing and written in 256 KiB slices
 * as the socket drains, or a few bytes per timer tick; an endless reply keeps refilling from its
 * repeated block. Once a reply is sent, the connection either closes or goes back to the next
 * buffered request. finished is emitted at most once.
 */
#include "testbed/httpconnection.h"

#include <QSslSocket>
#include <QTimer>

namespace
{

// Large enough for a 100 000-marker request, small enough to stop a runaway client.
constexpr int kMaxHeaderBytes = 64 * 1024;
// A Content-Length above 256 MiB is refused with 413 before any of the body is buffered.
constexpr qint64 kMaxBodyBytes = 256 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, QObject *parent)
    : QObject(parent), m_socket(socket), m_tls(qobject_cast<QSslSocket *>(socket))
{
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readData);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::announceFinished);
    const auto sent = [this](qint64 bytes) {
        emit bytesSent(bytes);
        pump();
    };
    // A TLS socket reports progress through encryptedBytesWritten and a plain one through
    // bytesWritten. Either way the next slice goes out through pump.
    if (m_tls)
        connect(m_tls, &QSslSocket::encryptedBytesWritten, this, sent);
    else
        connect(m_socket, &QTcpSocket::bytesWritten, this, sent);
    // A client that fails the handshake (it does not trust us) only shows up as errors here.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            announceFinished();
    });
}

HttpConnection::~HttpConnection()
{
    // Detached first, so the disconnected signal from abort does not reach announceFinished on an
    // object being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

void HttpConnection::readData()
{
    m_buffer += m_socket->readAll();
    // Parsing stops while a reply is owed, still being sent, or the connection is closing.
    // Pipelined requests wait in m_buffer and are answered in order.
    while (!m_awaitingReply && !m_closing && m_outgoing.isEmpty() && parseOne()) {
    }
}

bool HttpConnection::parseOne()
{
    const int headerEnd = m_buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // No header end within 64 KiB of buffered data counts as a malformed request.
        if (m_buffer.size() > kMaxHeaderBytes)
            fail(400);
        return false;
    }
    // Each line is split on \n and trimmed, so both CRLF and bare LF line ends are accepted in the
    // header.
    const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        fail(400);
        return false;
    }
    HttpRequest request;
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    request.version = requestLine.at(2);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0) {
            fail(400);
            return false;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated headers are joined with ", ": two Accept lines a and b become "a, b".
        request.headers[name] = request.headers.contains(name) ? request.headers[name] + ", " + value : value;
    }

    int consumed = headerEnd + 4;
    if (request.headers.value("transfer-encoding").toLower().contains("chunked")) {
        int pos = consumed;
        for (;;) {
            const int lineEnd = m_buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hex, with optional extensions after ";": "1a;x=y" gives 26.
            const qint64 size = m_buffer.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || request.body.size() + size > kMaxBodyBytes) {
                fail(400);
                return false;
            }
            if (size == 0) {
                // Trailer lines end with an empty line.
                const int trailerEnd = m_buffer.indexOf("\r\n\r\n", lineEnd);
                // For "0\r\n\r\n" the blank line is found at the zero line's own end, so
                // consumption stops right after it. Trailer lines are skipped, and nothing is
                // consumed until the blank line has arrived.
                if (trailerEnd < 0 && m_buffer.mid(lineEnd, 4) != "\r\n\r\n")
                    return false;
                consumed = (trailerEnd < 0 ? lineEnd : trailerEnd) + 4;
                break;
            }
            // Waits for the whole chunk and its CRLF. The next readData then parses the request
            // again from its first byte, since nothing was removed from the buffer.
            if (m_buffer.size() < lineEnd + 2 + size + 2)
                return false;
            request.body += m_buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
    } else if (request.headers.contains("content-length")) {
        bool ok = false;
        const qint64 length = request.headers.value("content-length").toLongLong(&ok);
        if (!ok || length < 0 || length > kMaxBodyBytes) {
            // A negative or oversized length gets 413; text that is not a number gets 400.
            fail(ok ? 413 : 400);
            return false;
        }
        if (m_buffer.size() - consumed < length) {
            // 100 Continue is sent at most once per request, and only while none of the body has
            // arrived. The socket property remembers this across calls and is cleared once the
            // request is consumed.
            if (request.headers.value("expect").toLower() == "100-continue" && m_buffer.size() == consumed &&
                !m_socket->property("continued").toBool()) {
                m_socket->setProperty("continued", true);
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return false;
        }
        request.body = m_buffer.mid(consumed, length);
        consumed += length;
    } else if (request.method == "POST" || request.method == "PUT") {
        // A POST or PUT with neither a length nor chunked encoding gets 411; other methods are
        // taken with an empty body.
        fail(411);
        return false;
    }
    m_buffer.remove(0, consumed);
    m_socket->setProperty("continued", false);

    const QByteArray connection = request.headers.value("connection").toLower();
    // HTTP/1.1 stays open unless Connection says close; HTTP/1.0 closes unless it says keep-alive.
    m_keepAlive = request.version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    m_awaitingReply = true;
    emit requestReady(this, request);
    return true;
}

void HttpConnection::reply(int status, const QByteArray &contentType, const QByteArray &body, Delivery delivery,
                           int trickleBytesPerSecond, const QByteArray &location)
{
    // Ignored unless a request is waiting for its answer, so a second reply to the same request is
    // dropped.
    if (!m_awaitingReply || m_closing)
        return;
    m_awaitingReply = false;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!location.isEmpty())
        head += "Location: " + location + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // A half-sent body always closes the connection, while Content-Length still states the full
    // size, so the client sees a truncated reply.
    const bool keepAlive = m_keepAlive && delivery == Delivery::Whole;
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    m_outgoing = head + (delivery == Delivery::Whole ? body : body.left(body.size() / 2));
    m_endless.clear();
    m_closeWhenSent = !keepAlive;
    startSending(trickleBytesPerSecond);
}

void HttpConnection::replyEndless(int status, const QByteArray &contentType, const QByteArray &start,
                                  const QByteArray &repeated, int trickleBytesPerSecond)
{
    if (!m_awaitingReply || m_closing || repeated.isEmpty())
        return;
    m_awaitingReply = false;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    // No length: the body ends when the connection does, which it never does from this side.
    head += "Connection: close\r\n\r\n";
    m_outgoing = head + start;
    // Repeated in pieces of some size, so that the socket is fed in slices, not byte by byte.
    m_endless = repeated;
    // Example: a 1000-byte block is appended until 66 copies, 66000 bytes, pass 64 KiB.
    while (m_endless.size() < 64 * 1024)
        m_endless += repeated;
    m_closeWhenSent = true;
    startSending(trickleBytesPerSecond);
}

void HttpConnection::startSending(int trickleBytesPerSecond)
{
    m_sent = 0;
    if (trickleBytesPerSecond > 0) {
        // A tick at most every 20 ms and at least one byte a tick: 5 bytes/s is a byte every 200 ms.
        const int intervalMs = qMax(20, 1000 / trickleBytesPerSecond);
        // At 2000 bytes/s the interval is 20 ms and each tick writes 40 bytes.
        m_trickleBytesPerTick = qMax(1, trickleBytesPerSecond * intervalMs / 1000);
        if (!m_trickleTimer) {
            m_trickleTimer = new QTimer(this);
            connect(m_trickleTimer, &QTimer::timeout, this, &HttpConnection::trickle);
        }
        m_trickleTimer->start(intervalMs);
        trickle();
        return;
    }
    pump();
}

void HttpConnection::trickle()
{
    if (m_closing || m_outgoing.isEmpty()) {
        m_trickleTimer->stop();
        return;
    }
    // Once the current block is fully written, an endless reply starts again on its repeated
    // block, so it never reaches replySent.
    refillEndless();
    const int n = qMin(m_trickleBytesPerTick, m_outgoing.size() - m_sent);
    m_socket->write(m_outgoing.constData() + m_sent, n);
    m_sent += n;
    if (m_sent < m_outgoing.size() || !m_endless.isEmpty())
        return;
    m_trickleTimer->stop();
    replySent();
}

bool HttpConnection::refillEndless()
{
    if (m_endless.isEmpty() || m_sent < m_outgoing.size())
        return false;
    m_outgoing = m_endless;
    m_sent = 0;
    return true;
}

void HttpConnection::pump()
{
    // A trickled reply is paced by the timer alone, so bytes-written signals must not add
    // full-speed slices.
    if (m_trickleTimer && m_trickleTimer->isActive())
        return;
    constexpr int slice = 256 * 1024;
    const auto waiting = [this] { return m_socket->bytesToWrite() + (m_tls ? m_tls->encryptedBytesToWrite() : 0); };
    if (m_outgoing.isEmpty())
        return;
    // At most about 512 KiB is left queued in the socket. The rest waits for the next
    // bytes-written signal, which calls pump again.
    while ((m_sent < m_outgoing.size() || refillEndless()) && waiting() < 2 * slice) {
        const int n = qMin(slice, m_outgoing.size() - m_sent);
        m_socket->write(m_outgoing.constData() + m_sent, n);
        m_sent += n;
    }
    if (m_sent < m_outgoing.size() || !m_endless.isEmpty())
        return;
    replySent();
}

void HttpConnection::replySent()
{
    m_outgoing.clear();
    m_sent = 0;
    if (m_closeWhenSent) {
        closeAfterWrite();
        return;
    }
    // The next request may already wait in the buffer.
    QTimer::singleShot(0, this, &HttpConnection::readData);
}

void HttpConnection::abort()
{
    m_closing = true;
    m_awaitingReply = false;
    m_socket->abort();
    announceFinished();
}

void HttpConnection::announceFinished()
{
    // A disconnect, a socket error and abort can each arrive here; owners hear finished only once.
    if (m_finished)
        return;
    m_finished = true;
    emit finished(this);
}

void HttpConnection::fail(int status)
{
    // Marked as awaiting so that reply() accepts the error answer, and keep-alive is cleared so
    // the connection closes after it.
    m_awaitingReply = true;
    m_keepAlive = false;
    reply(status, "text/plain", reasonPhrase(status) + '\n');
}

void HttpConnection::closeAfterWrite()
{
    m_closing = true;
    // Encrypted bytes leave through the plain socket; close once all of them are out.
    m_socket->flush();
    m_socket->disconnectFromHost();
}
