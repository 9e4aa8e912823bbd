/*
 * Runs real print workers through PrintingFixture::startJob, each in its own thread, against a
 * RecordingSpooler that takes every submitted document and the real store. Each test checks the
 * order of signals seen on the GUI thread, the numbers taken from the identity range, the records
 * stored, and the bytes sent to the printer. initTestCase writes the identity and a debug file
 * once; init clears the spooler and turns debug mode off before every test. Tests that change
 * settings restore them before their first check can return early.
 */
#include "printingfixture.h"
#include "recordingspooler.h"

#include "printing/labeldocument.h"
#include "printing/printingworkerclassb.h"
#include "printing/printjob.h"
#include "printing/qrrecord.h"
#include "printing/zplhex.h"
#include "store/localdatabase.h"
#include "testbed/sampleprintrun.h"
#include "tests/support/goldenfile.h"

#include <QDateTime>
#include <QFile>
#include <QSet>

using PrintingFixture::Job;

// Registers the spooler outcome with the meta-type system so that it can be a QTest data column.
Q_DECLARE_METATYPE(RawSpooler::Outcome)

namespace
{

const QString kPrinter = QStringLiteral("label-printer");

// The sample job, with the status, vendor and batch that the form adds to the record.
PrintJob makeJob(int labelCount, const QString &unitTypeId = QStringLiteral("42"))
{
    // Status, product, vendor, batch and spec name are added to the record as the form adds them,
    // so the record checks below see a complete marker.
    PrintJob job = samplePrintJob(labelCount);
    job.unitTypeId = unitTypeId;
    job.record.insert(MarkerFields::kStatusCode.name(), markerStatusText(MarkerStatus::Printed));
    job.record.insert(MarkerFields::kUnitTypeId.name(), unitTypeId);
    job.record.insert(MarkerFields::kVendorId.name(), QStringLiteral("7"));
    job.record.insert(MarkerFields::kBatchNumber.name(), QStringLiteral("3"));
    job.specName = QStringLiteral("Спец-1");
    job.record.insert(MarkerFields::kSpecName.name(), job.specName);
    return job;
}

// The worker's label data, as its job reads it.
struct LabelDataProbe : PrintingWorkerClassB {
    using IPrintingWorker::epoch;
    using IPrintingWorker::productionDate;
    using IPrintingWorker::quantity;
    using IPrintingWorker::record;
    using IPrintingWorker::specName;
    using IPrintingWorker::unitMeasureCode;
    using IPrintingWorker::unitMeasureText;
    using IPrintingWorker::unitTypeId;
    using PrintingWorkerClassB::companyName;
    using PrintingWorkerClassB::homeX;
    using PrintingWorkerClassB::homeY;
    using PrintingWorkerClassB::labelType;
    using PrintingWorkerClassB::PrintingWorkerClassB;
    using PrintingWorkerClassB::qrMagnification;
};

// The worker is returned without an owner. startJob moves it into the job's thread, where the
// thread's finished signal deletes it.
PrintingWorkerClassB *makeWorker(int labelCount, const QString &unitTypeId = QStringLiteral("42"))
{
    return makeJob(labelCount, unitTypeId).createWorker();
}

// Collects the numbers of every stored marker not yet sent, so a test can check that each printed
// number reached the store.
QSet<QString> storedUnsentUids()
{
    QSet<QString> uids;
    const auto rows = LocalDatabase::instance()->unsentMarkers();
    for (const auto &row : rows)
        uids.insert(row.value(MarkerFields::kUID.name()));
    return uids;
}

// Runs a one-label job and returns its number, to see which number the provider hands out next.
QString printOneLabel()
{
    // An empty string marks a failed or unexpected run, so the caller's isEmpty check catches it.
    // Tests compare two calls to prove that a job in between took no number: the second number
    // must be the first plus one.
    Job job = PrintingFixture::startJob(makeWorker(1));
    if (!job.finish() || job.trace->uids.size() != 1)
        return QString();
    return job.trace->uids.first();
}

} // namespace

class TestPrintingWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void labelDataStartsEmptyAndTakesWhatIsSet();
    void labelTypeChoosesTheLayout_data();
    void labelTypeChoosesTheLayout();

    void printsEveryLabelAndStoresItsRecordBeforeDone();
    void labelCountZeroEndsAtOnce();
    void stopDuringThirdOfTenLabels();
    void stopBeforeTheJobStarts();
    void failedSubmissionEndsTheJob_data();
    void failedSubmissionEndsTheJob();
    void invalidProductFailsWithoutTakingNumbers();
    void testLabelDocument();
    void testLabelCutsAndShiftsOnSmallLabel();
    void testLabelNotSubmittedIsReported();
    void settingsOutsideTheirCommandFormAreLoggedAndNotPrinted();
    void debugModeWithoutPrintingStillRecords();

private:
    RecordingSpooler m_spooler;
};

void TestPrintingWorker::initTestCase()
{
    // 999 numbers, from 2000000000001 to 2000000000999, all of them 13 digits, so each is a valid
    // identification number.
    PrintingFixture::writeIdentity(2000000000001, 2000000000999);
    // A debug file that switches printing off; only the debug-mode test turns debug mode on.
    QFile debug(TestEnvironment::workPath() + QStringLiteral("debug.ini"));
    QVERIFY(debug.open(QIODevice::WriteOnly));
    debug.write("[General]\nprintingEnabled=false\n");
    debug.close();

    AppSettings *settings = AppSettings::instance();
    // The settings must report debug mode once the debug file exists. init turns it off before
    // every test, so printingEnabled=false affects only a test that turns it back on.
    QVERIFY(settings->debugMode);
    settings->setValue(SettingsKeys::kPrinterName, kPrinter);
    QVERIFY(LocalDatabase::instance()->testConnection());
}

void TestPrintingWorker::init()
{
    m_spooler.clear();
    // Reset here as well as in the debug-mode test, so a test that stops early cannot leave debug
    // mode on for the next one.
    AppSettings::instance()->debugMode = false;
}

void TestPrintingWorker::labelDataStartsEmptyAndTakesWhatIsSet()
{
    // A worker made for label type 0 with no job run. Its defaults are the baseline that the
    // setters below must change.
    LabelDataProbe worker(nullptr, 0);
    QCOMPARE(worker.unitTypeId, QStringLiteral("0"));
    QCOMPARE(worker.productionDate, QDate(2000, 1, 1));
    QCOMPARE(worker.quantity, 0.0);
    QCOMPARE(worker.unitMeasureCode, 0);
    QVERIFY(worker.unitMeasureText.isEmpty() && worker.specName.isEmpty() && worker.companyName.isEmpty());
    QCOMPARE(worker.epoch, QDate(1970, 1, 1));
    QVERIFY(worker.record.isEmpty() && worker.printedUids.isEmpty() && worker.productNameHex.isEmpty());
    QCOMPARE(worker.labelCount, 0);

    const QMap<QString, QString> record{{MarkerFields::kBatchNumber.name(), QStringLiteral("П-7")}};
    worker.setUnitTypeId(QStringLiteral("70000"));
    worker.setProductionDate(QDate(1970, 1, 1));
    worker.setQuantity(0.1234);
    worker.setUnitMeasureCode(300);
    worker.setUnitMeasureText(QStringLiteral("пог. м"));
    worker.setSpecName(QStringLiteral("Спец 8 "));
    worker.setRecord(record);
    worker.setCompanyName(QStringLiteral("ООО Ромашка"));
    // Stored as given: the label job takes the low bits and cuts the texts where it must.
    QCOMPARE(worker.unitTypeId, QStringLiteral("70000"));
    QCOMPARE(worker.productionDate, QDate(1970, 1, 1));
    QCOMPARE(worker.quantity, 0.1234);
    QCOMPARE(worker.unitMeasureCode, 300);
    QCOMPARE(worker.unitMeasureText, QStringLiteral("пог. м"));
    QCOMPARE(worker.specName, QStringLiteral("Спец 8 "));
    QCOMPARE(worker.record, record);
    QCOMPARE(worker.companyName, QStringLiteral("ООО Ромашка"));
    // None of them touches the layout.
    QCOMPARE(worker.labelType, 0);
    // 300 is the standard layout's home X, so setting the label data left the layout as it was.
    QCOMPARE(worker.homeX, 300);
}

void TestPrintingWorker::labelTypeChoosesTheLayout_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("homeX");
    QTest::addColumn<int>("homeY");
    QTest::addColumn<int>("qrMagnification");
    QTest::newRow("standard") << 0 << 300 << 80 << 15;
    QTest::newRow("small") << 1 << 50 << 75 << 8;
    QTest::newRow("any other type is the standard one") << 2 << 300 << 80 << 15;
    QTest::newRow("negative") << -1 << 300 << 80 << 15;
}

void TestPrintingWorker::labelTypeChoosesTheLayout()
{
    QFETCH(int, type);
    QFETCH(int, homeX);
    QFETCH(int, homeY);
    QFETCH(int, qrMagnification);

    // Two routes to each type: set in the constructor, or switched from another type afterwards.
    // For type 1 the switched worker starts at 0; every other type starts from 1, so setLabelType
    // must move the layout in both directions.
    LabelDataProbe constructed(nullptr, type);
    // The starting side makes every worker for the standard label and switches it later.
    LabelDataProbe switched(nullptr, type == 1 ? 0 : 1);
    switched.setLabelType(type);
    for (const LabelDataProbe *worker : {&constructed, &switched}) {
        QCOMPARE(worker->labelType, type);
        QCOMPARE(worker->homeX, homeX);
        QCOMPARE(worker->homeY, homeY);
        QCOMPARE(worker->qrMagnification, qrMagnification);
    }
}

void TestPrintingWorker::printsEveryLabelAndStoresItsRecordBeforeDone()
{
    // Creation times are seconds since the epoch. The time taken before the job starts and the
    // time read after it bound every record's creation time.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    Job job = PrintingFixture::startJob(makeWorker(3));
    QVERIFY(job.finish());
    const auto &trace = *job.trace;

    // Each label's record reaches the GUI thread before the next label starts and before done.
    QCOMPARE(trace.events, QStringList({"value", "record", "value", "record", "value", "record", "done"}));
    // setValue reports the index of the label about to print, so three labels give 0, 1 and 2,
    // with no final 3.
    QCOMPARE(trace.values, QList<int>({0, 1, 2}));
    QCOMPARE(trace.uids.size(), 3);
    QCOMPARE(trace.recordsWhenEnded, 3);

    const QList<RecordingSpooler::Job> jobs = m_spooler.jobs();
    QCOMPARE(jobs.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString uid = trace.uids.at(i);
        QVERIFY2(LabelDocument::isIdentificationNumber(uid), qPrintable(uid));
        // Numbers are taken one at a time and in order, with no gaps within a job.
        if (i > 0)
            QCOMPARE(uid.toLongLong(), trace.uids.at(i - 1).toLongLong() + 1);

        QCOMPARE(jobs.at(i).printerName, kPrinter);
        QCOMPARE(jobs.at(i).documentName, QStringLiteral("LABEL"));
        // The number appears on the label only in its hex-escaped form.
        QVERIFY(jobs.at(i).data.contains(zplHexEscapeCp1251(uid).toLatin1()));

        const QMap<QString, QString> &record = trace.records.at(i);
        QCOMPARE(record.value(MarkerFields::kUID.name()), uid);
        // UIDClean follows the rule of uidClean: the number without its sixth and thirteenth
        // characters.
        QCOMPARE(record.value(MarkerFields::kUIDClean.name()), uid.left(5) + uid.mid(6, 6));
        QCOMPARE(record.value(MarkerFields::kQuantityPerUnit.name()), QStringLiteral("1.5"));
        QCOMPARE(record.value(MarkerFields::kUnitMeasure.name()), QStringLiteral("кг"));
        // The hash key must be present in each printed record even though its value is empty.
        QVERIFY(record.contains(MarkerFields::kHash.name()) && record.value(MarkerFields::kHash.name()).isEmpty());
        QCOMPARE(record.value(MarkerFields::kSpecName.name()), QStringLiteral("Спец-1"));
        // 4242 is the clientId that writeIdentity puts in identity.ini.
        QCOMPARE(record.value(MarkerFields::kTokenShortId.name()), QStringLiteral("4242"));
        const qint64 created = record.value(MarkerFields::kDateOfCreation.name()).toLongLong();
        QVERIFY(created >= before && created <= QDateTime::currentSecsSinceEpoch());

        // Rebuilt from the label's own number with product 42, the makeJob default, so the QR code
        // is checked against the number actually taken.
        const QString expectedPayload = QrRecord::forLabel(uid.toULongLong(), 42, QDate(2021, 1, 1), 1.5, 3).toBase64();
        QCOMPARE(record.value(MarkerFields::kMarkerString.name()), expectedPayload);
        // The base64 payload is placed in the QR field as plain text, with no hex escaping.
        QVERIFY(jobs.at(i).data.contains("^FDQM,B0020" + expectedPayload.toLatin1() + "^FS"));
    }
    // The real store holds every printed marker.
    const QSet<QString> stored = storedUnsentUids();
    for (const QString &uid : trace.uids)
        QVERIFY2(stored.contains(uid), qPrintable(uid));
}

void TestPrintingWorker::labelCountZeroEndsAtOnce()
{
    // With no labels the worker ends at once with done: there are no progress values, no numbers
    // and no document.
    Job job = PrintingFixture::startJob(makeWorker(0));
    QVERIFY(job.finish());
    QCOMPARE(job.trace->events, QStringList({"done"}));
    QVERIFY(job.trace->uids.isEmpty());
    QVERIFY(m_spooler.jobs().isEmpty());
}

void TestPrintingWorker::stopDuringThirdOfTenLabels()
{
    PrintingWorkerClassB *worker = makeWorker(10);
    // The operator presses stop while the third label is being sent: the request is made
    // on the GUI thread, as the progress dialog makes it.
    QObject gui;
    m_spooler.duringJob(3, [&gui, worker] {
        QMetaObject::invokeMethod(
            &gui, [worker] { worker->stopPrinting(); }, Qt::BlockingQueuedConnection);
    });
    Job job = PrintingFixture::startJob(worker);
    QVERIFY(job.finish());
    const auto &trace = *job.trace;
    QCOMPARE(trace.events.last(), QStringLiteral("stopped"));
    QVERIFY(!trace.events.contains("done"));
    QCOMPARE(trace.values, QList<int>({0, 1, 2}));
    QCOMPARE(trace.uids.size(), 3);
    QCOMPARE(trace.recordsWhenEnded, 3);
    QCOMPARE(m_spooler.jobs().size(), 3);
}

void TestPrintingWorker::stopBeforeTheJobStarts()
{
    const QString previous = printOneLabel();
    QVERIFY(!previous.isEmpty());
    m_spooler.clear();

    PrintingWorkerClassB *worker = makeWorker(5);
    // beforeStart runs after the worker has moved to its thread but before the thread starts, so
    // the stop is already pending when doPrint begins.
    Job job = PrintingFixture::startJob(worker, false, [worker] { worker->stopPrinting(); });
    QVERIFY(job.finish());
    // The job ends with only stopped and an empty list. No document is sent and no number is
    // taken.
    QCOMPARE(job.trace->events, QStringList({"stopped"}));
    QVERIFY(job.trace->uids.isEmpty());
    QVERIFY(m_spooler.jobs().isEmpty());
    // No number was taken.
    QCOMPARE(printOneLabel().toLongLong(), previous.toLongLong() + 1);
}

void TestPrintingWorker::failedSubmissionEndsTheJob_data()
{
    // Each row makes the second submission fail with the given outcome and states how many labels
    // count as printed.
    QTest::addColumn<RawSpooler::Outcome>("outcome");
    QTest::addColumn<int>("printed");
    // Nothing reached the printer: the second label does not exist and is not recorded.
    QTest::newRow("not submitted") << RawSpooler::Outcome::NotSubmitted << 1;
    // All bytes went out: the second label may exist, so it is recorded before the job ends.
    QTest::newRow("sent, finish failed") << RawSpooler::Outcome::SentButFinishFailed << 2;
}

void TestPrintingWorker::failedSubmissionEndsTheJob()
{
    QFETCH(RawSpooler::Outcome, outcome);
    QFETCH(int, printed);

    // Submissions are counted from 1, so 2 fails the second label of the five.
    m_spooler.failJob(2, outcome);
    Job job = PrintingFixture::startJob(makeWorker(5));
    QVERIFY(job.finish());
    const auto &trace = *job.trace;
    QCOMPARE(trace.events.last(), QStringLiteral("failed"));
    QVERIFY(!trace.events.contains("done") && !trace.events.contains("stopped"));
    // Progress is reported for both labels tried. The failure ends the job before a third label
    // starts.
    QCOMPARE(trace.values, QList<int>({0, 1}));
    QCOMPARE(trace.uids.size(), printed);
    QCOMPARE(trace.recordsWhenEnded, printed);
    QVERIFY(trace.error.contains(QStringLiteral("scripted failure of job 2")));
    // Only the two submissions were made: none follows the failed one.
    QCOMPARE(m_spooler.jobs().size(), 2);

    const QSet<QString> stored = storedUnsentUids();
    for (const QString &uid : trace.uids)
        QVERIFY(stored.contains(uid));
    if (printed == 1) {
        // The unsubmitted label's number is in neither the list nor the store.
        const QString lost = QString::number(trace.uids.first().toLongLong() + 1);
        QVERIFY(!stored.contains(lost));
    }
}

void TestPrintingWorker::invalidProductFailsWithoutTakingNumbers()
{
    const QString previous = printOneLabel();
    QVERIFY(!previous.isEmpty());
    m_spooler.clear();

    // Product ids that are not whole numbers: letters inside, empty, and a decimal.
    for (const QString &bad : {QStringLiteral("4x2"), QString(), QStringLiteral("1.5")}) {
        Job job = PrintingFixture::startJob(makeWorker(3, bad));
        QVERIFY(job.finish());
        // The job fails before any progress value or record, so validation happens before numbers
        // are taken.
        QCOMPARE(job.trace->events, QStringList({"failed"}));
        QVERIFY(job.trace->uids.isEmpty());
        QVERIFY(!job.trace->error.isEmpty());
    }
    QVERIFY(m_spooler.jobs().isEmpty());
    // After three failed jobs the next number is still the previous one plus one, so none of them
    // took a number.
    QCOMPARE(printOneLabel().toLongLong(), previous.toLongLong() + 1);
}

void TestPrintingWorker::testLabelDocument()
{
    // true runs doPrePrint. The label count of 7 has no effect: one document is printed, and no
    // record or number is made.
    Job job = PrintingFixture::startJob(makeWorker(7), true);
    QVERIFY(job.finish());
    // The test label ends with the stopped() signal that has no list, not with done.
    QCOMPARE(job.trace->events, QStringList({"value", "stopped()"}));
    QCOMPARE(job.trace->values, QList<int>({0}));
    QVERIFY(job.trace->records.isEmpty());

    const QList<RecordingSpooler::Job> jobs = m_spooler.jobs();
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.first().data,
             GoldenFile::expected(QStringLiteral("printing/test_label_type0.zpl"), jobs.first().data));
}

void TestPrintingWorker::testLabelCutsAndShiftsOnSmallLabel()
{
    // These settings change the test label only through AppSettings, so they are set before the
    // job starts and restored after it.
    AppSettings *settings = AppSettings::instance();
    settings->setValue(SettingsKeys::kBatchNumber, QStringLiteral("ПАРТИЯ-2024-0001"));
    settings->setValue(SettingsKeys::kBatchNumberPrint, true);
    settings->setValue(SettingsKeys::kShiftPositionX, 10);
    settings->setValue(SettingsKeys::kShiftPositionY, -5);

    PrintJob smallLabel = makeJob(1);
    smallLabel.labelType = 1;
    // A company name long enough that the small label has to cut it; the golden file holds the cut
    // and shifted document.
    smallLabel.companyName = QStringLiteral("Общество с ограниченной ответственностью");
    Job job = PrintingFixture::startJob(smallLabel.createWorker(), true);
    // The result is kept and checked only after the settings are restored, so a failure cannot
    // leave the batch and shift settings to later tests.
    const bool finished = job.finish();

    settings->setValue(SettingsKeys::kBatchNumber, QStringLiteral("3"));
    settings->setValue(SettingsKeys::kBatchNumberPrint, false);
    settings->setValue(SettingsKeys::kShiftPositionX, 0);
    settings->setValue(SettingsKeys::kShiftPositionY, 0);

    QVERIFY(finished);
    QCOMPARE(m_spooler.jobs().size(), 1);
    QCOMPARE(
        m_spooler.jobs().first().data,
        GoldenFile::expected(QStringLiteral("printing/test_label_type1_cut_shift.zpl"), m_spooler.jobs().first().data));
}

void TestPrintingWorker::testLabelNotSubmittedIsReported()
{
    // The first submission is the test label itself.
    m_spooler.failJob(1, RawSpooler::Outcome::NotSubmitted);
    Job job = PrintingFixture::startJob(makeWorker(1), true);
    QVERIFY(job.finish());
    // The failure is reported on its own, then stopped() ends the job. startJob does not count
    // failed as the end of a test label.
    QCOMPARE(job.trace->events, QStringList({"value", "failed", "stopped()"}));
    QVERIFY(job.trace->error.contains(QStringLiteral("scripted failure")));
}

void TestPrintingWorker::settingsOutsideTheirCommandFormAreLoggedAndNotPrinted()
{
    AppSettings *settings = AppSettings::instance();
    // 27.6 is a usable darkness, so it is rounded without a warning; only speed and font are
    // expected to warn below.
    settings->setValue(SettingsKeys::kPrinterDarkness, 27.6);
    settings->setValue(SettingsKeys::kSpeedPrinting, QStringLiteral("4^XZ"));
    settings->setValue(SettingsKeys::kProductNameFontName, QStringLiteral("E:TAH000.FNT^FS~JA"));
    // Each expected warning must also arrive, or QTest fails the test. The message states the
    // setting, its stored value and the operand that is printed instead.
    QTest::ignoreMessage(QtWarningMsg, "Setting speedPrinting \"4^XZ\" is not usable on a label, \"2\" is printed");
    QTest::ignoreMessage(QtWarningMsg, "Setting productNameFontName \"E:TAH000.FNT^FS~JA\" is not usable on a label, "
                                       "\"E:TAH000.FNT\" is printed");
    Job job = PrintingFixture::startJob(makeWorker(1), true);
    const bool finished = job.finish();

    // Restored before the checks, for the same reason as in the small-label test.
    settings->setValue(SettingsKeys::kPrinterDarkness, 30.0);
    settings->setValue(SettingsKeys::kSpeedPrinting, 2);
    settings->setValue(SettingsKeys::kProductNameFontName, QStringLiteral("E:TAH000.FNT"));

    QVERIFY(finished);
    QCOMPARE(m_spooler.jobs().size(), 1);
    // The test label of the golden file, with the darkness rounded to a whole number.
    QByteArray expected = GoldenFile::read(QStringLiteral("printing/test_label_type0.zpl"));
    // The fallback speed 2 matches the golden file, and the font falls back to the golden file's
    // default, so the darkness is the only difference.
    expected.replace("^PR2~SD30^", "^PR2~SD28^");
    QCOMPARE(m_spooler.jobs().first().data, expected);
}

void TestPrintingWorker::debugModeWithoutPrintingStillRecords()
{
    // Debug mode with printingEnabled=false from the debug file written in initTestCase.
    AppSettings::instance()->debugMode = true;
    Job job = PrintingFixture::startJob(makeWorker(2));
    QVERIFY(job.finish());
    QCOMPARE(job.trace->events.last(), QStringLiteral("done"));
    QCOMPARE(job.trace->uids.size(), 2);
    QCOMPARE(job.trace->recordsWhenEnded, 2);
    // Numbers are taken and records stored for both labels, but nothing reaches the spooler.
    QVERIFY(m_spooler.jobs().isEmpty());
}

ZORVIK_TEST_GUILESS_MAIN(TestPrintingWorker)
#include "tst_printingworker.moc"
