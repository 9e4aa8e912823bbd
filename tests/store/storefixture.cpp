/*
 * Helpers behind the store tests: provisioning an identity with its numbering state, raw SQL on
 * the default connection with results read back as text, emptying tables, writing marker rows
 * directly, and dropping root's file-permission overrides. Every statement goes through run(),
 * which prepares, binds values by position, executes, and on failure both fills the optional error
 * text and logs a warning. openStore writes the identity before it first asks for the store
 * instance.
 */
#include "tests/store/storefixture.h"

#include "core/identityfile.h"
#include "store/localdatabase.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace StoreFixture
{

// A failing QVERIFY returns from this helper only; the running test is still marked failed.
void writeIdentity(const QString &clientId)
{
    QDir().mkpath(TestEnvironment::workPath());
    QFile file(TestEnvironment::workPath() + QStringLiteral("identity.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Owner-only read and write, set before the 64-character secret goes in.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QStringLiteral("[identity]\nclientId=%1\ncompanyName=Test\nsecret=%2\nrangeFirst=1000000000000\n"
                              "rangeLast=1000000999999\n")
                   .arg(clientId, QString(64, QLatin1Char('a')))
                   .toUtf8());
    // Closed, so the text is flushed before the numbering state is written for this directory.
    file.close();
    QString error;
    QVERIFY2(IdentityFile::writeInitialState(TestEnvironment::workPath(), &error), qPrintable(error));
}

void openStore()
{
    writeIdentity();
    QVERIFY(LocalDatabase::instance());
}

void resetStore()
{
    clearTables();
    ServerLink::install(nullptr);
}

namespace
{

bool run(QSqlQuery &query, const QString &sql, const QVariantList &values, QString *error)
{
    bool ok = query.prepare(sql);
    if (ok) {
        // Value i binds to the i-th '?', so the list must follow the placeholders' order.
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        ok = query.exec();
    }
    if (!ok && error)
        *error = query.lastError().text();
    if (!ok)
        qWarning().noquote() << "statement failed:" << sql << query.lastError().text();
    return ok;
}

} // namespace

bool exec(const QString &sql, const QVariantList &values, QString *error)
{
    QSqlQuery query(QSqlDatabase::database());
    return run(query, sql, values, error);
}

QList<QStringList> rows(const QString &sql, const QVariantList &values)
{
    QList<QStringList> result;
    QSqlQuery query(QSqlDatabase::database());
    if (!run(query, sql, values, nullptr))
        return result;
    while (query.next()) {
        QStringList row;
        // NULL becomes "<NULL>" so a NULL column stays apart from an empty string.
        for (int i = 0; i < query.record().count(); ++i)
            row << (query.isNull(i) ? QStringLiteral("<NULL>") : query.value(i).toString());
        result << row;
    }
    return result;
}

QVariant scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(QSqlDatabase::database());
    // A failed statement and an empty result both give an invalid variant.
    if (run(query, sql, values, nullptr) && query.next())
        return query.value(0);
    return QVariant();
}

void clearTables()
{
    for (const char *table :
         {"markers", "spec_cache", "specifications", "unit_types", "unit_measures", "spoiled_markers"})
        exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
}

void putMarker(const QString &uid, const QString &uidClean, const QString &clientId, int saved, int needUpdate,
               int statusCode, qint64 dateOfCreation)
{
    // The specification column is written as an empty string by this helper.
    QVERIFY(exec(QStringLiteral("INSERT INTO markers (UID, UIDClean, tokenShortId, saved, needUpdate, statusCode, "
                                "dateOfCreation, specification) VALUES (?, ?, ?, ?, ?, ?, ?, '')"),
                 {uid, uidClean, clientId, saved, needUpdate, statusCode, dateOfCreation}));
}

bool obeyFileModes()
{
    // A pid of 0 in the header addresses the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Only the effective bits are cleared; CAP_TO_INDEX picks the 32-bit word and CAP_TO_MASK the
    // bit within it.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace StoreFixture
