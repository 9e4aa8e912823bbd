#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

// A small web server on 127.0.0.1 for the update tests: answers GET requests by path with a
// scripted reply (a body, a redirect, an error status, or no answer at all), over TLS with
// the test certificates of tests/data/tls or over plain http. Every request's path is kept
// in `requests`. Each connection carries one request and is closed after the reply.
// GUI thread (the test's own event loop drives it).
class FeedResponder : public QTcpServer
{
    Q_OBJECT

public:
    enum class Transport {
        Tls,          // the certificate the test CA vouches for
        UntrustedTls, // a self-signed certificate nobody trusts
        Plain,
    };

    explicit FeedResponder(Transport transport = Transport::Tls, QObject *parent = nullptr);

    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool start();
    // The address of `path` on this responder.
    QUrl url(const QString &path) const;

    void serve(const QString &path, const QByteArray &body, const QByteArray &contentType = "application/xml");
    void redirect(const QString &path, const QString &location, int status = 302);
    void fail(const QString &path, int status);
    // Takes the requests for `path` and never answers them (a server that hangs).
    void hold(const QString &path);
    void clear();

    QStringList requests;

signals:
    void requestReceived(const QString &path);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Route {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QByteArray location;
        bool hold = false;
    };

    void answer(QTcpSocket *socket, const QString &path);

    Transport m_transport;
    QHash<QString, Route> m_routes;
};
