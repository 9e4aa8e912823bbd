#pragma once

#include <QAtomicInt>
#include <QDate>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QTextCodec;

// A print job: the labels of one run, printed one after the other in the worker's own
// thread, or the single test label. One worker serves one job and is never restarted.
//
// Threads: the starting side fills the label data (the setters, labelCount, productNameHex)
// and connects the signals before it moves the worker into a new thread; starting the thread
// publishes that data to it, and from then on only the worker's thread touches it.
// doPrint/doPrePrint run in that thread. stopPrinting is called directly from the GUI thread
// and only sets an atomic flag, the one member both threads touch while a job runs.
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

    explicit IPrintingWorker(QObject *parent = nullptr);
    ~IPrintingWorker() override;

    // The label data of the job; each setter only stores its argument.
    void setUnitTypeId(const QString &id) { unitTypeId = id; }
    void setProductionDate(const QDate &date) { productionDate = date; }
    void setQuantity(double value) { quantity = value; }
    void setUnitMeasureCode(int code) { unitMeasureCode = code; }
    void setUnitMeasureText(const QString &text) { unitMeasureText = text; }
    void setSpecName(const QString &name) { specName = name; }
    void setRecord(const QMap<QString, QString> &map) { record = map; }

    // Reads the settings of a job; the job loops call it before the first label.
    void loadSettings();

    // Makes one label; `real` is false for the test label. Called in the worker thread.
    virtual LabelResult printLabel(QTextCodec *codec, bool real) = 0;

    // Writes the decoded QR record of a payload text to the debug log.
    static void dumpMarkerCode(const QByteArray &base64);

    // Labels of a print job; the starting side writes it.
    int labelCount = 0;
    // The product line, already in field-hex form; the starting side writes it, the test label
    // puts its own text here.
    QString productNameHex;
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
    bool stopRequested() const { return stop.loadAcquire() != 0; }

    // The product id as decimal text: the production code of the QR record. A run whose id is
    // no decimal integer fails before its first label.
    QString unitTypeId = QStringLiteral("0");
    // Production day of the QR record; the starting side gives 1970-01-01 for a run without one.
    QDate productionDate = QDate(2000, 1, 1);
    // Quantity per unit: QR record, quantity line and the record's quantityPerUnit.
    double quantity = 0.0;
    // The unit as the QR record codes it (its low 8 bits), and as the label and record write it.
    int unitMeasureCode = 0;
    QString unitMeasureText;
    // The record's spec_name, empty when the run has no specification.
    QString specName;
    // Origin of the QR record's production day count (QrRecord::epoch).
    const QDate epoch = QDate(1970, 1, 1);
    // The record every printed label's record starts from (see MarkerFields); each real label
    // writes its own number, payload, creation time, quantity, unit and specification into it.
    QMap<QString, QString> record;

    // Settings of the job (loadSettings).
    QString printerDarkness;
    QString speedPrinting;
    QString batchNumber;
    QString productNameFontName;
    int shiftPositionX = 0;
    int shiftPositionY = 0;

private:
    // Set by stopPrinting from the GUI thread, never cleared: a stop pressed before the
    // job started still stops it.
    QAtomicInt stop = 0;
};
