#include "platform/cupsspooler.h"

#include <cups/cups.h>

#include <memory>

namespace {

struct HttpCloser {
    void operator()(http_t *http) const { httpClose(http); }
};
using HttpConnection = std::unique_ptr<http_t, HttpCloser>;

// How long one connect or one read or write to the scheduler may take before the call gives up.
constexpr int connectTimeoutMs = 30000;
constexpr double ioTimeoutSeconds = 60.0;

HttpConnection connectToScheduler()
{
    HttpConnection http(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connectTimeoutMs, nullptr));
    if (http)
        httpSetTimeout(http.get(), ioTimeoutSeconds, nullptr, nullptr);
    return http;
}

QString lastCupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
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

RawSpooler::Result CupsSpooler::submit(const QString &printerName, const QString &documentName,
                                       const QByteArray &data)
{
    // libcups itself never falls back to the default destination for a named job, but an empty
    // name must not even reach it; a NUL would silently cut the name down to another queue's.
    if (printerName.isEmpty())
        return makeResult(Outcome::NotSubmitted, QStringLiteral("No printer name is set"));
    if (printerName.contains(QChar(0)))
        return makeResult(Outcome::NotSubmitted, QStringLiteral("Invalid printer name"));

    const QByteArray printer = printerName.toUtf8();
    const QByteArray title = documentName.toUtf8();

    HttpConnection http = connectToScheduler();
    if (!http) {
        return makeResult(Outcome::NotSubmitted, QStringLiteral("Cannot connect to the print server %1: %2")
                                                     .arg(QString::fromUtf8(cupsServer()), lastCupsError()));
    }

    // The scheduler refuses an unknown queue here, before any job exists.
    const int jobId = cupsCreateJob(http.get(), printer.constData(), title.constData(), 0, nullptr);
    if (jobId <= 0)
        return makeResult(Outcome::NotSubmitted, lastCupsError());

    if (cupsStartDocument(http.get(), printer.constData(), jobId, title.constData(), CUPS_FORMAT_RAW, 1)
        != HTTP_STATUS_CONTINUE) {
        const QString error = lastCupsError();
        http.reset();
        cancelJob(printer, jobId);
        return makeResult(Outcome::NotSubmitted, error);
    }

    if (cupsWriteRequestData(http.get(), data.constData(), size_t(data.size())) != HTTP_STATUS_CONTINUE) {
        const QString error = lastCupsError();
        http.reset();
        cancelJob(printer, jobId);
        return makeResult(Outcome::NotSubmitted, error);
    }

    // Every byte has left; only the scheduler's answer is missing. If it does not confirm, the job
    // is withdrawn all the same, but it may already be on its way to the printer.
    if (cupsFinishDocument(http.get(), printer.constData()) > IPP_STATUS_OK_CONFLICTING) {
        const QString error = lastCupsError();
        http.reset();
        cancelJob(printer, jobId);
        return makeResult(Outcome::SentButFinishFailed, error);
    }
    return makeResult(Outcome::Submitted);
}
