// A second process on the store's file, started by the store tests (it inherits their
// work directory through the environment):
//   storechild insert-loop FIRST   stores markers FIRST, FIRST+1, ... through the store
//                                  until it is killed, writing each UID to stdout once
//                                  insertMarker has returned true
//   storechild insert COUNT FIRST  stores COUNT markers and ends cleanly
//   storechild start-up           starts the store as the program does, subject to file
//                                  modes even as root, and reports "testConnection=0|1"
//                                  and the reason, then tries to store a marker and
//                                  reports "insertMarker=0|1" and the reason
//   storechild hold-lock FILE [UID]
//                                  opens FILE as any other program would, begins an
//                                  exclusive transaction (inserting a marker UID in it when
//                                  given), writes "locked" and holds it until stdin closes
#include "storefixture.h"

#include "store/localdatabase.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <unistd.h>

namespace
{

// Straight to the pipe, unbuffered: a line written is a line the parent reads, whenever the
// kill comes.
void report(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    qint64 done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(STDOUT_FILENO, text.constData() + done, size_t(text.size() - done));
        if (written <= 0)
            return;
        done += written;
    }
}

int insertLoop(qint64 first, qint64 count)
{
    LocalDatabase *store = LocalDatabase::instance();
    for (qint64 n = first; count < 0 || n < first + count; ++n) {
        const QString uid = QString::number(n);
        if (!store->insertMarker(printedRecord(uid)))
            return 2;
        report(uid.toLatin1());
    }
    return 0;
}

int startUp()
{
    if (!StoreFixture::obeyFileModes())
        return 2;
    LocalDatabase *store = LocalDatabase::instance();
    store->isConfigWritable();
    const bool usable = store->testConnection();
    report("testConnection=" + QByteArray::number(usable));
    report("reason=" + store->lastError().text().toUtf8());
    const bool stored = store->insertMarker(printedRecord(QStringLiteral("1000000000001")));
    report("insertMarker=" + QByteArray::number(stored));
    report("reason=" + store->lastError().text().toUtf8());
    return 0;
}

int holdLock(const QString &fileName, const QString &uid)
{
    QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    connection.setDatabaseName(fileName);
    if (!connection.open())
        return 2;
    QSqlQuery query(connection);
    if (!query.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
        std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
        return 2;
    }
    if (!uid.isEmpty() && !query.exec(QStringLiteral("INSERT INTO markers (UID, dateOfCreation) VALUES ('%1', "
                                                     "1700000000)")
                                          .arg(uid))) {
        std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
        return 2;
    }
    report("locked");
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    query.exec(QStringLiteral("ROLLBACK"));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("insert-loop") && args.size() == 3)
        return insertLoop(args.at(2).toLongLong(), -1);
    if (mode == QLatin1String("insert") && args.size() == 4)
        return insertLoop(args.at(3).toLongLong(), args.at(2).toLongLong());
    if (mode == QLatin1String("start-up"))
        return startUp();
    if (mode == QLatin1String("hold-lock") && args.size() >= 3)
        return holdLock(args.at(2), args.value(3));
    std::fprintf(stderr,
                 "usage: storechild insert-loop FIRST | insert COUNT FIRST | start-up | hold-lock FILE [UID]\n");
    return 1;
}
