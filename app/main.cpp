#include "core/logmessagehandler.h"
#include "app/startup.h"
#include "platform/singleapplication.h"
#include "platform/terminationsignals.h"

int main(int argc, char *argv[])
{
    StartUp::prepareProcess();
    SingleApplication application(argc, argv);
    qInstallMessageHandler(logMessageHandler);
    // SIGTERM, SIGINT and SIGHUP end the event loop like a normal end.
    TerminationSignals terminationSignals;
    StartUp startUp(application);
    return startUp.run();
}
