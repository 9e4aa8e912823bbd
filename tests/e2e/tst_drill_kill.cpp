// Fault drill: the program is killed (SIGKILL) in the middle of a 200-label run, either at the
// worst moment (a label has just gone to the queue and the program has not yet learnt so) or
// wherever the run happens to be. Started again, it prints on: no identification number comes out
// twice across both runs, at most the label in flight has no stored record (reported below), and
// once the double has answered, every stored marker is published exactly once. Before the killed
// run there may be a run that ended cleanly: the killed run then continues with the exact next
// number, and the kill still costs no number twice.

#include "tests/e2e/e2efixture.h"
#include "tests/support/capturedlabel.h"
#include "tests/support/testenvironment.h"

#include <QtTest>

using namespace E2E;

class TestDrillKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_queue.start(&error), qPrintable(error));
    }

    void init() { m_queue.printer.clear(); }

    void killedRunLosesAtMostTheLabelInFlight_data();
    void killedRunLosesAtMostTheLabelInFlight();

private:
    LabelQueue m_queue;
};

void TestDrillKill::killedRunLosesAtMostTheLabelInFlight_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("cleanLabels"); // printed by a run that ended cleanly before the killed one
    QTest::newRow("just after a label went to the queue") << true << 0;
    QTest::newRow("wherever the run is") << false << 0;
    QTest::newRow("after a clean exit, just after a label went to the queue") << true << 67;
}

void TestDrillKill::killedRunLosesAtMostTheLabelInFlight()
{
    QFETCH(bool, held);
    QFETCH(int, cleanLabels);
    constexpr int heldAfter = 57;
    const auto server = startDouble();
    Workstation workstation;
    workstation.provision(*server);
    // Nothing is published before the kill: what the double gets comes from the second start.
    workstation.writeSettings({{QStringLiteral("SaveCacheInterval"), 3600}});
    if (cleanLabels > 0) {
        Program clean(workstation);
        QVERIFY2(clean.start(), qPrintable(clean.failureText()));
        clean.send(QStringLiteral("print %1").arg(cleanLabels));
        QVERIFY2(!clean.take(QStringLiteral("@run-ended")).isNull(), qPrintable(clean.failureText()));
        QCOMPARE(clean.stop(), 0);
        QVERIFY2(m_queue.waitUntilDrained(), qPrintable(m_queue.cupsd.errorLog()));
        QCOMPARE(m_queue.printer.jobCount(), cleanLabels);
    }
    {
        Program first(workstation);
        QVERIFY2(
            first.start(held ? QStringList{QStringLiteral("--hold-after"), QString::number(heldAfter)} : QStringList()),
            qPrintable(first.failureText()));
        if (cleanLabels > 0)
            QVERIFY(!first.log().contains(QStringLiteral("It was crash?")));
        first.send(QStringLiteral("print 200"));
        if (held) {
            QVERIFY2(!first.take(QStringLiteral("@held")).isNull(), qPrintable(first.failureText()));
            QVERIFY2(m_queue.printer.waitForJobs(heldAfter, 60000), qPrintable(m_queue.cupsd.errorLog()));
        } else {
            QVERIFY2(!first.take(QStringLiteral("@submitted 40")).isNull(), qPrintable(first.failureText()));
        }
        first.kill();
        QCOMPARE(first.process.exitStatus(), QProcess::CrashExit);
    }
    // Everything the scheduler took before the kill has come out.
    QVERIFY2(m_queue.waitUntilDrained(), qPrintable(m_queue.cupsd.errorLog()));
    const int labelsBeforeKill = m_queue.printer.jobCount();
    QVERIFY(labelsBeforeKill >= cleanLabels + (held ? heldAfter : 40));
    QVERIFY2(labelsBeforeKill < cleanLabels + 200, "the run ended before the kill");
    const int storedBeforeKill = workstation.markers().size();
    QVERIFY(storedBeforeKill == labelsBeforeKill || storedBeforeKill == labelsBeforeKill - 1);
    if (held)
        QCOMPARE(storedBeforeKill, cleanLabels + heldAfter - 1);

    workstation.writeSettings({{QStringLiteral("SaveCacheInterval"), 1}});
    Program second(workstation);
    QVERIFY2(second.start(), qPrintable(second.failureText()));
    QVERIFY(second.log().contains(QStringLiteral("exists. It was crash?")));
    second.send(QStringLiteral("print 20"));
    QVERIFY2(!second.take(QStringLiteral("@run-ended")).isNull(), qPrintable(second.failureText()));
    QVERIFY2(second.boxes().isEmpty(), qPrintable(second.boxes().join(QLatin1Char('\n'))));

    // Every label that came out, of both runs: no number twice.
    QVERIFY2(m_queue.waitUntilDrained(), qPrintable(m_queue.cupsd.errorLog()));
    QStringList errors;
    const QList<CapturedLabel> labels = CapturedLabel::read(m_queue.printer.jobs(), &errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(labels.size(), labelsBeforeKill + 20);
    QSet<QString> numbers;
    for (const CapturedLabel &label : labels)
        numbers.insert(label.number);
    QCOMPARE(numbers.size(), labels.size());
    // Numbers come from a finite range: after a clean exit none of the reserved block is skipped.
    for (int i = 1; i < cleanLabels + 1; ++i)
        QCOMPARE(labels.at(i).number.toLongLong(), labels.at(i - 1).number.toLongLong() + 1);

    // Each stored marker is a label that came out, with its payload; only the label in flight
    // when the program died has no record.
    const auto stored = workstation.markers();
    QCOMPARE(stored.size(), storedBeforeKill + 20);
    QStringList unstored;
    for (const CapturedLabel &label : labels) {
        if (!stored.contains(label.number))
            unstored << label.number;
        else
            QCOMPARE(stored.value(label.number).value(MarkerFields::kMarkerString.name()), label.payload);
    }
    if (storedBeforeKill < labelsBeforeKill) {
        QCOMPARE(unstored, QStringList{labels.at(labelsBeforeKill - 1).number});
        qInfo().noquote() << "Printed but not stored (in flight at the kill):" << unstored.first();
    } else {
        QVERIFY(unstored.isEmpty());
    }

    // Published exactly once: every stored marker, nothing else, each in one answered request.
    QVERIFY(workstation.waitForAccepted(stored.size()));
    const QMap<QString, int> published = answeredPublications(*server);
    QCOMPARE(QSet<QString>(published.keyBegin(), published.keyEnd()), workstation.markerUids());
    for (auto it = published.cbegin(); it != published.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    const auto accepted = server->markers();
    QCOMPARE(QSet<QString>(accepted.keyBegin(), accepted.keyEnd()), workstation.markerUids());
    QCOMPARE(second.stop(), 0);
}

ZORVIK_TEST_GUILESS_MAIN(TestDrillKill)
#include "tst_drill_kill.moc"
