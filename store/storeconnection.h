#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// Every connection to the store's file is made here, so that all of them (the store's
// default connection, the specification worker's, each search's) work the same way:
//  - a write-ahead log beside the file ("-wal" and "-shm"): a commit is one sync of the
//    log instead of several of the file and a rollback journal, and a reader never waits
//    for a writer, so a search can read while a print run stores its markers;
//  - synchronous=FULL: a commit that has returned survives a crash or a power loss;
//  - a bounded wait when another program holds a lock on the file, after which the
//    statement fails with a reason instead of holding the caller for minutes.
// The log is folded back into the file when the last connection closes cleanly.
//
// Threads: any; a connection belongs to the thread that opened it.
namespace StoreConnection
{

// How long one statement waits for another program's lock before it gives up.
constexpr int kBusyTimeoutMs = 2000;

// Registers a connection under `name` to the file `fileName`, not yet opened.
QSqlDatabase add(const QString &name, const QString &fileName);

// Opens a registered connection (if it is not open) and sets it up. Returns the reason
// (see reason()) when the file cannot be opened or set up; NoError otherwise. A file that
// opened but could not switch to the write-ahead log (read-only, locked) stays open: it
// can still be read, and the reason says why writing will fail.
QSqlError open(QSqlDatabase &connection);

// The SQLite result code of a failed statement or open (the primary code, without the
// extended bits), or 0 when the error carries none.
int resultCode(const QSqlError &error);

// Whether the error means the file itself cannot be used right now (not a database,
// damaged, read-only, locked, no access, disk full or failing): no further statement
// on it is worth trying.
bool isFileFailure(const QSqlError &error);

// The error, reworded for the operator: the text names the file and says why it cannot
// be used ("не является базой данных", "повреждён", "только для чтения", "занят другой
// программой", ...); the type and the SQLite code stay. NoError stays NoError.
QSqlError reason(const QSqlError &error, const QString &fileName);

} // namespace StoreConnection
