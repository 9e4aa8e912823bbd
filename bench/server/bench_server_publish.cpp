// Drains 30 000 unsent markers to the marking-server double with publication cycles run
// back to back, and prints markers per second, the longest time per cycle that the GUI thread
// goes without processing events (the reply's per-marker updates run there), the client
// thread's CPU time per cycle, and how the time splits between the client and the double. The double runs in a thread
// of its own so its CPU time is its own. An optional argument sets the number of markers (a small drain is handy under
// a profiler).

#include "core/appsettings.h"
#include "bench/support/benchworkdir.h"
#include "bench/support/stallmeter.h"
#include "tools/marking-server/markingserver.h"
#include "server/httpclient.h"
#include "server/server.h"
#include "server/serverspool.h"
#include "store/localdatabase.h"
#include "testbed/printedrecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{

double threadCpuMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchWorkDir workDir(argc, argv);
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30000;
    const QString clientId = QStringLiteral("700123");
    const QByteArray secret(32, char(0xaa));
    if (!workDir.writeIdentity(clientId))
        return 1;

    // The double, in its own thread.
    QThread serverThread;
    serverThread.start();
    MarkingServer *server = nullptr;
    QString hostPort;
    clockid_t serverClock{};
    QObject anchor;
    anchor.moveToThread(&serverThread);
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            server = new MarkingServer;
            server->setClient(clientId, secret);
            server->listen();
            hostPort = server->hostPort();
            pthread_getcpuclockid(pthread_self(), &serverClock);
        },
        Qt::BlockingQueuedConnection);

    LocalDatabase *store = LocalDatabase::instance();
    store->testConnection();
    {
        QSqlQuery transaction(QSqlDatabase::database());
        transaction.exec("BEGIN");
        for (int i = 0; i < total; ++i) {
            QMap<QString, QString> marker = printedRecord(QString::number(1000000400000LL + i), 1700000000, clientId);
            store->insertMarker(marker);
        }
        transaction.exec("COMMIT");
    }
    HttpClient *client = HttpClient::instance();
    client->addCaCertificates(MarkingServer::caCertificates());
    auto *endpoint = new Server;
    endpoint->setHost(hostPort);
    ServersPool::instance()->current = ServersPool::instance()->addServer(endpoint);
    AppSettings::instance()->vendorId = 1;

    clockid_t clientClock{};
    pthread_getcpuclockid(pthread_self(), &clientClock);
    const double clientCpu0 = threadCpuMs(clientClock), serverCpu0 = threadCpuMs(serverClock);
    QElapsedTimer wall;
    wall.start();
    int cycles = 0;
    StallMeter stalls;
    std::vector<double> longestStalls;
    std::vector<double> cycleCpu;
    while (store->unsentMarkersCount() > 0 && cycles < 1000) {
        client->publishReplyReceived = true; // back to back: no timer waits
        const double cycleCpu0 = threadCpuMs(clientClock);
        stalls.startCycle();
        client->publishMarkers();
        // What the GUI thread runs once it is back in its event loop (the store commits the
        // reply's answers there) belongs to the cycle.
        QCoreApplication::processEvents();
        longestStalls.push_back(stalls.endCycle());
        cycleCpu.push_back(threadCpuMs(clientClock) - cycleCpu0);
        ++cycles;
    }
    const double wallMs = wall.nsecsElapsed() / 1e6;
    const double clientCpu = threadCpuMs(clientClock) - clientCpu0;
    const double serverCpu = threadCpuMs(serverClock) - serverCpu0;
    const int left = store->unsentMarkersCount();

    std::printf("published %d markers in %d cycles, %.0f ms wall\n", total - left, cycles, wallMs);
    std::printf("markers per second:     %8.0f\n", (total - left) / (wallMs / 1e3));
    std::sort(longestStalls.begin(), longestStalls.end());
    if (!longestStalls.empty())
        std::printf("GUI stall per cycle:    %8.1f ms median, %.1f ms worst (goal < 50 ms)\n",
                    longestStalls[longestStalls.size() / 2], longestStalls.back());
    std::sort(cycleCpu.begin(), cycleCpu.end());
    if (!cycleCpu.empty())
        std::printf("client CPU per cycle:   %8.1f ms median, %.1f ms mean, %.1f ms worst (goal <= 40 ms)\n",
                    cycleCpu[cycleCpu.size() / 2], clientCpu / cycles, cycleCpu.back());
    std::printf("client thread CPU:      %8.0f ms (%.0f%%)\n", clientCpu, 100 * clientCpu / (clientCpu + serverCpu));
    std::printf("double thread CPU:      %8.0f ms (%.0f%%)\n", serverCpu, 100 * serverCpu / (clientCpu + serverCpu));

    QMetaObject::invokeMethod(
        &anchor, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return left == 0 ? 0 : 1;
}
