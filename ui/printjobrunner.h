#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class PrintingStatusDlg;
class QWidget;

// The window's label job, a print run or the test label, from its start to its end: whether
// a job runs, the progress it shows, the printed records it stores, and what the operator is
// told when it ends (the labels printed of the run, the numbers the store refused, the worker's
// reason for ending early). One job at a time: the window refuses a second while one runs. The
// window starts the job's worker in a thread of its own and quits that thread when the job ends.
//
// Threads: lives on the GUI thread, and everything is called there. The worker runs in the
// job's thread and reaches the runner only through the window's slots, which its blocking
// queued connections run on the GUI thread while it waits and which forward here, and through
// the store's onMarkerPrinted, queued. The progress dialog's stop request goes to the worker
// directly: it only sets a flag there.
class PrintJobRunner : public QObject
{
    Q_OBJECT

public:
    // `window` is the parent of the boxes that tell how a job ended; `progress` is the window's
    // progress dialog. Neither is owned.
    PrintJobRunner(QWidget *window, PrintingStatusDlg *progress, QObject *parent = nullptr);
    ~PrintJobRunner() override;

    // A print run or test label is under way: set when a job starts, cleared when it ends.
    bool isRunning() const { return m_running; }
    void setRunning(bool running) { m_running = running; }

    // A job of `labelCount` labels, or the test label, is starting.
    void begin(int labelCount, bool testLabel);

    // The worker is about to print label `index` (from 0).
    void showLabel(int index);
    // Stores one printed label's record. A record the store refuses stops the run: the labels
    // after it would be lost as well.
    void storeMarker(const QMap<QString, QString> &record);

    // The job's ends, as the worker signals them; each tells the operator what needs telling
    // and then emits jobEnded. `uids` are the numbers printed.
    void finishDone(const QList<QString> &uids);
    void finishStopped(const QList<QString> &uids);
    void finishTestLabel();
    // The worker could not go on: `error` says why. The test label ends with
    // finishTestLabel after this, and reports there.
    void finishFailed(const QList<QString> &uids, const QString &error);

signals:
    // A job has ended and the operator has been told: the print button may come back.
    void jobEnded();

private:
    // The progress dialog closes, no job runs any more.
    void endJob();
    // Tells the operator which printed labels the store did not take; false when none.
    bool reportUnstoredMarkers(int printed);

    QWidget *const m_window;
    PrintingStatusDlg *const m_progress;
    bool m_running = false;
    // Of the running (or last) job: its label count, the printed numbers the store refused,
    // the worker's reason for ending early, and whether it is the test label.
    int m_labelCount = 0;
    QStringList m_unstoredUids;
    QString m_failure;
    bool m_testLabel = false;
};
