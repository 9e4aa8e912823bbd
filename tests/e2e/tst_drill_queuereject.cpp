// Fault drill: the label queue starts refusing jobs (cupsreject) in the middle of a print run of
// the whole program. The run ends there, the operator is told how many labels of how many were
// printed, the store holds exactly the labels the queue took, and once the queue takes jobs
// again the next run prints normally.

#include "tests/e2e/e2efixture.h"
#include "tests/support/capturedlabel.h"
#include "tests/support/testenvironment.h"

#include <QtTest>

using namespace E2E;

class TestDrillQueueReject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_queue.start(&error), qPrintable(error));
    }

    void refusingQueueEndsTheRunWithWhatItTook();

private:
    LabelQueue m_queue;
};

void TestDrillQueueReject::refusingQueueEndsTheRunWithWhatItTook()
{
    const auto server = startDouble();
    Workstation workstation;
    workstation.provision(*server);
    Program program(workstation);
    QVERIFY2(program.start({QStringLiteral("--reject-after"), QStringLiteral("7")}), qPrintable(program.failureText()));

    program.send(QStringLiteral("print 30"));
    QVERIFY2(!program.take(QStringLiteral("@rejected")).isNull(), qPrintable(program.failureText()));
    QVERIFY2(!program.take(QStringLiteral("@run-ended")).isNull(), qPrintable(program.failureText()));
    QCOMPARE(program.boxes(),
             QStringList{QStringLiteral("Ошибка\tПечать прервана: Этикетка не отправлена на принтер: Очередь печати "
                                        "«%1» не принимает задания\nНапечатано этикеток: 7 из 30.")
                             .arg(kQueueName)});

    // The labels the queue took are exactly the stored markers, QR code for QR code.
    QVERIFY2(m_queue.waitUntilDrained(), qPrintable(m_queue.cupsd.errorLog()));
    QStringList errors;
    const QList<CapturedLabel> labels = CapturedLabel::read(m_queue.printer.jobs(), &errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(labels.size(), 7);
    const auto stored = workstation.markers();
    QCOMPARE(stored.size(), 7);
    for (const CapturedLabel &label : labels) {
        QVERIFY2(stored.contains(label.number), qPrintable(label.number));
        QCOMPARE(stored.value(label.number).value(MarkerFields::kMarkerString.name()), label.payload);
    }

    // Taking jobs again, the queue prints the next run whole.
    QVERIFY2(m_queue.cupsd.setAcceptingJobs(kQueueName, true), qPrintable(m_queue.cupsd.errorString()));
    program.send(QStringLiteral("print 3"));
    QVERIFY2(!program.take(QStringLiteral("@run-ended")).isNull(), qPrintable(program.failureText()));
    QCOMPARE(program.boxes().size(), 1);
    QVERIFY2(m_queue.printer.waitForJobs(10, 60000), qPrintable(m_queue.cupsd.errorLog()));
    QCOMPARE(workstation.markers().size(), 10);
    QCOMPARE(program.stop(), 0);
}

ZORVIK_TEST_GUILESS_MAIN(TestDrillQueueReject)
#include "tst_drill_queuereject.moc"
