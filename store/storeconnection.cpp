/*
 * Creates SQLite connections through Qt with a busy timeout, write-ahead logging and full sync,
 * and rewords SQLite errors into sentences for the operator that name the file. add only registers
 * a connection; open must follow in the thread that will use it, and it passes any failure through
 * reason. resultCode reduces Qt's native error code to SQLite's primary code, and both
 * isFileFailure and reason switch on that code.
 */
#include "store/storeconnection.h"

#include <QDir>
#include <QSqlQuery>

#include <sqlite3.h>

namespace StoreConnection
{

QSqlDatabase add(const QString &name, const QString &fileName)
{
    QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    connection.setDatabaseName(fileName);
    // Set before open(), because the driver applies connect options when the connection opens.
    connection.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    return connection;
}

QSqlError open(QSqlDatabase &connection)
{
    if (!connection.isOpen() && !connection.open())
        return reason(connection.lastError(), connection.databaseName());
    QSqlQuery query(connection);
    // The first statement reads the file's header: a file that is not a database, or a
    // damaged one, fails here. A read-only or locked file reports "delete" or fails.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        return reason(query.lastError(), connection.databaseName());
    if (!query.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return reason(query.lastError(), connection.databaseName());
    return QSqlError();
}

int resultCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // The low eight bits hold the primary code: an extended code such as SQLITE_IOERR_WRITE (778)
    // becomes 10, SQLITE_IOERR. A native code that is empty or not a number gives 0.
    return ok ? code & 0xff : 0;
}

bool isFileFailure(const QSqlError &error)
{
    switch (resultCode(error)) {
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
        return true;
    default:
        return false;
    }
}

QSqlError reason(const QSqlError &error, const QString &fileName)
{
    // A NoError input comes back unchanged, so callers can pass every result through here.
    if (error.type() == QSqlError::NoError)
        return error;
    const QString file = QDir::toNativeSeparators(fileName);
    QString text;
    switch (resultCode(error)) {
    case SQLITE_NOTADB:
        text = QStringLiteral("Файл %1 не является базой данных.").arg(file);
        break;
    case SQLITE_CORRUPT:
        text = QStringLiteral("Файл базы данных %1 повреждён.").arg(file);
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        text = QStringLiteral("Файл базы данных %1 доступен только для чтения.").arg(file);
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = QStringLiteral("Файл базы данных %1 занят другой программой.").arg(file);
        break;
    case SQLITE_CANTOPEN:
        text = QStringLiteral("Не удаётся открыть файл базы данных %1 или создать служебный файл рядом с ним: "
                              "нет доступа к файлу или к его папке.")
                   .arg(file);
        break;
    case SQLITE_FULL:
        text = QStringLiteral("Нет места на диске для записи в базу данных %1.").arg(file);
        break;
    case SQLITE_IOERR:
        text = QStringLiteral("Ошибка чтения или записи файла базы данных %1.").arg(file);
        break;
    default: {
        // Uses the driver's text when SQLite's own text is empty.
        const QString detail = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
        text = QStringLiteral("Ошибка базы данных %1: %2").arg(file, detail);
        break;
    }
    }
    // text() is then the operator's sentence alone; the store logs SQLite's own words.
    return QSqlError(QString(), text, error.type(), error.nativeErrorCode());
}

} // namespace StoreConnection
