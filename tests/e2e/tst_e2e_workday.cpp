// An operator's day with the whole program against the marking-server double and a label queue:
// 20 labels on-line, each label's QR code that of its stored marker and all of them published;
// the server goes away, 5 labels off-line, the server comes back and gets them exactly once;
// today's search shows all 25; 2 of them are spoiled and the server confirms it; the quarterly
// report counts them and is printed to a PDF file.

#include "tests/e2e/e2efixture.h"
#include "tests/support/capturedlabel.h"
#include "tests/support/testenvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace E2E;

namespace
{

const QString kOfflineQuestion = QStringLiteral(
    "Внимание!\tЗорвик - производитель разботает в режиме Offline!\nМарки, напечатанные в режиме Offline, заносятся "
    "в локальную БД\nи будут переданы на сервер системы Зорвик после восстановления соединения.\nНевозможно "
    "проверить количество разрешенных к печати идентификационных марок!\n\nВы желаете продолжить печать?");

const QString kSpoilQuestion = QStringLiteral(
    "Внимание!\tВыбранные идентификационные марки (2 шт.)\nбудут отмечены как испорченные.\nПродолжить?");

} // namespace

class TestE2EWorkday : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The day's labels are searched as today's and counted in this quarter: the day runs
        // apart from midnight (the wait stays within a test function's five minutes).
        TestEnvironment::clearOfMidnight(4 * 60);
        QString error;
        QVERIFY2(m_queue.start(&error), qPrintable(error));
    }

    void printPublishSearchAndReport();

private:
    // The labels that came out so far match the stored markers one to one, QR code for QR code.
    void verifyLabelsMatchStore(const Workstation &workstation, int count);

    LabelQueue m_queue;
};

void TestE2EWorkday::verifyLabelsMatchStore(const Workstation &workstation, int count)
{
    QVERIFY2(m_queue.printer.waitForJobs(count, 60000), qPrintable(m_queue.cupsd.errorLog()));
    QStringList errors;
    const QList<CapturedLabel> labels = CapturedLabel::read(m_queue.printer.jobs(), &errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(labels.size(), count);
    const auto stored = workstation.markers();
    QCOMPARE(stored.size(), count);
    for (const CapturedLabel &label : labels) {
        QVERIFY2(stored.contains(label.number), qPrintable(label.number));
        QCOMPARE(stored.value(label.number).value(MarkerFields::kMarkerString.name()), label.payload);
    }
}

void TestE2EWorkday::printPublishSearchAndReport()
{
    const auto server = startDouble();
    const quint16 port = server->port();
    Workstation workstation;
    workstation.provision(*server);
    Program program(workstation);
    QVERIFY2(program.start(), qPrintable(program.failureText()));

    // On-line: 20 labels, 20 stored markers, all accepted with the publication tick.
    program.send(QStringLiteral("print 20"));
    QVERIFY2(!program.take(QStringLiteral("@run-ended")).isNull(), qPrintable(program.failureText()));
    QVERIFY2(program.boxes().isEmpty(), qPrintable(program.boxes().join(QLatin1Char('\n'))));
    verifyLabelsMatchStore(workstation, 20);
    QVERIFY(workstation.waitForAccepted(20));
    QCOMPARE(server->markerCount(), 20);

    // The server goes away: 5 labels off-line, after the operator's yes, stored unsent.
    server->close();
    QVERIFY2(!program.take(QStringLiteral("@offline")).isNull(), qPrintable(program.failureText()));
    program.send(QStringLiteral("print 5"));
    QVERIFY2(!program.take(QStringLiteral("@run-ended")).isNull(), qPrintable(program.failureText()));
    QCOMPARE(program.boxes(), QStringList{kOfflineQuestion});
    verifyLabelsMatchStore(workstation, 25);
    const QSet<QString> offline = workstation.markerUids(SendingState::Saved::Unsent);
    QCOMPARE(offline.size(), 5);

    // It comes back: the 5 are published, and every marker of the day went out exactly once.
    QVERIFY(server->listen(QHostAddress::LocalHost, port));
    QVERIFY2(!program.take(QStringLiteral("@online")).isNull(), qPrintable(program.failureText()));
    QVERIFY(workstation.waitForAccepted(25));
    const QMap<QString, int> published = answeredPublications(*server);
    QCOMPARE(QSet<QString>(published.keyBegin(), published.keyEnd()), workstation.markerUids());
    for (auto it = published.cbegin(); it != published.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    QCOMPARE(server->markerCount(), 25);

    // Today's search finds them all.
    program.send(QStringLiteral("search"));
    QCOMPARE(program.take(QStringLiteral("@rows")), QStringLiteral("25"));

    // Two of them spoiled: recorded in the store and confirmed by the server at once.
    program.send(QStringLiteral("spoil 2"));
    QVERIFY2(!program.take(QStringLiteral("@spoiled")).isNull(), qPrintable(program.failureText()));
    QCOMPARE(program.boxes().mid(1), QStringList{kSpoilQuestion});
    QSet<QString> spoiled;
    const auto stored = workstation.markers();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (it.value().value(MarkerFields::kStatusCode.name()) == markerStatusText(MarkerStatus::Spoiled)) {
            spoiled.insert(it.key());
            QCOMPARE(it.value().value(MarkerFields::kNeedUpdate.name()),
                     SendingState::text(SendingState::NeedUpdate::Nothing));
            QCOMPARE(server->marker(it.key()).value(QStringLiteral("statusCode")), QStringLiteral("1"));
        }
    }
    QCOMPARE(spoiled.size(), 2);

    // The quarterly report counts them and prints to a PDF file.
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("report.pdf"));
    program.send(QStringLiteral("report ") + pdf);
    const QString report = program.take(QStringLiteral("@report"));
    // One row for the day's product and batch: 25 printed, 2 rejected; and the same in all.
    QVERIFY2(report.contains(QStringLiteral("\nСыр\nП-7\n55\nA-1\n25\n2\nВсего:\n25\n2\n")),
             qPrintable(report + program.failureText()));
    QCOMPARE(program.take(QStringLiteral("@pdf")), pdf);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(5), QByteArray("%PDF-"));

    QCOMPARE(program.boxes().size(), 2);
    QCOMPARE(program.stop(), 0);
}

ZORVIK_TEST_GUILESS_MAIN(TestE2EWorkday)
#include "tst_e2e_workday.moc"
