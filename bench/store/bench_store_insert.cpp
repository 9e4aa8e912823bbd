// Rate of LocalDatabase::insertMarker against the least any insert of the same row can
// cost: one prepared statement, re-bound per row, in autocommit mode, into a second file
// with the same schema in the same folder. Both run in alternating rounds so that disk
// and cache drift hit them alike.
//
//   bench_store_insert [--rows N] [--rounds R] [--dir FOLDER]
#include "bench/support/benchworkdir.h"

#include "store/localdatabase.h"
#include "store/storeconnection.h"
#include "testbed/printedrecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace
{

int intArgument(int argc, char *argv[], const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QByteArray(argv[i + 1]).toInt();
    }
    return fallback;
}

// The n-th record of the run, a second apart.
QMap<QString, QString> numberedRecord(qint64 n)
{
    QMap<QString, QString> record = printedRecord(QString::number(1000000000000LL + n), 1700000000 + n);
    record[MarkerFields::kMarkerString.name()] = QStringLiteral("eyJ1aWQiOiIxMDAwMDAwMDAwMDAwIiwidiI6NDJ9");
    return record;
}

// The record's fields the store writes into their columns unchanged.
const MarkerField kColumns[] = {MarkerFields::kMarkerId,
                                MarkerFields::kUID,
                                MarkerFields::kUIDClean,
                                MarkerFields::kVendorId,
                                MarkerFields::kTokenShortId,
                                MarkerFields::kStatusCode,
                                MarkerFields::kUnitTypeId,
                                MarkerFields::kHash,
                                MarkerFields::kUnitMeasure,
                                MarkerFields::kQuantityPerUnit,
                                MarkerFields::kDateOfProduction,
                                MarkerFields::kBatchNumber,
                                MarkerFields::kBatchSize,
                                MarkerFields::kNumberOfQualityPassport,
                                MarkerFields::kNumberOfQualityPassportBlank,
                                MarkerFields::kExpireTime,
                                MarkerFields::kDateOfCreation,
                                MarkerFields::kDateOfModification,
                                MarkerFields::kMarkerString};

} // namespace

int main(int argc, char *argv[])
{
    BenchWorkDir workDir(argc, argv);
    QCoreApplication app(argc, argv);
    const int rows = intArgument(argc, argv, "--rows", 100);
    const int rounds = intArgument(argc, argv, "--rounds", 20);

    LocalDatabase *store = LocalDatabase::instance();

    // The bare file: the store's own schema (tables and indexes), copied from its file.
    const QString barePath = workDir.workPath() + QStringLiteral("bare.sqlite");
    {
        // Set up as every connection of the store is (log, sync, lock wait), so that only the
        // insert itself differs.
        QSqlDatabase bare = StoreConnection::add(QStringLiteral("bare"), barePath);
        const QSqlError opened = StoreConnection::open(bare);
        if (opened.isValid()) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.text()));
            return 1;
        }
        QSqlQuery schema(QSqlDatabase::database());
        schema.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name != "
                                   "'sqlite_sequence' ORDER BY type DESC"));
        while (schema.next()) {
            QSqlQuery create(bare);
            if (!create.exec(schema.value(0).toString()))
                std::fprintf(stderr, "schema: %s\n", qPrintable(create.lastError().text()));
        }
    }
    QSqlDatabase bare = QSqlDatabase::database(QStringLiteral("bare"));
    QStringList names;
    QStringList placeholders;
    for (const MarkerField &column : kColumns) {
        names << column.name();
        placeholders << QStringLiteral("?");
    }
    QSqlQuery bareInsert(bare);
    bareInsert.prepare(QStringLiteral("INSERT INTO markers (%1, saved, needUpdate, specification) VALUES (%2, 0, 0, ?)")
                           .arg(names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))));

    qint64 storeNs = 0;
    qint64 bareNs = 0;
    qint64 next = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < rows; ++i) {
            if (!store->insertMarker(numberedRecord(next++)))
                return 1;
        }
        storeNs += timer.nsecsElapsed();

        timer.restart();
        for (int i = 0; i < rows; ++i) {
            // Same map built per row as the store gets it, so only the insert differs.
            const QMap<QString, QString> record = numberedRecord(next++);
            int position = 0;
            for (const MarkerField &column : kColumns) {
                const QString key = column.name();
                bareInsert.bindValue(position++, record.contains(key) ? record.value(key) : QString());
            }
            bareInsert.bindValue(position, record.value(MarkerFields::kSpecName.name()));
            if (!bareInsert.exec()) {
                std::fprintf(stderr, "bare insert: %s\n", qPrintable(bareInsert.lastError().text()));
                return 1;
            }
        }
        bareNs += timer.nsecsElapsed();
    }

    const double total = double(rows) * rounds;
    const double storeRate = total / (storeNs / 1e9);
    const double bareRate = total / (bareNs / 1e9);
    std::printf("rows per side: %.0f in %d rounds, autocommit\n", total, rounds);
    std::printf("LocalDatabase::insertMarker   %10.0f rows/s  (%.1f us/row)\n", storeRate, storeNs / 1e3 / total);
    std::printf("bare prepared insert          %10.0f rows/s  (%.1f us/row)\n", bareRate, bareNs / 1e3 / total);
    std::printf("ratio store/bare (time)       %10.2fx  (goal <= 1.20x)\n", double(storeNs) / double(bareNs));
    return 0;
}
