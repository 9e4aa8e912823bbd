// Labels per second along the printing path, side by side in one run:
//   the document builder alone (QR record, ZPL document),
//   the whole job loop in its worker thread with a spooler that takes everything and the real store,
//   the same job loop through a private CUPS scheduler to a capturing network printer,
//   and, as the floor, a bare libcups loop submitting the same documents on one kept connection.
// Beside them: each job loop again with the records received but not stored (the store's share),
// the CUPS spooler alone, and for every stage through the scheduler how soon the printer had all
// jobs. The ratios at the end compare the job loop through cupsd with the floor and with a fast
// label printer.
// Usage: bench_printing [labels]   (default 300)

#include "core/appsettings.h"
#include "bench/support/benchworkdir.h"
#include "printing/iprintingworker.h"
#include "printing/labeldocument.h"
#include "printing/printingworkerclassb.h"
#include "printing/qrrecord.h"
#include "printing/zplhex.h"
#include "platform/rawspooler.h"
#include "store/localdatabase.h"
#include "testbed/capturingprinter.h"
#include "testbed/privatecupsd.h"
#include "testbed/sampleprintrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <cups/cups.h>

#include <cstdio>
#include <functional>

namespace
{

const QString kQueueName = QStringLiteral("ZORVIK_BENCH");
constexpr double kFastPrinterLabelsPerSecond = 6.0;
constexpr int kDeliveryTimeoutMs = 600000;

// Takes every document and does nothing: the job loop's own cost.
class NullSpooler : public RawSpooler
{
public:
    Result submit(const QString &, const QString &, const QByteArray &) override
    {
        Result result;
        result.outcome = Outcome::Submitted;
        return result;
    }
};

struct Figure {
    QString stage;
    int labels = 0;
    double seconds = 0.0;
    double rate() const { return seconds > 0.0 ? labels / seconds : 0.0; }
};

// One real label document as the worker builds it for label type 0.
QByteArray buildDocument(quint64 number)
{
    const QString uid = QString::number(number);
    LabelDocument document;
    document.layout = LabelDocument::layoutForType(0);
    document.speedPrinting = QStringLiteral("4");
    document.printerDarkness = QStringLiteral("15");
    document.fontName = QStringLiteral("0");
    document.batchNumberPrint = true;
    document.batchNumber = QStringLiteral("П-17");
    document.companyName = QStringLiteral("ООО Ромашка");
    document.quantityText = QStringLiteral("1.5");
    document.unitText = QStringLiteral("кг");
    document.number = uid;
    document.productNameHex = zplHexEscapeCp1251(QStringLiteral("Кабель ВВГ 3х2,5"));
    document.payload = QrRecord::forLabel(number, 42, QDate(2021, 1, 1), 1.5, 3).toBase64();
    return document.toZpl();
}

Figure benchBuilder(int labels)
{
    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    for (int i = 0; i < labels; ++i)
        bytes += buildDocument(1000000000000ULL + quint64(i)).size();
    Figure figure{QStringLiteral("document builder alone"), labels, timer.nsecsElapsed() / 1e9};
    if (bytes == 0)
        figure.labels = 0; // keeps the loop from being optimised away
    return figure;
}

// Runs one print job the way the main window does: worker in its own thread, blocking queued
// progress and end signals, every printed record stored by the GUI thread's store.
Figure benchJobLoop(const QString &stage, int labels, QString *error, bool store = true)
{
    QThread thread;
    PrintingWorkerClassB *worker = makeSamplePrintRun(labels);

    QObject context;
    QEventLoop loop;
    int printed = 0;
    int stored = 0;
    const auto end = [&](const QList<QString> &uids) {
        printed = uids.size();
        thread.quit();
        loop.quit();
    };
    QObject::connect(&thread, &QThread::started, worker, &IPrintingWorker::doPrint);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(
        worker, &IPrintingWorker::setValue, &context, [](int) {}, Qt::BlockingQueuedConnection);
    QObject::connect(worker, &IPrintingWorker::done, &context, end, Qt::BlockingQueuedConnection);
    QObject::connect(worker, qOverload<QList<QString>>(&IPrintingWorker::stopped), &context, end,
                     Qt::BlockingQueuedConnection);
    QObject::connect(
        worker, &IPrintingWorker::failed, &context,
        [&](QList<QString> uids, QString message) {
            *error = message;
            end(uids);
        },
        Qt::BlockingQueuedConnection);
    QObject::connect(LocalDatabase::instance(), &LocalDatabase::onMarkerPrinted, &context,
                     [&stored, store](QMap<QString, QString> record) {
                         if (!store || LocalDatabase::instance()->insertMarker(record))
                             ++stored;
                     });
    worker->moveToThread(&thread);

    QElapsedTimer timer;
    timer.start();
    thread.start();
    loop.exec();
    thread.wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (error->isEmpty() && (printed != labels || stored != labels))
        *error = QStringLiteral("%1 of %2 labels printed, %3 stored").arg(printed).arg(labels).arg(stored);
    return Figure{stage, printed, seconds};
}

// The floor: nothing but the four libcups calls per document on the thread's kept connection.
Figure benchBareCups(const QList<QByteArray> &documents, QString *error)
{
    const QByteArray queue = kQueueName.toUtf8();
    QElapsedTimer timer;
    timer.start();
    int sent = 0;
    for (const QByteArray &document : documents) {
        const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), "LABEL", 0, nullptr);
        if (job <= 0 ||
            cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), job, "LABEL", CUPS_FORMAT_RAW, 1) !=
                HTTP_STATUS_CONTINUE ||
            cupsWriteRequestData(CUPS_HTTP_DEFAULT, document.constData(), size_t(document.size())) !=
                HTTP_STATUS_CONTINUE ||
            cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()) > IPP_STATUS_OK_CONFLICTING) {
            *error = QString::fromUtf8(cupsLastErrorString());
            break;
        }
        ++sent;
    }
    return Figure{QStringLiteral("bare libcups loop (floor)"), sent, timer.nsecsElapsed() / 1e9};
}

// The program's spooler on its own, one call per document as the worker makes them.
Figure benchSpooler(const QList<QByteArray> &documents, QString *error)
{
    QElapsedTimer timer;
    timer.start();
    int sent = 0;
    for (const QByteArray &document : documents) {
        const RawSpooler::Result result = RawSpooler::instance()->submit(kQueueName, QStringLiteral("LABEL"), document);
        if (!result.submitted()) {
            *error = result.error;
            break;
        }
        ++sent;
    }
    return Figure{QStringLiteral("CUPS spooler alone, same documents"), sent, timer.nsecsElapsed() / 1e9};
}

// How long the scheduler needs, from the first submission, to hand `count` more jobs to the printer.
Figure waitForDelivery(const QString &stage, CapturingPrinter &printer, int already, int count, qint64 startedNs,
                       const QElapsedTimer &clock)
{
    const bool all = printer.waitForJobs(already + count, kDeliveryTimeoutMs);
    return Figure{stage, all ? count : printer.jobCount() - already, (clock.nsecsElapsed() - startedNs) / 1e9};
}

void printFigure(const Figure &figure)
{
    if (figure.stage.isEmpty()) {
        std::printf("\n");
        return;
    }
    std::printf("%-46s %7d %9.3f %10.1f\n", qPrintable(figure.stage), figure.labels, figure.seconds, figure.rate());
}

int fail(const QString &message)
{
    std::fprintf(stderr, "bench_printing: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchWorkDir workDir(argc, argv);
    const int labels = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 300;
    const int builderLabels = qMax(labels * 20, 5000);
    const int warmUp = 20;
    if (!workDir.writeIdentity(QStringLiteral("4242"), qint64(labels) * 5 + 100))
        return fail(QStringLiteral("cannot prepare a work directory"));
    QCoreApplication app(argc, argv);

    PrivateCupsd cupsd;
    CapturingPrinter printer;
    if (!cupsd.start())
        return fail(cupsd.errorString());
    if (!printer.start() || !cupsd.addRawQueue(kQueueName, printer.port()))
        return fail(cupsd.errorString());
    AppSettings::instance()->setValue(SettingsKeys::kPrinterName, kQueueName);
    if (!LocalDatabase::instance()->testConnection())
        return fail(QStringLiteral("cannot open the local database"));

    QList<Figure> figures;
    QString error;

    figures << benchBuilder(builderLabels);

    NullSpooler nullSpooler;
    RawSpooler::install(&nullSpooler);
    benchJobLoop(QString(), warmUp, &error);
    figures << benchJobLoop(QStringLiteral("job loop, null spooler, real store"), labels, &error);
    // Where the job loop's own time goes: the same loop with the records received but not stored.
    figures << benchJobLoop(QStringLiteral("  ... records not stored"), labels, &error, false);
    RawSpooler::install(nullptr);
    if (!error.isEmpty())
        return fail(error);
    figures << Figure{}; // a blank line before the stages through the scheduler

    QElapsedTimer clock;
    clock.start();

    // Warm the scheduler, the queue and the backend up before anything is timed.
    QList<QByteArray> documents;
    for (int i = 0; i < labels; ++i)
        documents << buildDocument(1000000000000ULL + quint64(i));
    benchBareCups(documents.mid(0, warmUp), &error);
    if (!error.isEmpty() || !printer.waitForJobs(warmUp, kDeliveryTimeoutMs))
        return fail(QStringLiteral("warm-up: %1\n%2").arg(error, cupsd.errorLog()));

    // Each stage through the scheduler: its submission rate, then how soon the printer had every job.
    const auto throughCupsd = [&](const std::function<Figure()> &stage) {
        const int delivered = printer.jobCount();
        const qint64 started = clock.nsecsElapsed();
        const Figure submitted = stage();
        if (error.isEmpty())
            figures << submitted
                    << waitForDelivery(QStringLiteral("  ... delivered at the printer"), printer, delivered,
                                       submitted.labels, started, clock);
        return submitted;
    };

    const Figure floorFirst = throughCupsd([&] { return benchBareCups(documents, &error); });
    const Figure loop = throughCupsd(
        [&] { return benchJobLoop(QStringLiteral("job loop through the private cupsd"), labels, &error); });
    // The same loop with the records received but not stored: what the store's write costs per label
    // while the scheduler keeps the disk busy.
    const Figure loopUnstored =
        throughCupsd([&] { return benchJobLoop(QStringLiteral("  ... records not stored"), labels, &error, false); });
    throughCupsd([&] { return benchSpooler(documents, &error); });
    // The floor once more at the end; the faster of the two counts, so drift on a shared machine
    // cannot flatter the ratio.
    const Figure floorAgain = throughCupsd([&] { return benchBareCups(documents, &error); });
    if (!error.isEmpty())
        return fail(error);
    const Figure &floor = floorAgain.rate() > floorFirst.rate() ? floorAgain : floorFirst;

    std::printf("%-46s %7s %9s %10s\n", "stage", "labels", "seconds", "labels/s");
    for (const Figure &figure : figures)
        printFigure(figure);
    const auto ratio = [](const Figure &a, const Figure &b) { return b.rate() > 0.0 ? a.rate() / b.rate() : 0.0; };
    std::printf("\njob loop through cupsd / bare libcups floor: %.2f (goal >= 0.90)%s\n", ratio(loop, floor),
                ratio(loop, floor) >= 0.9 ? "" : "  BELOW GOAL");
    std::printf("  the same, records not stored: %.2f\n", ratio(loopUnstored, floor));
    std::printf("job loop through cupsd / fast label printer (%.0f labels/s): %.1fx\n", kFastPrinterLabelsPerSecond,
                loop.rate() / kFastPrinterLabelsPerSecond);
    return 0;
}
