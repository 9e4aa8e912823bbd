/*
 * workstationConfiguration reads "ca.pem" at each call and hands its certificates to trustingAlso.
 * trustingAlso builds the full list: the system's certificates first, then those the configuration
 * already had, then the added ones, each only once.
 */
#include "server/ssltrust.h"

#include "core/appsettings.h"

#include <QDebug>
#include <QFile>

namespace SslTrust
{

QSslConfiguration workstationConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString caFile = AppSettings::instance()->workPath() + QStringLiteral("ca.pem");
    // Without the file the default configuration is returned untouched, so Qt's on-demand loading
    // of the system store stays on.
    if (!QFile::exists(caFile))
        return configuration;
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (certificates.isEmpty()) {
        qWarning().noquote()
            << QStringLiteral("No certificate could be read from %1: only the system's CA certificates are trusted")
                   .arg(caFile);
    }
    // Still reached with an empty list from an unreadable file: the result then trusts the
    // system's certificates, set explicitly.
    return trustingAlso(configuration, certificates);
}

QSslConfiguration trustingAlso(QSslConfiguration configuration, const QList<QSslCertificate> &certificates)
{
    // The list set here replaces Qt's on-demand loading of the system's store, so the
    // system's certificates go into it first.
    QList<QSslCertificate> trusted = QSslConfiguration::systemCaCertificates();
    for (const QSslCertificate &certificate : configuration.caCertificates() + certificates) {
        if (!trusted.contains(certificate))
            trusted.append(certificate);
    }
    configuration.setCaCertificates(trusted);
    return configuration;
}

} // namespace SslTrust
