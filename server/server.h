#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include "server/serverinfo.h"

// One marking-server endpoint of the pool: an entry of the setting "Servers", either
// "host" (HTTPS on port 443) or "host:port". Remembers when it last failed so that the
// pool can skip it for the recheck interval.
//
// Threads: GUI thread only.
class Server : public QObject
{
    Q_OBJECT

public:
    explicit Server(QObject *parent = nullptr);
    ~Server() override;

    QString host() const;
    // Set by the creator right after construction.
    void setHost(const QString &host);
    // The host without the port, and the port (443 unless the entry names another).
    QString hostName() const;
    int port() const;
    // The https URL of `path` on this endpoint.
    QUrl url(const QString &path) const;

    // Not failed, or failed longer ago than the setting ServerSatusRecheckInterval.
    bool isAvailable() const;
    void setSslFingerprint(const QString &fingerprint);

    // Owned; lives as long as the server.
    ServerInfo *info = nullptr;
    // Cleared when the server fails; nothing sets it back.
    bool online = true;
    QDateTime lastFailure;

private:
    QString m_host;
};
