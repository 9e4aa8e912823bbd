#pragma once

#include "testbed/httpconnection.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QTcpServer;

// The HTTPS server of the tests and the run command: one listener on a loopback address with
// the test certificates of tests/data/tls, HTTP/1.1 connections kept alive as a real server
// keeps them (HttpConnection), and files served by path. The update tests serve their feeds
// from it; the marking-server double is built on it and serves its demonstration feed from its
// files, so the update window of the demonstration comes from the server the tests prove.
//
// Requests: without a handler every request is answered from the files (a body, a redirect, an
// error page, or no answer at all; a page "no such page" with 404 for any other path), and its
// path is kept in `requests`. A handler set with setRequestHandler takes every request instead
// and answers it through the connection, with file() for the paths it leaves to the files.
//
// Transport: TLS with the certificate the test CA (ca.pem) vouches for, TLS with a self-signed
// certificate nobody trusts, or plain http.
//
// Thread: lives in the thread that created it and runs on that thread's event loop; call
// everything from that thread.
class HttpsTestServer : public QObject
{
    Q_OBJECT

public:
    enum class Transport {
        Tls,          // server.pem, issued by the test CA
        UntrustedTls, // untrusted.pem, self-signed, same host names, not from the CA
        Plain,
    };

    // What a path answers.
    struct File {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QByteArray location; // the target of a redirect
        bool hold = false;   // the request is taken and never answered (a server that hangs)
    };

    // A body written for each request, for the host and port the client named (its Host header).
    using BodyWriter = std::function<QByteArray(const QString &host)>;
    using RequestHandler = std::function<void(HttpConnection *connection, const HttpRequest &request)>;

    explicit HttpsTestServer(Transport transport = Transport::Tls, QObject *parent = nullptr);
    ~HttpsTestServer() override;

    // Takes effect at the next listen().
    void setTransport(Transport transport);
    // The folder of ca.pem, server.* and untrusted.*; defaultTlsDirectory() unless set.
    void setTlsDirectory(const QString &folder);
    static QString defaultTlsDirectory(); // tests/data/tls of the source tree

    // Listens on `address`, port 0 taking a free one; false (see errorString()) when the
    // certificate cannot be read or the port not taken.
    bool listen(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
    // Stops listening and drops every open connection, held ones included (a server that goes
    // down). listen() again brings it back with its files.
    void close();
    bool isListening() const;
    quint16 port() const;     // the port listened on last
    QString hostPort() const; // "127.0.0.1:PORT" ("[::1]:PORT" for IPv6)
    QUrl url(const QString &path) const;
    QString errorString() const;
    QSslCertificate certificate() const; // the one served over TLS since the last listen()

    // Files, by path (without the query).
    void serve(const QString &path, const QByteArray &body, const QByteArray &contentType = "application/xml");
    void serve(const QString &path, const BodyWriter &body, const QByteArray &contentType);
    void redirect(const QString &path, const QString &location, int status = 302);
    void fail(const QString &path, int status);
    void hold(const QString &path);
    // Forgets the files and `requests`.
    void clear();
    // What `path` answers to a client that named the server `host`.
    File file(const QString &path, const QString &host) const;

    void setRequestHandler(RequestHandler handler);

    // The paths of the requests answered from the files, in the order they came.
    QStringList requests;

signals:
    // A request about to be answered from the files.
    void requestReceived(const QString &path);

private:
    struct Route {
        File file;
        BodyWriter body; // when set, writes file.body for each request
    };

    void accept(HttpConnection *connection);
    void answerFromFiles(HttpConnection *connection, const HttpRequest &request);

    Transport m_transport;
    QString m_tlsDirectory;
    QTcpServer *m_listener = nullptr;
    QSet<HttpConnection *> m_connections;
    QHostAddress m_address;
    quint16 m_port = 0;
    QSslCertificate m_certificate;
    QString m_error;
    QHash<QString, Route> m_routes;
    RequestHandler m_handler;
};
