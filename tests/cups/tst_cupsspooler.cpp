// The CUPS raw spooler against a private scheduler whose queue delivers to a capturing
// network printer: what leaves the program must arrive as one job per label, byte for byte.

#include "platform/cupsspooler.h"
#include "testbed/capturingprinter.h"
#include "testbed/privatecupsd.h"
#include "tests/support/testenvironment.h"

#include <QThread>
#include <QtTest>

#include <cups/cups.h>

namespace
{

const QString kLabelQueue = QStringLiteral("ZORVIK_LABEL");
const QString kOfflineQueue = QStringLiteral("ZORVIK_OFFLINE");
const QString kNoModelQueue = QStringLiteral("ZORVIK_NO_MODEL");
const QString kRejectingQueue = QStringLiteral("ZORVIK_REJECTING");
constexpr int kDeliveryTimeoutMs = 30000;

struct ServerJob {
    int id = 0;
    QString printer;
    QString title;
    QString format;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
};

// Every job the scheduler knows, finished ones included, for one queue or (empty name) all.
QList<ServerJob> serverJobs(const QString &printer = QString())
{
    const QByteArray name = printer.toUtf8();
    cups_job_t *jobs = nullptr;
    const int count =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer.isEmpty() ? nullptr : name.constData(), 0, CUPS_WHICHJOBS_ALL);
    QList<ServerJob> result;
    for (int i = 0; i < count; ++i) {
        ServerJob job;
        job.id = jobs[i].id;
        job.printer = QString::fromUtf8(jobs[i].dest);
        job.title = QString::fromUtf8(jobs[i].title);
        job.format = QString::fromUtf8(jobs[i].format);
        job.state = jobs[i].state;
        result.append(job);
    }
    cupsFreeJobs(count, jobs);
    std::sort(result.begin(), result.end(), [](const ServerJob &a, const ServerJob &b) { return a.id < b.id; });
    return result;
}

// The name the document was sent under, as the scheduler keeps it with the job.
QString documentName(int jobId)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
    QString name;
    if (ipp_attribute_t *attribute = ippFindAttribute(response, "document-name-supplied", IPP_TAG_ZERO))
        name = QString::fromUtf8(ippGetString(attribute, 0, nullptr));
    ippDelete(response);
    return name;
}

bool allJobsFinished(const QString &printer)
{
    for (const ServerJob &job : serverJobs(printer))
        if (job.state < IPP_JSTATE_STOPPED)
            return false;
    return true;
}

QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

} // namespace

class TestCupsSpooler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void submitsOneRawJobPerDocument_data();
    void submitsOneRawJobPerDocument();
    void submitsFromAnotherThread();
    void refusesEmptyOrUnknownPrinter_data();
    void refusesEmptyOrUnknownPrinter();
    void unreachablePrinterKeepsTheJobQueued();
    void survivesASchedulerRestart();
    void failsWhenTheSchedulerIsGone(); // stops the scheduler: keep it last

private:
    PrivateCupsd m_cupsd;
    CapturingPrinter m_printer;
    CapturingPrinter m_offlinePrinter;
    CupsSpooler m_spooler;
};

void TestCupsSpooler::initTestCase()
{
    QVERIFY2(m_cupsd.start(), qPrintable(m_cupsd.errorString()));
    QVERIFY(m_printer.start());
    QVERIFY2(m_cupsd.addRawQueue(kLabelQueue, m_printer.port()), qPrintable(m_cupsd.errorString()));
    // A default destination on the server: a fall-back to it would show up as a job on this queue.
    QVERIFY2(m_cupsd.runClient(QStringLiteral("lpadmin"), {QStringLiteral("-d"), kLabelQueue}),
             qPrintable(m_cupsd.errorString()));

    // Should a later CUPS refuse "-m raw", a queue without model or PPD must do as well.
    QVERIFY2(m_cupsd.runClient(QStringLiteral("lpadmin"),
                               {QStringLiteral("-p"), kNoModelQueue, QStringLiteral("-E"), QStringLiteral("-v"),
                                QStringLiteral("socket://127.0.0.1:%1").arg(m_printer.port())}),
             qPrintable(m_cupsd.errorString()));

    // A printer that was there when the queue was made and then went away.
    QVERIFY(m_offlinePrinter.start());
    QVERIFY2(m_cupsd.addRawQueue(kOfflineQueue, m_offlinePrinter.port()), qPrintable(m_cupsd.errorString()));
    m_offlinePrinter.stopListening();

    // A queue that an administrator set to refuse jobs.
    QVERIFY2(m_cupsd.addRawQueue(kRejectingQueue, m_printer.port()), qPrintable(m_cupsd.errorString()));
    QVERIFY2(m_cupsd.runClient(QStringLiteral("cupsreject"), {kRejectingQueue}), qPrintable(m_cupsd.errorString()));
}

void TestCupsSpooler::init()
{
    // Let the previous test's jobs finish so every test sees only its own deliveries.
    QTRY_VERIFY_WITH_TIMEOUT(allJobsFinished(kLabelQueue) && allJobsFinished(kNoModelQueue), kDeliveryTimeoutMs);
    m_printer.clear();
}

void TestCupsSpooler::submitsOneRawJobPerDocument_data()
{
    QTest::addColumn<QString>("queue");
    QTest::newRow("raw queue") << kLabelQueue;
    QTest::newRow("queue without model") << kNoModelQueue;
}

void TestCupsSpooler::submitsOneRawJobPerDocument()
{
    QFETCH(QString, queue);
    // A label with a QR field, every byte value (NUL and the CP1251 range included), and ZPL's
    // own end marker inside the data: a filter or a text conversion would change each of them.
    const QList<QByteArray> documents{
        QByteArray("^XA^FO20,20^BQN,2,4^FDMA,B0020zv:1234567890123:42^FS^XZ\r\n"),
        everyByte(),
        QByteArray("^XA^FH^FD_D0_9C_D0_B0^XZ\x00\xff^XZ", 29) + everyByte().repeated(64),
    };
    const int jobsBefore = serverJobs().size();

    for (const QByteArray &document : documents) {
        const RawSpooler::Result result = m_spooler.submit(queue, QStringLiteral("LABEL"), document);
        QCOMPARE(result.outcome, RawSpooler::Outcome::Submitted);
        QVERIFY(result.error.isEmpty());
    }

    QVERIFY2(m_printer.waitForJobs(documents.size(), kDeliveryTimeoutMs), qPrintable(m_cupsd.errorLog()));
    QCOMPARE(m_printer.jobs(), documents); // one connection per job, in order, bytes unchanged

    const QList<ServerJob> jobs = serverJobs();
    QCOMPARE(jobs.size(), jobsBefore + documents.size());
    for (const ServerJob &job : jobs.mid(jobsBefore)) {
        QCOMPARE(job.printer, queue);
        QCOMPARE(job.title, QStringLiteral("LABEL"));
        QCOMPARE(documentName(job.id), QStringLiteral("LABEL"));
        QCOMPARE(job.format, QStringLiteral(CUPS_FORMAT_RAW));
    }
    QTRY_COMPARE_WITH_TIMEOUT(serverJobs().constLast().state, IPP_JSTATE_COMPLETED, kDeliveryTimeoutMs);
}

void TestCupsSpooler::submitsFromAnotherThread()
{
    // The print worker calls from its own thread, whose libcups defaults are its own.
    const QByteArray document("^XA^FDthread^FS^XZ");
    RawSpooler::Result result;
    std::unique_ptr<QThread> thread(
        QThread::create([&] { result = m_spooler.submit(kLabelQueue, QStringLiteral("LABEL"), document); }));
    thread->start();
    QVERIFY(thread->wait(kDeliveryTimeoutMs));

    QCOMPARE(result.outcome, RawSpooler::Outcome::Submitted);
    QVERIFY2(m_printer.waitForJobs(1, kDeliveryTimeoutMs), qPrintable(m_cupsd.errorLog()));
    QCOMPARE(m_printer.jobs(), QList<QByteArray>{document});
}

void TestCupsSpooler::refusesEmptyOrUnknownPrinter_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("message"); // what the operator reads
    QTest::newRow("empty") << QString() << "Принтер не задан";
    QTest::newRow("unknown") << QStringLiteral("NoSuchQueue") << "Нет очереди печати «NoSuchQueue»";
    QTest::newRow("path into the queue") << kLabelQueue + QStringLiteral("/../") + kLabelQueue
                                         << "Нет очереди печати «ZORVIK_LABEL/../ZORVIK_LABEL»";
    QTest::newRow("cut by a NUL") << kLabelQueue + QChar(0) + QStringLiteral("x") << "Недопустимое имя принтера";
    QTest::newRow("refusing jobs") << kRejectingQueue << "Очередь печати «ZORVIK_REJECTING» не принимает задания";
}

void TestCupsSpooler::refusesEmptyOrUnknownPrinter()
{
    QFETCH(QString, printer);
    QFETCH(QString, message);
    const int jobsBefore = serverJobs().size();

    const RawSpooler::Result result = m_spooler.submit(printer, QStringLiteral("LABEL"), "^XA^XZ");

    QCOMPARE(result.outcome, RawSpooler::Outcome::NotSubmitted);
    QVERIFY(!result.mayExist());
    QCOMPARE(result.error, message);
    QCOMPARE(serverJobs().size(), jobsBefore); // no job anywhere, not on the default queue either
    QCOMPARE(m_printer.jobCount(), 0);
}

void TestCupsSpooler::unreachablePrinterKeepsTheJobQueued()
{
    // The scheduler takes the job although nobody answers at the printer's address: the label is
    // held, not lost, and comes out when the printer is back. The spooler cannot know better.
    const RawSpooler::Result result = m_spooler.submit(kOfflineQueue, QStringLiteral("LABEL"), "^XA^XZ");
    QCOMPARE(result.outcome, RawSpooler::Outcome::Submitted);

    const QList<ServerJob> jobs = serverJobs(kOfflineQueue);
    QCOMPARE(jobs.size(), 1);
    QVERIFY(jobs.first().state < IPP_JSTATE_STOPPED);
    QCOMPARE(cupsCancelJob2(CUPS_HTTP_DEFAULT, kOfflineQueue.toUtf8().constData(), jobs.first().id, 1), IPP_STATUS_OK);
}

void TestCupsSpooler::survivesASchedulerRestart()
{
    // The spooler keeps its connection between labels; a restarted scheduler must not cost a label.
    QCOMPARE(m_spooler.submit(kLabelQueue, QStringLiteral("LABEL"), "^XA^FDbefore^FS^XZ").outcome,
             RawSpooler::Outcome::Submitted);
    QVERIFY2(m_printer.waitForJobs(1, kDeliveryTimeoutMs), qPrintable(m_cupsd.errorLog()));
    // A job cut off by the restart would be sent again: let it finish first.
    QTRY_VERIFY_WITH_TIMEOUT(allJobsFinished(kLabelQueue), kDeliveryTimeoutMs);
    QVERIFY2(m_cupsd.restart(), qPrintable(m_cupsd.errorString()));

    const RawSpooler::Result result = m_spooler.submit(kLabelQueue, QStringLiteral("LABEL"), "^XA^FDafter^FS^XZ");
    QVERIFY2(result.submitted(), qPrintable(result.error));
    QVERIFY2(m_printer.waitForJobs(2, kDeliveryTimeoutMs), qPrintable(m_cupsd.errorLog()));
    QCOMPARE(m_printer.jobs().constLast(), QByteArray("^XA^FDafter^FS^XZ"));
}

void TestCupsSpooler::failsWhenTheSchedulerIsGone()
{
    // Lost in the middle of a run (the label before went through on the kept connection),
    // then gone from the start of the next label.
    QVERIFY(m_spooler.submit(kLabelQueue, QStringLiteral("LABEL"), "^XA^XZ").submitted());
    m_cupsd.stop();
    for (int label = 0; label < 2; ++label) {
        const RawSpooler::Result result = m_spooler.submit(kLabelQueue, QStringLiteral("LABEL"), "^XA^XZ");
        QCOMPARE(result.outcome, RawSpooler::Outcome::NotSubmitted);
        QVERIFY2(result.error.startsWith(QStringLiteral("Система печати недоступна (")), qPrintable(result.error));
    }
}

ZORVIK_TEST_GUILESS_MAIN(TestCupsSpooler)
#include "tst_cupsspooler.moc"
