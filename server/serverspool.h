#pragma once

#include <QObject>
#include <QVector>

class Server;

// The process-wide list of marking-server endpoints and the choice of the current one.
// Servers are added once by the main window and never removed.
//
// Threads: GUI thread only.
class ServersPool : public QObject
{
    Q_OBJECT

public:
    static ServersPool *instance();

    // Appends the server (the pool keeps it for the life of the process); its index.
    int addServer(Server *server);
    // The current server, or nullptr while none was chosen.
    Server *currentServer() const;
    // Marks the current server failed and makes the first available one (from the start of
    // the list) current; when none is available the failed one stays current.
    void switchToNextAvailable();
    void selectRandomServer();

    QVector<Server *> servers;
    int current = -1;

private:
    ServersPool() = default;
};
