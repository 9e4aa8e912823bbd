#pragma once

#include <QString>
#include <QVariantMap>

// The files the whole program reads from its work directory, for tests that start it as a
// process: a whole settings file, and an identity that trusts the marking-server double's CA.
namespace WorkstationFiles
{

// A whole config.ini in `workPath` (a partial one would be repaired back to the defaults) with
// `values` in place of the defaults; on an existing file only `values` change.
void writeSettings(const QString &workPath, const QVariantMap &values);

// identity.ini (owner only) for `clientId` and `company`, with the numbers 1000000000000 to
// 1000000999999 and the secret `secretHex`, its initial state, and `caPath` copied as ca.pem.
// False with `error` set when a file cannot be written.
bool provision(const QString &workPath, const QString &clientId, const QString &company, const QString &secretHex,
               const QString &caPath, QString *error);

} // namespace WorkstationFiles
