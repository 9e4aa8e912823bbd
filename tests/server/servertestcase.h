#pragma once

#include "tools/marking-server/markingserver.h"

#include <QObject>

#include <memory>

class HttpClient;

// The set-up the server client tests share: the process-wide client trusting the double's test
// CA, one double on 127.0.0.1 that knows this workstation, and the store open. A test class
// derives from it; where it needs more set-up, its own initTestCase() calls this one first, and
// its init() calls resetServer() first.
class ServerTestCase : public QObject
{
    Q_OBJECT

protected slots:
    void initTestCase();

protected:
    // The double listening again on its port (a test may have closed it), with an empty journal
    // and no faults, alone in the pool; the client reset (see ServerFixture::usePool).
    void resetServer();

    std::unique_ptr<MarkingServer> m_server;
    HttpClient *m_client = nullptr;
};
