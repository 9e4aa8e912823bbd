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
    void setCompanyName(const QString &companyName) { m_companyName = companyName; }

    LabelResult printLabel(QTextCodec *codec, bool real) override;

private:
    int m_labelType = 0;
    int m_homeX = 0;
    int m_homeY = 0;
    int m_qrMagnification = 0;
    QString m_companyName;
    // Taken on the starting side's thread, so the print thread never creates the store.
    LocalDatabase *m_store = nullptr;
};
