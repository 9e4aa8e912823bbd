#pragma once

#include <QMap>
#include <QString>

// What the local store needs of the server client. The server client installs itself
// here when it is built; until then the store sees an off-line server with no units.
// Kept apart so the store does not depend on the server library.
class ServerLink
{
public:
    virtual ~ServerLink() = default;

    // The server client's on-line flag.
    virtual bool isServerOnline() const = 0;
    // The server's units of measure, code to short name; empty when it gives none.
    virtual QMap<int, QString> requestUnitMeasures() = 0;

    static void install(ServerLink *link);
    static ServerLink *installed();
};
