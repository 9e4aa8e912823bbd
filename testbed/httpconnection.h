#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>

class QSslSocket;
class QTcpSocket;
class QTimer;

// One HTTP/1.1 request as it came off the wire.
struct HttpRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray version;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// The server side of one connection, TLS or plain: reads requests one at a time (keep-alive,
// Content-Length or chunked bodies) and writes the replies the owner hands back. A request
// that comes while the previous one is still unanswered waits in the buffer, so a delayed
// or hung reply holds the connection as a real busy server would.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    enum class Delivery { Whole, TruncatedTransfer };

    // Takes over `socket` (a QSslSocket for TLS).
    HttpConnection(QTcpSocket *socket, QObject *parent);
    ~HttpConnection() override;

    // Answers the request last reported by requestReady. With `trickleBytesPerSecond` > 0 the
    // reply, status line and headers included, leaves at about that rate in small pieces. A
    // redirect names its target in `location`.
    void reply(int status, const QByteArray &contentType, const QByteArray &body, Delivery delivery = Delivery::Whole,
               int trickleBytesPerSecond = 0, const QByteArray &location = QByteArray());
    // Answers the request last reported by requestReady with a body that never ends: `start`,
    // then `repeated` again and again, without a length, for as long as the client reads (a
    // misbehaving server). With `trickleBytesPerSecond` > 0 it leaves at about that rate.
    void replyEndless(int status, const QByteArray &contentType, const QByteArray &start, const QByteArray &repeated,
                      int trickleBytesPerSecond = 0);
    // Drops the connection without a word.
    void abort();

signals:
    void requestReady(HttpConnection *connection, const HttpRequest &request);
    void finished(HttpConnection *connection);
    // Bytes handed on towards the network (encrypted ones over TLS): the client has read at
    // most their sum.
    void bytesSent(qint64 bytes);

private:
    void readData();
    bool parseOne(); // true when a whole request was taken from the buffer
    void fail(int status);
    void closeAfterWrite();
    void announceFinished();
    void pump();
    void trickle();
    void startSending(int trickleBytesPerSecond);
    bool refillEndless();
    void replySent();

    QTcpSocket *m_socket;
    QSslSocket *m_tls; // m_socket when it is one, else null
    QByteArray m_buffer;
    bool m_awaitingReply = false;
    bool m_keepAlive = true;
    bool m_closing = false;
    bool m_finished = false;
    // A reply goes out in slices as the socket drains, so a hundred-megabyte search reply
    // never sits in the socket's buffers whole.
    QByteArray m_outgoing;
    int m_sent = 0;
    bool m_closeWhenSent = false;
    QByteArray m_endless;             // for a reply without end: what is sent again once m_outgoing is out
    QTimer *m_trickleTimer = nullptr; // runs while a trickled reply goes out
    int m_trickleBytesPerTick = 0;
};
