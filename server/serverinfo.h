#pragma once

#include <QString>
#include <QStringList>

// What a server said about itself in its server-information replies. Plain value,
// owned by its Server; filled on the GUI thread.
struct ServerInfo {
    QStringList supportedAPIVersions;
    QStringList supportedProtocols;
    QString serverSSLFingerprint;
};
