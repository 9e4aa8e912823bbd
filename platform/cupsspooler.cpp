#include "platform/cupsspooler.h"

#include <QElapsedTimer>

#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace
{

struct HttpCloser {
    void operator()(http_t *http) const { httpClose(http); }
};
using HttpConnection = std::unique_ptr<http_t, HttpCloser>;

// How long connecting to the scheduler may take. Reads and writes keep libcups's own wait limit:
// setting an explicit timeout on the connection makes every document noticeably slower.
constexpr int connectTimeoutMs = 30000;
// A kept connection idle for longer than this is replaced before use: the scheduler may have
// closed it meanwhile, and a label must not fail on a stale socket. Labels of one run follow each
// other far faster.
constexpr qint64 keptIdleLimitMs = 5000;

HttpConnection connectToScheduler()
{
    return HttpConnection(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connectTimeoutMs, nullptr));
}

// The calling thread's own connection, kept between the labels of a run: connecting anew for every
// label costs more than the whole job. Libcups must not share a connection between threads, so each
// thread has its own; it is closed when the thread ends.
struct KeptConnection {
    HttpConnection http;
    QByteArray server;
    int port = 0;
    QElapsedTimer lastUse;
};
thread_local KeptConnection keptConnection;

http_t *threadConnection()
{
    KeptConnection &kept = keptConnection;
    const QByteArray server(cupsServer());
    const int port = ippPort();
    if (!kept.http || kept.server != server || kept.port != port || kept.lastUse.hasExpired(keptIdleLimitMs)) {
        kept.http = connectToScheduler();
        kept.server = server;
        kept.port = port;
    }
    kept.lastUse.start();
    return kept.http.get();
}

// After any failure the connection may sit in the middle of a request: never reuse it.
void dropThreadConnection()
{
    keptConnection.http.reset();
}

// Why the last libcups call failed. A call that fails on the connection (the scheduler went away)
// may leave the status of the previous, successful request behind; that must not read as success.
QString lastCupsError(const char *step)
{
    if (cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        return QString::fromUtf8(cupsLastErrorString());
    return QStringLiteral("The connection to the print server failed while %1").arg(QLatin1String(step));
}

RawSpooler::Result makeResult(RawSpooler::Outcome outcome, const QString &error = QString())
{
    RawSpooler::Result result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

// Withdraws a job whose document did not arrive whole. The connection that carried the document
// may be stuck in the middle of a request, so the cancel goes over a fresh one. Best effort: when the
// scheduler is gone, so is the job's chance to print.
void cancelJob(const QByteArray &printer, int jobId)
{
    HttpConnection http = connectToScheduler();
    if (http)
        cupsCancelJob2(http.get(), printer.constData(), jobId, 0);
}

} // namespace

RawSpooler::Result CupsSpooler::submit(const QString &printerName, const QString &documentName, const QByteArray &data)
{
    // libcups itself never falls back to the default destination for a named job, but an empty
    // name must not even reach it; a NUL would silently cut the name down to another queue's.
    if (printerName.isEmpty())
        return makeResult(Outcome::NotSubmitted, QStringLiteral("No printer name is set"));
    if (printerName.contains(QChar(0)))
        return makeResult(Outcome::NotSubmitted, QStringLiteral("Invalid printer name"));

    const QByteArray printer = printerName.toUtf8();
    const QByteArray title = documentName.toUtf8();

    http_t *http = threadConnection();
    if (!http) {
        return makeResult(Outcome::NotSubmitted,
                          QStringLiteral("Cannot connect to the print server %1: %2")
                              .arg(QString::fromUtf8(cupsServer()), QString::fromLocal8Bit(strerror(errno))));
    }

    // libcups looks the queue up by this name (never the default) and the scheduler checks it
    // again: an unknown queue fails here, before any job exists.
    const int jobId = cupsCreateJob(http, printer.constData(), title.constData(), 0, nullptr);
    if (jobId <= 0) {
        const QString error = lastCupsError("creating the job");
        dropThreadConnection();
        return makeResult(Outcome::NotSubmitted, error);
    }

    if (cupsStartDocument(http, printer.constData(), jobId, title.constData(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        const QString error = lastCupsError("starting the document");
        dropThreadConnection();
        cancelJob(printer, jobId);
        return makeResult(Outcome::NotSubmitted, error);
    }

    // libcups buffers what it writes; pushing it out now tells a document that never reached the
    // scheduler from one whose answer went missing.
    if (cupsWriteRequestData(http, data.constData(), size_t(data.size())) != HTTP_STATUS_CONTINUE ||
        httpFlushWrite(http) < 0) {
        const QString error = lastCupsError("sending the document");
        dropThreadConnection();
        cancelJob(printer, jobId);
        return makeResult(Outcome::NotSubmitted, error);
    }

    // Every byte has left; only the scheduler's answer is missing. If it does not confirm, the job
    // is withdrawn all the same, but it may already be on its way to the printer. A reply that never
    // comes leaves libcups's last error as it was, so the connection's own status is checked too.
    const ipp_status_t finished = cupsFinishDocument(http, printer.constData());
    if (finished > IPP_STATUS_OK_CONFLICTING || httpGetStatus(http) != HTTP_STATUS_OK) {
        const QString error = lastCupsError("waiting for the print server to confirm the document");
        dropThreadConnection();
        cancelJob(printer, jobId);
        return makeResult(Outcome::SentButFinishFailed, error);
    }
    return makeResult(Outcome::Submitted);
}
