// Labels printed from the main window all the way to a network label printer: the window's
// print run through the CUPS spooler, a private scheduler with a raw queue and a printer that
// captures what arrives, the real store file and, on-line, the marking-server double. Every
// label that came out has exactly one stored marker with its QR payload, its number and its
// quantity, and every stored marker came out. On-line markers reach the server with the
// publication tick, off-line ones stay unsent; a queue that starts refusing jobs in the middle
// of a run ends it with the operator told how many labels were printed.
#include "store/quantitytext.h"
#include "testbed/capturingprinter.h"
#include "testbed/privatecupsd.h"
#include "tests/server/serverfixture.h"
#include "tests/support/capturedlabel.h"
#include "tests/support/scriptedprinterchooser.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"
#include "tests/ui/printrunfixture.h"

#include <QProgressBar>
#include <QSet>

using namespace PrintRunFixture;

namespace
{

const QString kLabelQueue = QStringLiteral("ZORVIK_LABEL");
constexpr int kDeliveryTimeoutMs = 30000;

const QString kOfflineQuestion = QStringLiteral(
    "Зорвик - производитель разботает в режиме Offline!\nМарки, напечатанные в режиме Offline, заносятся в локальную "
    "БД\nи будут переданы на сервер системы Зорвик после восстановления соединения.\nНевозможно проверить "
    "количество разрешенных к печати идентификационных марок!\n\nВы желаете продолжить печать?");

void expectOfflineQuestion(ScriptedPrompt &prompt, QWidget *window)
{
    prompt.expect(kOfflineQuestion).icon(QMessageBox::Question).parent(window).answer(QMessageBox::Yes);
}

QSet<QString> storedUids(const QString &where = QString())
{
    QSet<QString> uids;
    for (const QStringList &row : StoreFixture::rows(QStringLiteral("SELECT UID FROM markers ") + where))
        uids.insert(row.first());
    return uids;
}

} // namespace

class TestPrintRunCups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void offlineLabelsAreStoredUnsent();
    void onlineLabelsReachTheServer();
    void queueRefusingJobsEndsTheRun();

private:
    // Waits until the scheduler has passed every job on, then holds what the printer got
    // against the store: `count` labels, each with exactly one stored marker of the same
    // payload, number, quantity and unit, and no stored marker that did not come out.
    void verifyLabelsMatchStore(int count);

    PrivateCupsd m_cupsd;
    CapturingPrinter m_printer;
    std::unique_ptr<MarkingServer> m_server;
};

void TestPrintRunCups::initTestCase()
{
    // Before anything in the process asks libcups (the window's printer does).
    QVERIFY2(m_cupsd.start(), qPrintable(m_cupsd.errorString()));
    QVERIFY(m_printer.start());
    QVERIFY2(m_cupsd.addRawQueue(kLabelQueue, m_printer.port()), qPrintable(m_cupsd.errorString()));

    ServerFixture::startTrustingClient();
    prepareStore();
    m_server = ServerFixture::startServer();
    QVERIFY(m_server->isStrict());
    // The publication tick comes every second once the window is on-line.
    AppSettings::instance()->setValue(SettingsKeys::kSaveCacheInterval, 1);
}

void TestPrintRunCups::init()
{
    QVERIFY(StoreFixture::exec(QStringLiteral("DELETE FROM markers")));
    QVERIFY2(m_cupsd.setAcceptingJobs(kLabelQueue, true), qPrintable(m_cupsd.errorString()));
    m_printer.clear();
    m_server->clearJournal();
    m_server->clearMarkers();
    AppSettings::instance()->setValue(SettingsKeys::kPrinterName, kLabelQueue);
}

void TestPrintRunCups::cleanup()
{
    // Nothing of one run may arrive during the next. The wait lasts while labels come out.
    QVERIFY(ProgressWait::until([this] { return m_cupsd.allJobsEnded(); }, [this] { return m_printer.jobCount(); },
                                kDeliveryTimeoutMs));
}

void TestPrintRunCups::verifyLabelsMatchStore(int count)
{
    QVERIFY2(m_printer.waitForJobs(count, kDeliveryTimeoutMs), qPrintable(m_cupsd.errorLog()));
    QTRY_VERIFY_WITH_TIMEOUT(m_cupsd.allJobsEnded(), kDeliveryTimeoutMs);

    QStringList errors;
    const QList<CapturedLabel> labels = CapturedLabel::read(m_printer.jobs(), &errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(m_printer.jobCount(), count); // one job per label
    QCOMPARE(labels.size(), count);

    QSet<QString> printed;
    for (const CapturedLabel &label : labels) {
        const QList<QStringList> markers = StoreFixture::rows(
            QStringLiteral("SELECT UID, unitMeasure FROM markers WHERE markerString = ?"), {label.payload});
        QVERIFY2(markers.size() == 1, qPrintable(QStringLiteral("%1 stored markers carry the payload %2 of label %3")
                                                     .arg(markers.size())
                                                     .arg(label.payload, label.number)));
        QCOMPARE(markers.first().at(0), label.number);
        QCOMPARE(markers.first().at(1), label.unitText);
        const QVariant quantity =
            StoreFixture::scalar(QStringLiteral("SELECT quantityPerUnit FROM markers WHERE UID = ?"), {label.number});
        QCOMPARE(label.quantityText, quantityText(quantity));
        printed.insert(label.number);
    }
    QCOMPARE(printed.size(), count);
    QCOMPARE(storedUids(), printed);
}

void TestPrintRunCups::offlineLabelsAreStoredUnsent()
{
    // No printer set yet: the operator picks the queue in the print dialog.
    AppSettings::instance()->setValue(SettingsKeys::kPrinterName, QString());
    ScriptedPrinterChooser chooser;
    chooser.chooseNext(kLabelQueue);
    Window window;
    ServerFixture::usePool({}); // no server to reach
    window.show();
    fillForm(window, QStringLiteral("2"));
    WindowFixture::child<QDoubleSpinBox>(window, QStringLiteral("dsbProductQuantity"))->setValue(1.25);
    ScriptedPrompt prompt;
    expectOfflineQuestion(prompt, &window);

    ModalScript script;
    pressPrint(window, script);
    QVERIFY(jobEnded(window));
    QVERIFY(prompt.allShown());
    QVERIFY(chooser.allUsed());
    QVERIFY(!HttpClient::instance()->serverOnline);

    verifyLabelsMatchStore(2);
    QCOMPARE(storedUids(QStringLiteral("WHERE saved = 0")).size(), 2);
    QCOMPARE(m_server->journal().size(), 0);
}

void TestPrintRunCups::onlineLabelsReachTheServer()
{
    HttpClient *client = HttpClient::instance();
    Window window;
    ServerFixture::usePool({m_server.get()});
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(client->serverOnline, 20000);
    client->getMyVendorSync(); // the limit, as start-up asks for it
    QCOMPARE(AppSettings::instance()->markersPermitted, m_server->vendor().markersPermitted);
    fillForm(window, QStringLiteral("3"));
    ScriptedPrompt prompt; // on-line, within the limit: no question

    ModalScript script;
    pressPrint(window, script);
    QVERIFY(jobEnded(window));
    QVERIFY(script.finished());
    verifyLabelsMatchStore(3);

    // The publication tick takes every marker to the server, which confirms each of them.
    const QSet<QString> uids = storedUids();
    QTRY_COMPARE_WITH_TIMEOUT(storedUids(QStringLiteral("WHERE saved = 1")), uids, 20000);
    for (const QString &uid : uids)
        QVERIFY2(m_server->hasMarker(uid), qPrintable(uid));
    QSet<QString> published;
    for (const MarkingServer::JournalEntry &entry : m_server->journal(QStringLiteral("MarkerManager/publishMarker"))) {
        QVERIFY2(entry.violation.isEmpty(), qPrintable(entry.violation));
        const QVariantList sent = entry.requestObject.value("paramStruct").toMap().value("markerList").toList();
        for (const QVariant &marker : sent) {
            const QVariantMap fields = marker.toMap();
            const QString uid = fields.value("UID").toString();
            published.insert(uid);
            QCOMPARE(fields.value("markerString").toString(),
                     StoreFixture::scalar(QStringLiteral("SELECT markerString FROM markers WHERE UID = ?"), {uid})
                         .toString());
        }
    }
    QCOMPARE(published, uids);
}

void TestPrintRunCups::queueRefusingJobsEndsTheRun()
{
    bool rejected = false;
    Window window;
    ServerFixture::usePool({});
    window.show();
    fillForm(window, QStringLiteral("5"));
    // The administrator rejects jobs on the queue while the third label is about to go: the
    // worker waits for the window to take the progress step before it sends that label.
    auto *progress = window.findChild<QProgressBar *>(QStringLiteral("printingProgressBar"));
    QVERIFY(progress);
    connect(progress, &QProgressBar::valueChanged, progress, [&](int value) {
        if (value == 3 && !rejected)
            rejected = m_cupsd.setAcceptingJobs(kLabelQueue, false);
    });

    ScriptedPrompt prompt;
    expectOfflineQuestion(prompt, &window);
    prompt
        .expect(QStringLiteral("Печать прервана: Этикетка не отправлена на принтер: Очередь печати «%1» не "
                               "принимает задания\nНапечатано этикеток: 2 из 5.")
                    .arg(kLabelQueue))
        .title(QStringLiteral("Ошибка"))
        .icon(QMessageBox::Critical)
        .parent(&window);
    ModalScript script;
    pressPrint(window, script);
    QVERIFY(jobEnded(window));
    QVERIFY2(rejected, qPrintable(m_cupsd.errorString()));
    QVERIFY(prompt.allShown());

    // The two labels the queue took came out and are stored; nothing else is.
    verifyLabelsMatchStore(2);
    QVERIFY(printButton(window)->isEnabled());
}

ZORVIK_TEST_MAIN(TestPrintRunCups)
#include "tst_printrun_cups.moc"
