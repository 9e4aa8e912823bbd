// Specifications against the marking-server double: markers linked on-line reach the
// server at once as an update packet and leave the upload queue; the start-up information
// about markers not linked to a specification; the low-limit warning, shown once per start
// with the on-line or the off-line text.
#include "tests/ui/specificationsfixture.h"
#include "tests/server/serverfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace SpecificationsFixture;
using namespace ServerFixture;
using WindowFixture::child;

namespace
{

// The journal is filtered by this route to find the link packet; the statistic route below is only
// counted.
const QString kLinkUpdateRoute = QStringLiteral("/api/v1/markers/metadata/update");
const QString kStatisticRoute = QStringLiteral("/api/v1/markers/metadata/statistic");
// %1 is filled with the unlinked count and %2 with the linked count, so the row with 10 linked and
// 3 unlinked expects arg(3).arg(10).
const QString kUnlinkedText =
    QStringLiteral("Есть марки не связанные со спецификацией.\nБез спецификации: %1\nCо спецификацией Тиссарон: %2");
// %1 is the remaining limit, which can be negative when more markers were printed than permitted.
const QString kLowLimitText = QStringLiteral("Осталось мало разрешенных к печати идентификационных марок.\nВаш текущий "
                                             "лимит: %1\nОбратитесь к оператору системы для увеличения лимита.");
const QString kOfflineLimitText =
    QStringLiteral("Отсутствует соединение с сервером:\nНевозможно проверить количество разрешенных к печати марок.");

// `total` markers known to the server, the first `linked` of them linked.
void seedServerMarkers(MarkingServer &server, int total, int linked)
{
    QMap<QString, QString> links;
    for (int i = 0; i < total; ++i) {
        // The UIDs are consecutive 13-digit numbers starting at 2000000000000, so total 13 with
        // linked 10 gives UIDs ending 000 to 012, and the first ten are linked.
        const QString uid = QString::number(2000000000000LL + i);
        server.setMarker(uid, {{QStringLiteral("UID"), uid}, {QStringLiteral("statusCode"), QStringLiteral("0")}});
        if (i < linked)
            links.insert(uid, QStringLiteral("A"));
    }
    // The links go to the server in one call after the loop; with linked 0 the map is empty.
    server.setLinks(links);
}

} // namespace

class TestSpecificationsServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<MarkingServer> m_server;
    // Set once in initTestCase and shared by every test function and data row.
    HttpClient *m_client = nullptr;

private slots:
    void initTestCase()
    {
        m_client = startTrustingClient();
        WindowFixture::prepare();
        m_server = startServer();
    }
    void init()
    {
        // init runs before each function and each data row, so no row sees the previous row's
        // store rows, journal, markers or links.
        StoreFixture::clearTables();
        storeSpecifications();
        m_server->clearJournal();
        m_server->clearMarkers();
        m_server->setLinks({});
    }

    void linkedOnLineReachesServer();
    void startUpWarnings_data();
    void startUpWarnings();
};

void TestSpecificationsServer::linkedOnLineReachesServer()
{
    auto window = openWindow();
    const QStringList uids = {QStringLiteral("1000010000001"), QStringLiteral("1000010000002")};
    storeMarkers(uids);
    QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET saved = 1")));
    usePool({m_server.get()}); // in place of the servers the window took from the settings
    m_client->login();
    QVERIFY(!m_client->accessToken.isEmpty());
    findAndSelect(*window, uids);
    // The client is put on-line only after login and selection, just before the dialog opens, so
    // the link takes the on-line path.
    m_client->serverOnline = true;

    specLinkDialog *dialog = openLinkDialog(*window);
    QVERIFY(dialog);
    QComboBox *list = dialog->findChild<QComboBox *>(QStringLiteral("comboBoxSpecif"));
    // The entry is found by name plus its date in parentheses; if findText gives -1, the combo box
    // ends with no selection.
    list->setCurrentIndex(list->findText(kBracketName + QStringLiteral("(2019-07-07)")));
    ScriptedPrompt prompt;
    prompt
        .expect(QStringLiteral("Выбранные идентификационные марки (2 шт.)\nбудут связанны с выбранной "
                               "спецификацией.\nПродолжить?"))
        .answer(QMessageBox::Yes);
    dialog->findChild<QPushButton *>(QStringLiteral("specLinkOKbutton"))->click();
    // The confirmation must have appeared with the count 2 and been answered Yes, or nothing is
    // sent.
    QVERIFY(prompt.allShown());

    // One update packet with both numbers, accepted: the queue is empty again.
    const QList<MarkingServer::JournalEntry> packets = m_server->journal(kLinkUpdateRoute);
    QCOMPARE(packets.size(), 1);
    // An empty violation and status 200 together mean the double accepted the packet.
    QCOMPARE(packets.first().violation, QString());
    QCOMPARE(packets.first().status, 200);
    const QJsonObject body = packets.first().json.object();
    QCOMPARE(body.value(QStringLiteral("metadata")).toObject(),
             (QJsonObject{{QStringLiteral("specification"), kBracketName},
                          {QStringLiteral("ref"), QStringLiteral("ref-D")},
                          {QStringLiteral("date"), QStringLiteral("2019-07-07T10:00:00")}}));
    QJsonArray sentUids = body.value(QStringLiteral("uid")).toArray();
    QCOMPARE(sentUids.size(), 2);
    // The UIDs must arrive in the same order as they were selected.
    QCOMPARE((QStringList{sentUids.at(0).toString(), sentUids.at(1).toString()}), uids);
    QCOMPARE(m_server->links().value(uids.at(0)), kBracketName);
    QCOMPARE(m_server->links().value(uids.at(1)), kBracketName);
    // An empty spec_cache means nothing is left in the upload queue after the accepted packet.
    QCOMPARE(StoreFixture::scalar(QStringLiteral("SELECT count(*) FROM spec_cache")).toInt(), 0);
    // The link is recorded in the local markers table as well as on the server.
    QCOMPARE(
        StoreFixture::scalar(QStringLiteral("SELECT count(*) FROM markers WHERE specification = ?"), {kBracketName})
            .toInt(),
        2);
}

void TestSpecificationsServer::startUpWarnings_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("specifications");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("linked");
    QTest::addColumn<int>("unlinked");
    QTest::addColumn<QStringList>("boxes");
    // MinPermittedForAlarm is 5000.
    QTest::newRow("on-line, limit low") << true << false << 4999 << 0 << 0 << QStringList{kLowLimitText.arg(4999)};
    // At exactly 5000 no box is shown, so the warning needs a remaining count strictly below the
    // alarm value.
    QTest::newRow("on-line, limit at the alarm") << true << false << 5000 << 0 << 0 << QStringList();
    // A remaining count of -3 means 20003 printed against 20000 permitted, and the negative value
    // appears in the text.
    QTest::newRow("on-line, limit used up") << true << false << -3 << 0 << 0 << QStringList{kLowLimitText.arg(-3)};
    // Off-line, the fixed off-line text replaces the numbered one, and it still appears only when
    // the count is below the alarm value.
    QTest::newRow("off-line, limit low") << false << false << 10 << 0 << 0 << QStringList{kOfflineLimitText};
    QTest::newRow("off-line, enough") << false << false << 6000 << 0 << 0 << QStringList();
    // The unlinked-marker box comes before the limit box; the list order is the expected order.
    QTest::newRow("unlinked markers, then the limit")
        << true << true << 100 << 10 << 3 << QStringList{kUnlinkedText.arg(3).arg(10), kLowLimitText.arg(100)};
    // With no unlinked markers and 6000 remaining, neither box is due.
    QTest::newRow("every marker linked") << true << true << 6000 << 4 << 0 << QStringList();
    // Off-line the server is not asked about links.
    QTest::newRow("off-line with specifications") << false << true << 6000 << 0 << 3 << QStringList();
}

void TestSpecificationsServer::startUpWarnings()
{
    QFETCH(bool, online);
    QFETCH(bool, specifications);
    QFETCH(int, remaining);
    QFETCH(int, linked);
    QFETCH(int, unlinked);
    QFETCH(QStringList, boxes);
    AppSettings *settings = AppSettings::instance();
    settings->setValue(SettingsKeys::kIsSpecifications, specifications);
    settings->setValue(SettingsKeys::kMinPermittedForAlarm, 5000);
    settings->markersPermitted = 20000;
    // Remaining is derived as permitted minus printed; for example, 4999 gives printed 15001.
    settings->markersPrinted = 20000 - remaining;
    // The server gets linked plus unlinked markers, and the first `linked` of them are linked.
    seedServerMarkers(*m_server, linked + unlinked, linked);

    MainWindow window;
    usePool({m_server.get()}); // in place of the servers the window took from the settings
    if (online)
        m_client->login();
    m_client->serverOnline = online;
    // As the program entry wires it: the first vendor reply only.
    connect(m_client, &HttpClient::myVendorInfoReceived, &window, &MainWindow::showFewMarkersAlarm);
    ScriptedPrompt prompt;
    // Every expected box must have this title, a warning icon, only an OK button and no parent.
    for (const QString &text : boxes)
        prompt.expect(text)
            .title(QStringLiteral("Внимание!"))
            .icon(QMessageBox::Warning)
            .buttons(QMessageBox::Ok)
            .parent(nullptr);
    LogCapture log(LogCapture::PassOn::Yes);
    // The signal is emitted twice, but each text is expected only once, so the second reply must
    // show nothing and must not ask the server again.
    emit m_client->myVendorInfoReceived();
    emit m_client->myVendorInfoReceived();
    QVERIFY(prompt.allShown());
    // Without the unlinked-marker question the log says why, the two flags in their own lines.
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    const QStringList expectedLines =
        online && specifications ? QStringList()
                                 : QStringList{QStringLiteral("Alarm window wasn't shown."),
                                               QStringLiteral("Is http client online?:  ") + flag(online),
                                               QStringLiteral("Is specifications ON?: ") + flag(specifications)};
    QStringList flagLines;
    // Only lines with these prefixes are compared, so other log output does not affect the check.
    for (const QString &line : log.messages()) {
        if (line.startsWith(QLatin1String("Alarm window")) || line.startsWith(QLatin1String("Is ")))
            flagLines.append(line);
    }
    QCOMPARE(flagLines, expectedLines);
    // Even with two emits, the statistic route is asked at most once, and only when the client is
    // on-line and specifications are on.
    QCOMPARE(count(*m_server, kStatisticRoute), online && specifications ? 1 : 0);
}

ZORVIK_TEST_MAIN(TestSpecificationsServer)
#include "tst_specifications_server.moc"
