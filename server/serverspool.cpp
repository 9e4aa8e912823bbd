/*
 * Holds the endpoints in the order they were added and the index of the current one. The index is
 * -1 until selectRandomServer picks one; switchToNextAvailable moves it after a failure.
 */
#include "server/serverspool.h"

#include "server/server.h"

#include <QDateTime>
#include <QRandomGenerator>

ServersPool *ServersPool::instance()
{
    static ServersPool *pool = new ServersPool; // never destroyed: replies may still point at it at exit
    return pool;
}

int ServersPool::addServer(Server *server)
{
    servers.append(server);
    return servers.size() - 1;
}

Server *ServersPool::currentServer() const
{
    return current >= 0 && current < servers.size() ? servers.at(current) : nullptr;
}

void ServersPool::switchToNextAvailable()
{
    Server *failed = currentServer();
    if (!failed)
        return;
    // Marked before the scan, so the failed server counts as unavailable in it and another
    // available server is preferred.
    failed->online = false;
    failed->lastFailure = QDateTime::currentDateTime();
    for (int i = 0; i < servers.size(); ++i) {
        if (servers.at(i)->isAvailable()) {
            current = i;
            return;
        }
    }
}

void ServersPool::selectRandomServer()
{
    if (!servers.isEmpty())
        current = int(QRandomGenerator::global()->bounded(quint32(servers.size())));
}
