#include "store/localdatabase.h"

#include "core/appsettings.h"
#include "core/identityprovider.h"
#include "store/storeconnection.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSqlQuery>

namespace
{

struct TableDefinition {
    const char *name;
    const char *create;
};

// Creation order matters only for readability of old files; the texts are the file format.
const TableDefinition kTables[] = {
    {"spoiled_markers", "CREATE TABLE spoiled_markers (smId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, num TEXT NOT "
                        "NULL, cdate DATE NOT NULL, note TEXT DEFAULT '', CONSTRAINT num_unique UNIQUE (num))"},
    {"unit_measures", "CREATE TABLE unit_measures (id INTEGER, short_name TEXT)"},
    {"specifications",
     "CREATE TABLE specifications (specification TEXT,date TEXT,ref TEXT,isClosed INTEGER,PRIMARY KEY (specification, "
     "date) )"},
    {"spec_cache", "CREATE TABLE spec_cache (UID TEXT, specification TEXT,date TEXT,ref TEXT,status INTEGER)"},
    {"unit_types", "CREATE TABLE unit_types (unitTypeId INTEGER PRIMARY KEY, vendorId INTEGER, name TEXT, statusCode "
                   "INTEGER, expirationTime INTEGER, unitMeasure TEXT, quantityPerUnit REAL, groupId INTEGER)"},
    {"markers",
     "CREATE TABLE markers (markerId INTEGER, UID TEXT, UIDClean TEXT, vendorId INTEGER, tokenShortId INTEGER, "
     "statusCode INTEGER, unitTypeId INTEGER, hash TEXT, unitMeasure TEXT, quantityPerUnit REAL, dateOfProduction "
     "INTEGER, batchNumber TEXT, batchSize TEXT, numberOfQualityPassport TEXT, numberOfQualityPassportBlank TEXT, "
     "expireTime INTEGER, dateOfCreation INTEGER, dateOfModification INTEGER, saved INTEGER, needUpdate INTEGER, "
     "markerString TEXT,specification TEXT)"},
};

struct ColumnMigration {
    const char *table;
    QLatin1String column;
    const char *alter;
};

// Columns that older files lack, in the order they are added.
const ColumnMigration kMigrations[] = {
    {"markers", MarkerFields::kMarkerString.latin1(), "ALTER TABLE markers ADD COLUMN markerString TEXT"},
    {"markers", MarkerFields::kSpecification.latin1(), "ALTER TABLE markers ADD COLUMN specification TEXT"},
    {"specifications", QLatin1String("isClosed"), "ALTER TABLE specifications ADD COLUMN isClosed INTEGER"},
    {"spec_cache", QLatin1String("status"), "ALTER TABLE spec_cache ADD COLUMN status INTEGER"},
};

// A million markers make the status bar's unsent count and the period search scan the
// whole table every time; these keep both quick. The unsent index is partial so that it
// stays as small as the backlog. Every per-marker update (each publication result, each
// status change) finds its row by UID: without the UID index a batch of 300 results scans
// the whole table 300 times. The table texts themselves stay as they are.
QStringList markerIndexes()
{
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS markers_unsent_idx ON markers (tokenShortId, saved, UIDClean) WHERE "
                       "saved = %1 OR needUpdate = %2")
            .arg(SendingState::text(SendingState::Saved::Unsent),
                 SendingState::text(SendingState::NeedUpdate::StatusChange)),
        QStringLiteral("CREATE INDEX IF NOT EXISTS markers_dateOfCreation_idx ON markers (dateOfCreation)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS markers_UID_idx ON markers (UID)"),
    };
}

QStringList columnNames(const QSqlDatabase &connection, const QString &table, QSqlError *error)
{
    QStringList names;
    QSqlQuery query(connection);
    if (query.exec(QStringLiteral("pragma table_info(%1)").arg(table))) {
        while (query.next())
            names << query.value(1).toString();
    } else {
        *error = query.lastError();
    }
    return names;
}

} // namespace

LocalDatabase *LocalDatabase::instance()
{
    // Built on first use and never destroyed; the settings object must exist first, and
    // databaseFileName() makes sure of that.
    static LocalDatabase *const store = new LocalDatabase;
    return store;
}

LocalDatabase::LocalDatabase()
{
    // The record signals cross threads (the print thread emits onMarkerPrinted).
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<QList<QString>>("QList<QString>");
    const QString fileName = databaseFileName();
    // Numbering must never fall back behind what this store holds (a numbering state put
    // back from a backup): the identity provider asks the store when it loads its state.
    IdentityProvider::instance()->setStoredNumberLookup(
        [fileName](qint64 first, qint64 last, qint64 *highest, QString *error) {
            return highestStoredNumber(fileName, first, last, highest, error);
        });
    // The store lives until the process ends, but the application object does not: when it
    // goes away cleanly the connection closes and the write-ahead log is folded back in.
    qAddPostRoutine([] { LocalDatabase::instance()->closeConnection(); });
    m_db = StoreConnection::add(QLatin1String(QSqlDatabase::defaultConnection), fileName);
    const QSqlError opened = StoreConnection::open(m_db);
    qDebug().noquote() << AppSettings::instance()->workPath();
    if (opened.isValid()) {
        noteFailure(opened);
        // A file that cannot be used would only make every table statement wait or fail
        // again; testConnection reports it at start-up.
        if (StoreConnection::isFileFailure(opened))
            return;
    }
    createTables();
}

LocalDatabase::~LocalDatabase()
{
    closeConnection();
    const QString name = m_db.connectionName();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void LocalDatabase::closeConnection()
{
    commitAnswered();
    // Statements still prepared would keep the connection from closing.
    m_markerInsert.reset();
    m_db.close();
}

QString LocalDatabase::databaseFileName()
{
    return AppSettings::instance()->workPath() + QStringLiteral("dravek.db.sqlite");
}

bool LocalDatabase::ensureOpen()
{
    commitAnswered();
    return openConnection();
}

bool LocalDatabase::openConnection()
{
    if (m_db.isOpen())
        return true;
    // A reopened connection invalidates statements prepared on the old one.
    m_markerInsert.reset();
    const QSqlError opened = StoreConnection::open(m_db);
    if (opened.isValid())
        noteFailure(opened);
    return m_db.isOpen();
}

QSqlError LocalDatabase::noteFailure(const QSqlError &error)
{
    m_lastError = StoreConnection::reason(error, databaseFileName());
    qWarning().noquote() << "Local database:" << m_lastError.text() << "| SQLite:" << error.databaseText() << "| code"
                         << error.nativeErrorCode();
    return m_lastError;
}

QSqlError LocalDatabase::lastError() const
{
    return m_lastError;
}

bool LocalDatabase::isConfigWritable()
{
    ensureOpen();
    return QFileInfo(AppSettings::instance()->workPath() + QStringLiteral("config.ini")).isWritable();
}

bool LocalDatabase::testConnection()
{
    m_lastError = QSqlError();
    if (!ensureOpen())
        return false;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS test_connection_table (test INTEGER)")) ||
        !query.exec(QStringLiteral("DROP TABLE test_connection_table"))) {
        noteFailure(query.lastError());
        return false;
    }
    return true;
}

void LocalDatabase::resetSendingMarkers()
{
    ensureOpen();
    QSqlQuery query(m_db);
    if (!query.exec(
            QStringLiteral("UPDATE markers SET saved=%1 WHERE saved=%2")
                .arg(SendingState::text(SendingState::Saved::Unsent), SendingState::text(SendingState::Saved::Legacy))))
        noteFailure(query.lastError());
}

bool LocalDatabase::tableExists(const QString &name)
{
    return findTable(name, nullptr);
}

bool LocalDatabase::findTable(const QString &name, QSqlError *error)
{
    ensureOpen();
    if (name.isNull() || !m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT count(*) FROM SQLITE_MASTER WHERE type='table' AND name=:name"));
    query.bindValue(QStringLiteral(":name"), name);
    if (!query.exec()) {
        if (error)
            *error = query.lastError();
        return false;
    }
    return query.next() && query.value(0).toLongLong() != 0;
}

void LocalDatabase::createTables()
{
    if (!ensureOpen())
        return;
    // Failed statements are not examined one by one, but a file that cannot be used at all
    // (locked, read-only, damaged) stops the pass: every further statement would only wait
    // for the lock or fail again.
    QSqlError error;
    const auto fileFailed = [&] {
        if (!StoreConnection::isFileFailure(error))
            return false;
        noteFailure(error);
        return true;
    };

    for (const TableDefinition &table : kTables) {
        const bool exists = findTable(QLatin1String(table.name), &error);
        if (fileFailed())
            return;
        if (exists)
            continue;
        QSqlQuery query(m_db);
        const bool created = query.exec(QLatin1String(table.create));
        if (qstrcmp(table.name, "specifications") == 0) {
            qDebug() << created;
            qDebug() << query.lastError();
            qDebug() << query.lastError().text();
        }
        error = query.lastError();
        if (fileFailed())
            return;
    }

    QString table;
    QStringList present;
    for (const ColumnMigration &migration : kMigrations) {
        if (table != QLatin1String(migration.table)) {
            table = QLatin1String(migration.table);
            present = columnNames(m_db, table, &error);
            if (fileFailed())
                return;
        }
        if (!present.contains(migration.column)) {
            QSqlQuery query(m_db);
            query.exec(QLatin1String(migration.alter));
            error = query.lastError();
            if (fileFailed())
                return;
        }
    }

    for (const QString &index : markerIndexes()) {
        QSqlQuery query(m_db);
        query.exec(index);
        error = query.lastError();
        if (fileFailed())
            return;
    }
}

void LocalDatabase::updateAnswered(const QString &statement, const QStringList &uids)
{
    if (!openConnection())
        return;
    if (!m_answeredPending) {
        // Without a transaction of their own (the connection may be in one already) the
        // rows are simply written one by one.
        if (m_db.transaction()) {
            m_answeredPending = true;
            QMetaObject::invokeMethod(this, &LocalDatabase::commitAnswered, Qt::QueuedConnection);
        }
    }
    QSqlQuery query(m_db);
    if (!query.prepare(statement)) {
        noteFailure(query.lastError());
        return;
    }
    for (const QString &uid : uids) {
        query.bindValue(QStringLiteral(":uid"), uid);
        if (!query.exec()) {
            noteFailure(query.lastError());
            return;
        }
    }
}

void LocalDatabase::commitAnswered()
{
    if (!m_answeredPending)
        return;
    m_answeredPending = false;
    if (!m_db.commit()) {
        // The markers stay unanswered and go to the server again.
        noteFailure(m_db.lastError());
        m_db.rollback();
    }
}

void LocalDatabase::updateEach(const QString &statement, const QStringList &uids, const QVariant &value,
                               bool processEvents)
{
    ensureOpen();
    QSqlQuery query(m_db);
    if (!query.prepare(statement)) {
        noteFailure(query.lastError());
        return;
    }
    bool failed = false;
    for (const QString &uid : uids) {
        query.bindValue(QStringLiteral(":uid"), uid);
        if (value.isValid())
            query.bindValue(QStringLiteral(":value"), value);
        // One reason per call is enough for the log.
        if (!query.exec() && !failed) {
            failed = true;
            noteFailure(query.lastError());
        }
        query.finish();
        if (processEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
