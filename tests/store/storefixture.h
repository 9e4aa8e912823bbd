#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "store/serverlink.h"
#include "testbed/printedrecord.h"
#include "tests/support/testenvironment.h"

// Shared helpers of the store tests. Raw statements run on the store's own default
// connection (GUI thread), so they see exactly what the store sees.
namespace StoreFixture
{

// The client identifier of this workstation in every store test.
inline const QString kClientId = QStringLiteral("700123");

// Provisions identity.ini and its numbering state in the work directory so the store knows
// its client id and numbers can be drawn.
void writeIdentity(const QString &clientId = kClientId);

// Provisions the identity and builds the store on a fresh file (call once per process).
void openStore();

// Empties every table and takes any test server link out again.
void resetStore();

// Runs a statement on the store's connection; false (with the error in *error) on failure.
bool exec(const QString &sql, const QVariantList &values = {}, QString *error = nullptr);

// Every row of a query, each column as text; NULL reads "<NULL>".
QList<QStringList> rows(const QString &sql, const QVariantList &values = {});

// One column of the first row, or an invalid variant.
QVariant scalar(const QString &sql, const QVariantList &values = {});

// Empties every table the store keeps.
void clearTables();

// Inserts a marker row directly, with the sending state given.
void putMarker(const QString &uid, const QString &uidClean, const QString &clientId, int saved, int needUpdate,
               int statusCode = 0, qint64 dateOfCreation = 1700000000);

// A creation time that the history's search "За сегодня" finds when it starts within the
// next two minutes: a minute ago, or midnight when the day is younger than that.
inline qint64 createdToday()
{
    TestEnvironment::clearOfMidnight(2 * 60);
    const QDateTime now = QDateTime::currentDateTime();
    return qMax(QDateTime(now.date(), QTime(0, 0)).toSecsSinceEpoch(), now.toSecsSinceEpoch() - 60);
}

// Root passes every permission check on files. Drops that privilege (overriding file modes
// and directory search rights) for the calling thread and the threads it starts later, so
// that a read-only file is read-only here as it is for the operator. Nothing changes for
// an ordinary user. False when the privilege could not be dropped.
bool obeyFileModes();

} // namespace StoreFixture

// A server client stand-in: says on-line or off-line and hands out a unit list.
class TestServerLink : public ServerLink
{
public:
    bool online = false;
    QMap<int, QString> units;
    int unitRequests = 0;

    bool isServerOnline() const override { return online; }
    QMap<int, QString> requestUnitMeasures() override
    {
        ++unitRequests;
        return units;
    }
};
