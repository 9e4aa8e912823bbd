// Product types, specifications, specification links, spoiled markers and units of
// measure in the local store.
#include "store/localdatabase.h"

#include "store/quantitytext.h"
#include "store/serverlink.h"

#include <QDebug>
#include <QSqlQuery>

namespace
{

// Link rows carry empty text rather than NULL: a NULL never equals anything, so such a
// link would never be found for upload.
QString nonNull(const QString &text)
{
    // A null QString binds as SQL NULL, while an empty non-null one binds as '', so only the null
    // case needs replacing; text that is already empty or filled passes through unchanged.
    return text.isNull() ? QStringLiteral("") : text;
}

// SQLite limits the parameters of one statement; a link packet is far below it.
constexpr int kMaxBoundUids = 500;

} // namespace

// Product types.

void LocalDatabase::clearUnitTypes()
{
    ensureOpen();
    QSqlQuery query(m_db);
    // WHERE 1 matches every row, so the whole table empties. The result is not checked, so a
    // failed delete leaves the old types in place and notes nothing for lastError().
    query.exec(QStringLiteral("DELETE FROM unit_types WHERE 1"));
}

void LocalDatabase::insertUnitType(const QString &unitTypeId, const QString &vendorId, const QString &name,
                                   const QString &statusCode, const QString &expirationTime, const QString &unitMeasure,
                                   const QString &quantityPerUnit, const QString &groupId)
{
    ensureOpen();
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO unit_types (unitTypeId, vendorId, name, statusCode, expirationTime, "
                                 "unitMeasure, quantityPerUnit, groupId) VALUES (:unitTypeId, :vendorId, :name, "
                                 ":statusCode, :expirationTime, :unitMeasure, :quantityPerUnit, :groupId )"));
    // Every value is bound as text. The INTEGER and REAL columns of unit_types convert numeric
    // text through SQLite's type affinity; text that is not a number is stored as given.
    query.bindValue(QStringLiteral(":unitTypeId"), unitTypeId);
    query.bindValue(QStringLiteral(":vendorId"), vendorId);
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":statusCode"), statusCode);
    query.bindValue(QStringLiteral(":expirationTime"), expirationTime);
    query.bindValue(QStringLiteral(":unitMeasure"), unitMeasure);
    query.bindValue(QStringLiteral(":quantityPerUnit"), quantityPerUnit);
    query.bindValue(QStringLiteral(":groupId"), groupId);
    // unitTypeId is the table's INTEGER PRIMARY KEY, so inserting an id already present fails.
    // That failure is neither returned nor noted.
    query.exec();
}

QMap<int, QString> LocalDatabase::unitTypes()
{
    ensureOpen();
    QMap<int, QString> types;
    QSqlQuery query(m_db);
    // A failed query gives the same empty map as an empty table. The primary key keeps ids unique,
    // so no entry is overwritten.
    if (query.exec(QStringLiteral("SELECT unitTypeId, name FROM unit_types"))) {
        while (query.next())
            types.insert(query.value(0).toInt(), query.value(1).toString());
    }
    return types;
}

QString LocalDatabase::unitTypeName(const QString &unitTypeId)
{
    ensureOpen();
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT name FROM unit_types WHERE unitTypeId =:unitTypeId"));
    query.bindValue(QStringLiteral(":unitTypeId"), unitTypeId);
    // Only the first row is read; a missing id or a failed query both give a null QString.
    if (query.exec() && query.next())
        return query.value(0).toString();
    return QString();
}

QMap<QString, QVariant> LocalDatabase::unitTypeDetails(int unitTypeId)
{
    ensureOpen();
    QMap<QString, QVariant> details;
    QSqlQuery query(m_db);
    // The id is formatted into the statement rather than bound; being an int, it can only add
    // digits. The map stays empty when no such type is stored.
    if (query.exec(QStringLiteral("SELECT ut.expirationTime, ut.unitMeasure, ut.quantityPerUnit FROM unit_types ut "
                                  "WHERE ut.unitTypeId=%1")
                       .arg(unitTypeId)) &&
        query.next()) {
        details.insert(QStringLiteral("expirationTime"), query.value(0).toInt());
        // Unit and quantity under the names of the marker fields they fill.
        details.insert(MarkerFields::kUnitMeasure.name(), query.value(1).toString());
        // A NULL quantity reads as 0 and a NULL unit as empty text, so a row that exists always
        // yields all three keys.
        details.insert(MarkerFields::kQuantityPerUnit.name(), query.value(2).toFloat());
    }
    return details;
}

QMap<QString, QString> LocalDatabase::lastUnitMeasureOfProduct(const QString &productName)
{
    ensureOpen();
    QMap<QString, QString> result;
    QSqlQuery typeQuery(m_db);
    typeQuery.prepare(QStringLiteral("SELECT \"unitTypeId\" FROM unit_types WHERE name = :name;"));
    typeQuery.bindValue(QStringLiteral(":name"), productName);
    // When several product types share the name, the first row found decides the type.
    if (!typeQuery.exec() || !typeQuery.next())
        return result;
    bool ok = false;
    const qlonglong unitTypeId = typeQuery.value(0).toLongLong(&ok);
    // An id stored as text that is not a number ends the lookup here with an empty map.
    if (!ok)
        return result;

    QSqlQuery markerQuery(m_db);
    // The newest marker of that type, by dateOfCreation, supplies both values. A type with no
    // stored marker gives an empty map.
    markerQuery.prepare(QStringLiteral("SELECT \"unitMeasure\", \"quantityPerUnit\" FROM markers WHERE "
                                       "\"unitTypeId\"=:unitTypeId ORDER BY \"dateOfCreation\" DESC limit 1;"));
    markerQuery.bindValue(QStringLiteral(":unitTypeId"), unitTypeId);
    if (!markerQuery.exec() || !markerQuery.next())
        return result;
    result.insert(MarkerFields::kUnitMeasure.name(), markerQuery.value(0).toString());
    result.insert(MarkerFields::kQuantityPerUnit.name(), quantityText(markerQuery.value(1)));
    return result;
}

// Specifications.

QList<Specification> LocalDatabase::specifications()
{
    ensureOpen();
    QList<Specification> list;
    QSqlQuery query(m_db);
    // SELECT * relies on the column order specification, date, ref, isClosed. The migration
    // appends isClosed last in older files too, so index 3 holds it either way. A NULL isClosed
    // reads as false.
    if (query.exec(QStringLiteral("SELECT * FROM specifications ORDER BY specification ASC"))) {
        while (query.next())
            list.append(Specification(query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                      query.value(3).toBool()));
    }
    return list;
}

bool LocalDatabase::closeSpecification(const QString &name, const QString &date)
{
    ensureOpen();
    QSqlQuery query(m_db);
    query.prepare(
        QStringLiteral("UPDATE specifications SET isClosed = 1 WHERE specification = :name AND date = :date"));
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":date"), date);
    // An UPDATE that matches no row still succeeds, so true does not mean a specification was
    // closed.
    return query.exec();
}

// Links.

bool LocalDatabase::insertSpecCacheRow(const QString &uid, const Specification &specification, int status)
{
    ensureOpen();
    QSqlQuery query(m_db);
    // spec_cache has no key, so inserting the same UID with the same link twice leaves two rows.
    // Only date and ref go through nonNull; the name is bound as given.
    query.prepare(QStringLiteral(
        "INSERT INTO spec_cache (   UID, specification, date, ref,status) VALUES (:UID, :specification, :date, :ref, "
        ":status)"));
    query.bindValue(QStringLiteral(":UID"), uid);
    query.bindValue(QStringLiteral(":specification"), specification.name());
    query.bindValue(QStringLiteral(":date"), nonNull(specification.date()));
    query.bindValue(QStringLiteral(":ref"), nonNull(specification.ref()));
    query.bindValue(QStringLiteral(":status"), status);
    return query.exec();
}

void LocalDatabase::addToSpecCache(const QString &uid, const Specification &specification, int status)
{
    insertSpecCacheRow(uid, specification, status);
}

void LocalDatabase::addToSpecCacheList(const QStringList &uids, const Specification &specification)
{
    // Every row gets status 1. Each row is inserted on its own and its result is dropped, so one
    // failed row does not stop the rest.
    for (const QString &uid : uids)
        addToSpecCache(uid, specification, 1);
}

void LocalDatabase::linkMarkerToSpecification(const QStringList &uids, const Specification &specification)
{
    // Markers the store does not hold match no row and are passed over without error.
    updateEach(QStringLiteral("UPDATE markers SET specification = :value WHERE UID = :uid"), uids, specification.name(),
               false);
}

int LocalDatabase::specCacheCount()
{
    ensureOpen();
    QSqlQuery query(m_db);
    // A failed query also reports 0, the same as an empty cache.
    if (query.exec(QStringLiteral("SELECT count(*) FROM spec_cache")) && query.next())
        return query.value(0).toInt();
    return 0;
}

QList<Specification> LocalDatabase::specCacheSpecifications()
{
    ensureOpen();
    QList<Specification> list;
    QSqlQuery query(m_db);
    // Rows of older files may hold NULL where newer ones hold empty text; both are one link.
    if (query.exec(
            QStringLiteral("SELECT DISTINCT specification, IFNULL(date, ''), IFNULL(ref, '')  FROM spec_cache"))) {
        while (query.next())
            list.append(
                Specification(query.value(0).toString(), query.value(1).toString(), query.value(2).toString(), false));
    }
    return list;
}

QStringList LocalDatabase::specCacheUids(const QString &name, const QString &date, int status)
{
    ensureOpen();
    QStringList uids;
    QSqlQuery query(m_db);
    // At most 100 UIDs per call, in no defined order. IFNULL lets rows written before the status
    // column existed count as status 0, and a null date matches rows whose date is NULL or ''.
    query.prepare(QStringLiteral("SELECT UID FROM spec_cache WHERE specification = :name AND IFNULL(date, '') = :date "
                                 "AND IFNULL(status, 0) = :status LIMIT   100"));
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":date"), nonNull(date));
    query.bindValue(QStringLiteral(":status"), status);
    if (query.exec()) {
        while (query.next())
            uids << query.value(0).toString();
    }
    return uids;
}

void LocalDatabase::deleteFromSpecCache(const QStringList &uids)
{
    ensureOpen();
    // The list is cut into packets of kMaxBoundUids. For example, 1200 UIDs give statements of
    // 500, 500 and 200 placeholders; an empty list runs none. Each packet's result is ignored, so
    // one failing packet does not stop the next.
    for (int first = 0; first < uids.size(); first += kMaxBoundUids) {
        const QStringList chunk = uids.mid(first, kMaxBoundUids);
        QStringList placeholders;
        for (int i = 0; i < chunk.size(); ++i)
            placeholders << QStringLiteral("?");
        QSqlQuery query(m_db);
        query.prepare(
            QStringLiteral("DELETE FROM spec_cache WHERE UID in (%1)").arg(placeholders.join(QStringLiteral(", "))));
        for (int i = 0; i < chunk.size(); ++i)
            query.bindValue(i, chunk.at(i));
        query.exec();
    }
}

// Spoiled markers.

void LocalDatabase::addSpoiledMarkers(const QStringList &uids)
{
    ensureOpen();
    QSqlQuery query(m_db);
    // NULL lets smId number itself. The UNIQUE constraint on num makes a UID already spoiled fail
    // silently, so repeats are harmless. cdate takes SQLite's current local time.
    query.prepare(QStringLiteral("INSERT INTO spoiled_markers VALUES(NULL, :uid, datetime('now', 'localtime'), '')"));
    for (const QString &uid : uids) {
        if (uid.isEmpty())
            continue;
        query.bindValue(QStringLiteral(":uid"), uid);
        query.exec();
        // finish() releases the statement before it is bound and run again for the next UID.
        query.finish();
    }
}

// Units of measure.

QMap<int, QString> LocalDatabase::defaultUnitMeasures()
{
    // The codes are keys as given. updateUnitMeasures writes this map only when the server
    // supplies no list and the table is empty.
    return {
        {3, QStringLiteral("мм")},       {6, QStringLiteral("м")},      {18, QStringLiteral("пог. м")},
        {19, QStringLiteral("куб. м")},  {55, QStringLiteral("кв. м")}, {112, QStringLiteral("л")},
        {163, QStringLiteral("г")},      {166, QStringLiteral("кг")},   {168, QStringLiteral("т")},
        {838, QStringLiteral("компл.")}, {879, QStringLiteral("шт")},
    };
}

QMap<int, QString> LocalDatabase::unitMeasures()
{
    ensureOpen();
    QMap<int, QString> units;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT * FROM unit_measures"));
    if (query.exec()) {
        while (query.next())
            units.insert(query.value(0).toInt(), query.value(1).toString());
    }
    return units;
}

bool LocalDatabase::insertUnitMeasures(const QMap<int, QString> &unitMeasures)
{
    for (auto it = unitMeasures.cbegin(); it != unitMeasures.cend(); ++it) {
        // The static function has no instance, so it reaches the store through the default
        // connection, the one the constructor opens as m_db.
        QSqlQuery query(QSqlDatabase::database());
        query.prepare(QStringLiteral("INSERT INTO unit_measures (id, short_name) VALUES (:id, :short_name)"));
        query.bindValue(QStringLiteral(":id"), it.key());
        query.bindValue(QStringLiteral(":short_name"), it.value());
        if (!query.exec()) {
            qDebug() << "Error during insertion unit measures";
            // It stops at the first failure, and nothing is rolled back. For example, if the fifth
            // of eleven entries fails, four rows stay and the result is false.
            return false;
        }
    }
    return true;
}

bool LocalDatabase::updateUnitMeasures()
{
    ensureOpen();
    int count = 0;
    {
        QSqlQuery query(m_db);
        if (query.exec(QStringLiteral("SELECT count(*) FROM unit_measures ")) && query.next())
            count = query.value(0).toInt();
    }
    ServerLink *server = ServerLink::installed();
    // Without an installed link the list is empty, which is treated the same as a server that
    // returned nothing.
    const QMap<int, QString> fromServer = server ? server->requestUnitMeasures() : QMap<int, QString>();
    if (!fromServer.isEmpty()) {
        QSqlQuery query(m_db);
        // The delete's result is not checked, and the delete and the inserts share no transaction
        // of their own. A failing insert therefore leaves the table partly refilled.
        query.exec(QStringLiteral("DELETE FROM unit_measures"));
        return insertUnitMeasures(fromServer);
    }
    // The stored units are kept when the server gives none. For example, an empty table with no
    // server receives the eleven defaults, while eleven stored rows with no server stay as they
    // are and give true.
    if (count == 0)
        return insertUnitMeasures(defaultUnitMeasures());
    return true;
}
