/*
 * Writes the work-directory files that a test needs before it starts the program. writeSettings
 * builds a full config.ini from the defaults and then applies the given values. provision writes
 * identity.ini and its initial state, then copies the CA. Each makes the work path first, and
 * provision stops at the first file that fails, with `error` set.
 */
#include "testbed/workstationfiles.h"

#include "core/appsettings.h"
#include "core/identityfile.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace WorkstationFiles
{

void writeSettings(const QString &workPath, const QVariantMap &values)
{
    QDir().mkpath(workPath);
    // `workPath` must end with a separator, because file names are appended to it directly.
    QSettings settings(workPath + QStringLiteral("config.ini"), QSettings::IniFormat);
    // The defaults go in only when the file has no keys, so an existing file keeps its other
    // values.
    if (settings.allKeys().isEmpty()) {
        for (const auto &entry : AppSettings::defaults())
            settings.setValue(entry.first.name(), entry.second);
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

bool provision(const QString &workPath, const QString &clientId, const QString &company, const QString &secretHex,
               const QString &caPath, QString *error)
{
    QDir().mkpath(workPath);
    QFile identity(workPath + QStringLiteral("identity.ini"));
    if (!identity.open(QIODevice::WriteOnly)) {
        *error = identity.fileName() + QStringLiteral(": ") + identity.errorString();
        return false;
    }
    identity.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    identity.write(QStringLiteral("[identity]\nclientId=%1\ncompanyName=%2\nsecret=%3\n"
                                  "rangeFirst=1000000000000\nrangeLast=1000000999999\n")
                       .arg(clientId, company, secretHex)
                       .toUtf8());
    identity.close();
    // close() flushes the file, so a failed write shows up here.
    if (identity.error() != QFile::NoError) {
        *error = identity.fileName() + QStringLiteral(": ") + identity.errorString();
        return false;
    }
    if (!IdentityFile::writeInitialState(workPath, error))
        return false;
    // QFile::copy refuses to overwrite an existing file, so any earlier ca.pem is removed first.
    QFile::remove(workPath + QStringLiteral("ca.pem"));
    if (!QFile::copy(caPath, workPath + QStringLiteral("ca.pem"))) {
        *error = QStringLiteral("cannot copy ") + caPath + QStringLiteral(" to the work directory");
        return false;
    }
    return true;
}

} // namespace WorkstationFiles
