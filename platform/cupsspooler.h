#pragma once

#include "platform/rawspooler.h"

// Raw output through the CUPS scheduler: one CUPS job per document, the job and its one document
// both named as given, format application/vnd.cups-raw so no filter touches the bytes.
//
// The printer name is only ever an argument of the IPP requests (never a command line), and an
// empty or unknown name fails: nothing falls back to the default destination. Creating the job
// looks the queue up by name and the scheduler checks it again, so no separate look-up is made
// that could go stale.
//
// A job that fails after it was created is cancelled, so a half-written document never reaches
// the printer. The result separates "nothing submitted" from "submitted" and from "every byte was
// sent but closing the document failed", where the label may still come out.
//
// Threads: submit() may be called from any thread, also from several at once. Libcups must not
// share an http connection between threads, so every calling thread talks to the scheduler
// (cupsServer()/ippPort() as that thread sees them: CUPS_SERVER or client.conf) over a connection
// of its own, kept in thread-local storage between the labels of a run and closed when the thread
// ends; it is replaced after an idle pause, after any failure and when the server setting changes.
// The object itself holds no state.
//
// The error text is for the operator (in Russian) and names what happened: no printer name, no
// such queue, a queue that refuses jobs, or a print system that cannot be reached or broke off.
// libcups reports several of these alike, so after a failure the scheduler is asked about the
// queue over a fresh connection; that answer only chooses the text.
class CupsSpooler : public RawSpooler
{
public:
    Result submit(const QString &printerName, const QString &documentName, const QByteArray &data) override;
};
