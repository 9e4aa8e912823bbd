/*
 * Helpers that point the process-wide client, server pool and settings at marking-server doubles
 * running in the test process. A test calls startTrustingClient once, which writes the identity
 * and settings before the client singleton is first used. It then starts doubles with startServer
 * and calls usePool before each test, so the pool lists only those doubles and the client's
 * tokens, timers and flags start from the same state. Each Fault builder sets one kind of failure
 * plus a repeat count for a double to apply to a route.
 */
#include "tests/server/serverfixture.h"

#include "core/appsettings.h"
#include "server/httpclient.h"
#include "server/server.h"
#include "server/serverspool.h"
#include "tests/store/storefixture.h"

#include <QTest>

namespace ServerFixture
{

QString clientId()
{
    return StoreFixture::kClientId;
}

QByteArray secret()
{
    return QByteArray(32, char(0xaa)); // the 64 "a" hex digits of the identity file
}

void prepareWorkDirectory()
{
    StoreFixture::writeIdentity(clientId());
    AppSettings::instance()->setValue(SettingsKeys::kIsOnline, true);
    AppSettings::instance()->setValue(SettingsKeys::kServerSatusRecheckInterval, 10);
}

HttpClient *startTrustingClient()
{
    prepareWorkDirectory();
    HttpClient *client = HttpClient::instance();
    client->addCaCertificates(MarkingServer::caCertificates());
    return client;
}

std::unique_ptr<MarkingServer> startServer(const QHostAddress &address, MarkingServer::Certificate certificate)
{
    auto server = std::make_unique<MarkingServer>();
    server->setClient(clientId(), secret());
    // Port 0 lets the system pick a free port. A double that cannot listen aborts the whole test
    // run through qFatal rather than failing one test.
    if (!server->listen(address, 0, certificate))
        qFatal("the marking-server double cannot listen on %s", qPrintable(address.toString()));
    return server;
}

void resetClient()
{
    // The client is a singleton shared by every test, so each field a test may have changed is set
    // back here; otherwise one test's tokens or running timers would carry into the next.
    HttpClient *client = HttpClient::instance();
    client->serverOnline = false;
    client->accessToken.clear();
    client->refreshToken.clear();
    client->tokenFresh = false;
    client->publishReplyReceived = true;
    client->riseFlag = false;
    client->publishTimer.stop();
    client->serverInfoTimer->stop();
    client->requestTimeout = 30000;
    client->requestDeadline = 120000;
    AppSettings::instance()->vendorId = 1;
    AppSettings::instance()->setValue(SettingsKeys::kIsOnline, true);
}

void usePool(const QList<MarkingServer *> &servers, int current)
{
    ServersPool *pool = ServersPool::instance();
    // Tests only: the program never empties the pool. Whoever takes servers out owns them.
    qDeleteAll(pool->servers);
    pool->servers.clear();
    for (MarkingServer *markingServer : servers) {
        auto *server = new Server;
        server->setHost(markingServer->hostPort());
        pool->addServer(server);
    }
    // An empty list leaves no current server (-1); otherwise the given index is current, 0 by
    // default, so {a, b} starts on a.
    pool->current = servers.isEmpty() ? -1 : current;
    // Resetting after the pool change means no token obtained in an earlier test survives into the
    // new pool.
    resetClient();
}

MarkingServer::Fault statusFault(int status, int times)
{
    MarkingServer::Fault fault;
    fault.status = status;
    fault.times = times;
    return fault;
}

MarkingServer::Fault holdFault(int times)
{
    MarkingServer::Fault fault;
    fault.hold = true;
    fault.times = times;
    return fault;
}

MarkingServer::Fault hangFault(int times)
{
    MarkingServer::Fault fault;
    fault.hang = true;
    fault.times = times;
    return fault;
}

MarkingServer::Fault trickleFault(int bytesPerSecond, int times)
{
    MarkingServer::Fault fault;
    fault.trickleBytesPerSecond = bytesPerSecond;
    fault.times = times;
    return fault;
}

MarkingServer::Fault bodyFault(MarkingServer::BodyFault body, int times)
{
    MarkingServer::Fault fault;
    fault.body = body;
    fault.times = times;
    return fault;
}

MarkingServer::Fault replaceBodyFault(const QByteArray &body, int times)
{
    MarkingServer::Fault fault;
    fault.replaceBody = body;
    fault.times = times;
    return fault;
}

int count(const MarkingServer &server, const QString &route)
{
    return server.journal(route).size();
}

} // namespace ServerFixture
