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
constexpr int kConnectTimeoutMs = 30000;
// A kept connection idle for longer than this is replaced before use: the scheduler may have
// closed it meanwhile, and a label must not fail on a stale socket. Labels of one run follow each
// other far faster.
constexpr qint64 kKeptIdleLimitMs = 5000;
// Asking the scheduler why a job failed must not hold the print run as long as a connect may.
constexpr int kDiagnosisConnectTimeoutMs = 5000;

HttpConnection connectToScheduler(int timeoutMs = kConnectTimeoutMs)
{
    return HttpConnection(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, nullptr));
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
    if (!kept.http || kept.server != server || kept.port != port || kept.lastUse.hasExpired(kKeptIdleLimitMs)) {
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

QString noSuchQueue(const QString &printerName)
{
    return QStringLiteral("Нет очереди печати «%1»").arg(printerName);
}

QString queueRefusesJobs(const QString &printerName)
{
    return QStringLiteral("Очередь печати «%1» не принимает задания").arg(printerName);
}

QString unreachable(const QString &detail)
{
    return QStringLiteral("Система печати недоступна (%1)").arg(detail);
}

// CUPS refuses these in a queue name, so no such queue can exist.
bool isPossibleQueueName(const QString &printerName)
{
    for (const QChar c : printerName) {
        if (c.unicode() <= 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('?') ||
            c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('#') || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// What the operator reads when a step of a job failed. libcups reports an unknown queue and a
// scheduler that went away alike (an internal error carrying the text of errno: "No such file or
// directory", "Bad file descriptor"), so after a failure the scheduler itself is asked, over a
// fresh connection, whether it answers, knows the queue and lets it take jobs. Nothing is decided
// on this answer; it only names what happened.
QString failureText(const QString &printerName, const QString &step)
{
    const ipp_status_t status = cupsLastError();
    const QString reported = QString::fromUtf8(cupsLastErrorString());
    if (status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
        return queueRefusesJobs(printerName);
    if (status == IPP_STATUS_ERROR_NOT_FOUND || !isPossibleQueueName(printerName))
        return noSuchQueue(printerName);

    HttpConnection http = connectToScheduler(kDiagnosisConnectTimeoutMs);
    if (!http) {
        return unreachable(
            QStringLiteral("%1: %2").arg(QString::fromUtf8(cupsServer()), QString::fromLocal8Bit(strerror(errno))));
    }
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     printerName.toUtf8().constData());
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-is-accepting-jobs");
    ipp_t *response = cupsDoRequest(http.get(), request, "/");
    const ipp_status_t probed = cupsLastError();
    ipp_attribute_t *accepting =
        response ? ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN) : nullptr;
    const bool refusing = accepting && !ippGetBoolean(accepting, 0);
    const bool answered = response != nullptr;
    ippDelete(response);
    if (probed == IPP_STATUS_ERROR_NOT_FOUND)
        return noSuchQueue(printerName);
    if (refusing)
        return queueRefusesJobs(printerName);
    if (!answered || probed > IPP_STATUS_OK_CONFLICTING || status <= IPP_STATUS_OK_CONFLICTING ||
        status == IPP_STATUS_ERROR_INTERNAL || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) {
        // The queue is there and takes jobs: the connection to the scheduler broke. A call that
        // failed on the connection may leave the previous request's success as the last status,
        // which must not show up as the reason.
        if (status <= IPP_STATUS_OK_CONFLICTING)
            return unreachable(QStringLiteral("связь прервалась при %1").arg(step));
        return unreachable(QStringLiteral("связь прервалась при %1: %2").arg(step, reported));
    }
    return QStringLiteral("Система печати не приняла задание для «%1»: %2").arg(printerName, reported);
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
        return makeResult(Outcome::NotSubmitted, QStringLiteral("Принтер не задан"));
    if (printerName.contains(QChar(0)))
        return makeResult(Outcome::NotSubmitted, QStringLiteral("Недопустимое имя принтера"));

    const QByteArray printer = printerName.toUtf8();
    const QByteArray title = documentName.toUtf8();

    http_t *http = threadConnection();
    if (!http) {
        return makeResult(Outcome::NotSubmitted,
                          unreachable(QStringLiteral("%1: %2").arg(QString::fromUtf8(cupsServer()),
                                                                   QString::fromLocal8Bit(strerror(errno)))));
    }

    // libcups looks the queue up by this name (never the default) and the scheduler checks it
    // again: an unknown queue fails here, before any job exists.
    const int jobId = cupsCreateJob(http, printer.constData(), title.constData(), 0, nullptr);
    if (jobId <= 0) {
        const QString error = failureText(printerName, QStringLiteral("создании задания"));
        dropThreadConnection();
        return makeResult(Outcome::NotSubmitted, error);
    }

    if (cupsStartDocument(http, printer.constData(), jobId, title.constData(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        const QString error = failureText(printerName, QStringLiteral("начале документа"));
        dropThreadConnection();
        cancelJob(printer, jobId);
        return makeResult(Outcome::NotSubmitted, error);
    }

    // libcups buffers what it writes; pushing it out now tells a document that never reached the
    // scheduler from one whose answer went missing.
    if (cupsWriteRequestData(http, data.constData(), size_t(data.size())) != HTTP_STATUS_CONTINUE ||
        httpFlushWrite(http) < 0) {
        const QString error = failureText(printerName, QStringLiteral("передаче документа"));
        dropThreadConnection();
        cancelJob(printer, jobId);
        return makeResult(Outcome::NotSubmitted, error);
    }

    // Every byte has left; only the scheduler's answer is missing. If it does not confirm, the job
    // is withdrawn all the same, but it may already be on its way to the printer. A reply that never
    // comes leaves libcups's last error as it was, so the connection's own status is checked too.
    const ipp_status_t finished = cupsFinishDocument(http, printer.constData());
    if (finished > IPP_STATUS_OK_CONFLICTING || httpGetStatus(http) != HTTP_STATUS_OK) {
        const QString error = failureText(printerName, QStringLiteral("подтверждении документа"));
        dropThreadConnection();
        cancelJob(printer, jobId);
        return makeResult(Outcome::SentButFinishFailed, error);
    }
    return makeResult(Outcome::Submitted);
}
