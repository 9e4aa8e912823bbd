#pragma once

#include "printing/iprintingworker.h"

class LocalDatabase;

// The label printer worker: ZPL labels with a QR code, one raw spooler job per label.
// Threads: as IPrintingWorker; built and filled on the starting side's thread.
class PrintingWorkerClassB : public IPrintingWorker
{
    Q_OBJECT

public:
    // `labelType` chooses the layout (setLabelType); the company name starts empty.
    PrintingWorkerClassB(QObject *parent, int labelType);

    // The layout: 1 the small label, any other type the standard one. Sets the label home
    // and the QR magnification of the type.
    void setLabelType(int type);
    void setCompanyName(const QString &name) { companyName = name; }

    LabelResult printLabel(QTextCodec *codec, bool real) override;

protected:
    int labelType = 0;
    // The label home (^LH, before the settings' shift) and the QR code's magnification.
    int homeX = 0;
    int homeY = 0;
    int qrMagnification = 0;
    // The manufacturer's name; the small label cuts it for the rest of the job.
    QString companyName;

private:
    // Taken on the starting side's thread, so the print thread never creates the store.
    LocalDatabase *const m_store;
};
