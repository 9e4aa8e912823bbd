/*
 * Replaces the rows of the specifications table with the worker's list, on a connection opened for
 * this run alone. It then drops that connection and emits finished.
 */
#include "store/worker.h"

#include "store/localdatabase.h"
#include "store/storeconnection.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

Worker::Worker(QList<Specification> list) : QObject(nullptr), m_list(std::move(list)) {}

void Worker::addSpecificationListToDB()
{
    // A connection belongs to the thread that opened it, and two runs may overlap: each
    // run gets a name of its own and removes it when done.
    static std::atomic<quint64> runs{0};
    // The counter is atomic, so runs started from different threads still get distinct names:
    // second-1, second-2 and so on.
    const QString connectionName = QStringLiteral("second-%1").arg(++runs);
    {
        QSqlDatabase connection = StoreConnection::add(connectionName, LocalDatabase::databaseFileName());
        const QSqlError opened = StoreConnection::open(connection);
        // An open failure is only logged. The delete and the inserts still run and report failures
        // of their own.
        if (opened.isValid())
            qWarning().noquote() << "Specification list:" << opened.text();

        QSqlError clearError;
        {
            QSqlQuery clear(connection);
            // No transaction is opened, so the delete and each insert commit on their own.
            clear.exec(QStringLiteral("DELETE FROM specifications"));
            clearError = clear.lastError();
        }

        for (const Specification &specification : qAsConst(m_list)) {
            QSqlQuery insert(connection);
            insert.prepare(QStringLiteral("INSERT INTO specifications (specification, date, ref, isClosed) VALUES "
                                          "(:specification, :date, :ref, :isClosed)"));
            insert.bindValue(QStringLiteral(":specification"), specification.name());
            insert.bindValue(QStringLiteral(":date"), specification.date());
            insert.bindValue(QStringLiteral(":ref"), specification.ref());
            insert.bindValue(QStringLiteral(":isClosed"), specification.isClosed());
            insert.exec();
        }
        qDebug() << clearError;
        connection.close();
    }
    // Runs only after the inner block has destroyed every QSqlDatabase copy; removing a name while
    // a copy still lives leaves that connection in use.
    QSqlDatabase::removeDatabase(connectionName);
    emit finished();
}
