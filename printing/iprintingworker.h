#pragma once

#include "printing/printjob.h"

#include <QAtomicInt>
#include <QList>
#include <QObject>
#include <QString>

class QTextCodec;

// A print job: the labels of one run, printed one after the other in the worker's own
// thread, or the single test label. One worker serves one job and is never restarted.
//
// Threads: the starting side hands the job over at construction and connects the signals
// before it moves the worker into a new thread; doPrint/doPrePrint then run in that thread.
// stopPrinting is called directly from the GUI thread and only sets an atomic flag.
// Every printed label's record goes out through LocalDatabase::onMarkerPrinted from the
// worker thread before the next setValue and before the job's end signal, so a receiver
// in the GUI thread sees all records of the job before it handles done/stopped/failed.
class IPrintingWorker : public QObject
{
    Q_OBJECT

public:
    // What became of one label.
    enum class LabelOutcome {
        Printed,        // submitted to the printer (or built only, when printing is off in debug mode)
        MayExist,       // every byte went out but finishing the job failed: recorded, job ends
        NotSubmitted,   // the printer took nothing: not recorded, job ends
        NoNumber,       // the identity provider gave no valid number: job ends
        InvalidProduct, // the product id is not a decimal integer: job ends
    };
    struct LabelResult {
        LabelOutcome outcome = LabelOutcome::Printed;
        QString error; // for the operator, empty when printed
    };

    explicit IPrintingWorker(const PrintJob &job, QObject *parent = nullptr);
    ~IPrintingWorker() override;

    const PrintJob &job() const { return m_job; }

    // Reads the settings of a job; the job loops call it before the first label.
    void loadSettings();

    // Makes one label; `real` is false for the test label. Called in the worker thread.
    virtual LabelResult printLabel(QTextCodec *codec, bool real) = 0;

    // Writes the decoded QR record of a payload text to the debug log.
    static void dumpMarkerCode(const QByteArray &base64);

    // The numbers printed by the job, in printing order.
    QList<QString> printedUids;

signals:
    void setValue(int index);
    void done(QList<QString> uids);
    void stopped(QList<QString> uids);
    void stopped();
    // The job ended early because a label could not be made or submitted. `uids` holds
    // the numbers that were printed; `error` says why, for the operator. After the test
    // label the worker emits this (when the label was not submitted) before stopped().
    void failed(QList<QString> uids, QString error);

public slots:
    void doPrint();
    void doPrePrint();
    void stopPrinting();

protected:
    bool stopRequested() const { return m_stop.loadAcquire() != 0; }

    const PrintJob m_job;

    // Settings of the job (loadSettings).
    QString m_printerDarkness;
    QString m_speedPrinting;
    QString m_batchNumber;
    QString m_productNameFontName;
    int m_shiftPositionX = 0;
    int m_shiftPositionY = 0;

private:
    // Set by stopPrinting from the GUI thread, never cleared: a stop pressed before the
    // job started still stops it.
    QAtomicInt m_stop = 0;
};
