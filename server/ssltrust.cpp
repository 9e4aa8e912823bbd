#include "server/ssltrust.h"

#include "core/appsettings.h"

#include <QDebug>
#include <QFile>
#include <QList>
#include <QSslCertificate>

namespace SslTrust
{

QSslConfiguration workstationConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString caFile = AppSettings::instance()->workPath() + QStringLiteral("ca.pem");
    if (QFile::exists(caFile)) {
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (certificates.isEmpty())
            qWarning().noquote() << "No certificate could be read from" << caFile;
        configuration.setCaCertificates(configuration.caCertificates() + certificates);
    }
    return configuration;
}

} // namespace SslTrust
