// The actions on the rows of the print history and the marker details, with real widgets,
// the real store file and the marking-server double: which of "Забраковать" and "Привязать
// спецификацию" a selection allows; spoiling on-line (the server's journal shows the status
// update; store and rows keep what was really recorded, also when the server fails or
// refuses) and off-line (queued in the store), the question answered Yes or No, rows removed
// under the "Подлинность" filter by their own rows whatever the sorting; the row of a sent
// marker found by its exact number; the date column wide enough for its date; the details
// dialog filled from the local store and from the server, and a second double-click while
// the first still waits for the server.
#include "tests/ui/windowfixture.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/server/serverfixture.h"
#include "tests/support/modalscript.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"
#include "ui/mainwindow.h"
#include "ui/markersmodel.h"
#include "ui/markersinfodialog.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>

using namespace ServerFixture;
using WindowFixture::child;

namespace
{

// Drives a real MainWindow over the real local store and a MarkingServer double, and checks what
// the marker actions of the print history do. Each test starts from the state init empties, seeds
// markers with storeMarker and serverMarker, shows a window and presses the search button. It then
// picks rows by UID through rowOf and select, and clicks buttons or emits doubleClicked, while
// ScriptedPrompt and ModalScript answer the message boxes and details dialogs that open. Results
// are read back from three places: the view through statusOf, the store through storedState and
// spoiledList, and the double's journal through sentUids. The on-line tests give the double to
// usePool between building and showing the window, then set serverOnline.
const QString kStatusRoute = QStringLiteral("MarkerManager/updateStatus");
const QString kByUidRoute = QStringLiteral("MarkerManager/searchMarkerByUID");
// Status texts the view shows in StatusColumn for a genuine and a spoiled marker; statusOf results
// are compared with them.
const QString kGenuine = QStringLiteral("Подлинность");
const QString kSpoiled = QStringLiteral("Брак");
// The whole stylesheet that the details dialog puts on its localStatus or storageStatus label when
// that source found the marker; it is compared as an exact string, so any other style counts as
// not found.
const QString kFound = QStringLiteral("background-color: rgb(0, 170, 127)");

// Numbers of one length that differ only in i, so for the i used here their string order and
// numeric order agree; the sorted comparisons further down rely on that.
QString uidOf(int i)
{
    return QString::number(1000000400000LL + i);
}

// A marker of this workstation in the store, already sent unless told.
void storeMarker(const QString &uid, int saved = 1, int statusCode = 0, const QString &specification = QString())
{
    // Arguments in order: the UID, its last six digits, this workstation's client id, saved (1 =
    // sent, 0 = not yet sent), a zero, the status code (the tests use 1 for a spoiled marker), and
    // today's creation time.
    StoreFixture::putMarker(uid, uid.right(6), StoreFixture::kClientId, saved, 0, statusCode,
                            StoreFixture::createdToday());
    // The specification is written by a separate UPDATE; with an empty argument the column keeps
    // whatever putMarker wrote. A failing QVERIFY here returns only from this helper, so the
    // calling test carries on until its own checks fail.
    if (!specification.isEmpty())
        QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET specification = ? WHERE UID = ?"),
                                   {specification, uid}));
}

// A marker of this manufacturer on the server, created today.
QMap<QString, QString> serverMarker(const QString &uid)
{
    // markerId and UIDClean come from the tail of the UID, statusCode "0" keeps the server's copy
    // genuine until an update arrives, and today's creation_date lets a default search list it.
    return {{"markerId", uid.right(3)},
            {"UIDClean", uid.right(6)},
            {"vendorId", "1"},
            {"statusCode", "0"},
            {"creation_date", QString::number(StoreFixture::createdToday())}};
}

// (statusCode, needUpdate) of a stored marker.
QStringList storedState(const QString &uid)
{
    const QList<QStringList> rows =
        StoreFixture::rows(QStringLiteral("SELECT statusCode, needUpdate FROM markers WHERE UID = ?"), {uid});
    // value(0) gives an empty list when no row has this UID, so a comparison with two expected
    // values fails cleanly instead of reading out of range.
    return rows.value(0);
}

// Numbers recorded in spoiled_markers, already sorted by the query, so the tests compare them with
// sorted lists; on-line and off-line spoiling both fill this table.
QStringList spoiledList()
{
    QStringList uids;
    for (const QStringList &row : StoreFixture::rows(QStringLiteral("SELECT num FROM spoiled_markers ORDER BY num")))
        uids << row.value(0);
    return uids;
}

// Walks paramStruct.markerList of one journalled request and returns each entry's UID in the order
// sent, appending its statusCode as text to *statuses, which must not be null. Missing keys
// convert to empty maps and lists, so a request without that structure yields two empty lists.
QVariantList sentUids(const MarkingServer::JournalEntry &entry, QStringList *statuses)
{
    QVariantList uids;
    const QVariantList list = entry.requestObject.value("paramStruct").toMap().value("markerList").toList();
    for (const QVariant &marker : list) {
        uids << marker.toMap().value("UID");
        *statuses << marker.toMap().value("statusCode").toString();
    }
    return uids;
}

} // namespace

// One client and one server double serve the whole run: initTestCase creates them and init resets
// them before each test. The static helpers find widgets by objectName, so renaming a widget in
// the window breaks them.
class TestMainWindowMarkerActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<MarkingServer> m_server;
    // Set on-line by the on-line tests through serverOnline; its repaintCache signal is emitted
    // directly to report a sent marker to the window.
    HttpClient *m_client = nullptr;

    static QTableView *table(MainWindow &window)
    {
        return child<QTableView>(window, QStringLiteral("markersTableView"));
    }
    // The table's model, which spoilUnderGenuineFilterRemovesExactlyThoseRows casts to a
    // QSortFilterProxyModel, so rows and indexes here are view rows after sorting and filtering.
    static QAbstractItemModel *view(MainWindow &window) { return table(window)->model(); }
    static QPushButton *spoilButton(MainWindow &window)
    {
        return child<QPushButton>(window, QStringLiteral("spoilPushButton"));
    }
    static QPushButton *linkButton(MainWindow &window)
    {
        return child<QPushButton>(window, QStringLiteral("specLinkButton"));
    }

    // Presses "Искать" and waits until the view is idle again.
    static void search(MainWindow &window)
    {
        auto *button = child<QPushButton>(window, QStringLiteral("markerSearchPushButton"));
        button->click();
        // The button stays disabled while a search runs; QTRY_VERIFY polls up to its default
        // timeout, so a search that never finishes fails here.
        QTRY_VERIFY(button->isEnabled());
    }
    // The view's row of `uid`, -1 when none.
    static int rowOf(MainWindow &window, const QString &uid)
    {
        // A linear scan comparing the whole UID string, so a number that is a prefix of another
        // never matches the wrong row.
        for (int r = 0; r < view(window)->rowCount(); ++r)
            if (view(window)->index(r, MarkersModel::UidColumn).data().toString() == uid)
                return r;
        return -1;
    }
    static QString statusOf(MainWindow &window, const QString &uid)
    {
        const int row = rowOf(window, uid);
        // A missing row returns a readable marker text instead of reading index -1, so the failing
        // comparison shows what went wrong.
        return row < 0 ? QStringLiteral("<no row>")
                       : view(window)->index(row, MarkersModel::StatusColumn).data().toString();
    }
    static void select(MainWindow &window, const QStringList &uids)
    {
        for (const QString &uid : uids) {
            const int row = rowOf(window, uid);
            QVERIFY2(row >= 0, qPrintable(uid));
            // Select | Rows adds each whole row to the selection instead of replacing it, so every
            // given UID ends up selected at once; an unknown UID stops at QVERIFY2 with earlier
            // rows already selected.
            table(window)->selectionModel()->select(view(window)->index(row, MarkersModel::UidColumn),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Queues the confirmation that the spoil button shows, with the number of selected markers in
    // its text and the window as parent; the answer decides whether spoiling goes ahead.
    static void expectQuestion(ScriptedPrompt &prompt, MainWindow &window, int count,
                               QMessageBox::StandardButton answer)
    {
        prompt
            .expect(QStringLiteral("Выбранные идентификационные марки (%1 шт.)\nбудут отмечены как испорченные.\n"
                                   "Продолжить?")
                        .arg(count))
            .title(QStringLiteral("Внимание!"))
            .icon(QMessageBox::Question)
            .buttons(QMessageBox::Yes | QMessageBox::No)
            .parent(&window)
            .answer(answer);
    }

private slots:
    void initTestCase()
    {
        m_client = startTrustingClient();
        WindowFixture::prepare();
        m_server = startServer();
        // Puts unit type 7 into the in-memory name cache under its lock; detailsFromBothSources
        // expects this name in unitTypeLineEdit.
        LocalDatabase::instance()->unitTypeNames.lock()->insert(7, QStringLiteral("Цемент"));
    }
    void init()
    {
        // Every test starts from an empty store and a double without markers, canned answers,
        // faults or journal entries, so journal counts and sizes are per test.
        StoreFixture::clearTables();
        m_server->clearMarkers();
        m_server->clearAnswers();
        m_server->clearFaults();
        m_server->clearJournal();
        // No server: showing the window asks one for its information, and its answer would
        // bring the client on-line. The on-line tests put the double in.
        usePool({});
        AppSettings::instance()->setValue(SettingsKeys::kHistorycolor, 1);
    }

    void buttonsFollowTheSelection_data();
    void buttonsFollowTheSelection();
    void spoilOnline_data();
    void spoilOnline();
    void spoilOffline_data();
    void spoilOffline();
    void spoilWithNothingSelectedSaysSo();
    void spoilUnderGenuineFilterRemovesExactlyThoseRows();
    void sentMarkerRowFoundByExactNumber();
    void publishedMarkerWithoutStatusTextShowsGenuine();
    void dateColumnShowsTheWholeDate();
    void detailsFromBothSources_data();
    void detailsFromBothSources();
    void secondDoubleClickWhileTheServerIsAskedOpensNoSecondDialog();
    void detailsDialogTakesOnlyItsOwnMarker();
};

void TestMainWindowMarkerActions::buttonsFollowTheSelection_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<bool>("spoil");
    QTest::addColumn<bool>("link");
    // a, b: sent; c: spoiled; d: sent and linked; e: not yet sent.
    QTest::newRow("nothing") << QStringList() << false << false;
    QTest::newRow("two genuine") << QStringList{"a", "b"} << true << true;
    QTest::newRow("two genuine and a spoiled") << QStringList{"a", "b", "c"} << false << true;
    QTest::newRow("genuine with a specification") << QStringList{"d"} << true << false;
    QTest::newRow("spoiled without specification") << QStringList{"c"} << false << true;
    QTest::newRow("genuine and unsent") << QStringList{"a", "e"} << false << false;
}

void TestMainWindowMarkerActions::buttonsFollowTheSelection()
{
    QFETCH(QStringList, selected);
    const QMap<QString, QString> uids = {
        {"a", uidOf(1)}, {"b", uidOf(2)}, {"c", uidOf(3)}, {"d", uidOf(4)}, {"e", uidOf(5)}};
    storeMarker(uids["a"]);
    storeMarker(uids["b"]);
    // c is stored with status 1, d with a specification and e with saved 0, matching the letters
    // in the data table.
    storeMarker(uids["c"], 1, 1);
    storeMarker(uids["d"], 1, 0, QStringLiteral("С-12"));
    storeMarker(uids["e"], 0);

    MainWindow window;
    window.show();
    search(window);
    // All five rows are listed, the unsent e included, and both buttons start disabled before
    // anything is selected.
    QCOMPARE(view(window)->rowCount(), 5);
    QVERIFY(!spoilButton(window)->isEnabled());
    QVERIFY(!linkButton(window)->isEnabled());
    QStringList chosen;
    for (const QString &key : selected)
        chosen << uids[key];
    select(window, chosen);
    QTEST(spoilButton(window)->isEnabled(), "spoil");
    QTEST(linkButton(window)->isEnabled(), "link");

    // Clearing the selection must disable both buttons again, so the window has to react to
    // deselection as well as to selection.
    table(window)->clearSelection();
    QVERIFY(!spoilButton(window)->isEnabled());
    QVERIFY(!linkButton(window)->isEnabled());
}

void TestMainWindowMarkerActions::spoilOnline_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("serverStatus");
    // How the server takes the status change of the three markers, and the status the
    // server then holds of the one printed elsewhere. An error reply comes after the
    // server did the work: the client cannot know.
    QTest::newRow("confirmed") << "confirmed"
                               << "1";
    QTest::newRow("refused") << "refused"
                             << "0";
    QTest::newRow("server error") << "error"
                                  << "1";
}

void TestMainWindowMarkerActions::spoilOnline()
{
    QFETCH(QString, answer);
    // a and b are this workstation's and stored; c was printed elsewhere: the server's only.
    const QStringList uids = {uidOf(1), uidOf(2), uidOf(3)};
    for (const QString &uid : uids)
        m_server->setMarker(uid, serverMarker(uid));
    storeMarker(uids.at(0));
    storeMarker(uids.at(1));
    // Refusals are set per UID, so all three are rejected; the error case puts one fault on the
    // whole status route instead.
    if (answer == QLatin1String("refused")) {
        for (const QString &uid : uids)
            m_server->setStatusAnswer(uid, MarkingServer::Answer::refused(0));
    } else if (answer == QLatin1String("error")) {
        m_server->setFault(kStatusRoute, statusFault(500));
    }

    MainWindow window;
    // The double joins the pool only after the window is built, and serverOnline is set after
    // show, so the spoil click below takes the on-line path.
    usePool({m_server.get()});
    window.show();
    m_client->serverOnline = true;
    search(window);
    QCOMPARE(view(window)->rowCount(), 3);
    select(window, uids);
    QVERIFY(spoilButton(window)->isEnabled());

    const bool confirmed = answer == QLatin1String("confirmed");
    ScriptedPrompt prompt;
    expectQuestion(prompt, window, 3, QMessageBox::Yes);
    // A second warning counts 1 marker: only c, which lives neither in the store nor in a
    // confirmed reply; a and b are not counted because the store keeps them.
    if (!confirmed) {
        prompt
            .expect(QStringLiteral("Марки (1 шт.) не отмечены как испорченные:\nсервер не подтвердил отметку, а в "
                                   "локальной базе их нет.\nПовторите позже."))
            .title(QStringLiteral("Внимание!"))
            .icon(QMessageBox::Warning)
            .parent(&window);
    }
    spoilButton(window)->click();
    QVERIFY(prompt.allShown());

    // One status update with code 1 for the three numbers.
    const QList<MarkingServer::JournalEntry> sent = m_server->journal(kStatusRoute);
    // Exactly one status request per click whatever the server answers, so the client does not
    // retry within the action; an empty violation means the double accepted the request's form.
    QCOMPARE(sent.size(), 1);
    QVERIFY2(sent.first().violation.isEmpty(), qPrintable(sent.first().violation));
    QStringList codes;
    QVariantList sentNumbers = sentUids(sent.first(), &codes);
    // The order inside markerList is not fixed, so the UIDs are sorted as strings; with numbers of
    // one length that gives uids' own order.
    std::sort(sentNumbers.begin(), sentNumbers.end(),
              [](const QVariant &a, const QVariant &b) { return a.toString() < b.toString(); });
    QCOMPARE(sentNumbers, QVariantList(uids.cbegin(), uids.cend()));
    QCOMPARE(codes, QStringList({"1", "1", "1"}));
    // spoiled_markers receives all three numbers in every data row, c included, even when the
    // server refused or failed.
    QCOMPARE(spoiledList(), uids);

    // Stored markers are spoiled either way; what the server did not confirm waits to be sent.
    const QString waiting = confirmed ? QStringLiteral("0") : QStringLiteral("1");
    QCOMPARE(storedState(uids.at(0)), QStringList({"1", waiting}));
    QCOMPARE(storedState(uids.at(1)), QStringList({"1", waiting}));
    QCOMPARE(statusOf(window, uids.at(0)), kSpoiled);
    QCOMPARE(statusOf(window, uids.at(1)), kSpoiled);
    // The server's own marker shows spoiled only when the server said so.
    QTEST(m_server->marker(uids.at(2)).value("statusCode"), "serverStatus");
    // c has no stored record, so its row can only turn spoiled through the server's confirmation;
    // refused and error leave it genuine.
    QCOMPARE(statusOf(window, uids.at(2)), confirmed ? kSpoiled : kGenuine);

    // After the action the selection is cleared and spoiling is disabled again.
    QVERIFY(!table(window)->selectionModel()->hasSelection());
    QVERIFY(!spoilButton(window)->isEnabled());
}

void TestMainWindowMarkerActions::spoilOffline_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TestMainWindowMarkerActions::spoilOffline()
{
    QFETCH(bool, yes);
    const QStringList uids = {uidOf(1), uidOf(2), uidOf(3), uidOf(4)};
    for (const QString &uid : uids)
        storeMarker(uid);

    MainWindow window;
    window.show();
    search(window);
    // The selection is made out of order, fourth, first and third, so neither the store writes nor
    // the removal from spoiled_markers can depend on selection order.
    const QStringList chosen = {uids.at(3), uids.at(0), uids.at(2)};
    select(window, chosen);

    ScriptedPrompt prompt;
    expectQuestion(prompt, window, 3, yes ? QMessageBox::Yes : QMessageBox::No);
    spoilButton(window)->click();
    QVERIFY(prompt.allShown());

    QCOMPARE(m_server->journal().size(), 0); // no server in the pool, none asked
    for (const QString &uid : uids) {
        const bool changed = yes && chosen.contains(uid);
        // With Yes the chosen markers become status 1 with needUpdate 1, queued for sending;
        // unchosen markers, and all of them after No, keep 0 and 0.
        QCOMPARE(storedState(uid), changed ? QStringList({"1", "1"}) : QStringList({"0", "0"}));
        QCOMPARE(statusOf(window, uid), changed ? kSpoiled : kGenuine);
    }
    QStringList expectedSpoiled = yes ? chosen : QStringList();
    // Sorted to match spoiledList's ORDER BY num; with numbers of one length, string order and
    // numeric order agree.
    expectedSpoiled.sort();
    QCOMPARE(spoiledList(), expectedSpoiled);
    QVERIFY(!table(window)->selectionModel()->hasSelection());
    QVERIFY(!spoilButton(window)->isEnabled());
    QVERIFY(!linkButton(window)->isEnabled());
}

void TestMainWindowMarkerActions::spoilWithNothingSelectedSaysSo()
{
    storeMarker(uidOf(1));
    MainWindow window;
    window.show();
    search(window);
    ScriptedPrompt prompt;
    prompt.expect(QStringLiteral("Ни одна марка не выбрана."))
        .title(QStringLiteral("Внимание!"))
        .icon(QMessageBox::Information)
        .buttons(QMessageBox::Ok)
        .parent(&window);
    // The slot is called directly because the spoil button is disabled while nothing is selected;
    // the information box is all that happens, and store and spoiled list stay untouched.
    window.onSpoilPushButtonPressed();
    QVERIFY(prompt.allShown());
    QCOMPARE(storedState(uidOf(1)), QStringList({"0", "0"}));
    QCOMPARE(spoiledList(), QStringList());
}

void TestMainWindowMarkerActions::spoilUnderGenuineFilterRemovesExactlyThoseRows()
{
    QStringList uids;
    for (int i = 1; i <= 6; ++i) {
        uids << uidOf(i);
        storeMarker(uids.last());
    }
    MainWindow window;
    window.show();
    // Switches to the second tab and triggers the "Фильтр по статусу" menu action, which must make
    // frameStatus visible; index 1 of the status combo then filters the search, and all six
    // genuine markers qualify.
    child<QTabWidget>(window, QStringLiteral("tabWidget"))->setCurrentIndex(1);
    auto *menuButton = child<QPushButton>(window, QStringLiteral("pbFineSettings"));
    for (QAction *action : menuButton->menu()->actions())
        if (action->text() == QStringLiteral("Фильтр по статусу"))
            action->trigger();
    QVERIFY(child<QWidget>(window, QStringLiteral("frameStatus"))->isVisibleTo(&window));
    child<QComboBox>(window, QStringLiteral("searchStatusComboBox"))->setCurrentIndex(1);
    search(window);
    QCOMPARE(view(window)->rowCount(), 6);
    // Newest number first: the view's rows run the other way round from the model's.
    table(window)->sortByColumn(MarkersModel::UidColumn, Qt::DescendingOrder);
    QCOMPARE(view(window)->index(0, MarkersModel::UidColumn).data().toString(), uids.at(5));

    // The fifth row of the view, then the second.
    const QStringList chosen = {view(window)->index(4, MarkersModel::UidColumn).data().toString(),
                                view(window)->index(1, MarkersModel::UidColumn).data().toString()};
    select(window, chosen);
    ScriptedPrompt prompt;
    expectQuestion(prompt, window, 2, QMessageBox::Yes);
    spoilButton(window)->click();

    auto *proxy = qobject_cast<QSortFilterProxyModel *>(view(window));
    // The source model itself shrinks to four rows, so spoiled markers leave the filtered model
    // rather than only being hidden by the proxy.
    QCOMPARE(proxy->sourceModel()->rowCount(), 4);
    QStringList left;
    for (int r = 0; r < view(window)->rowCount(); ++r)
        left << view(window)->index(r, MarkersModel::UidColumn).data().toString();
    QStringList expected = uids;
    for (const QString &uid : chosen)
        expected.removeOne(uid);
    // The remaining view, still descending: uidOf(6), uidOf(4), uidOf(3), uidOf(1).
    std::sort(expected.begin(), expected.end(), std::greater<QString>());
    QCOMPARE(left, expected);
    for (const QString &uid : chosen)
        QCOMPARE(storedState(uid), QStringList({"1", "1"}));
}

void TestMainWindowMarkerActions::sentMarkerRowFoundByExactNumber()
{
    // The model's rows in this order: each number after the first is a piece of the one before.
    const QStringList uids = {QStringLiteral("1000000000123"), QStringLiteral("100000000012"),
                              QStringLiteral("1000000000")};
    // Stored unsent (saved 0), so each row starts with the status "В кэше" and an icon on its UID
    // cell.
    for (int i = 0; i < uids.size(); ++i)
        StoreFixture::putMarker(uids.at(i), QString::number(i), StoreFixture::kClientId, 0, 0, 0,
                                StoreFixture::createdToday());
    MainWindow window;
    window.show();
    search(window);
    QCOMPARE(view(window)->rowCount(), 3);
    // A row counts as unchanged while it still shows "В кэше" and a non-null icon in its UID cell.
    const auto unchanged = [&](const QString &uid) {
        const int row = rowOf(window, uid);
        return view(window)->index(row, MarkersModel::StatusColumn).data().toString() == QStringLiteral("В кэше") &&
               !view(window)->index(row, MarkersModel::UidColumn).data(Qt::DecorationRole).value<QIcon>().isNull();
    };

    // An empty string, a zero-padded number and a single digit, none equal to a stored number, so
    // no row may change.
    for (const QString &stranger : {QString(), QStringLiteral("0000000001"), QStringLiteral("9")})
        emit m_client->repaintCache(stranger);
    for (const QString &uid : uids)
        QVERIFY2(unchanged(uid), qPrintable(uid));

    // The middle number has the first as a longer match and the third as its own prefix; only its
    // own row turns genuine and loses its icon.
    emit m_client->repaintCache(uids.at(1));
    QCOMPARE(statusOf(window, uids.at(1)), kGenuine);
    QVERIFY(
        !view(window)->index(rowOf(window, uids.at(1)), MarkersModel::UidColumn).data(Qt::DecorationRole).isValid());
    QVERIFY(unchanged(uids.at(0)));
    QVERIFY(unchanged(uids.at(2)));
}

void TestMainWindowMarkerActions::publishedMarkerWithoutStatusTextShowsGenuine()
{
    // A status code the table has no text for: the status cell is empty, and an empty cell
    // of the table holds no item until something is written into it.
    const QString uid = uidOf(7);
    // Stored unsent with status code 5, for which the table has no text.
    storeMarker(uid, 0, 5);
    MainWindow window;
    window.show();
    search(window);
    QCOMPARE(statusOf(window, uid), QString());
    // Even empty, the cell returns a string variant, not an invalid one.
    QCOMPARE(view(window)->index(rowOf(window, uid), MarkersModel::StatusColumn).data().type(), QVariant::String);

    // The sent notice must still write the genuine text and drop the icon although the cell
    // started empty.
    emit m_client->repaintCache(uid);
    QCOMPARE(statusOf(window, uid), kGenuine);
    QVERIFY(!view(window)->index(rowOf(window, uid), MarkersModel::UidColumn).data(Qt::DecorationRole).isValid());
}

void TestMainWindowMarkerActions::dateColumnShowsTheWholeDate()
{
    storeMarker(uidOf(1));
    MainWindow window;
    window.show();
    search(window);
    const QModelIndex date = view(window)->index(0, MarkersModel::CreatedColumn);
    // The date as QLocale's short format renders the EditRole value, measured in the table's own
    // font; the column must be strictly wider, leaving room for padding.
    const QString shown = QLocale().toString(date.data(Qt::EditRole).toDateTime(), QLocale::ShortFormat);
    const int needed = table(window)->fontMetrics().horizontalAdvance(shown);
    QVERIFY2(table(window)->columnWidth(MarkersModel::CreatedColumn) > needed,
             qPrintable(QStringLiteral("%1 px for \"%2\" (%3 px)")
                            .arg(table(window)->columnWidth(MarkersModel::CreatedColumn))
                            .arg(shown)
                            .arg(needed)));
}

void TestMainWindowMarkerActions::detailsFromBothSources_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<bool>("local");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("shelfLife");
    QTest::addColumn<QString>("produced");
    // 1: in both, the local record wins; 2: the server's only; 3: stored here, the server fails.
    const QString producedOn = QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toString(QStringLiteral("dd.MM.yyyy"));
    // Local record wins: batch Л-1, 12 * 2592000 seconds shown as "12", and a zero production date
    // shown as "Не указана". Server only: batch С-2, 2591999 seconds shown as "0", so only whole
    // months count, and the server's production date.
    QTest::newRow("local and server") << uidOf(1) << true << true << "Л-1"
                                      << "12"
                                      << "Не указана";
    QTest::newRow("server only") << uidOf(2) << false << true << "С-2"
                                 << "0" << producedOn;
    QTest::newRow("local only, server fails") << uidOf(3) << true << false << "Л-3"
                                              << "12"
                                              << "Не указана";
}

void TestMainWindowMarkerActions::detailsFromBothSources()
{
    QFETCH(QString, uid);
    QFETCH(bool, local);
    QFETCH(bool, remote);
    // The same local date and time that the data function formats, so the expected text and the
    // server's seconds agree.
    const qint64 producedAt = QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toSecsSinceEpoch();
    // The local records: twelve months of shelf life, no production date.
    for (int i : {1, 3}) {
        QMap<QString, QString> record = printedRecord(uidOf(i), StoreFixture::createdToday());
        record[MarkerFields::kBatchNumber.name()] = QStringLiteral("Л-%1").arg(i);
        record[MarkerFields::kExpireTime.name()] = QString::number(12 * 2592000);
        record[MarkerFields::kDateOfProduction.name()] = QStringLiteral("0");
        record[MarkerFields::kUnitTypeId.name()] = QStringLiteral("7");
        QVERIFY(LocalDatabase::instance()->insertMarker(record));
    }
    QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET saved = 1 WHERE UID = ?"), {uidOf(1)}));
    // Unit type 7 is also written to the store's unit types, so the unit name is found there as
    // well as in the in-memory cache.
    LocalDatabase::instance()->insertUnitType("7", "1", "Цемент", "0", "0", "кг", "1", "0");
    // The server's: a second short of a month, a production date.
    for (int i : {1, 2}) {
        QMap<QString, QString> fields = serverMarker(uidOf(i));
        fields["batchNumber"] = QStringLiteral("С-%1").arg(i);
        fields["expireTime"] = QStringLiteral("2591999");
        fields["dateOfProduction"] = QString::number(producedAt);
        fields["unitTypeId"] = QStringLiteral("7");
        fields["quantityPerUnit"] = QStringLiteral("2.5");
        fields["unitMeasure"] = QStringLiteral("кг");
        m_server->setMarker(uidOf(i), fields);
    }
    // For the local-only row every searchMarkerByUID request fails with 500, so the dialog
    // receives no server data.
    if (!remote)
        m_server->setFault(kByUidRoute, statusFault(500));

    MainWindow window;
    usePool({m_server.get()});
    window.show();
    m_client->serverOnline = true;
    search(window);
    QCOMPARE(view(window)->rowCount(), 3); // two from the server, the unsent one from here
    const int row = rowOf(window, uid);
    QVERIFY(row >= 0);

    // QPointer turns null once the dialog is deleted, which the last check waits for.
    QPointer<MarkersInfoDialog> shown;
    QStringList fields;
    QString localStyle, remoteStyle;
    bool warning = false;
    ModalScript script;
    // The dialog must open without a parent; the six fields are read in the order the expected
    // list gives them, and the batch-size field must stay hidden.
    script.then<MarkersInfoDialog>([&](MarkersInfoDialog *dialog) {
        shown = dialog;
        QVERIFY(!dialog->parentWidget());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Информация об идентификационной марке"));
        for (const char *name : {"UIDLineEdit", "vendorLineEdit", "unitTypeLineEdit", "batchNumberLineEdit",
                                 "expireTimeLineEdit", "dateOfProductionLineEdit"})
            fields << child<QLineEdit>(*dialog, QLatin1String(name))->text();
        localStyle = child<QLabel>(*dialog, QStringLiteral("localStatus"))->styleSheet();
        remoteStyle = child<QLabel>(*dialog, QStringLiteral("storageStatus"))->styleSheet();
        warning = child<QLabel>(*dialog, QStringLiteral("lbMessage"))->isVisibleTo(dialog);
        QVERIFY(!child<QLineEdit>(*dialog, QStringLiteral("batchSizeLineEdit"))->isVisibleTo(dialog));
        dialog->accept();
    });
    // The double-click lands on the product-name column, so any cell of the row opens the details,
    // not only the UID cell.
    emit table(window)->doubleClicked(view(window)->index(row, MarkersModel::ProductNameColumn));
    QVERIFY(script.finished());

    // One server lookup per opening, even when the store already has the marker or the lookup
    // fails.
    QCOMPARE(count(*m_server, kByUidRoute), 1);
    QFETCH(QString, batch);
    QFETCH(QString, shelfLife);
    QFETCH(QString, produced);
    QCOMPARE(fields, QStringList({uid, "Test", "Цемент", batch, shelfLife, produced}));
    QCOMPARE(localStyle == kFound, local);
    QCOMPARE(remoteStyle == kFound, remote);
    // The warning label shows whenever one of the two sources did not find the marker.
    QCOMPARE(warning, !(local && remote));
    // Closed: no longer fed, and gone once the event loop runs.
    QTRY_VERIFY(!shown);
}

void TestMainWindowMarkerActions::secondDoubleClickWhileTheServerIsAskedOpensNoSecondDialog()
{
    for (int i : {1, 2}) {
        storeMarker(uidOf(i));
        m_server->setMarker(uidOf(i), serverMarker(uidOf(i)));
    }
    MainWindow window;
    usePool({m_server.get()});
    window.show();
    search(window);
    QCOMPARE(view(window)->rowCount(), 2);
    // The first answer is held; meanwhile the operator double-clicks the other row.
    m_server->setFault(kByUidRoute, holdFault(1));
    const QModelIndex first = view(window)->index(rowOf(window, uidOf(1)), MarkersModel::UidColumn);
    const QModelIndex second = view(window)->index(rowOf(window, uidOf(2)), MarkersModel::UidColumn);
    bool clickedMeanwhile = false;
    // On the first lookup the handler double-clicks the second row and then releases the held
    // answer; clickedMeanwhile stops it from acting on any later lookup. The window as context
    // object drops the connection when the window is destroyed.
    connect(m_server.get(), &MarkingServer::requestReceived, &window, [&](const MarkingServer::JournalEntry &entry) {
        if (entry.route != kByUidRoute || clickedMeanwhile)
            return;
        clickedMeanwhile = true;
        emit table(window)->doubleClicked(second);
        m_server->releaseHeld();
    });

    QStringList shownUids;
    QString remoteStyle;
    ModalScript script;
    script.then<MarkersInfoDialog>([&](MarkersInfoDialog *dialog) {
        shownUids << child<QLineEdit>(*dialog, QStringLiteral("UIDLineEdit"))->text();
        remoteStyle = child<QLabel>(*dialog, QStringLiteral("storageStatus"))->styleSheet();
        dialog->accept();
    });
    emit table(window)->doubleClicked(first);
    QVERIFY(script.finished());
    // Only the first marker's dialog appears, filled with the server's data, and only one lookup
    // was made, so the second double-click neither opened a dialog nor asked the server.
    QCOMPARE(shownUids, QStringList({uidOf(1)}));
    QCOMPARE(remoteStyle, kFound);
    QCOMPARE(count(*m_server, kByUidRoute), 1);
    QVERIFY(clickedMeanwhile);
}

void TestMainWindowMarkerActions::detailsDialogTakesOnlyItsOwnMarker()
{
    // Built directly for uidOf(1) and fed through updateMarkerInfo, without a window or a server.
    MarkersInfoDialog dialog(uidOf(1));
    auto *uidField = child<QLineEdit>(dialog, QStringLiteral("UIDLineEdit"));
    auto *local = child<QLabel>(dialog, QStringLiteral("localStatus"));
    QMap<QString, QString> other = {{MarkerFields::kUID.name(), uidOf(2)},
                                    {MarkerFields::kBatchNumber.name(), "чужая"}};
    // Data of another UID is offered with both second-argument values; neither may fill a field,
    // mark the local label found or show the warning.
    dialog.updateMarkerInfo(other, 1);
    dialog.updateMarkerInfo(other, 0);
    QVERIFY(uidField->text().isEmpty());
    QVERIFY(local->styleSheet() != kFound);
    QVERIFY(!child<QLabel>(dialog, QStringLiteral("lbMessage"))->isVisibleTo(&dialog));

    // Its own UID with 1 fills the fields and gives localStatus the found style.
    dialog.updateMarkerInfo({{MarkerFields::kUID.name(), uidOf(1)}, {MarkerFields::kBatchNumber.name(), "своя"}}, 1);
    QCOMPARE(uidField->text(), uidOf(1));
    QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("batchNumberLineEdit"))->text(), QStringLiteral("своя"));
    QCOMPARE(local->styleSheet(), kFound);
}

ZORVIK_TEST_MAIN(TestMainWindowMarkerActions)
#include "tst_mainwindow_markeractions.moc"
