#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>

#include "tools/marking-server/markingserver.h"

class HttpClient;
class Server;

// Shared set-up of the server client tests. The client, the pool and the store are
// process-wide, so each test points them at the servers it wants and resets the client's
// state first.
namespace ServerFixture
{

// The workstation's client id and secret (the identity file StoreFixture::writeIdentity writes).
QString clientId();
QByteArray secret();

// Writes identity.ini (mode 0600) and the settings the client reads; call before the
// client or the store is first used.
void prepareWorkDirectory();

// prepareWorkDirectory, then the process-wide client, trusting the double's test CA.
HttpClient *startTrustingClient();

// A double listening on `address` (a free port) that knows this workstation.
std::unique_ptr<MarkingServer>
startServer(const QHostAddress &address = QHostAddress::LocalHost,
            MarkingServer::Certificate certificate = MarkingServer::Certificate::Trusted);

// Replaces the pool's servers by these (first one current) and resets the client: off-line,
// no tokens, publication gate open, default time-outs, vendor id 1.
void usePool(const QList<MarkingServer *> &servers, int current = 0);
void resetClient();

// Fault controls, for one route until cleared (or `times` requests).
MarkingServer::Fault statusFault(int status, int times = -1);
// Held until the double's releaseHeld(): what happens while a reply is outstanding, in a set order.
MarkingServer::Fault holdFault(int times = -1);
MarkingServer::Fault hangFault(int times = -1);
MarkingServer::Fault trickleFault(int bytesPerSecond, int times = -1);
MarkingServer::Fault bodyFault(MarkingServer::BodyFault body, int times = -1);
MarkingServer::Fault replaceBodyFault(const QByteArray &body, int times = -1);

// The requests of one route, in order.
int count(const MarkingServer &server, const QString &route);

} // namespace ServerFixture
