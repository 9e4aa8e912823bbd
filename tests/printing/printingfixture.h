#pragma once

#include "core/appsettings.h"
#include "core/identityfile.h"
#include "printing/iprintingworker.h"
#include "store/localdatabase.h"
#include "tests/support/progresswait.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

namespace PrintingFixture
{

// Provisions the work directory with an identity whose numbers run from `first` to `last`.
inline void writeIdentity(qint64 first, qint64 last)
{
    QDir().mkpath(TestEnvironment::workPath());
    const QString path = TestEnvironment::workPath() + QStringLiteral("identity.ini");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write("[identity]\n"
               "clientId=4242\n"
               "companyName=\"ООО Ромашка\"\n"
               "secret=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n"
               "rangeFirst=" +
               QByteArray::number(first) +
               "\n"
               "rangeLast=" +
               QByteArray::number(last) + "\n");
    file.close();
    QString error;
    if (!IdentityFile::writeInitialState(TestEnvironment::workPath(), &error))
        qFatal("%s", qPrintable(error));
}

// What the GUI thread saw of one job, in the order it arrived.
struct JobTrace {
    QList<int> values;
    QList<QMap<QString, QString>> records;
    QStringList events; // "record", "value", "done", "stopped", "stopped()", "failed"
    QList<QString> uids;
    QString error;
    int recordsWhenEnded = -1;
    bool ended = false;
};

// One job as the starting side runs it. A job still running when it goes (a test that left
// early) is stopped and its thread joined: a thread destroyed while running would abort the
// whole test program.
struct Job {
    std::unique_ptr<QThread> thread;
    std::unique_ptr<QObject> context; // receives in the GUI thread
    std::shared_ptr<JobTrace> trace;
    QPointer<IPrintingWorker> worker;

    Job() = default;
    Job(Job &&) = default;
    Job &operator=(Job &&) = default;
    ~Job()
    {
        if (!thread || !thread->isRunning())
            return;
        qWarning("a print job still runs at the end of the test: stopping it");
        if (worker)
            worker->stopPrinting();
        if (!finish()) {
            // Nothing more can be done for it; destroyed it would abort the program.
            qWarning("the print job does not stop: its thread is left behind");
            (void)thread.release();
        }
    }

    // Waits (processing events) until the job has ended and its thread has finished. The
    // wait lasts while the job moves on (labels, records) and gives up only when nothing
    // moves for a long while.
    bool finish()
    {
        if (!ProgressWait::until([this] { return trace->ended && thread->isFinished(); },
                                 [this] { return trace->events.size(); }))
            return false;
        thread->wait();
        // Let the worker's deferred delete run and any late delivery surface.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return true;
    }
};

// Plays the starting side: a worker in a thread of its own with the connections the main
// window makes (blocking queued towards the GUI thread), and the store's marker-printed
// signal received in the GUI thread the automatic way, each record stored in the real store
// there. `beforeStart` runs once the worker is in its thread, just before the thread starts.
inline Job startJob(IPrintingWorker *worker, bool testLabel = false, const std::function<void()> &beforeStart = {})
{
    Job job;
    job.thread = std::make_unique<QThread>();
    job.context = std::make_unique<QObject>();
    job.trace = std::make_shared<JobTrace>();
    job.worker = worker;
    const std::shared_ptr<JobTrace> trace = job.trace;
    QThread *thread = job.thread.get();
    QObject *context = job.context.get();

    const auto end = [trace, thread](const QString &event, const QList<QString> &uids) {
        trace->events << event;
        trace->uids = uids;
        trace->recordsWhenEnded = trace->records.size();
        trace->ended = true;
        thread->quit();
    };

    QObject::connect(thread, &QThread::started, worker,
                     testLabel ? &IPrintingWorker::doPrePrint : &IPrintingWorker::doPrint);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(
        worker, &IPrintingWorker::setValue, context,
        [trace](int value) {
            trace->values << value;
            trace->events << QStringLiteral("value");
        },
        Qt::BlockingQueuedConnection);
    QObject::connect(
        worker, &IPrintingWorker::done, context, [end](QList<QString> uids) { end(QStringLiteral("done"), uids); },
        Qt::BlockingQueuedConnection);
    QObject::connect(
        worker, qOverload<QList<QString>>(&IPrintingWorker::stopped), context,
        [end](QList<QString> uids) { end(QStringLiteral("stopped"), uids); }, Qt::BlockingQueuedConnection);
    QObject::connect(
        worker, qOverload<>(&IPrintingWorker::stopped), context, [end]() { end(QStringLiteral("stopped()"), {}); },
        Qt::BlockingQueuedConnection);
    QObject::connect(
        worker, &IPrintingWorker::failed, context,
        [trace, end, testLabel](QList<QString> uids, QString error) {
            trace->error = error;
            if (testLabel) {
                // The test label reports its failure, then ends with stopped().
                trace->events << QStringLiteral("failed");
                return;
            }
            end(QStringLiteral("failed"), uids);
        },
        Qt::BlockingQueuedConnection);
    QObject::connect(LocalDatabase::instance(), &LocalDatabase::onMarkerPrinted, context,
                     [trace](QMap<QString, QString> record) {
                         trace->records << record;
                         trace->events << QStringLiteral("record");
                         LocalDatabase::instance()->insertMarker(record);
                     });

    worker->moveToThread(thread);
    if (beforeStart)
        beforeStart();
    thread->start();
    return job;
}

} // namespace PrintingFixture
