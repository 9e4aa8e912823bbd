// The print-history search and the quarterly report with many markers, through the real
// main window on the offscreen platform:
//  - for 10 000 and 100 000 markers of the store found off-line, and 100 000 markers that the
//    marking-server double answers on-line: the time from the search result to
//    fillingFinished and to the idle view (the first search of the process on its own line),
//    the longest GUI-thread stall meanwhile, how many model writes came from another thread,
//    the filter time per key column of the filter menu, and the peak resident memory;
//  - the report's grouping of 100 000 records, alone and with its rendering by the window.
// Each size runs in a child process of its own, so that its peak resident memory is its own;
// the double runs in a thread of the parent process, so its memory and time are not counted.
//
//   bench_ui_search [--rounds R] [--dir FOLDER]
//   bench_ui_search --fill N [--online HOST:PORT] | --report N   (one child)
#include "core/appsettings.h"
#include "bench/support/benchworkdir.h"
#include "bench/support/stallmeter.h"
#include "bench/support/threadeddouble.h"
#include "server/httpclient.h"
#include "server/server.h"
#include "server/serverspool.h"
#include "store/localdatabase.h"
#include "tools/marking-server/markingserver.h"
#include "ui/mainwindow.h"
#include "ui/quarterreport.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <vector>

namespace
{

const QString kClientId = QStringLiteral("700123");
const char *const kProducts[] = {"Цемент М500", "Клей плиточный", "Штукатурка гипсовая", "Грунтовка", "Смесь сухая"};

int intArgument(int argc, char *argv[], const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QByteArray(argv[i + 1]).toInt();
    }
    return fallback;
}

QString textArgument(int argc, char *argv[], const char *name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return QString();
}

// Where the double's markers were created: in the current year, which "За год" searches.
qint64 onlineCreationDate()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 yearStart = QDateTime(QDate(QDate::currentDate().year(), 1, 1), QTime(0, 0)).toSecsSinceEpoch();
    return yearStart + (now - yearStart) / 2;
}

// A line of /proc/self/status ("VmHWM", "VmRSS") in megabytes.
double statusMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void registerProducts()
{
    auto names = LocalDatabase::instance()->unitTypeNames.lock();
    for (int i = 0; i < int(std::size(kProducts)); ++i)
        names->insert(7 + i, QString::fromUtf8(kProducts[i]));
}

// A year of printing at this workstation up to now, the way it looks in the store: the
// product and the batch change every 400 markers, one marker in 50 spoiled, one in 500 an
// error, the last 300 not yet sent.
bool storeMarkers(int count)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch() - 1;
    const qint64 yearStart = QDateTime(QDate(QDate::currentDate().year(), 1, 1), QTime(0, 0)).toSecsSinceEpoch();
    const qint64 span = std::max<qint64>(1, now - yearStart);
    QSqlDatabase db = QSqlDatabase::database();
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN")))
        return false;
    query.prepare(QStringLiteral(
        "INSERT INTO markers (UID, UIDClean, vendorId, tokenShortId, statusCode, unitTypeId, hash, unitMeasure, "
        "quantityPerUnit, dateOfProduction, batchNumber, batchSize, numberOfQualityPassport, "
        "numberOfQualityPassportBlank, expireTime, dateOfCreation, dateOfModification, saved, needUpdate, "
        "markerString, specification) VALUES (?, ?, 42, ?, ?, ?, '', 'кг', 2.5, ?, ?, '400', ?, ?, "
        "31104000, ?, NULL, ?, 0, 'eyJ1aWQiOiIxMDAwMDAwMDAwMDAwIiwidiI6NDJ9', '')"));
    for (int n = 0; n < count; ++n) {
        const QString uid = QString::number(1000000000000LL + n);
        const qint64 created = yearStart + span * n / count;
        const int batch = n / 400;
        query.addBindValue(uid);
        query.addBindValue(uid.left(5) + uid.mid(6, 6));
        query.addBindValue(kClientId);
        query.addBindValue(n % 50 == 7 ? 1 : (n % 500 == 3 ? 99 : 0));
        query.addBindValue(7 + batch % int(std::size(kProducts)));
        query.addBindValue(created - 3600);
        query.addBindValue(QStringLiteral("П-%1").arg(batch));
        query.addBindValue(QStringLiteral("КП-%1").arg(batch));
        query.addBindValue(QStringLiteral("Б-%1").arg(batch));
        query.addBindValue(created);
        query.addBindValue(n >= count - 300 ? 0 : 1);
        if (!query.exec()) {
            std::fprintf(stderr, "store: %s\n", qPrintable(query.lastError().text()));
            return false;
        }
    }
    return query.exec(QStringLiteral("COMMIT"));
}

// Calls back when the watched widget becomes enabled.
class EnabledWatch : public QObject
{
public:
    EnabledWatch(QWidget *widget, std::function<void()> enabled) : m_enabled(std::move(enabled))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget *>(watched)->isEnabled())
            m_enabled();
        return false;
    }

private:
    std::function<void()> m_enabled;
};

template <typename T> T *child(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("the window has no %s", name);
    return found;
}

int runFill(int argc, char *argv[], int count)
{
    BenchWorkDir workDir(argc, argv);
    if (!workDir.writeIdentity(kClientId))
        return 1;
    QApplication app(argc, argv);
    const int rounds = std::max(1, intArgument(argc, argv, "--rounds", 3));
    const QString online = textArgument(argc, argv, "--online");
    LocalDatabase *store = LocalDatabase::instance();
    HttpClient *client = HttpClient::instance();
    registerProducts();
    double storeSeconds = 0;
    if (online.isEmpty()) {
        // No marking server: the search runs off-line, through the store.
        AppSettings::instance()->setValue(SettingsKeys::kServers, QStringList());
        QElapsedTimer storing;
        storing.start();
        if (!storeMarkers(count))
            return 1;
        storeSeconds = storing.nsecsElapsed() / 1e9;
    } else {
        // The double of the parent process answers the search.
        AppSettings::instance()->setValue(SettingsKeys::kServers, QStringList{online});
        AppSettings::instance()->vendorId = 1;
        client->addCaCertificates(MarkingServer::caCertificates());
        auto *endpoint = new Server;
        endpoint->setHost(online);
        ServersPool::instance()->current = ServersPool::instance()->addServer(endpoint);
    }

    // Connected before the window's own slot, so the result's moment is taken before the
    // window starts to fill.
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    qint64 resultAt = 0;
    double atResult = 0;
    double peakAtResult = 0;
    const auto result = [&] {
        resultAt = clock.nsecsElapsed();
        if (atResult == 0) { // later rounds count the freed rows of the round before
            atResult = statusMb("VmRSS");
            peakAtResult = statusMb("VmHWM");
        }
        // On-line the whole search counts: the reply is read while the operator waits.
        if (online.isEmpty())
            stalls.startCycle();
    };
    if (online.isEmpty())
        QObject::connect(store, &LocalDatabase::markerRecordFound, result);
    else
        QObject::connect(client, &HttpClient::markerRecordListFound, result);

    MainWindow window;
    window.resize(1280, 900);
    window.show();
    if (!online.isEmpty()) {
        client->requestServerInfo();
        QElapsedTimer waiting;
        waiting.start();
        while (!client->serverOnline && waiting.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!client->serverOnline) {
            std::fprintf(stderr, "the double at %s did not bring the client on-line\n", qPrintable(online));
            return 1;
        }
    }
    auto *button = child<QPushButton>(window, "markerSearchPushButton");
    auto *view = child<QTableView>(window, "markersTableView");
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model());
    if (!proxy)
        qFatal("the search view shows no proxy");
    child<QComboBox>(window, "findComboBox")->setCurrentIndex(0); // "За год", the current year

    // Every write into the table model must come from the GUI thread.
    std::atomic<int> foreignWrites{0};
    QThread *gui = QThread::currentThread();
    QAbstractItemModel *source = proxy->sourceModel();
    const auto watch = [&] {
        if (QThread::currentThread() != gui)
            ++foreignWrites;
    };
    QObject::connect(source, &QAbstractItemModel::dataChanged, watch);
    QObject::connect(source, &QAbstractItemModel::rowsInserted, watch);
    QObject::connect(source, &QAbstractItemModel::rowsRemoved, watch);
    QObject::connect(source, &QAbstractItemModel::modelReset, watch);

    std::atomic<qint64> finishedAt{0};
    QObject::connect(
        &window, &MainWindow::fillingFinished, &window, [&] { finishedAt = clock.nsecsElapsed(); },
        Qt::DirectConnection);
    QEventLoop idle;
    qint64 idleAt = 0;
    qint64 paintedAt = 0;
    // The view is idle when the search button is enabled again.
    EnabledWatch idleWatch(button, [&] {
        idleAt = clock.nsecsElapsed();
        view->viewport()->repaint();
        paintedAt = clock.nsecsElapsed();
        idle.quit();
    });

    const double baseline = statusMb("VmHWM");
    std::vector<double> searchMs, finishedMs, idleMs, paintedMs, stallMs;
    for (int round = 0; round < rounds; ++round) {
        QCoreApplication::processEvents();
        const qint64 pressedAt = clock.nsecsElapsed();
        if (!online.isEmpty())
            stalls.startCycle();
        button->click();
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            std::fprintf(stderr, "the search did not end within 5 minutes\n");
            idle.exit(1);
        });
        giveUp.start(300000);
        if (idle.exec() != 0)
            return 1;
        stallMs.push_back(stalls.endCycle());
        searchMs.push_back((resultAt - pressedAt) / 1e6);
        finishedMs.push_back((finishedAt - resultAt) / 1e6);
        idleMs.push_back((idleAt - resultAt) / 1e6);
        paintedMs.push_back((paintedAt - resultAt) / 1e6);
    }
    if (proxy->rowCount() != count)
        std::fprintf(stderr, "the view shows %d rows of %d\n", proxy->rowCount(), count);
    const double afterFill = statusMb("VmRSS");

    // The filters of the filter menu, each as the end of a search applies it.
    struct Filter {
        const char *action;
        const char *field;
        QString text;
    };
    const Filter filters[] = {
        {"Только фильтр по дате", nullptr, QString()},
        {"Фильтр по названию", "searchLineEdit", QStringLiteral("клей")},
        {"Фильтр по идентифицкационному номеру", "searchUIDLineEdit", QStringLiteral("000001234")},
        {"Фильтр по номеру партии", "leUnit", QStringLiteral("П-12")},
        {"Фильтр по номеру паспорта качества", "lePasp", QStringLiteral("КП-7")},
        {"Фильтр по статусу", "searchStatusComboBox", QStringLiteral("Брак")},
    };
    const QList<QAction *> actions = child<QPushButton>(window, "pbFineSettings")->menu()->actions();
    std::vector<std::pair<double, int>> filterFigures;
    std::vector<double> filterStalls;
    for (const Filter &filter : filters) {
        QAction *action = nullptr;
        for (QAction *candidate : actions)
            if (candidate->text() == QString::fromUtf8(filter.action))
                action = candidate;
        if (!action)
            qFatal("no filter action %s", filter.action);
        action->trigger();
        if (filter.field && qstrcmp(filter.field, "searchStatusComboBox") == 0)
            child<QComboBox>(window, filter.field)->setCurrentText(filter.text);
        else if (filter.field)
            child<QLineEdit>(window, filter.field)->setText(filter.text);
        // As at the end of a search: the filled model is attached again with the filter set.
        proxy->setSourceModel(nullptr);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        window.applySearchFilter();
        filterFigures.emplace_back(timer.nsecsElapsed() / 1e6, proxy->rowCount());
    }

    if (online.isEmpty()) {
        std::printf("%d markers (stored in %.1f s), %d searches, off-line\n", count, storeSeconds, rounds);
        std::printf("  store search (press to result)   %8.0f ms median\n", median(searchMs));
    } else {
        std::printf("%d markers answered by the double, %d searches, on-line (stall: press to idle)\n", count, rounds);
        std::printf("  server search (press to result)  %8.0f ms median\n", median(searchMs));
    }
    std::printf("  first search: result to idle     %8.0f ms, longest stall %.0f ms (goal <= 2000 ms)\n", idleMs[0],
                stallMs[0]);
    std::printf("  result to fillingFinished        %8.0f ms median, %.0f ms worst\n", median(finishedMs),
                *std::max_element(finishedMs.begin(), finishedMs.end()));
    std::printf("  result to idle view              %8.0f ms median, %.0f ms worst (goal <= 2000 ms)\n", median(idleMs),
                *std::max_element(idleMs.begin(), idleMs.end()));
    std::printf("  result to first paint            %8.0f ms median\n", median(paintedMs));
    std::printf("  longest GUI stall, result to idle %7.0f ms median, %.0f ms worst (goal <= 200 ms)\n",
                median(stallMs), *std::max_element(stallMs.begin(), stallMs.end()));
    std::printf("  per search (idle / stall, ms)   ");
    for (std::size_t i = 0; i < idleMs.size(); ++i)
        std::printf(" %.0f / %.0f", idleMs[i], stallMs[i]);
    std::printf("\n");
    std::printf("  model writes off the GUI thread  %8d (goal 0)\n", foreignWrites.load());
    std::printf("  view sorted by column            %8d\n", proxy->sortColumn());
    for (std::size_t i = 0; i < filterFigures.size(); ++i)
        std::printf("  %-46s %6.0f ms (%d rows)\n", qPrintable(QString::fromUtf8(filters[i].action)),
                    filterFigures[i].first, filterFigures[i].second);
    std::printf("  resident: %.0f MB before the first search, %.0f MB with the records found (peak %.0f MB by "
                "then), %.0f MB with the rows, peak %.0f MB (goal <= 250 MB)\n",
                baseline, atResult, peakAtResult, afterFill, statusMb("VmHWM"));
    return 0;
}

// A quarter of printing as the server answers the report: batches of 400 markers of five
// products spread over 91 days, one marker in 50 spoiled, one number in 100 answered twice.
MarkerRecordList quarterRecords(int count)
{
    const qint64 start = QDateTime(QDate(2024, 4, 1), QTime(0, 0)).toSecsSinceEpoch();
    const qint64 span = 91 * 86400LL;
    MarkerRecordList records;
    for (int n = 0; n < count; ++n) {
        const int i = n % 100 == 99 ? n - 1 : n;
        const int batch = i / 400;
        MarkerRecord record;
        record.UID = QString::number(1000000000000LL + i);
        record.unitTypeId = QString::number(7 + batch % int(std::size(kProducts)));
        record.statusCode = markerStatusText(i % 50 == 7 ? MarkerStatus::Spoiled : MarkerStatus::Printed);
        record.batchNumber = QStringLiteral("П-%1").arg(batch);
        record.numberOfQualityPassport = QStringLiteral("КП-%1").arg(batch);
        record.numberOfQualityPassportBlank = QStringLiteral("Б-%1").arg(batch);
        record.dateOfCreation = QString::number(start + span * i / count);
        record.saved = QStringLiteral("1");
        records.push_back(record);
    }
    return records;
}

int runReport(int argc, char *argv[], int count)
{
    BenchWorkDir workDir(argc, argv);
    if (!workDir.writeIdentity(kClientId))
        return 1;
    QApplication app(argc, argv);
    AppSettings::instance()->setValue(SettingsKeys::kServers, QStringList());
    LocalDatabase::instance();
    registerProducts();
    const MarkerRecordList records = quarterRecords(count);
    const double baseline = statusMb("VmHWM");

    std::vector<double> groupingMs;
    std::size_t rows = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        QMap<int, QString> names = *LocalDatabase::instance()->unitTypeNames.lock();
        QuarterReport report;
        for (const MarkerRecord &record : records)
            report.add(record, names.value(record.unitTypeId.toInt()));
        groupingMs.push_back(timer.nsecsElapsed() / 1e6);
        rows = std::size_t(report.rows().size());
    }

    // The window's slot: grouping, the report model and the rich text, on the GUI thread.
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    std::vector<double> windowMs;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        window.onQuarterMarkRecord(records);
        windowMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("report of %d records (%zu rows)\n", count, rows);
    std::printf("  grouping                         %8.0f ms median\n", median(groupingMs));
    std::printf("  grouping and rendering (window)  %8.0f ms median\n", median(windowMs));
    std::printf("  resident: %.0f MB with the records, peak %.0f MB\n", baseline, statusMb("VmHWM"));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int fill = intArgument(argc, argv, "--fill", 0);
    if (fill > 0)
        return runFill(argc, argv, fill);
    const int report = intArgument(argc, argv, "--report", 0);
    if (report > 0)
        return runReport(argc, argv, report);

    QCoreApplication app(argc, argv);
    // The double for the on-line search: the children are waited for on this thread.
    const ThreadedDouble server(kClientId, [](MarkingServer &markingServer) {
        markingServer.addGeneratedMarkers(100000, onlineCreationDate());
    });
    const QString hostPort = server.hostPort();
    QStringList passed;
    for (const char *option : {"--rounds", "--dir"}) {
        const int at = app.arguments().indexOf(QLatin1String(option));
        if (at > 0 && at + 1 < app.arguments().size())
            passed << app.arguments().at(at) << app.arguments().at(at + 1);
    }
    int status = 0;
    const QList<QStringList> children = {
        {QStringLiteral("--fill"), QStringLiteral("10000")},
        {QStringLiteral("--fill"), QStringLiteral("100000")},
        {QStringLiteral("--fill"), QStringLiteral("100000"), QStringLiteral("--online"), hostPort},
        {QStringLiteral("--report"), QStringLiteral("100000")}};
    for (const QStringList &arguments : children) {
        std::fflush(stdout);
        const int exitCode = QProcess::execute(QCoreApplication::applicationFilePath(), arguments + passed);
        if (exitCode != 0) {
            std::fprintf(stderr, "%s ended with %d\n", qPrintable(arguments.join(QLatin1Char(' '))), exitCode);
            status = 1;
        }
    }
    return status;
}
