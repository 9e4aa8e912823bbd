#include "markingserver.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    MarkingServer server;
    return server.listen() ? app.exec() : 1;
}
