// The single-instance guard between real processes: each scenario starts copies of a small helper program in a
// temporary folder of its own (the guard meets in TMPDIR) and reads what each copy reports.

#include "tests/support/testenvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <signal.h>
#include <vector>

// Runs the single-instance guard between real processes by launching copies of the helper program
// and reading the lines each one reports. init() gives every test a fresh temporary folder, and
// start() points each helper's TMPDIR and XDG_RUNTIME_DIR at it, so only the instances of one test
// can meet. start() keeps each process in m_processes, nextLine() and startPrimary() read their
// reports, and cleanup() ends them all before the folder goes away; start() therefore needs init()
// to have run first.
class TestSingleApplication : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondStartDeliversItsMessage();
    void activationWindowComesToFront_data();
    void activationWindowComesToFront();
    void simultaneousStartsHaveOnePrimary();
    void nextStartAfterFirstEnds_data();
    void nextStartAfterFirstEnds();
    void unansweringInstanceTimesOut();
    void otherApplicationsDoNotMeet();

private:
    QProcess *start(const QStringList &arguments);
    // The helper's next line of output; empty when none came within the time limit.
    static QString nextLine(QProcess *process);
    // Returns the socket path from a "primary <path>" line by skipping the 8 characters of
    // "primary "; a "secondary" line or no line at all gives an empty string, which callers test
    // for.
    static QString startPrimary(QProcess *process);

    std::unique_ptr<QTemporaryDir> m_folder;
    // Owns every helper the current test started, so cleanup() reaches them even when a check
    // fails halfway.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestSingleApplication::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TestSingleApplication::cleanup()
{
    // SIGCONT first resumes a helper that unansweringInstanceTimesOut left stopped, since it could
    // otherwise never see its input close. Closing the write channel ends the helper's standard
    // input, which is what a primary quits on; whatever still runs after ten seconds is killed.
    // Every process ends before the folder is removed, because primaries keep their socket in it.
    for (const auto &process : m_processes) {
        ::kill(pid_t(process->processId()), SIGCONT);
        process->closeWriteChannel();
        if (!process->waitForFinished(10000))
            process->kill();
        process->waitForFinished();
    }
    m_processes.clear();
    m_folder.reset();
}

QProcess *TestSingleApplication::start(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both point at the test's own folder, so no test meets an instance from another; the
    // offscreen platform lets the helper create its window without a display.
    environment.insert(QStringLiteral("TMPDIR"), m_folder->path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder->path());
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(ZORVIK_INSTANCE_HELPER), arguments);
    if (!process->waitForStarted())
        qWarning("cannot start the helper: %s", qPrintable(process->errorString()));
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QString TestSingleApplication::nextLine(QProcess *process)
{
    // One deadline covers the whole wait, so several partial reads together still stop after 30
    // seconds; a process that ends without completing a line makes waitForReadyRead fail and
    // yields an empty string.
    QDeadlineTimer deadline(30000);
    while (!process->canReadLine()) {
        if (deadline.hasExpired() || !process->waitForReadyRead(int(deadline.remainingTime())))
            return QString();
    }
    return QString::fromUtf8(process->readLine()).chopped(1);
}

QString TestSingleApplication::startPrimary(QProcess *process)
{
    const QString line = nextLine(process);
    return line.startsWith(QLatin1String("primary ")) ? line.mid(8) : QString();
}

void TestSingleApplication::secondStartDeliversItsMessage()
{
    QProcess *first = start({});
    QVERIFY(!startPrimary(first).isEmpty());

    // Non-ASCII text, both kinds of quote and an embedded newline; the primary prints each message
    // as one line, so the newline splits its report into the two lines checked below.
    const QString message = QStringLiteral("второй запуск: \"x\" 'y' \n next line");
    QProcess *second = start({"--send", message});
    QCOMPARE(nextLine(second), QStringLiteral("secondary"));
    QCOMPARE(nextLine(second), QStringLiteral("delivered"));
    QVERIFY(second->waitForFinished());
    QCOMPARE(second->exitCode(), 0);

    QCOMPARE(nextLine(first), QStringLiteral("message:второй запуск: \"x\" 'y' "));
    QCOMPARE(nextLine(first), QStringLiteral(" next line"));

    // The empty message the program sends at start-up goes through as well.
    QProcess *third = start({"--send", ""});
    QCOMPARE(nextLine(third), QStringLiteral("secondary"));
    QCOMPARE(nextLine(third), QStringLiteral("delivered"));
    QCOMPARE(nextLine(first), QStringLiteral("message:"));
}

void TestSingleApplication::activationWindowComesToFront_data()
{
    QTest::addColumn<QString>("windowMode");
    QTest::newRow("window set before the message") << QStringLiteral("before");
    QTest::newRow("message waits for the window") << QStringLiteral("after");
}

void TestSingleApplication::activationWindowComesToFront()
{
    QFETCH(QString, windowMode);

    // With "after" the activation window is set only once the message has been handled, yet
    // activation must still happen.
    QProcess *first = start({"--window", windowMode});
    QVERIFY(!startPrimary(first).isEmpty());
    QProcess *second = start({"--send", ""});
    QCOMPARE(nextLine(second), QStringLiteral("secondary"));
    QCOMPARE(nextLine(second), QStringLiteral("delivered"));

    QCOMPARE(nextLine(first), QStringLiteral("message:"));
    QCOMPARE(nextLine(first), QStringLiteral("activated"));
}

void TestSingleApplication::simultaneousStartsHaveOnePrimary()
{
    constexpr int count = 8;
    // Each racer prints "waiting" before it polls for this file, so creating it after all eight
    // have reported releases them together.
    const QString barrier = m_folder->filePath(QStringLiteral("go"));
    std::vector<QProcess *> racers;
    for (int i = 0; i < count; ++i)
        racers.push_back(start({"--barrier", barrier, "--send", QStringLiteral("from %1").arg(i)}));
    for (QProcess *racer : racers)
        QCOMPARE(nextLine(racer), QStringLiteral("waiting"));
    QFile go(barrier);
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();

    QProcess *primary = nullptr;
    for (QProcess *racer : racers) {
        const QString role = nextLine(racer);
        if (role.startsWith(QLatin1String("primary "))) {
            QVERIFY2(!primary, "two processes became primary");
            primary = racer;
        } else {
            QCOMPARE(role, QStringLiteral("secondary"));
            QCOMPARE(nextLine(racer), QStringLiteral("delivered"));
        }
    }
    QVERIFY2(primary, "no process became primary");

    // The primary gets one message from each of the other seven racers in no set order, so both
    // lists are sorted; if racer 3 won, the expected list runs from "message:from 0" to "from 7"
    // without "from 3".
    QStringList received;
    for (int i = 0; i < count - 1; ++i)
        received << nextLine(primary);
    received.sort();
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        if (primary != racers[std::size_t(i)])
            expected << QStringLiteral("message:from %1").arg(i);
    }
    expected.sort();
    QCOMPARE(received, expected);
}

void TestSingleApplication::nextStartAfterFirstEnds_data()
{
    QTest::addColumn<bool>("crash");
    QTest::newRow("first instance killed") << true;
    QTest::newRow("first instance ended normally") << false;
}

void TestSingleApplication::nextStartAfterFirstEnds()
{
    QFETCH(bool, crash);

    QProcess *first = start({});
    const QString socketPath = startPrimary(first);
    QVERIFY(!socketPath.isEmpty());
    QVERIFY(QFileInfo::exists(socketPath));
    // A killed primary leaves its socket file behind, while a normal end through closed input
    // removes it; either way the next start must become primary on the same path and still receive
    // messages.
    if (crash) {
        first->kill();
        QVERIFY(first->waitForFinished());
        QVERIFY2(QFileInfo::exists(socketPath), "a killed instance should leave its socket file behind");
    } else {
        first->closeWriteChannel();
        QVERIFY(first->waitForFinished());
        QCOMPARE(first->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(socketPath));
    }

    QProcess *next = start({});
    QCOMPARE(startPrimary(next), socketPath);
    QProcess *sender = start({"--send", "hello"});
    QCOMPARE(nextLine(sender), QStringLiteral("secondary"));
    QCOMPARE(nextLine(sender), QStringLiteral("delivered"));
    QCOMPARE(nextLine(next), QStringLiteral("message:hello"));
}

void TestSingleApplication::unansweringInstanceTimesOut()
{
    QProcess *first = start({});
    QVERIFY(!startPrimary(first).isEmpty());
    // The stopped primary's socket stays in place but nothing answers, so the 300 ms timeout must
    // end in "not delivered"; cleanup() resumes the process.
    QCOMPARE(::kill(pid_t(first->processId()), SIGSTOP), 0);

    QProcess *second = start({"--send", "anyone?", "--timeout", "300"});
    QCOMPARE(nextLine(second), QStringLiteral("secondary"));
    QCOMPARE(nextLine(second), QStringLiteral("not delivered"));
    QVERIFY(second->waitForFinished());
}

void TestSingleApplication::otherApplicationsDoNotMeet()
{
    QProcess *first = start({});
    QVERIFY(!startPrimary(first).isEmpty());
    // A different application name in the same folder must not find the first instance, so it
    // becomes a primary of its own.
    QProcess *other = start({"--app", "Other", "--send", "x"});
    QVERIFY(!startPrimary(other).isEmpty());
}

ZORVIK_TEST_GUILESS_MAIN(TestSingleApplication)
#include "tst_singleapplication.moc"
