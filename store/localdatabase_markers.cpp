// Marker operations of the local store: storing printed markers, listing what still has
// to go to the server, moving markers through their sending states, and the searches.
#include "localdatabase.h"

#include "app/identityprovider.h"
#include "store/serverlink.h"

#include <QDebug>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

namespace
{

// Marker columns read or written under the same key in a record map.
const QStringList &sharedKeys()
{
    static const QStringList keys = {
        QStringLiteral("UID"),
        QStringLiteral("UIDClean"),
        QStringLiteral("vendorId"),
        QStringLiteral("tokenShortId"),
        QStringLiteral("statusCode"),
        QStringLiteral("unitTypeId"),
        QStringLiteral("hash"),
        QStringLiteral("unitMeasure"),
        QStringLiteral("quantityPerUnit"),
        QStringLiteral("dateOfProduction"),
        QStringLiteral("batchNumber"),
        QStringLiteral("batchSize"),
        QStringLiteral("numberOfQualityPassport"),
        QStringLiteral("numberOfQualityPassportBlank"),
        QStringLiteral("expireTime"),
    };
    return keys;
}

// The 19 keys of a print record that go into their columns unchanged.
const QStringList &insertedKeys()
{
    static const QStringList keys = QStringList(QStringLiteral("markerId")) + sharedKeys() +
                                    QStringList{QStringLiteral("dateOfCreation"), QStringLiteral("dateOfModification"),
                                                QStringLiteral("markerString")};
    return keys;
}

// The columns of the unsent-markers statement, in order.
const QStringList &unsentKeys()
{
    static const QStringList keys =
        sharedKeys() + QStringList{QStringLiteral("markerString"), QStringLiteral("specification")};
    return keys;
}

// The columns of the by-UID statement, in order.
const QStringList &byUidKeys()
{
    static const QStringList keys =
        sharedKeys() + QStringList{QStringLiteral("dateOfCreation"), QStringLiteral("dateOfModification"),
                                   QStringLiteral("markerString"), QStringLiteral("specification")};
    return keys;
}

const QString kInsertMarker = QStringLiteral(
    "INSERT INTO markers (markerId, UID, UIDClean, vendorId, tokenShortId, statusCode, unitTypeId, hash, unitMeasure, "
    "quantityPerUnit, dateOfProduction, batchNumber, batchSize, numberOfQualityPassport, numberOfQualityPassportBlank, "
    "expireTime, dateOfCreation, dateOfModification, markerString, saved, needUpdate,specification) VALUES (:markerId, "
    ":UID, :UIDClean, :vendorId, :tokenShortId, :statusCode, :unitTypeId, :hash, :unitMeasure, :quantityPerUnit, "
    ":dateOfProduction, :batchNumber, :batchSize, :numberOfQualityPassport,  :numberOfQualityPassportBlank, "
    ":expireTime, :dateOfCreation, :dateOfModification, :markerString, :saved, :needUpdate,  :specification)");

// Every search opens a connection of its own, possibly on several threads at once: the
// name must never repeat within the process.
QString uniqueConnectionName(const char *prefix)
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("%1-%2-%3")
        .arg(QLatin1String(prefix))
        .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
        .arg(++counter);
}

QString describeRecord(const QMap<QString, QString> &record)
{
    QStringList pairs;
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    return pairs.join(QStringLiteral("; "));
}

} // namespace

QSqlQuery *LocalDatabase::markerInsertQuery(QSqlError *error)
{
    if (!m_markerInsert) {
        auto query = std::make_unique<QSqlQuery>(db);
        if (!query->prepare(kInsertMarker)) {
            // Prepared anew on the next call: the table may be back by then.
            *error = query->lastError();
            return nullptr;
        }
        m_markerInsert = std::move(query);
    }
    return m_markerInsert.get();
}

bool LocalDatabase::insertMarker(QMap<QString, QString> record)
{
    ensureOpen();
    const Specification specification(record.value(QStringLiteral("spec_name")),
                                      record.value(QStringLiteral("spec_date")),
                                      record.value(QStringLiteral("spec_ref")), false);

    QSqlError error;
    QSqlQuery *query = markerInsertQuery(&error);
    if (query) {
        for (const QString &key : insertedKeys()) {
            // A key the map lacks is stored as NULL.
            query->bindValue(QLatin1Char(':') + key, record.contains(key) ? record.value(key) : QString());
        }
        query->bindValue(QStringLiteral(":saved"), 0);
        query->bindValue(QStringLiteral(":needUpdate"), 0);
        query->bindValue(QStringLiteral(":specification"), specification.name());
        if (!query->exec())
            error = query->lastError();
        query->finish();
    }
    if (!query || error.isValid()) {
        // The label is printed already; whoever reads the log must be able to recover it.
        qWarning().noquote() << "Marker not stored:" << error.text() << "| record:" << describeRecord(record);
        return false;
    }

    // Queue the link only for a marker that is really stored.
    if (!specification.name().isEmpty() && !insertSpecCacheRow(record.value(QStringLiteral("UID")), specification, 0))
        qWarning().noquote() << "Specification link not queued: UID" << record.value(QStringLiteral("UID"))
                             << "specification" << specification.name() << specification.date() << specification.ref();
    return true;
}

QList<QMap<QString, QString>> LocalDatabase::unsentMarkers()
{
    const QString clientId = IdentityProvider::instance()->clientId();
    ensureOpen();
    QList<QMap<QString, QString>> list;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT UID, UIDClean, vendorId, tokenShortId, statusCode, unitTypeId, hash, unitMeasure, quantityPerUnit, "
        "dateOfProduction, batchNumber, batchSize, numberOfQualityPassport, numberOfQualityPassportBlank, expireTime, "
        "markerString,specification FROM markers WHERE saved = 0 AND tokenShortId = :clientId ORDER BY UIDClean ASC "
        "LIMIT 300"));
    query.bindValue(QStringLiteral(":clientId"), clientId);
    if (!query.exec())
        return list;
    while (query.next()) {
        QMap<QString, QString> record;
        int column = 0;
        for (const QString &key : unsentKeys())
            record.insert(key, query.value(column++).toString());
        list.append(record);
    }
    return list;
}

int LocalDatabase::unsentMarkersCount()
{
    const QString clientId = IdentityProvider::instance()->clientId();
    ensureOpen();
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT count(*) as count FROM markers WHERE (saved = 0 OR needUpdate=1) AND tokenShortId = :clientId"));
    query.bindValue(QStringLiteral(":clientId"), clientId);
    if (query.exec() && query.next())
        return query.value(0).toInt();
    return 0;
}

QStringList LocalDatabase::uidsToUpdate(int statusCode)
{
    ensureOpen();
    QStringList uids;
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("SELECT UID FROM markers WHERE saved = 1 and statusCode = :statusCode and needUpdate = 1"));
    query.bindValue(QStringLiteral(":statusCode"), statusCode);
    if (query.exec()) {
        while (query.next())
            uids << query.value(0).toString();
    }
    return uids;
}

void LocalDatabase::markSaved(const QString &uid)
{
    updateEach(QStringLiteral("UPDATE markers SET saved = 1 WHERE UID = :uid"), {uid}, QVariant(), false);
}

void LocalDatabase::markUnsavedEach(const QStringList &uids)
{
    updateEach(QStringLiteral("UPDATE markers SET saved = 0 WHERE UID = :uid"), uids, QVariant(), true);
}

void LocalDatabase::markSpoiled(const QStringList &uids)
{
    updateEach(QStringLiteral("UPDATE markers SET statusCode = :value WHERE UID = :uid"), uids, 1, true);
}

void LocalDatabase::setStatusCode(const QStringList &uids, int statusCode)
{
    updateEach(QStringLiteral("UPDATE markers SET statusCode = :value WHERE UID = :uid"), uids, statusCode, true);
}

void LocalDatabase::setStatusNeedUpdate(const QStringList &uids, int statusCode)
{
    updateEach(QStringLiteral("UPDATE markers SET needUpdate = 1, statusCode = :value WHERE UID = :uid"), uids,
               statusCode, true);
}

void LocalDatabase::onMarkerStatusUpdated(QList<QString> uids, int statusCode, bool accepted)
{
    Q_UNUSED(statusCode)
    Q_UNUSED(accepted)
    updateEach(QStringLiteral("UPDATE markers SET needUpdate = 0 WHERE UID = :uid"), uids, QVariant(), false);
}

void LocalDatabase::searchMarkersByDate(qint64 from, qint64 to)
{
    const ServerLink *server = ServerLink::installed();
    const bool online = server && server->isServerOnline();
    if (!online)
        foundMarkers.lock()->clear();

    const QString connectionName = uniqueConnectionName("search");
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        connection.setDatabaseName(databaseFileName());
        connection.open();
        {
            QSqlQuery query(connection);
            // A month is tens of thousands of rows: do not keep them a second time for
            // backward scrolling nobody does.
            query.setForwardOnly(true);
            query.prepare(QStringLiteral("SELECT UID, UIDClean, vendorId, tokenShortId, statusCode, unitTypeId, hash, "
                                         "unitMeasure, quantityPerUnit, dateOfProduction, batchNumber, batchSize, "
                                         "numberOfQualityPassport, numberOfQualityPassportBlank, expireTime, "
                                         "dateOfCreation, dateOfModification, saved, needUpdate, markerString, "
                                         "specification FROM markers WHERE dateOfCreation >= :from and "
                                         "dateOfCreation <= :to") +
                          (online ? QStringLiteral(" and saved = 0") : QString()) +
                          QStringLiteral(" ORDER BY UIDClean"));
            query.bindValue(QStringLiteral(":from"), from);
            query.bindValue(QStringLiteral(":to"), to);
            if (query.exec()) {
                auto found = foundMarkers.lock();
                while (query.next()) {
                    MarkerRecord record;
                    record.UID = query.value(0).toString();
                    record.UIDClean = query.value(1).toString();
                    record.vendorId = query.value(2).toString();
                    record.tokenShortId = query.value(3).toString();
                    record.statusCode = query.value(4).toString();
                    record.unitTypeId = query.value(5).toString();
                    record.hash = query.value(6).toString();
                    record.unitMeasure = query.value(7).toString();
                    record.quantityPerUnit = query.value(8).toString();
                    record.dateOfProduction = query.value(9).toString();
                    record.batchNumber = query.value(10).toString();
                    record.batchSize = query.value(11).toString();
                    record.numberOfQualityPassport = query.value(12).toString();
                    record.numberOfQualityPassportBlank = query.value(13).toString();
                    record.expireTime = query.value(14).toString();
                    record.dateOfCreation = query.value(15).toString();
                    record.dateOfModification = query.value(16).toString();
                    record.saved = query.value(17).toString();
                    record.needUpdate = query.value(18).toString();
                    record.markerString = query.value(19).toString();
                    record.specification = query.value(20).toString();
                    found->push_back(record);
                }
            }
        }
        connection.close();
    }
    // Only now is no object of the connection left, so it can be deregistered cleanly.
    QSqlDatabase::removeDatabase(connectionName);

    if (!online)
        emit markerRecordFound();
}

void LocalDatabase::searchMarkerByUID(const QString &uid)
{
    ensureOpen();
    QMap<QString, QString> record;
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT UID, UIDClean, vendorId, tokenShortId, statusCode, unitTypeId, hash, unitMeasure, quantityPerUnit, "
        "dateOfProduction, batchNumber, batchSize, numberOfQualityPassport, numberOfQualityPassportBlank, expireTime, "
        "dateOfCreation, dateOfModification, markerString, specification FROM markers WHERE UID = :uid"));
    query.bindValue(QStringLiteral(":uid"), uid);
    if (query.exec() && query.next()) {
        record.insert(QStringLiteral("markerId"), QString());
        int column = 0;
        for (const QString &key : byUidKeys())
            record.insert(key, query.value(column++).toString());
    }
    emit markerRecordFoundByUID(record, 1);
}
