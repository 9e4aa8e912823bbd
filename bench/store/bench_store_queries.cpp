// The queries that run while the program waits: the status bar's unsent count (every
// second, GUI thread), the publication batch, and a month's search by date, over a store
// that holds years of printing. Measured with the store's indexes, then once more with
// them dropped to show what they buy.
//
//   bench_store_queries [--markers N] [--dir FOLDER]
#include "bench/support/benchworkdir.h"

#include "store/localdatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

const QString kClientId = QStringLiteral("700123");
constexpr qint64 kStart = 1600000000; // first marker
constexpr qint64 kMonth = 30 * 86400;

int intArgument(int argc, char *argv[], const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QByteArray(argv[i + 1]).toInt();
    }
    return fallback;
}

// Median milliseconds of `runs` calls.
double medianMs(int runs, const std::function<void()> &call)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        call();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Three years of printing at one workstation, a few hundred of them not yet accepted,
// some waiting for a status change; every 20th marker from a second workstation.
bool fill(int markers)
{
    QSqlDatabase db = QSqlDatabase::database();
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN")))
        return false;
    query.prepare(QStringLiteral(
        "INSERT INTO markers (UID, UIDClean, vendorId, tokenShortId, statusCode, unitTypeId, hash, unitMeasure, "
        "quantityPerUnit, dateOfProduction, batchNumber, batchSize, numberOfQualityPassport, "
        "numberOfQualityPassportBlank, expireTime, dateOfCreation, dateOfModification, saved, needUpdate, "
        "markerString, specification) VALUES (?, ?, 42, ?, ?, 7, '', 'кг', 2.5, ?, 'B-17', '100', 'QP-1', 'QPB-1', "
        "31104000, ?, NULL, ?, ?, 'eyJ1aWQiOiIxMDAwMDAwMDAwMDAwIiwidiI6NDJ9', '')"));
    const qint64 span = 3 * 365 * 86400LL;
    for (int n = 0; n < markers; ++n) {
        const QString uid = QString::number(1000000000000LL + n);
        const qint64 created = kStart + span * n / markers;
        const bool recent = n >= markers - 400;
        query.addBindValue(uid);
        query.addBindValue(uid.left(5) + uid.mid(6, 6));
        query.addBindValue(n % 20 == 0 ? QStringLiteral("555") : kClientId);
        query.addBindValue(n % 997 == 0 ? 1 : 0);
        query.addBindValue(created - 3600);
        query.addBindValue(created);
        query.addBindValue(recent ? 0 : 1);
        query.addBindValue(n % 997 == 0 ? 1 : 0);
        if (!query.exec()) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(query.lastError().text()));
            return false;
        }
    }
    return query.exec(QStringLiteral("COMMIT"));
}

void measure(const char *title, LocalDatabase *store, qint64 monthFrom)
{
    int count = 0;
    int batch = 0;
    int found = 0;
    const double countMs = medianMs(50, [&] { count = store->unsentMarkersCount(); });
    const double batchMs = medianMs(20, [&] { batch = store->unsentMarkers().size(); });
    const double searchMs = medianMs(5, [&] {
        store->searchMarkersByDate(monthFrom, monthFrom + kMonth - 1);
        found = int(store->foundMarkers.lock()->size());
    });
    std::printf("%s\n", title);
    std::printf("  unsentMarkersCount        %8.2f ms  (%d; goal <= 5 ms)\n", countMs, count);
    std::printf("  unsentMarkers             %8.2f ms  (%d rows; goal <= 10 ms)\n", batchMs, batch);
    std::printf("  searchMarkersByDate month %8.2f ms  (%d rows; goal <= 50 ms)\n", searchMs, found);
}

} // namespace

int main(int argc, char *argv[])
{
    BenchWorkDir workDir(argc, argv);
    workDir.writeIdentity(kClientId);
    QCoreApplication app(argc, argv);
    const int markers = intArgument(argc, argv, "--markers", 1000000);

    LocalDatabase *store = LocalDatabase::instance();
    QElapsedTimer filling;
    filling.start();
    if (!fill(markers))
        return 1;
    std::printf("%d markers written in %.1f s\n", markers, filling.nsecsElapsed() / 1e9);

    const qint64 monthFrom = kStart + 18 * kMonth;
    measure("with the store's indexes:", store, monthFrom);

    QSqlQuery drop(QSqlDatabase::database());
    drop.exec(QStringLiteral("DROP INDEX markers_unsent_idx"));
    drop.exec(QStringLiteral("DROP INDEX markers_dateOfCreation_idx"));
    measure("without them (the table alone):", store, monthFrom);
    return 0;
}
