#include "localdatabase.h"

#include "app/appsettings.h"
#include "app/identityprovider.h"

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
    const char *column;
    const char *alter;
};

// Columns that older files lack, in the order they are added.
const ColumnMigration kMigrations[] = {
    {"markers", "markerString", "ALTER TABLE markers ADD COLUMN markerString TEXT"},
    {"markers", "specification", "ALTER TABLE markers ADD COLUMN specification TEXT"},
    {"specifications", "isClosed", "ALTER TABLE specifications ADD COLUMN isClosed INTEGER"},
    {"spec_cache", "status", "ALTER TABLE spec_cache ADD COLUMN status INTEGER"},
};

// A million markers make the status bar's unsent count and the period search scan the
// whole table every time; these keep both quick. The unsent index is partial so that it
// stays as small as the backlog. Every per-marker update (each publication result, each
// status change) finds its row by UID: without the UID index a batch of 300 results scans
// the whole table 300 times. The table texts themselves stay as they are.
const char *const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS markers_unsent_idx ON markers (tokenShortId, saved, UIDClean) WHERE saved = 0 OR "
    "needUpdate = 1",
    "CREATE INDEX IF NOT EXISTS markers_dateOfCreation_idx ON markers (dateOfCreation)",
    "CREATE INDEX IF NOT EXISTS markers_UID_idx ON markers (UID)",
};

QStringList columnNames(const QSqlDatabase &db, const QString &table)
{
    QStringList names;
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("pragma table_info(%1)").arg(table))) {
        while (query.next())
            names << query.value(1).toString();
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
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(fileName);
    db.open();
    qDebug().noquote() << AppSettings::instance()->workPath();
    if (!db.isOpen())
        qDebug() << db.lastError();
    createTables();
    // Numbering must never fall back behind what this store holds (a numbering state put
    // back from a backup): the identity provider asks the store when it loads its state.
    IdentityProvider::instance()->setStoredNumberLookup(
        [fileName](qint64 first, qint64 last, qint64 *highest, QString *error) {
            return highestStoredNumber(fileName, first, last, highest, error);
        });
}

LocalDatabase::~LocalDatabase()
{
    m_markerInsert.reset();
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

QString LocalDatabase::databaseFileName()
{
    return AppSettings::instance()->workPath() + QStringLiteral("dravek.db.sqlite");
}

bool LocalDatabase::ensureOpen()
{
    if (db.isOpen())
        return true;
    // A reopened connection invalidates statements prepared on the old one.
    m_markerInsert.reset();
    return db.open();
}

QSqlError LocalDatabase::lastError() const
{
    return db.lastError();
}

bool LocalDatabase::isConfigWritable()
{
    ensureOpen();
    return QFileInfo(AppSettings::instance()->workPath() + QStringLiteral("config.ini")).isWritable();
}

bool LocalDatabase::testConnection()
{
    ensureOpen();
    QSqlQuery query(db);
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS test_connection_table (test INTEGER)"));
    if (query.lastError().type() != QSqlError::NoError)
        return false;
    return query.exec(QStringLiteral("DROP TABLE test_connection_table"));
}

void LocalDatabase::resetSendingMarkers()
{
    ensureOpen();
    QSqlQuery query(db);
    query.exec(QStringLiteral("UPDATE markers SET saved=0 WHERE saved=-1"));
}

bool LocalDatabase::tableExists(const QString &name)
{
    ensureOpen();
    if (name.isNull() || !db.isOpen())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT count(*) FROM SQLITE_MASTER WHERE type='table' AND name=:name"));
    query.bindValue(QStringLiteral(":name"), name);
    return query.exec() && query.next() && query.value(0).toLongLong() != 0;
}

void LocalDatabase::createTables()
{
    ensureOpen();
    for (const TableDefinition &table : kTables) {
        if (tableExists(QLatin1String(table.name)))
            continue;
        QSqlQuery query(db);
        const bool created = query.exec(QLatin1String(table.create));
        if (qstrcmp(table.name, "specifications") == 0) {
            qDebug() << created;
            qDebug() << query.lastError();
            qDebug() << query.lastError().text();
        }
    }

    QString table;
    QStringList present;
    for (const ColumnMigration &migration : kMigrations) {
        if (table != QLatin1String(migration.table)) {
            table = QLatin1String(migration.table);
            present = columnNames(db, table);
        }
        if (!present.contains(QLatin1String(migration.column))) {
            QSqlQuery query(db);
            query.exec(QLatin1String(migration.alter));
        }
    }

    for (const char *index : kIndexes) {
        QSqlQuery query(db);
        query.exec(QLatin1String(index));
    }
}

void LocalDatabase::updateEach(const QString &statement, const QStringList &uids, const QVariant &value,
                               bool processEvents)
{
    ensureOpen();
    QSqlQuery query(db);
    if (!query.prepare(statement))
        return;
    for (const QString &uid : uids) {
        query.bindValue(QStringLiteral(":uid"), uid);
        if (value.isValid())
            query.bindValue(QStringLiteral(":value"), value);
        query.exec();
        query.finish();
        if (processEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
