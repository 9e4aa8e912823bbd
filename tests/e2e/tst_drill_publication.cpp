// Fault drill: the double goes away while markers are being published (the connection drops in
// the middle of a publication, then it is refused), comes back hanging on the publication, then
// answers it with a 500, and finally answers normally. Nothing is marked sent that the double did
// not accept, at any request it sees, and the publication resumes by itself.

#include "tests/e2e/e2efixture.h"
#include "tests/support/testenvironment.h"

#include <QtTest>

using namespace E2E;

namespace
{

const QString kPublishRoute = QStringLiteral("MarkerManager/publishMarker");

MarkingServer::Fault hangOnce()
{
    MarkingServer::Fault fault;
    fault.hang = true;
    fault.times = 1;
    return fault;
}

MarkingServer::Fault status500Once()
{
    MarkingServer::Fault fault;
    fault.status = 500;
    fault.times = 1;
    return fault;
}

} // namespace

class TestDrillPublication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_queue.start(&error), qPrintable(error));
    }

    void publicationOutlivesTheServerGoingAway();

private:
    LabelQueue m_queue;
};

void TestDrillPublication::publicationOutlivesTheServerGoingAway()
{
    const auto server = startDouble();
    const quint16 port = server->port();
    Workstation workstation;
    workstation.provision(*server);

    // At every request the double sees, the markers stored as sent are markers it accepted.
    QStringList sentWithoutAcceptance;
    QList<int> sentAtPublication; // markers stored as sent when each publication came in
    connect(server.get(), &MarkingServer::requestReceived, this, [&](const MarkingServer::JournalEntry &entry) {
        const auto accepted = server->markers();
        const QSet<QString> saved = workstation.markerUids(SendingState::Saved::Accepted);
        for (const QString &uid : saved) {
            if (!accepted.contains(uid))
                sentWithoutAcceptance << uid;
        }
        if (entry.route == kPublishRoute)
            sentAtPublication << saved.size();
    });

    // The first publication of the run goes out and the double goes away in the middle of it:
    // the connection drops, later ones are refused.
    server->setFault(kPublishRoute, [] {
        MarkingServer::Fault fault;
        fault.hang = true;
        return fault;
    }());
    connect(server.get(), &MarkingServer::requestReceived, this, [&](const MarkingServer::JournalEntry &entry) {
        if (entry.route == kPublishRoute && server->journal(kPublishRoute).size() == 1)
            QTimer::singleShot(0, server.get(), [&] { server->close(); });
    });
    Program program(workstation);
    QVERIFY2(program.start({QStringLiteral("--request-timeout"), QStringLiteral("3000")}),
             qPrintable(program.failureText()));
    program.send(QStringLiteral("print 10"));
    QVERIFY2(!program.take(QStringLiteral("@run-ended")).isNull(), qPrintable(program.failureText()));
    QCOMPARE(workstation.markers().size(), 10);
    QVERIFY2(!program.take(QStringLiteral("@offline")).isNull(), qPrintable(program.failureText()));
    QVERIFY(!server->isListening());
    QCOMPARE(workstation.markerUids(SendingState::Saved::Accepted).size(), 0);

    // Back, but the next publication hangs until the program gives up on it, and the one after
    // that gets a 500 although the double kept the markers.
    server->clearFaults();
    server->setFault(kPublishRoute, hangOnce());
    QVERIFY(server->listen(QHostAddress::LocalHost, port));
    QTRY_COMPARE_WITH_TIMEOUT(server->journal(kPublishRoute).size(), 2, 60000);
    server->setFault(kPublishRoute, status500Once());
    QTRY_COMPARE_WITH_TIMEOUT(server->journal(kPublishRoute).size(), 3, 60000);
    QCOMPARE(server->markerCount(), 10);

    // Publication resumes by itself: every marker ends up sent, each accepted by the double.
    QVERIFY(workstation.waitForAccepted(10));
    const auto accepted = server->markers();
    QCOMPARE(QSet<QString>(accepted.keyBegin(), accepted.keyEnd()), workstation.markerUids());
    QVERIFY2(sentWithoutAcceptance.isEmpty(), qPrintable(sentWithoutAcceptance.join(QLatin1Char(' '))));
    // Nothing counted as sent before the answer that was not lost.
    QVERIFY(sentAtPublication.size() >= 4);
    QCOMPARE(sentAtPublication.mid(0, 4), QList<int>({0, 0, 0, 0}));
    QList<int> statuses;
    for (const MarkingServer::JournalEntry &entry : server->journal(kPublishRoute))
        statuses << entry.status;
    QCOMPARE(statuses.mid(0, 3), QList<int>({0, 0, 500}));
    QVERIFY2(program.boxes().size() <= 1, qPrintable(program.boxes().join(QLatin1Char('\n'))));
    QCOMPARE(program.stop(), 0);
}

ZORVIK_TEST_GUILESS_MAIN(TestDrillPublication)
#include "tst_drill_publication.moc"
