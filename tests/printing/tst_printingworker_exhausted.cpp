/*
 * Checks how the printing worker ends a five-label job when the identity's number range runs out
 * after one number. The trace must show one number fetched and recorded, then a second fetch that
 * fails with an error text, and the spooler must hold only the first label.
 */
#include "printingfixture.h"
#include "recordingspooler.h"

#include "printing/printingworkerclassb.h"
#include "printing/printjob.h"
#include "printing/zplhex.h"
#include "store/localdatabase.h"

using PrintingFixture::Job;

// The identity holds a single number, so the provider has none for the second label.
class TestPrintingWorkerExhausted : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        PrintingFixture::writeIdentity(3000000000001, 3000000000001);
        AppSettings::instance()->setValue(SettingsKeys::kPrinterName, QStringLiteral("label-printer"));
        QVERIFY(LocalDatabase::instance()->testConnection());
    }

    void missingNumberEndsTheJob()
    {
        PrintJob printJob;
        printJob.labelCount = 5;
        printJob.unitTypeId = QStringLiteral("42");
        printJob.companyName = QStringLiteral("ООО Ромашка");
        printJob.productNameHex = zplHexEscapeCp1251(QStringLiteral("Кабель"));

        Job job = PrintingFixture::startJob(printJob.createWorker());
        QVERIFY(job.finish());
        const auto &trace = *job.trace;
        // The job stops at the failed fetch, so the other four labels are neither numbered nor
        // spooled.
        QCOMPARE(trace.events, QStringList({"value", "record", "value", "failed"}));
        QCOMPARE(trace.uids, QList<QString>({QStringLiteral("3000000000001")}));
        QVERIFY(!trace.error.isEmpty());
        QCOMPARE(m_spooler.jobs().size(), 1);
    }

private:
    RecordingSpooler m_spooler;
};

ZORVIK_TEST_GUILESS_MAIN(TestPrintingWorkerExhausted)
#include "tst_printingworker_exhausted.moc"
