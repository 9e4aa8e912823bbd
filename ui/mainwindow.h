#pragma once

#include "store/markerrecord.h"
#include "store/specification.h"

#include <QDate>
#include <QDateTime>
#include <QItemSelection>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QModelIndex>
#include <QPair>
#include <QPointer>
#include <QPrinter>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui
{
class MainWindow;
class statusWgt;
} // namespace Ui

class MarkerNewModel;
class MarkersModel;
class MarkersProxyModel;
class MarkersTableFiller;
class IPrintingWorker;
class PrintingStatusDlg;
class PrintJobRunner;
struct PrintJob;
class QAction;
class QCloseEvent;
class QFrame;
class QItemSelectionModel;
class QLayoutItem;
class QMenu;
class QShowEvent;
class QThread;
class QTimer;
class specLinkDialog;

// The program's one main window: the print wizard, the marker search and print history,
// the reports; the status line with the server state and the unsent markers; the timers
// that ping the server and publish unsent markers while it is on-line.
//
// Built once by the program entry before the first request to the server (building it
// fills the server pool), shown after start-up, destroyed after the event loop ends.
//
// Threads: lives on the GUI thread; every slot runs there, except fillMarkersTable and
// TableFillPart, which run on the search's pool threads (both forward to the table filler).
// Signals from the print thread and the search tasks reach it queued; the print slots quit
// the job's thread when the job ends and forward to the job runner.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // No context menu on the tool bar or the menu bar.
    QMenu *createPopupMenu() override;

    // A print run or test label is under way. While it is, the window refuses to close:
    // closing would drop the records of labels already printed and destroy the running
    // thread. The print run sets it when its job starts and clears it when the job ends.
    bool isJobRunning() const;
    void setJobRunning(bool running);

    void setSpecificationsFlag(const QString &flag);
    QString specificationsFlag() const;
    void initSpecifications();
    void createSearchFilterMenu();
    // Computes and queues `ranges` of the search's result (first row, end row exclusive);
    // pool thread. Forwards to MarkersTableFiller::fillRanges, which the fill task runs.
    void fillMarkersTable(QList<QPair<int, int>> ranges);
    void applySearchFilter();
    void initReportFields();
    // Starts the print run `job` in a thread of its own.
    void startPrintThread(const PrintJob &job);
    void startPrePrintThread();

signals:
    void printerName(QString name);
    // The fill task has queued every row (`kind` is SearchKind::Markers); from the pool thread.
    void fillingFinished(int kind);

public slots:
    void reloadUnitMeasures();
    void setProgress(const QString &text, int value);
    void getSpecList(QList<Specification> list);
    void getGroupBox(QLayoutItem *item);
    void countUnlinkedMarkersInfoShow();
    void markerPrinted(QMap<QString, QString> record);
    void updateStatus();
    void reloadUnitTypes();
    void reloadSpecifications(const QString &sortKey, const QString &mode);
    void onUnitTypesComboChanged();
    void prePrint();
    void onPrintPushButtonPressed();
    void saveMarkerCache();
    void onPrintingDialogSetValue(int value);
    void onPrintingDone(QList<QString> uids);
    void onPrintingStopped(QList<QString> uids);
    void onPrintingStopped();
    // The worker could not go on: `uids` were printed, `error` says why.
    void onPrintingFailed(QList<QString> uids, QString error);
    void onServerOffLine();
    void onServerOnLine();
    void onActionAbout();
    void onActionOptions();
    void onMarkersTableViewDblClicked(QModelIndex index);
    void showFewMarkersAlarm();
    void on_repaintCache(const QString &uid);
    void prepareSpecForLink();
    void onMarkerSearchPushButtonPressed();
    // A search of `kind` (a SearchKind) ended: the table's rows are queued, or the report's are in.
    void onSearchingMarkersFinished(int kind);
    void onMarkerRecordListFound();
    void onSpoilPushButtonPressed();
    void onMarkersViewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    // Computes and queues rows `row` to `end` (exclusive) of the search's result; pool
    // thread. Forwards to MarkersTableFiller::fillPart.
    void TableFillPart(int row, int end);
    void onQuarterMarkRecord(MarkerRecordList records);
    void createQuarterMarksReport();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void on_findComboBox_activated(int index);
    void on_groupComboBox_activated(int index);
    void on_pbReport_clicked();
    void on_pbPrint_clicked();
    void setClear(bool checked);
    void on_cbQuart_activated(int index);
    void on_tabWidget_currentChanged(int index);
    void on_acDocs_triggered();
    void updatePbPrintReportStatus();
    void onHttpClientServerInfoReceived();
    void slotCbUnitMeasureTypeCurrentIndexChanged();
    void onCbUnitTypesValueChanged(const QString &val);
    void validatePrintButtonEnabled();
    void on_DatecheckBox_stateChanged(int arg1);
    void on_SpecTypecomboBox_currentIndexChanged(int index);
    void on_comboBoxSpecif_currentIndexChanged(int index);
    void on_SpeclineEdit_textChanged(const QString &arg1);
    void on_leLabelQuantity_textChanged(const QString &arg1);
    void on_dsbProductQuantity_valueChanged(double arg1);
    void on_cbUnitMeasureType_currentIndexChanged(int index);
    void on_sortTypeComboBox_currentIndexChanged(int index);
    void on_closeSpecButton_clicked();
    void on_specLinkButton_clicked();
    void on_specDateFilterCheckBox_stateChanged(int arg1);
    void on_specDateEditSince_userDateChanged(const QDate &date);
    void on_specDateEditTo_userDateChanged(const QDate &date);
    // The server client could not answer a period search or report (`mode`, a SearchKind).
    void onSearchFailed(int mode);

private:
    // Builds the server pool from the setting Servers (the debug file's in debug mode).
    void fillServersPool();
    // Applies the style and the application style sheet.
    void applyLook();
    // Tells the operator that a job runs and returns true while one does.
    bool refuseWhileJobRuns();
    // Shows which identity file is at fault and returns true when the workstation has no sound
    // identity: nothing can be printed then.
    bool refuseWithoutIdentity();
    // Starts `worker` in a thread of its own (m_printThread), wired to the window's slots.
    void startJobThread(IPrintingWorker *worker, bool testLabel);
    // Ends the job thread's event loop, which deletes the thread and its worker.
    void quitPrintThread();
    // The specification of the chosen entry of the specification list; empty when none is.
    Specification listedSpecification() const;
    // The proxy rows of the markers view with a selected cell, in selection order, each once.
    QList<int> selectedMarkerRows() const;

    QString m_specMode;
    QString m_specFlag;
    Specification m_currentSpecification;
    // Made without a parent and kept for the window's whole life.
    std::unique_ptr<specLinkDialog> m_specLinkDlg;
    const std::unique_ptr<Ui::MainWindow> m_ui;
    // The manufacturer's name, NUL-terminated UTF-8; refilled every second by updateStatus.
    char m_companyName[65] = {};
    QTimer *m_statusTimer = nullptr;
    QTimer *m_saveCacheTimer = nullptr;
    QTimer *m_pingTimer = nullptr;
    QPrinter m_printer{QPrinter::ScreenResolution};
    PrintingStatusDlg *m_printingStatusDlg = nullptr; // child of the window
    // The thread of the current (or last) print run or test label; it deletes itself once
    // finished.
    QPointer<QThread> m_printThread;
    // The print run or test label: its state and end; the print slots forward to it.
    std::unique_ptr<PrintJobRunner> m_printRun;
    std::unique_ptr<MarkersModel> m_markersModel;
    // Fills m_markersModel with a search's result and finds its rows by number.
    std::unique_ptr<MarkersTableFiller> m_markersFiller;
    MarkersProxyModel *m_markersProxy = nullptr;
    QItemSelectionModel *m_markersSelection = nullptr;
    std::unique_ptr<MarkerNewModel> m_reportModel;
    QStringList m_reportCountedUids;
    QString m_reportFrom;
    QString m_reportTo;
    QDateTime m_searchFrom;
    QDateTime m_searchTo;
    QAction *m_acDateOnly = nullptr;
    QAction *m_acByName = nullptr;
    QAction *m_acByUid = nullptr;
    QAction *m_acByBatch = nullptr;
    QAction *m_acByPassport = nullptr;
    QAction *m_acByStatus = nullptr;
    QMap<QAction *, QFrame *> m_filterFrames;
    // The status-bar form, set up on m_statusWidget.
    const std::unique_ptr<Ui::statusWgt> m_statusUi;
    QWidget *m_statusWidget = nullptr; // a permanent widget of the status bar
    bool m_reportPrintEnabled = false;
    QList<Specification> m_specificationsByDate;
    QList<Specification> m_specificationsByNumber;

    // Back to idle after a search: filter, view updates, button, count, cursor.
    void endSearch();
    // Sizes the print history's columns to their captions and contents, every status whole; the
    // product name gets the room that is left beside the vertical scroll bar, down to its
    // caption. Every column stays resizable by the operator.
    void fitMarkersColumns();
    // The width a print-history column needs for its caption.
    int markersCaptionWidth(int column) const;
    // The width of the print history's product column for an ordinary product name.
    int markersOrdinaryNameWidth() const;
    // The width of the print history's number column for a whole number and its icon.
    int markersNumberWidth() const;
    // Widens the newly sorting column of the print history when its caption and the sort arrow
    // need more room.
    void makeRoomForSortArrow(int column);
    // Records `uids` as spoiled (store, and the server or its queue) and updates their rows.
    void spoilMarkers(const QStringList &uids);

    // A double-click's details look-up is waiting for its answers.
    bool m_detailsLookupRunning = false;
    // The report request under way failed (set by onSearchFailed during the request).
    bool m_reportFailed = false;

    // A request for the server's information is queued and not yet sent.
    bool m_serverInfoRequestQueued = false;
};
