// Marker operations of the local store: storing printed markers, listing what still has
// to go to the server, moving markers through their sending states, and the searches.
#include "store/localdatabase.h"

#include "core/identityprovider.h"
#include "store/quantitytext.h"
#include "store/serverlink.h"
#include "store/storeconnection.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using namespace MarkerFields;
using SendingState::NeedUpdate;
using SendingState::Saved;

namespace
{

// How long the look-up of printed numbers waits for a writer before it gives up.
constexpr int kLookupBusyTimeoutMs = 3000;

// Marker columns read or written under the same key in a record map: UID to expireTime.
const QStringList &sharedKeys()
{
    static const QStringList keys = markerFieldNames().mid(1, 15);
    return keys;
}

// The 19 keys of a print record that go into their columns unchanged.
const QStringList &insertedKeys()
{
    static const QStringList keys =
        QStringList(kMarkerId.name()) + sharedKeys() +
        QStringList{kDateOfCreation.name(), kDateOfModification.name(), kMarkerString.name()};
    return keys;
}

// One column of a marker row as text; the quantity in the form the label printed.
QString columnText(const QSqlQuery &query, const QString &key, int column)
{
    if (key == kQuantityPerUnit.latin1())
        return quantityText(query.value(column));
    return query.value(column).toString();
}

// The columns of the unsent-markers statement, in order.
const QStringList &unsentKeys()
{
    static const QStringList keys = sharedKeys() + QStringList{kMarkerString.name(), kSpecification.name()};
    return keys;
}

// The columns of the by-UID statement, in order.
const QStringList &byUidKeys()
{
    static const QStringList keys = sharedKeys() + QStringList{kDateOfCreation.name(), kDateOfModification.name(),
                                                               kMarkerString.name(), kSpecification.name()};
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

// The search by date reads its rows through SQLite itself rather than through QSqlQuery:
// a month is some 27 000 markers of 21 columns, and the driver's QVariant per cell plus
// its conversion to text cost more than reading the rows. This relies on the QSQLITE
// plugin using the system SQLite library, the one linked here (as Debian's Qt does); a Qt
// with its own copy of SQLite inside the plugin could not share its handle this way.
sqlite3 *sqliteHandle(const QSqlDatabase &connection)
{
    const QVariant handle = connection.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

bool isAscii(const char *bytes, int size)
{
    for (int i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    }
    return true;
}

// QString::number(value) without its locale machinery: the dates of a search differ on
// nearly every row.
QString decimalText(qint64 value)
{
    char digits[24];
    char *end = digits + sizeof digits;
    char *begin = end;
    // Negated as unsigned, so the smallest qint64 has its digits too.
    quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        *--begin = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--begin = '-';
    return QString::fromLatin1(begin, int(end - begin));
}

// The text of one column of the search, row after row. A cell is converted exactly as the
// QSQLITE driver and QVariant::toString would: INTEGER as qint64, FLOAT as double, BLOB as
// QByteArray, TEXT through SQLite's own UTF-16 (plain ASCII needs no conversion), NULL as
// null text. Most columns repeat from one marker to the next (vendor, unit, batch, state):
// a cell equal to the previous row's shares its text instead of allocating a new one.
class SearchColumnText
{
public:
    const QString &read(sqlite3_stmt *statement, int column)
    {
        const int type = sqlite3_column_type(statement, column);
        switch (type) {
        case SQLITE_NULL:
            if (m_type != type)
                m_text = QString();
            break;
        case SQLITE_INTEGER: {
            const qint64 value = sqlite3_column_int64(statement, column);
            if (m_type != type || m_number != value)
                m_text = decimalText(value);
            m_number = value;
            break;
        }
        case SQLITE_FLOAT: {
            const double value = sqlite3_column_double(statement, column);
            qint64 bits;
            std::memcpy(&bits, &value, sizeof bits);
            if (m_type != type || m_number != bits)
                m_text = m_quantity ? quantityText(value) : QVariant(value).toString();
            m_number = bits;
            break;
        }
        case SQLITE_BLOB:
            m_text = QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                                         sqlite3_column_bytes(statement, column)))
                         .toString();
            break;
        default: {
            const char *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
            const int size = utf8 ? sqlite3_column_bytes(statement, column) : 0;
            if (m_type == type && m_bytes.size() == size &&
                (size == 0 || std::memcmp(m_bytes.constData(), utf8, size) == 0))
                break;
            m_bytes.resize(size); // keeps its buffer from row to row
            if (size > 0)
                std::memcpy(m_bytes.data(), utf8, size);
            if (isAscii(utf8, size)) {
                m_text = QString::fromLatin1(utf8, size);
            } else {
                const void *utf16 = sqlite3_column_text16(statement, column);
                m_text = QString(static_cast<const QChar *>(utf16),
                                 sqlite3_column_bytes16(statement, column) / int(sizeof(QChar)));
            }
            break;
        }
        }
        m_type = type;
        return m_text;
    }

    // The quantity column reads in the form the label printed.
    void setQuantity() { m_quantity = true; }

private:
    int m_type = -1;
    bool m_quantity = false;
    qint64 m_number = 0; // INTEGER value or FLOAT bits
    QByteArray m_bytes;  // TEXT as stored
    QString m_text;
};

// Columns 0 to 20 of the search statement, in order.
QString MarkerRecord::*const kSearchFields[] = {
    &MarkerRecord::UID,
    &MarkerRecord::UIDClean,
    &MarkerRecord::vendorId,
    &MarkerRecord::tokenShortId,
    &MarkerRecord::statusCode,
    &MarkerRecord::unitTypeId,
    &MarkerRecord::hash,
    &MarkerRecord::unitMeasure,
    &MarkerRecord::quantityPerUnit,
    &MarkerRecord::dateOfProduction,
    &MarkerRecord::batchNumber,
    &MarkerRecord::batchSize,
    &MarkerRecord::numberOfQualityPassport,
    &MarkerRecord::numberOfQualityPassportBlank,
    &MarkerRecord::expireTime,
    &MarkerRecord::dateOfCreation,
    &MarkerRecord::dateOfModification,
    &MarkerRecord::saved,
    &MarkerRecord::needUpdate,
    &MarkerRecord::markerString,
    &MarkerRecord::specification,
};
constexpr int kSearchColumns = int(sizeof kSearchFields / sizeof kSearchFields[0]);

// The UIDClean of every row read, kept so the rows can be put in the order ORDER BY
// UIDClean gives. The column has TEXT affinity, so it holds NULL, text or blobs, which
// SQLite orders NULL first, then text, then blobs, text and blobs bytewise as stored with
// the shorter first on a common prefix (the BINARY collation). Numbers cannot be stored
// there; one would go between NULL and text, as in SQLite. Read the key before any other
// use of the cell: asking SQLite for UTF-16 converts the cell, and invalid UTF-8 does not
// survive the way back.
class UidCleanOrder
{
public:
    void add(sqlite3_stmt *statement, int column)
    {
        Key key;
        key.kind = sqlite3_column_type(statement, column);
        if (key.kind == SQLITE_INTEGER || key.kind == SQLITE_FLOAT) {
            key.number = sqlite3_column_double(statement, column);
        } else if (key.kind != SQLITE_NULL) {
            const char *bytes = key.kind == SQLITE_BLOB
                                    ? static_cast<const char *>(sqlite3_column_blob(statement, column))
                                    : reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
            key.offset = m_bytes.size();
            key.size = bytes ? sqlite3_column_bytes(statement, column) : 0; // an empty blob has no pointer
            if (key.size > 0)
                m_bytes.append(bytes, key.size);
        }
        m_keys.push_back(key);
    }

    // Row numbers in the order of the column; rows that compare equal keep the order they
    // were read in, as SQLite's sorter leaves them.
    std::vector<int> rowsInOrder() const
    {
        std::vector<int> rows(m_keys.size());
        std::iota(rows.begin(), rows.end(), 0);
        std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) { return less(m_keys[a], m_keys[b]); });
        return rows;
    }

private:
    struct Key {
        int kind = SQLITE_NULL;
        double number = 0;
        std::size_t offset = 0;
        std::size_t size = 0;
    };

    static int rank(int kind)
    {
        switch (kind) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return 1;
        case SQLITE_TEXT:
            return 2;
        default:
            return 3;
        }
    }

    bool less(const Key &a, const Key &b) const
    {
        const int rankA = rank(a.kind);
        const int rankB = rank(b.kind);
        if (rankA != rankB)
            return rankA < rankB;
        if (rankA == 0)
            return false;
        if (rankA == 1)
            return a.number < b.number;
        const int common = std::memcmp(m_bytes.data() + a.offset, m_bytes.data() + b.offset, std::min(a.size, b.size));
        return common != 0 ? common < 0 : a.size < b.size;
    }

    std::vector<Key> m_keys;
    std::string m_bytes;
};

// Rearranges the records from first on so that position first + i holds the one that was
// at first + source[i], following each cycle of the permutation: no second copy of the rows.
void permute(MarkerRecordList &records, std::size_t first, const std::vector<int> &source)
{
    std::vector<bool> placed(source.size(), false);
    for (std::size_t start = 0; start < source.size(); ++start) {
        if (placed[start])
            continue;
        MarkerRecord held = std::move(records[first + start]);
        std::size_t target = start;
        for (;;) {
            placed[target] = true;
            const std::size_t from = std::size_t(source[target]);
            if (from == start)
                break;
            records[first + target] = std::move(records[first + from]);
            target = from;
        }
        records[first + target] = std::move(held);
    }
}

// Runs the search by date on the caller's own connection and appends its rows to found,
// in UIDClean order.
void appendMarkersByDate(sqlite3 *handle, qint64 from, qint64 to, bool online, GuardedDeque &found)
{
    // No ORDER BY: the rows come in the order of the dateOfCreation index and are put in
    // UIDClean order here. SQLite's sorter would copy every whole row into a sort buffer
    // (several MB for a month) or spill it to temporary files, which costs as much as
    // reading the rows; ordering the row numbers by their UIDClean costs almost nothing.
    const QByteArray sql =
        QByteArrayLiteral("SELECT UID, UIDClean, vendorId, tokenShortId, statusCode, unitTypeId, hash, "
                          "unitMeasure, quantityPerUnit, dateOfProduction, batchNumber, batchSize, "
                          "numberOfQualityPassport, numberOfQualityPassportBlank, expireTime, dateOfCreation, "
                          "dateOfModification, saved, needUpdate, markerString, specification FROM markers "
                          "WHERE dateOfCreation >= ?1 and dateOfCreation <= ?2") +
        (online ? " and saved = " + SendingState::text(Saved::Unsent).toLatin1() : QByteArray());
    constexpr int uidCleanColumn = 1;
    constexpr int kQuantityColumn = 8;
    sqlite3_stmt *prepared = nullptr;
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &prepared, nullptr) != SQLITE_OK) {
        qWarning() << "searchMarkersByDate:" << sqlite3_errmsg(handle);
        sqlite3_finalize(prepared);
        return;
    }
    // Finalized before the connection closes, or the close would fail.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(prepared, &sqlite3_finalize);
    sqlite3_bind_int64(prepared, 1, from);
    sqlite3_bind_int64(prepared, 2, to);

    // The rows go straight behind what the result already holds (the server's records in
    // on-line mode) and are then put in order where they stand.
    auto records = found.lock();
    const std::size_t first = records->size();
    UidCleanOrder order;
    SearchColumnText columns[kSearchColumns];
    columns[kQuantityColumn].setQuantity();
    int result;
    while ((result = sqlite3_step(prepared)) == SQLITE_ROW) {
        order.add(prepared, uidCleanColumn);
        records->emplace_back();
        MarkerRecord &record = records->back();
        for (int column = 0; column < kSearchColumns; ++column)
            record.*kSearchFields[column] = columns[column].read(prepared, column);
    }
    if (result != SQLITE_DONE)
        qWarning() << "searchMarkersByDate:" << sqlite3_errmsg(handle);
    permute(*records, first, order.rowsInOrder());
}

} // namespace

QSqlQuery *LocalDatabase::markerInsertQuery(QSqlError *error)
{
    if (!m_markerInsert) {
        auto query = std::make_unique<QSqlQuery>(m_db);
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
    const Specification specification(record.value(kSpecName.name()), record.value(kSpecDate.name()),
                                      record.value(kSpecRef.name()), false);

    QSqlError error;
    QSqlQuery *query = markerInsertQuery(&error);
    if (query) {
        for (const QString &key : insertedKeys()) {
            // A key the map lacks is stored as NULL.
            query->bindValue(QLatin1Char(':') + key, record.contains(key) ? record.value(key) : QString());
        }
        query->bindValue(QLatin1Char(':') + kSaved.name(), static_cast<int>(Saved::Unsent));
        query->bindValue(QLatin1Char(':') + kNeedUpdate.name(), static_cast<int>(NeedUpdate::Nothing));
        query->bindValue(QLatin1Char(':') + kSpecification.name(), specification.name());
        if (!query->exec())
            error = query->lastError();
        query->finish();
    }
    if (!query || error.isValid()) {
        // The label is printed already; whoever reads the log must be able to recover it.
        noteFailure(error);
        qWarning().noquote() << "Marker not stored, record:" << describeRecord(record);
        return false;
    }

    // Queue the link only for a marker that is really stored.
    if (!specification.name().isEmpty() && !insertSpecCacheRow(record.value(kUID.name()), specification, 0))
        qWarning().noquote() << "Specification link not queued: UID" << record.value(kUID.name()) << "specification"
                             << specification.name() << specification.date() << specification.ref();
    return true;
}

bool LocalDatabase::takesMarkers(QString *reason)
{
    // Answers still waiting for their commit go first: committed inside the savepoint, they
    // would commit the probe along with them.
    ensureOpen();
    QSqlQuery savepoint(m_db);
    if (!savepoint.exec(QStringLiteral("SAVEPOINT print_run_probe"))) {
        *reason = savepoint.lastError().text();
        return false;
    }
    QMap<QString, QString> probe;
    probe.insert(kUID.name(), QStringLiteral("0000000000000"));
    probe.insert(kUIDClean.name(), QStringLiteral("00000000000"));
    probe.insert(kStatusCode.name(), markerStatusText(MarkerStatus::Printed));
    qDebug() << "Checking that the store takes a marker before the print run";
    const bool stored = insertMarker(probe);
    QSqlQuery undo(m_db);
    undo.exec(QStringLiteral("ROLLBACK TO print_run_probe"));
    undo.exec(QStringLiteral("RELEASE print_run_probe"));
    if (!stored)
        *reason = lastError().text();
    return stored;
}

QList<QMap<QString, QString>> LocalDatabase::unsentMarkers()
{
    const QString clientId = IdentityProvider::instance()->clientId();
    ensureOpen();
    QList<QMap<QString, QString>> list;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral(
            "SELECT UID, UIDClean, vendorId, tokenShortId, statusCode, unitTypeId, hash, unitMeasure, quantityPerUnit, "
            "dateOfProduction, batchNumber, batchSize, numberOfQualityPassport, numberOfQualityPassportBlank, "
            "expireTime, markerString,specification FROM markers WHERE saved = %1 AND tokenShortId = :clientId ORDER "
            "BY UIDClean ASC LIMIT 300")
            .arg(SendingState::text(Saved::Unsent)));
    query.bindValue(QStringLiteral(":clientId"), clientId);
    if (!query.exec())
        return list;
    while (query.next()) {
        QMap<QString, QString> record;
        int column = 0;
        for (const QString &key : unsentKeys())
            record.insert(key, columnText(query, key, column++));
        list.append(record);
    }
    return list;
}

int LocalDatabase::unsentMarkersCount()
{
    const QString clientId = IdentityProvider::instance()->clientId();
    ensureOpen();
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT count(*) as count FROM markers WHERE (saved = %1 OR needUpdate=%2) AND "
                                 "tokenShortId = :clientId")
                      .arg(SendingState::text(Saved::Unsent), SendingState::text(NeedUpdate::StatusChange)));
    query.bindValue(QStringLiteral(":clientId"), clientId);
    if (query.exec() && query.next())
        return query.value(0).toInt();
    return 0;
}

QStringList LocalDatabase::uidsToUpdate(MarkerStatus status)
{
    ensureOpen();
    QStringList uids;
    QSqlQuery query(m_db);
    query.prepare(
        QStringLiteral("SELECT UID FROM markers WHERE saved = %1 and statusCode = :statusCode and needUpdate = %2")
            .arg(SendingState::text(Saved::Accepted), SendingState::text(NeedUpdate::StatusChange)));
    query.bindValue(QStringLiteral(":statusCode"), static_cast<int>(status));
    if (query.exec()) {
        while (query.next())
            uids << query.value(0).toString();
    }
    return uids;
}

void LocalDatabase::markSaved(const QString &uid)
{
    updateAnswered(
        QStringLiteral("UPDATE markers SET saved = %1 WHERE UID = :uid").arg(SendingState::text(Saved::Accepted)),
        {uid});
}

void LocalDatabase::markUnsavedEach(const QStringList &uids)
{
    updateEach(QStringLiteral("UPDATE markers SET saved = %1 WHERE UID = :uid").arg(SendingState::text(Saved::Unsent)),
               uids, QVariant(), true);
}

void LocalDatabase::markSpoiled(const QStringList &uids)
{
    updateEach(QStringLiteral("UPDATE markers SET statusCode = :value WHERE UID = :uid"), uids,
               static_cast<int>(MarkerStatus::Spoiled), true);
}

void LocalDatabase::setStatusCode(const QStringList &uids, MarkerStatus status)
{
    updateEach(QStringLiteral("UPDATE markers SET statusCode = :value WHERE UID = :uid"), uids,
               static_cast<int>(status), true);
}

void LocalDatabase::setStatusNeedUpdate(const QStringList &uids, MarkerStatus status)
{
    updateEach(QStringLiteral("UPDATE markers SET needUpdate = %1, statusCode = :value WHERE UID = :uid")
                   .arg(SendingState::text(NeedUpdate::StatusChange)),
               uids, static_cast<int>(status), true);
}

void LocalDatabase::onMarkerStatusUpdated(QList<QString> uids, MarkerStatus status, bool accepted)
{
    Q_UNUSED(status)
    Q_UNUSED(accepted)
    updateAnswered(QStringLiteral("UPDATE markers SET needUpdate = %1 WHERE UID = :uid")
                       .arg(SendingState::text(NeedUpdate::Nothing)),
                   uids);
}

void LocalDatabase::searchMarkersByDate(qint64 from, qint64 to)
{
    const ServerLink *server = ServerLink::installed();
    const bool online = server && server->isServerOnline();
    if (online) {
        appendUnsentMarkersByDate(from, to);
        return;
    }
    foundMarkers.lock()->clear();
    readMarkersByDate(from, to, false);
    emit markerRecordFound();
}

void LocalDatabase::appendUnsentMarkersByDate(qint64 from, qint64 to)
{
    readMarkersByDate(from, to, true);
}

void LocalDatabase::readMarkersByDate(qint64 from, qint64 to, bool unsentOnly)
{
    const QString connectionName = uniqueConnectionName("search");
    {
        QSqlDatabase connection = StoreConnection::add(connectionName, databaseFileName());
        const QSqlError opened = StoreConnection::open(connection);
        if (opened.isValid())
            qWarning().noquote() << "searchMarkersByDate:" << opened.text();
        if (connection.isOpen()) {
            if (sqlite3 *handle = sqliteHandle(connection))
                appendMarkersByDate(handle, from, to, unsentOnly, foundMarkers);
            else
                qWarning() << "searchMarkersByDate: the database driver gives no SQLite handle";
        }
        connection.close();
    }
    // Only now is no object of the connection left, so it can be deregistered cleanly.
    QSqlDatabase::removeDatabase(connectionName);
}

bool LocalDatabase::highestStoredNumber(const QString &path, qint64 first, qint64 last, qint64 *highest, QString *error)
{
    *highest = -1;
    if (!QFileInfo::exists(path))
        return true; // no store yet, so nothing printed into it
    sqlite3 *opened = nullptr;
    const int openResult = sqlite3_open_v2(QFile::encodeName(path).constData(), &opened,
                                           SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> handle(opened, &sqlite3_close);
    if (openResult != SQLITE_OK) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(sqlite3_errstr(openResult)));
        return false;
    }
    sqlite3_busy_timeout(opened, kLookupBusyTimeoutMs);
    // Numbers are 13 digits of text, so text order is number order and the UID index
    // finds the highest of the range without a scan.
    const char *const sql =
        "SELECT UID FROM markers WHERE UID >= ?1 AND UID <= ?2 AND length(UID) = 13 ORDER BY UID DESC LIMIT 1";
    sqlite3_stmt *prepared = nullptr;
    if (sqlite3_prepare_v2(opened, sql, -1, &prepared, nullptr) != SQLITE_OK) {
        // A file without the markers table has printed nothing into it.
        const bool noTable = QByteArray(sqlite3_errmsg(opened)).startsWith("no such table");
        sqlite3_finalize(prepared);
        if (noTable)
            return true;
        *error = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(opened)));
        return false;
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(prepared, &sqlite3_finalize);
    const QByteArray from = QString::number(first).rightJustified(13, QLatin1Char('0')).toLatin1();
    const QByteArray to = QString::number(last).rightJustified(13, QLatin1Char('0')).toLatin1();
    sqlite3_bind_text(prepared, 1, from.constData(), int(from.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(prepared, 2, to.constData(), int(to.size()), SQLITE_TRANSIENT);
    const int stepped = sqlite3_step(prepared);
    if (stepped == SQLITE_DONE)
        return true;
    if (stepped != SQLITE_ROW) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(opened)));
        return false;
    }
    bool ok = false;
    const qint64 number = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(prepared, 0))).toLongLong(&ok);
    if (ok)
        *highest = number;
    return true;
}

QHash<QString, QPair<QString, QString>> LocalDatabase::markerStatuses(const QStringList &uids)
{
    QHash<QString, QPair<QString, QString>> statuses;
    if (!ensureOpen())
        return statuses;
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("SELECT statusCode, saved FROM markers WHERE UID = :uid LIMIT 1")))
        return statuses;
    for (const QString &uid : uids) {
        query.bindValue(QStringLiteral(":uid"), uid);
        if (query.exec() && query.next())
            statuses.insert(uid, {query.value(0).toString(), query.value(1).toString()});
    }
    return statuses;
}

void LocalDatabase::searchMarkerByUID(const QString &uid)
{
    ensureOpen();
    QMap<QString, QString> record;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral(
        "SELECT UID, UIDClean, vendorId, tokenShortId, statusCode, unitTypeId, hash, unitMeasure, quantityPerUnit, "
        "dateOfProduction, batchNumber, batchSize, numberOfQualityPassport, numberOfQualityPassportBlank, expireTime, "
        "dateOfCreation, dateOfModification, markerString, specification FROM markers WHERE UID = :uid"));
    query.bindValue(QStringLiteral(":uid"), uid);
    if (query.exec() && query.next()) {
        record.insert(kMarkerId.name(), QString());
        int column = 0;
        for (const QString &key : byUidKeys())
            record.insert(key, columnText(query, key, column++));
    }
    emit markerRecordFoundByUID(record, 1);
}
