#pragma once

#include "printing/iprintingworker.h"

class LocalDatabase;

// The label printer worker: ZPL labels with a QR code, one raw spooler job per label.
// Threads: as IPrintingWorker; the setters are for the starting side before the job.
class PrintingWorkerClassB : public IPrintingWorker
{
    Q_OBJECT

public:
    PrintingWorkerClassB(QObject *parent, int labelType);

    // Stores the type and takes its label home and QR magnification.
    void setLabelType(int type);
    void setCompanyName(const QString &companyName) { this->companyName = companyName; }

    LabelResult printLabel(QTextCodec *codec, bool real) override;

private:
    int labelType = 0;
    int homeX = 0;
    int homeY = 0;
    int qrMagnification = 0;
    QString companyName;
    // Taken on the starting side's thread, so the print thread never creates the store.
    LocalDatabase *store = nullptr;
};
