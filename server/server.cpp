#include "server/server.h"

#include "core/appsettings.h"

Server::Server(QObject *parent) : QObject(parent), info(new ServerInfo) {}

Server::~Server()
{
    delete info;
}

QString Server::host() const
{
    return m_host;
}

void Server::setHost(const QString &host)
{
    m_host = host;
}

namespace
{

// The position of the ":" before a numeric port, or -1 for a plain host.
int portSeparator(const QString &entry)
{
    const int colon = entry.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || colon != entry.indexOf(QLatin1Char(':')))
        return -1; // none, or an IPv6 address without brackets
    bool ok = false;
    const int port = entry.midRef(colon + 1).toInt(&ok);
    return ok && port > 0 && port < 65536 ? colon : -1;
}

} // namespace

QString Server::hostName() const
{
    const int colon = portSeparator(m_host);
    return colon < 0 ? m_host : m_host.left(colon);
}

int Server::port() const
{
    const int colon = portSeparator(m_host);
    return colon < 0 ? 443 : m_host.midRef(colon + 1).toInt();
}

QUrl Server::url(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(hostName());
    if (port() != 443)
        url.setPort(port());
    url.setPath(path);
    return url;
}

bool Server::isAvailable() const
{
    if (online)
        return true;
    const quint64 interval =
        quint64(AppSettings::instance()->intervalSeconds(SettingsKeys::kServerSatusRecheckInterval));
    // Unsigned on purpose: a failure "in the future" (the clock was set back) counts as long past.
    const quint64 elapsed = quint64(QDateTime::currentSecsSinceEpoch() - lastFailure.toSecsSinceEpoch());
    return elapsed > interval;
}

void Server::setSslFingerprint(const QString &fingerprint)
{
    info->serverSSLFingerprint = fingerprint;
}
