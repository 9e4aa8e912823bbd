#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "store/guarded.h"
#include "store/markerrecord.h"
#include "store/specification.h"

#include <memory>

// The process-wide local store: the SQLite file "dravek.db.sqlite" in the work directory.
//
// Threads: every operation runs on the GUI thread through the default connection, except
// searchMarkersByDate (any thread; it opens a connection of its own for the call). Other
// threads reach the store only through the guarded containers and the signal
// onMarkerPrinted, which the print thread emits on this object.
class LocalDatabase : public QObject
{
    Q_OBJECT

public:
    static LocalDatabase *instance();
    ~LocalDatabase() override;

    // Product type id to product name; filled by the main window, read by the views.
    GuardedMap<int, QString> unitTypeNames;
    // The result of the last marker search, local or from the server, until the search view
    // takes it to fill its table.
    GuardedDeque foundMarkers;

    // Start-up probes and repairs.
    bool isConfigWritable();
    bool testConnection();
    void resetSendingMarkers();
    bool tableExists(const QString &name);
    void createTables();
    // Why the store could not open or write its file the last time it failed: the text is
    // a sentence for the operator (not a database, damaged, read-only, locked by another
    // program, ...). NoError when nothing failed since the last successful testConnection.
    QSqlError lastError() const;

    // Markers.
    // Stores one printed marker as unsent; a non-empty spec_name also queues its link.
    // Returns false (and logs the whole record) when the marker could not be stored.
    bool insertMarker(QMap<QString, QString> record);
    // Whether the store takes a printed marker now: the real insert of a probe marker, undone
    // at once. A print run against a store that refuses every insert would print labels that
    // exist nowhere but on paper, so the run asks first. False with `reason` (for the
    // operator) when the store does not take it.
    bool takesMarkers(QString *reason);
    QList<QMap<QString, QString>> unsentMarkers();
    int unsentMarkersCount();
    QStringList uidsToUpdate(MarkerStatus status);
    void markSaved(const QString &uid);
    void markUnsavedEach(const QStringList &uids);
    void markSpoiled(const QStringList &uids);
    void setStatusCode(const QStringList &uids, MarkerStatus status);
    void setStatusNeedUpdate(const QStringList &uids, MarkerStatus status);
    // The highest identification number from `first` to `last` that the markers table of
    // the database file `path` holds (-1 when none, also when there is no such file yet);
    // false with `error` set when the file cannot be read. Any thread: it opens a read-only
    // connection of its own and gives up on a lock after a few seconds. The identity
    // provider asks it when it loads its numbering state (installed by the constructor).
    static bool highestStoredNumber(const QString &path, qint64 first, qint64 last, qint64 *highest, QString *error);
    // Creation times in Unix seconds; both bounds are inclusive.
    void searchMarkersByDate(qint64 from, qint64 to);
    // Appends the local unsent markers of the period behind the server's records in
    // foundMarkers, whatever the on-line state is by now (it may have dropped while the
    // server's reply was read); emits nothing. Any thread, like searchMarkersByDate.
    void appendUnsentMarkersByDate(qint64 from, qint64 to);
    void searchMarkerByUID(const QString &uid);
    // What the store holds of each of these markers: UID to (statusCode, saved) as text.
    // Markers it does not hold are left out.
    QHash<QString, QPair<QString, QString>> markerStatuses(const QStringList &uids);

    // Product types.
    void clearUnitTypes();
    void insertUnitType(const QString &unitTypeId, const QString &vendorId, const QString &name,
                        const QString &statusCode, const QString &expirationTime, const QString &unitMeasure,
                        const QString &quantityPerUnit, const QString &groupId);
    QMap<int, QString> unitTypes();
    QString unitTypeName(const QString &unitTypeId);
    QMap<QString, QVariant> unitTypeDetails(int unitTypeId);
    QMap<QString, QString> lastUnitMeasureOfProduct(const QString &productName);

    // Specifications and links.
    QList<Specification> specifications();
    bool closeSpecification(const QString &name, const QString &date);
    void addToSpecCache(const QString &uid, const Specification &specification, int status);
    void addToSpecCacheList(const QStringList &uids, const Specification &specification);
    void linkMarkerToSpecification(const QStringList &uids, const Specification &specification);
    int specCacheCount();
    QList<Specification> specCacheSpecifications();
    QStringList specCacheUids(const QString &name, const QString &date, int status);
    void deleteFromSpecCache(const QStringList &uids);

    // Spoiled markers.
    void addSpoiledMarkers(const QStringList &uids);

    // Units of measure.
    QMap<int, QString> unitMeasures();
    static bool insertUnitMeasures(const QMap<int, QString> &unitMeasures);
    bool updateUnitMeasures();

    // The eleven built-in units of measure, code to short name.
    static QMap<int, QString> defaultUnitMeasures();
    // The database file: the work path followed by "dravek.db.sqlite".
    static QString databaseFileName();

signals:
    // Emitted by the label job from the print thread, once per printed label.
    void onMarkerPrinted(QMap<QString, QString> record);
    // The off-line search by date has filled foundMarkers.
    void markerRecordFound();
    // The local search by identification number; the int is always 1 (from the local store).
    void markerRecordFoundByUID(QMap<QString, QString> record, int source);

public slots:
    // The server accepted the status changes of these markers.
    void onMarkerStatusUpdated(QList<QString> uids, MarkerStatus status, bool accepted);

private:
    LocalDatabase();
    // Commits the server's answers still pending (see updateAnswered), then opens and sets
    // up the default connection when it is closed; false (with the reason noted) when the
    // file cannot be opened. Every operation starts here, so each runs on its own as before.
    bool ensureOpen();
    // Opens and sets up the default connection when it is closed. A file that opened but
    // cannot be set up for writing stays open for reading.
    bool openConnection();
    // The server's answers (markSaved, onMarkerStatusUpdated) come as up to 300 one-row
    // updates in a row on the GUI thread; a sync of the file for each would hold the window
    // for seconds. They share one transaction instead, committed as soon as the GUI thread
    // is back in its event loop or before the next other operation of the store, whichever
    // comes first: one sync for a whole reply. Every other write is still committed before
    // it returns. An answer lost in a crash before its commit leaves the marker as it was,
    // so it is simply sent again, as a marker without an answer is.
    void updateAnswered(const QString &statement, const QStringList &uids);
    void commitAnswered();
    // Keeps the reason of a failed open or statement for lastError() and logs it with
    // SQLite's own words. Returns the reason.
    QSqlError noteFailure(const QSqlError &error);
    // tableExists, also giving the error of the lookup when it fails.
    bool findTable(const QString &name, QSqlError *error);
    // Closes the default connection; the last connection to close folds the write-ahead
    // log back into the file. Run when the application object goes away.
    void closeConnection();
    // Appends the markers created in the period (only the unsent ones when asked) to
    // foundMarkers, through a connection of its own.
    void readMarkersByDate(qint64 from, qint64 to, bool unsentOnly);
    // Runs one prepared statement per UID, in list order, with :uid bound to the UID and
    // :value (when the statement has it) to the value. Lets the GUI thread breathe
    // between rows when asked to.
    void updateEach(const QString &statement, const QStringList &uids, const QVariant &value, bool processEvents);
    // The spec_cache insert; returns whether the row went in.
    bool insertSpecCacheRow(const QString &uid, const Specification &specification, int status);
    // The prepared marker insert, kept for the life of the open connection so that a
    // label does not pay for parsing the statement again; nullptr (and the error) when
    // it cannot be prepared.
    QSqlQuery *markerInsertQuery(QSqlError *error);

    QSqlDatabase m_db;
    QSqlError m_lastError;
    bool m_answeredPending = false;
    std::unique_ptr<QSqlQuery> m_markerInsert;
};
