#pragma once

#include "printing/iprintingworker.h"
#include "printing/labeldocument.h"

class LocalDatabase;

// The label printer worker: ZPL labels with a QR code, one raw spooler job per label.
// Threads: as IPrintingWorker; built on the starting side's thread with its job.
class PrintingWorkerClassB : public IPrintingWorker
{
    Q_OBJECT

public:
    explicit PrintingWorkerClassB(const PrintJob &job, QObject *parent = nullptr);

    LabelResult printLabel(QTextCodec *codec, bool real) override;

private:
    // The job's label home and QR magnification.
    const LabelDocument::Layout m_layout;
    // The job's manufacturer's name; the small label cuts it for the rest of the job.
    QString m_companyName;
    // Taken on the starting side's thread, so the print thread never creates the store.
    LocalDatabase *m_store = nullptr;
};
