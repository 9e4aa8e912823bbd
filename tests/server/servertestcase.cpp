/*
 * Starts the shared client and double once per test class. Before each test it makes the double
 * listen again, with no journal and no faults, as the only pooled server.
 */
#include "tests/server/servertestcase.h"

#include "store/localdatabase.h"
#include "tests/server/serverfixture.h"

#include <QtTest>

void ServerTestCase::initTestCase()
{
    m_client = ServerFixture::startTrustingClient();
    m_server = ServerFixture::startServer();
    QVERIFY(LocalDatabase::instance()->testConnection());
}

void ServerTestCase::resetServer()
{
    if (!m_server->isListening())
        QVERIFY(m_server->listen(QHostAddress::LocalHost, m_server->port()));
    m_server->clearJournal();
    m_server->clearFaults();
    ServerFixture::usePool({m_server.get()});
}
