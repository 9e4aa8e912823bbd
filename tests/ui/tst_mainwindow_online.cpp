// The print-history search and the quarterly report of the main window on-line, against the
// marking-server double on loopback: the server's markers fill the table with their statuses,
// the report is built from the server's answer for the chosen quarter, and a server that
// refuses the connection, never answers, trickles its answer or fails ends the search or the
// report with its message and the view idle. Moscow time (UTC+3, no summer time).
#include "tests/ui/windowfixture.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/server/serverfixture.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"
#include "ui/mainwindow.h"
#include "ui/markersmodel.h"

#include <QComboBox>
#include <QDateTime>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

using namespace ServerFixture;
using WindowFixture::child;

namespace
{

// Requests are journalled and faults are set per route, so each test reads back only the requests
// sent to its own route and breaks only that route.
const QString kSearchRoute = QStringLiteral("MarkerManager/searchMarker");
const QString kReportRoute = QStringLiteral("MarkerManager/quarterMarksReport");

// Builds a marker record as the double stores it. markerId also fills UIDClean, and both dates are
// set to created; every other field is fixed, so table cells and report rows can be compared with
// literal text such as "П-1", "КП-1" and "Б-1".
QMap<QString, QString> serverMarker(const QString &markerId, const QString &status, qint64 created,
                                    const QString &batch = QStringLiteral("П-1"))
{
    return {{QStringLiteral("markerId"), markerId},
            {QStringLiteral("UIDClean"), markerId},
            {QStringLiteral("vendorId"), QStringLiteral("1")},
            {QStringLiteral("tokenShortId"), QStringLiteral("700123")},
            {QStringLiteral("statusCode"), status},
            {QStringLiteral("unitTypeId"), QStringLiteral("7")},
            {QStringLiteral("unitMeasure"), QStringLiteral("кг")},
            {QStringLiteral("quantityPerUnit"), QStringLiteral("2.5")},
            {QStringLiteral("batchNumber"), batch},
            {QStringLiteral("numberOfQualityPassport"), QStringLiteral("КП-1")},
            {QStringLiteral("numberOfQualityPassportBlank"), QStringLiteral("Б-1")},
            {QStringLiteral("creation_date"), QString::number(created)},
            {QStringLiteral("modification_date"), QString::number(created)}};
}

// The period a request asked for: creation_date's bounds.
QPair<QString, QString> requestedPeriod(const MarkingServer::JournalEntry &entry)
{
    // Walks paramStruct, then Marker, then creation_date; any missing level converts to an empty
    // map, so a request without the range yields two empty strings instead of stopping here.
    const QVariantMap range = entry.requestObject.value(QStringLiteral("paramStruct"))
                                  .toMap()
                                  .value(QStringLiteral("Marker"))
                                  .toMap()
                                  .value(QStringLiteral("creation_date"))
                                  .toMap();
    // The lower bound comes first and the upper bound second.
    return {range.value(QStringLiteral("moreOrEqual")).toString(),
            range.value(QStringLiteral("lessOrEqual")).toString()};
}

// The cell texts of the report's table, row by row.
QList<QStringList> reportTable(const QTextEdit &edit)
{
    QList<QStringList> rows;
    // Only tables that are direct children of the root frame are read; text outside them and
    // tables nested inside them are skipped.
    for (QTextFrame *frame : edit.document()->rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        for (int r = 0; r < table->rows(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columns(); ++c) {
                // cellAt returns the same merged cell for each column it spans, so the total row
                // yields fewer cells than the head, three in the report test.
                const QTextTableCell cell = table->cellAt(r, c);
                if (cell.column() == c) // a spanned cell once
                    cells << cell.firstCursorPosition().block().text();
            }
            rows << cells;
        }
    }
    return rows;
}

// Each value is one way of making the double fail; injectFault applies it to a route, and the data
// functions turn each value into one test row.
enum class ServerFault { Refused, Hang, Trickle, Status500 };

} // namespace

// Registered so QTest::addColumn and QFETCH can carry the enum through data rows.
Q_DECLARE_METATYPE(ServerFault)

class TestMainWindowOnline : public QObject
{
    Q_OBJECT

    std::unique_ptr<MarkingServer> m_server;
    // The port the double first bound; cleanup listens on it again after a Refused row closed the
    // server, so the pool still points at the right address.
    quint16 m_port = 0;
    // Its serverOnline flag is waited on, and injectFault shortens its time limits for the Hang
    // and Trickle rows.
    HttpClient *m_client = nullptr;

    // The window shown and on-line with the double: showing it asks for the server's information.
    void bringOnline(MainWindow &window)
    {
        // With only this double in the pool, the information request on show and every later
        // request go to it.
        usePool({m_server.get()});
        window.show();
        // Waits through the event loop until the answer has marked the server on-line; searches
        // and reports start only after this.
        QTRY_VERIFY(m_client->serverOnline);
    }
    static void search(MainWindow &window)
    {
        auto *button = child<QPushButton>(window, QStringLiteral("markerSearchPushButton"));
        // After the click, the wait for the button to be enabled again and the arrow-cursor check
        // are how the end of a search is detected and shown to leave the view idle.
        button->click();
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    }
    static QAbstractItemModel *table(MainWindow &window)
    {
        return child<QTableView>(window, QStringLiteral("markersTableView"))->model();
    }
    static QString count(MainWindow &window) { return child<QLabel>(window, QStringLiteral("lbCount"))->text(); }
    // Chooses the fourth quarter of 2020 and presses "Составить".
    static void requestReport(MainWindow &window)
    {
        child<QComboBox>(window, QStringLiteral("cbYear"))->setCurrentText(QStringLiteral("2020"));
        // Index 3 is the fourth quarter, the period 1 October to 31 December checked in the report
        // test.
        child<QComboBox>(window, QStringLiteral("cbQuart"))->setCurrentIndex(3);
        child<QPushButton>(window, QStringLiteral("pbReport"))->click();
    }
    void injectFault(ServerFault fault, const QString &route)
    {
        switch (fault) {
        case ServerFault::Refused:
            // The closed listener refuses connections until cleanup listens again on m_port.
            m_server->close();
            break;
        case ServerFault::Hang:
            // The double never answers, so the 300 ms request time-out has to end the wait.
            m_server->setFault(route, hangFault());
            m_client->requestTimeout = 300;
            break;
        case ServerFault::Trickle:
            // Never silent long enough for the transfer time-out: only the deadline ends it.
            m_server->setFault(route, trickleFault(40));
            // The 800 ms deadline bounds the whole exchange.
            m_client->requestDeadline = 800;
            break;
        case ServerFault::Status500:
            // The double answers with HTTP status 500.
            m_server->setFault(route, statusFault(500));
            break;
        }
    }

private slots:
    void initTestCase()
    {
        m_client = startTrustingClient();
        // The stored server list is emptied so that the pool set in bringOnline is the only set of
        // servers.
        AppSettings::instance()->setValue(SettingsKeys::kServers, QStringList());
        m_server = startServer();
        m_port = m_server->port();
        // Unit type 7 is known to both the double and the local database as "Цемент", the product
        // name expected for every marker built by serverMarker.
        m_server->setUnitTypes({{"7", "1", "Цемент", "0", "0", "кг", "2.5", "0"}});
        LocalDatabase::instance()->unitTypeNames.lock()->insert(7, QStringLiteral("Цемент"));
    }
    void init()
    {
        // Each test starts with empty local tables and a double with no markers, faults or journal
        // entries, so the request counts of one and the row counts hold per test.
        StoreFixture::clearTables();
        m_server->clearMarkers();
        m_server->clearFaults();
        m_server->clearJournal();
    }
    void cleanup()
    {
        // Only a Refused row leaves the double closed at this point.
        if (!m_server->isListening())
            QVERIFY(m_server->listen(QHostAddress::LocalHost, m_port));
    }

    void searchShowsTheServersMarkers();
    void reportIsBuiltFromTheServersAnswer();
    void failedSearchEndsIdleWithMessage_data();
    void failedSearchEndsIdleWithMessage();
    void failedReportClearsWithMessage_data();
    void failedReportClearsWithMessage();
};

void TestMainWindowOnline::searchShowsTheServersMarkers()
{
    const qint64 created = StoreFixture::createdToday();
    // The search period is expected to start at local midnight today.
    const QDateTime startOfToday(QDate::currentDate(), QTime(0, 0));
    // markerId, status code, the status shown, the icon.
    const QList<QStringList> markers = {{"901", "0", "Подлинность", ""},
                                        {"902", "1", "Брак", ""},
                                        {"903", "99", "Ошибка", "red"},
                                        {"904", "2", "", ""}};
    for (const QStringList &marker : markers)
        m_server->setMarker("1000000400" + marker.at(0), serverMarker(marker.at(0), marker.at(1), created));
    // Marker 905 was created one second before today's midnight, so it lies outside the searched
    // period and the table must hold four rows, not five.
    m_server->setMarker(QStringLiteral("1000000400905"),
                        serverMarker(QStringLiteral("905"), QStringLiteral("0"), startOfToday.toSecsSinceEpoch() - 1));

    MainWindow window;
    bringOnline(window);
    search(window);

    const QList<MarkingServer::JournalEntry> requests = m_server->journal(kSearchRoute);
    QCOMPARE(requests.size(), 1);
    const QPair<QString, QString> period = requestedPeriod(requests.first());
    // The lower bound must equal midnight exactly; the upper bound depends on when the search ran,
    // so it is only checked to reach created.
    QCOMPARE(period.first, QString::number(startOfToday.toSecsSinceEpoch()));
    QVERIFY(period.second.toLongLong() >= created);

    QAbstractItemModel *rows = table(window);
    QCOMPARE(rows->rowCount(), markers.size()); // not the marker of yesterday
    QCOMPARE(count(window), QString::number(markers.size()));
    QMap<QString, int> rowOfUid;
    for (int r = 0; r < rows->rowCount(); ++r)
        rowOfUid.insert(rows->index(r, MarkersModel::UidColumn).data().toString(), r);
    for (const QStringList &marker : markers) {
        const int r = rowOfUid.value("1000000400" + marker.at(0), -1);
        QVERIFY2(r >= 0, qPrintable(marker.at(0)));
        QCOMPARE(rows->index(r, MarkersModel::MarkerIdColumn).data().toString(), marker.at(0));
        QCOMPARE(rows->index(r, MarkersModel::ProductNameColumn).data().toString(), QStringLiteral("Цемент"));
        QCOMPARE(rows->index(r, MarkersModel::BatchNumberColumn).data().toString(), QStringLiteral("П-1"));
        QCOMPARE(rows->index(r, MarkersModel::CreatedColumn).data(Qt::EditRole).toDateTime().toSecsSinceEpoch(),
                 created);
        // Codes 0, 1 and 99 show as Подлинность, Брак and Ошибка, code 2 shows empty text, and
        // only the code 99 row carries an icon in the UID column.
        QCOMPARE(rows->index(r, MarkersModel::StatusColumn).data().toString(), marker.at(2));
        QCOMPARE(!rows->index(r, MarkersModel::UidColumn).data(Qt::DecorationRole).value<QIcon>().isNull(),
                 !marker.at(3).isEmpty());
    }
}

void TestMainWindowOnline::reportIsBuiltFromTheServersAnswer()
{
    // 5 October 2020 12:00 and 6 October 2020 12:00 in Moscow.
    const qint64 october5 = 1601888400;
    // Markers 1 and 2 fall on 5 October, 60 seconds apart, and marker 3 falls on 6 October, 86400
    // seconds after marker 1; only marker 2 has status code 1.
    m_server->setMarker(QStringLiteral("1000000500001"), serverMarker("1", "0", october5));
    m_server->setMarker(QStringLiteral("1000000500002"), serverMarker("2", "1", october5 + 60));
    m_server->setMarker(QStringLiteral("1000000500003"), serverMarker("3", "0", october5 + 86400));

    MainWindow window;
    bringOnline(window);
    // Cleared first, so any table read afterwards can only come from this report.
    child<QTextEdit>(window, QStringLiteral("textEdit"))->clear();
    requestReport(window);

    const QList<MarkingServer::JournalEntry> requests = m_server->journal(kReportRoute);
    QCOMPARE(requests.size(), 1);
    // 2020-10-01 00:00:00 to 2020-12-31 23:59:59 in Moscow.
    QCOMPARE(requestedPeriod(requests.first()), qMakePair(QStringLiteral("1601499600"), QStringLiteral("1609448399")));
    const QList<QStringList> rows = reportTable(*child<QTextEdit>(window, QStringLiteral("textEdit")));
    QCOMPARE(rows.size(), 5); // head, two rows, total, spoiled labels
    // The 5 October row counts 2 markers, and its last column is 1 because of marker 2's status
    // code 1; the 6 October row has 1 and 0.
    QCOMPARE(rows.at(1), (QStringList{"2020-10-05", "Цемент", "П-1", "КП-1", "Б-1", "2", "1"}));
    QCOMPARE(rows.at(2), (QStringList{"2020-10-06", "Цемент", "П-1", "КП-1", "Б-1", "1", "0"}));
    // The total adds the day rows: 2 + 1 = 3 markers, and 1 + 0 = 1.
    QCOMPARE(rows.at(3), (QStringList{"Всего:", "3", "1"}));
    QVERIFY(child<QPushButton>(window, QStringLiteral("pbPrint"))->isEnabled());
    QVERIFY(child<QPushButton>(window, QStringLiteral("pbReport"))->isEnabled());
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
}

void TestMainWindowOnline::failedSearchEndsIdleWithMessage_data()
{
    QTest::addColumn<ServerFault>("fault");
    QTest::newRow("connection refused") << ServerFault::Refused;
    QTest::newRow("no answer") << ServerFault::Hang;
    QTest::newRow("answer trickles") << ServerFault::Trickle;
    QTest::newRow("HTTP 500") << ServerFault::Status500;
}

void TestMainWindowOnline::failedSearchEndsIdleWithMessage()
{
    QFETCH(ServerFault, fault);
    m_server->setMarker(QStringLiteral("1000000400901"), serverMarker("901", "0", StoreFixture::createdToday()));
    MainWindow window;
    bringOnline(window);
    // A first good search leaves one row, so an empty table afterwards shows that the failed
    // search cleared it.
    search(window);
    QCOMPARE(table(window)->rowCount(), 1);

    injectFault(fault, kSearchRoute);
    // The prompt is scripted before the failing search: a warning box with this text and title,
    // parented to the window.
    ScriptedPrompt prompt;
    prompt.expect(QStringLiteral("Сервер не ответил на запрос поиска.\nПовторите поиск позже."))
        .title(QStringLiteral("Внимание!"))
        .icon(QMessageBox::Warning)
        .parent(&window);
    // search() also waits for the button and checks the arrow cursor, so every fault row must end
    // the search idle.
    search(window);
    QVERIFY(prompt.allShown());
    QCOMPARE(table(window)->rowCount(), 0);
    QCOMPARE(count(window), QStringLiteral("0"));
}

void TestMainWindowOnline::failedReportClearsWithMessage_data()
{
    // The same four fault rows, applied to the report route.
    failedSearchEndsIdleWithMessage_data();
}

void TestMainWindowOnline::failedReportClearsWithMessage()
{
    QFETCH(ServerFault, fault);
    m_server->setMarker(QStringLiteral("1000000500001"), serverMarker("1", "0", 1601888400));
    MainWindow window;
    bringOnline(window);
    auto *text = child<QTextEdit>(window, QStringLiteral("textEdit"));
    auto *print = child<QPushButton>(window, QStringLiteral("pbPrint"));
    // A good report comes first. One marker gives the head, one day row, the total and the
    // spoiled-labels row, four rows in all, and it enables printing.
    requestReport(window);
    QCOMPARE(reportTable(*text).size(), 4);
    QVERIFY(print->isEnabled());

    injectFault(fault, kReportRoute);
    ScriptedPrompt prompt;
    // Unlike the search prompt, this one uses the critical icon.
    prompt.expect(QStringLiteral("Сервер не ответил на запрос отчёта.\nФормирование отчёта невозможно."))
        .title(QStringLiteral("Внимание!"))
        .icon(QMessageBox::Critical)
        .parent(&window);
    requestReport(window);
    QVERIFY(prompt.allShown());
    // The old report is gone and printing is disabled, yet the report button is enabled and the
    // cursor is the arrow, so the view is idle for another try.
    QVERIFY(text->toPlainText().isEmpty());
    QVERIFY(!print->isEnabled());
    QVERIFY(child<QPushButton>(window, QStringLiteral("pbReport"))->isEnabled());
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
}

ZORVIK_TEST_MAIN(TestMainWindowOnline)
#include "tst_mainwindow_online.moc"
