// A print run as the operator starts it, through the real CUPS path: the print worker in its
// thread, the CUPS spooler, a private scheduler and a network label printer that captures what
// arrives. What the worker sent, what the printer got and what the store keeps must agree.

#include "core/appsettings.h"
#include "platform/cupsspooler.h"
#include "printing/qrrecord.h"
#include "printing/zplhex.h"
#include "store/localdatabase.h"
#include "testbed/capturingprinter.h"
#include "testbed/privatecupsd.h"
#include "testbed/sampleprintrun.h"
#include "tests/printing/printingfixture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QtTest>

namespace
{

const QString kLabelQueue = QStringLiteral("ZORVIK_LABEL");
constexpr int kDeliveryTimeoutMs = 30000;

// The CUPS spooler, keeping a copy of every document handed to it.
class TeeSpooler : public RawSpooler
{
public:
    Result submit(const QString &printerName, const QString &documentName, const QByteArray &data) override
    {
        {
            QMutexLocker locker(&m_mutex);
            m_documents.append(data);
        }
        return m_cups.submit(printerName, documentName, data);
    }
    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_documents.clear();
    }
    QList<QByteArray> documents() const
    {
        QMutexLocker locker(&m_mutex);
        return m_documents;
    }

private:
    CupsSpooler m_cups;
    mutable QMutex m_mutex;
    QList<QByteArray> m_documents;
};

QSet<QString> storedUids()
{
    QSet<QString> uids;
    const auto rows = LocalDatabase::instance()->unsentMarkers();
    for (const auto &row : rows)
        uids.insert(row.value(MarkerFields::kUID.name()));
    return uids;
}

} // namespace

class TestCupsPrinting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void runArrivesAsOneJobPerLabel();
    void unusableQueueFailsTheRunWithoutRecords_data();
    void unusableQueueFailsTheRunWithoutRecords();

private:
    PrivateCupsd m_cupsd;
    CapturingPrinter m_printer;
    TeeSpooler m_spooler;
};

void TestCupsPrinting::initTestCase()
{
    PrintingFixture::writeIdentity(3000000000001, 3000000000999);
    QVERIFY2(m_cupsd.start(), qPrintable(m_cupsd.errorString()));
    QVERIFY(m_printer.start());
    QVERIFY2(m_cupsd.addRawQueue(kLabelQueue, m_printer.port()), qPrintable(m_cupsd.errorString()));
    // With a default destination on the server, a fall-back to it would be seen at the printer.
    QVERIFY2(m_cupsd.runClient(QStringLiteral("lpadmin"), {QStringLiteral("-d"), kLabelQueue}),
             qPrintable(m_cupsd.errorString()));
    QVERIFY(!AppSettings::instance()->debugMode);
    QVERIFY(LocalDatabase::instance()->testConnection());
    RawSpooler::install(&m_spooler);
}

void TestCupsPrinting::init()
{
    AppSettings::instance()->setValue(SettingsKeys::kPrinterName, kLabelQueue);
    m_printer.clear();
    m_spooler.clear();
}

void TestCupsPrinting::cleanupTestCase()
{
    RawSpooler::install(nullptr);
}

void TestCupsPrinting::runArrivesAsOneJobPerLabel()
{
    PrintingFixture::Job job = PrintingFixture::startJob(makeSamplePrintRun(3));
    QVERIFY(job.finish());
    const PrintingFixture::JobTrace &trace = *job.trace;
    QCOMPARE(trace.events.last(), QStringLiteral("done"));
    QCOMPARE(trace.uids.size(), 3);
    QCOMPARE(trace.recordsWhenEnded, 3);

    QVERIFY2(m_printer.waitForJobs(3, kDeliveryTimeoutMs), qPrintable(m_cupsd.errorLog()));
    const QList<QByteArray> received = m_printer.jobs();
    QCOMPARE(received, m_spooler.documents()); // one job per label, byte for byte
    const QSet<QString> stored = storedUids();
    for (int i = 0; i < 3; ++i) {
        // Label i carries number i of the run and its QR payload, and that number is stored.
        const QString uid = trace.uids.at(i);
        const QByteArray payload =
            QrRecord::forLabel(uid.toULongLong(), 42, QDate(2021, 1, 1), 1.5, 3).toBase64().toLatin1();
        QVERIFY(received.at(i).contains("^FDQM,B0020" + payload + "^FS"));
        QVERIFY(received.at(i).contains(zplHexEscapeCp1251(uid).toLatin1()));
        QVERIFY2(stored.contains(uid), qPrintable(uid));
    }
}

void TestCupsPrinting::unusableQueueFailsTheRunWithoutRecords_data()
{
    QTest::addColumn<QString>("printerName");
    QTest::newRow("no printer set") << QString();
    QTest::newRow("no such queue") << QStringLiteral("NoSuchQueue");
}

void TestCupsPrinting::unusableQueueFailsTheRunWithoutRecords()
{
    QFETCH(QString, printerName);
    AppSettings::instance()->setValue(SettingsKeys::kPrinterName, printerName);
    const QSet<QString> storedBefore = storedUids();

    PrintingFixture::Job job = PrintingFixture::startJob(makeSamplePrintRun(3));
    QVERIFY(job.finish());

    // The first label is not submitted: the run ends there, nothing counts as printed.
    QCOMPARE(job.trace->events, QStringList({"value", "failed"}));
    QVERIFY(job.trace->uids.isEmpty());
    QVERIFY(job.trace->records.isEmpty());
    QVERIFY(!job.trace->error.isEmpty());
    QCOMPARE(storedUids(), storedBefore);
    QCOMPARE(m_printer.jobCount(), 0);
}

ZORVIK_TEST_MAIN(TestCupsPrinting)
#include "tst_cupsprinting.moc"
