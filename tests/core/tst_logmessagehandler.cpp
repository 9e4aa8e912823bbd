// The log handler: the line on standard output and in log.txt, the file's mode, its size limit,
// the switch in the settings, Cyrillic text, many threads at once, and whatever is not a regular
// file of its own in the log's place (a symbolic or hard link, a FIFO, a directory).

#include "core/logmessagehandler.h"

#include "core/appsettings.h"
#include "tests/support/testenvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{

// Standard output (or `stream`) goes to a file while the object lives; text() ends the capture.
class StdoutCapture
{
public:
    // Redirects at the descriptor level with dup2, so whatever is written to the stream's
    // descriptor lands in the capture; tests pass stderr to catch the handler's error lines.
    explicit StdoutCapture(FILE *stream = stdout) : m_stream(stream), m_fd(::fileno(stream))
    {
        m_file.open();
        // Flushed before redirecting so text buffered earlier goes to the real stream, not into
        // the capture.
        std::fflush(m_stream);
        // Keeps the original descriptor so text() can put it back; a non-negative m_saved marks an
        // active capture.
        m_saved = ::dup(m_fd);
        ::dup2(m_file.handle(), m_fd);
    }
    // Restores the stream even when a failed QVERIFY returns from the test early.
    ~StdoutCapture() { text(); }

    // Only the first call ends the capture; later calls find m_saved at -1 and return the stored
    // m_text unchanged.
    QByteArray text()
    {
        if (m_saved >= 0) {
            // Flushed again so text still in the stdio buffer reaches the temporary file before
            // the descriptor is restored.
            std::fflush(m_stream);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
            // The redirected descriptor shares the file's offset, which sits at the end after the
            // writes; rewinding is needed to read them back.
            m_file.seek(0);
            m_text = m_file.readAll();
        }
        return m_text;
    }

private:
    FILE *m_stream;
    int m_fd;
    QTemporaryFile m_file;
    // -1 means no capture is active.
    int m_saved = -1;
    QByteArray m_text;
};

// Calls the handler directly with an empty context, as a debug message, without going through
// qDebug.
void log(const QString &message)
{
    logMessageHandler(QtDebugMsg, QMessageLogContext(), message);
}

QString logPath()
{
    // The file name is appended without a separator, so workPath() is expected to end with one.
    return AppSettings::instance()->workPath() + QStringLiteral("log.txt");
}

QByteArray logText()
{
    QFile file(logPath());
    // A missing or unreadable log reads as empty, the same as an empty log.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Group 1 is the stamp in dd.MM.yyyy hh:mm:ss form and group 2 the message after ": ".
const QRegularExpression kLine(QStringLiteral("^(\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d): (.*)$"));

} // namespace

class TestLogMessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void lineFormat();
    void readableByItsOwnerOnly();
    void symbolicLinkIsNotFollowed();
    void onlyARegularFileOfItsOwnIsWritten_data();
    void onlyARegularFileOfItsOwnIsWritten();
    void sizeLimit_data();
    void sizeLimit();
    void disabled();
    void cyrillic();
    void threads();
};

void TestLogMessageHandler::initTestCase()
{
    // Before the settings object exists the handler must not build it: standard output only.
    QVERIFY(!AppSettings::existingInstance());
    // The capture shows the message reaches standard output bare, without a timestamp.
    StdoutCapture capture;
    log(QStringLiteral("early message"));
    QCOMPARE(capture.text(), QByteArray("early message\n"));
    // Checked again after logging: the handler itself must not have created the settings object.
    QVERIFY(!AppSettings::existingInstance());

    AppSettings::instance();
    // Creating the settings object alone must not produce a log file.
    QVERIFY(!QFile::exists(logPath()));
}

void TestLogMessageHandler::init()
{
    // Each test starts without a log; rmdir removes only an empty directory, which is what the
    // directory case leaves.
    QFile::remove(logPath());
    QDir().rmdir(logPath()); // left by a test that put a directory in its place
    // Re-enabled each time because disabled() switches logging off in the shared settings object.
    AppSettings::instance()->setValue(SettingsKeys::kLogEnabled, true);
}

void TestLogMessageHandler::lineFormat()
{
    // One second of slack because the stamp has whole seconds: a message at 10.9 s is stamped 10
    // s, before a start taken at 10.5 s.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    StdoutCapture capture;
    log(QStringLiteral("Access to workpath: OK"));
    log(QStringLiteral("second line"));
    QCOMPARE(capture.text(), QByteArray("Access to workpath: OK\nsecond line\n"));
    const QDateTime after = QDateTime::currentDateTime();

    // Two lines, each ending in a newline, split into three parts, the last empty.
    const QList<QByteArray> lines = logText().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(2).isEmpty()); // ends with a line break
    const QRegularExpressionMatch match = kLine.match(QString::fromUtf8(lines.at(0)));
    QVERIFY2(match.hasMatch(), lines.at(0).constData());
    QCOMPARE(match.captured(2), QStringLiteral("Access to workpath: OK"));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    QVERIFY(stamp.isValid());
    QVERIFY(stamp >= before && stamp <= after);
    QVERIFY(kLine.match(QString::fromUtf8(lines.at(1))).hasMatch());
}

void TestLogMessageHandler::readableByItsOwnerOnly()
{
    const auto mode = [] {
        struct stat info {
        };
        // -1 when stat fails, so a missing log fails the comparison.
        return ::stat(QFile::encodeName(logPath()).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    // A new log, and one left readable by all by an older version; the umask would allow more.
    const mode_t umaskBefore = ::umask(022);
    // Under umask 022 an ordinary creation would give 0644, so 0600 shows the handler sets the
    // mode itself.
    log(QStringLiteral("first"));
    QCOMPARE(mode(), 0600);
    // Widened to stand for an old log readable by all; the next write must narrow it again.
    QVERIFY(::chmod(QFile::encodeName(logPath()).constData(), 0644) == 0);
    log(QStringLiteral("second"));
    ::umask(umaskBefore);
    // Compared only after the umask is restored, so a failure does not leave the process umask
    // changed.
    QCOMPARE(mode(), 0600);
    QVERIFY(logText().endsWith("second\n"));
}

void TestLogMessageHandler::symbolicLinkIsNotFollowed()
{
    // The link points at a file of another purpose, readable by all.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath(QStringLiteral("notes.txt"));
    const QByteArray content("someone else's notes\n");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QByteArray nativeTarget = QFile::encodeName(target);
    // Made 0644 so a chmod through the link would show on the target.
    QVERIFY(::chmod(nativeTarget.constData(), 0644) == 0);
    QVERIFY(QFile::link(target, logPath()));

    StdoutCapture errors(stderr);
    log(QStringLiteral("first through the link"));
    log(QStringLiteral("second through the link"));
    const QByteArray errorText = errors.text();

    // Two messages give one error line: the refusal is reported once, not per message.
    QCOMPARE(errorText.count('\n'), 1);
    QVERIFY2(errorText.contains(QFile::encodeName(logPath())), errorText.constData());
    struct stat info {
    };
    QVERIFY(::stat(nativeTarget.constData(), &info) == 0);
    QCOMPARE(int(info.st_mode & 0777), 0644);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == content);
    // The link is neither replaced nor removed.
    QVERIFY(QFileInfo(logPath()).isSymLink()); // left as it was
}

void TestLogMessageHandler::onlyARegularFileOfItsOwnIsWritten_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO without a reader") << QStringLiteral("fifo");
    QTest::newRow("FIFO with a reader") << QStringLiteral("fifo with reader");
    QTest::newRow("hard link to another file") << QStringLiteral("hard link");
    QTest::newRow("directory") << QStringLiteral("directory");
}

void TestLogMessageHandler::onlyARegularFileOfItsOwnIsWritten()
{
    QFETCH(QString, kind);
    const QByteArray path = QFile::encodeName(logPath());

    // The log has been written; then something else takes its place.
    {
        // Writes the log once before the swap, so each case covers a handler that has already used
        // the file.
        StdoutCapture capture;
        log(QStringLiteral("while the log was a file"));
    }
    QVERIFY(QFile::remove(logPath()));

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QByteArray other = QFile::encodeName(elsewhere.filePath(QStringLiteral("notes.txt")));
    const QByteArray content("someone else's notes\n");
    int reader = -1;
    if (kind.startsWith(QLatin1String("fifo"))) {
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
        // Widened so that a chmod reaching the FIFO would show in the mode comparison.
        QVERIFY(::chmod(path.constData(), 0644) == 0);
        // A reader that never waits: it shows whatever would reach the FIFO.
        if (kind == QLatin1String("fifo with reader")) {
            // O_NONBLOCK lets this open return without a writer; with a reader present a writer's
            // open succeeds, so only the handler's own checks keep data out.
            reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(reader >= 0);
        }
    } else if (kind == QLatin1String("hard link")) {
        QFile file(QFile::decodeName(other));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY(::chmod(other.constData(), 0644) == 0);
        // Makes the log's path a regular file with link count 2, sharing its inode with another
        // file.
        QVERIFY(::link(other.constData(), path.constData()) == 0);
    } else {
        QVERIFY(QDir().mkdir(logPath()));
        QVERIFY(::chmod(path.constData(), 0755) == 0);
    }
    struct stat before {
    };
    // lstat records the entry itself, not what a link or FIFO leads to.
    QVERIFY(::lstat(path.constData(), &before) == 0);

    StdoutCapture errors(stderr);
    // Both streams captured: messages must still reach standard output while the log is refused.
    StdoutCapture output;
    // Logged in a thread so that an open blocking on a FIFO without reader stalls only this
    // thread, which the timed wait detects.
    std::unique_ptr<QThread> logger(QThread::create([] {
        log(QStringLiteral("first in the log's place"));
        log(QStringLiteral("second in the log's place"));
    }));
    logger->start();
    // The calls return at once or never: the generous wait only keeps a call that waits for a
    // reader of the FIFO from holding the suite, whatever the machine's load.
    const bool returned = logger->wait(60000);
    // A non-blocking reader lets a writer's blocked open return, so the thread ends before the
    // unique_ptr destroys the QThread.
    if (!returned) {
        // A reader of our own lets the waiting open go on, so that the thread can end.
        const int release = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        logger->wait();
        if (release >= 0)
            ::close(release);
    }
    QCOMPARE(output.text(), QByteArray("first in the log's place\nsecond in the log's place\n"));
    const QByteArray errorText = errors.text();
    QVERIFY2(returned, "the log call waited for a reader of the FIFO");

    // One line on standard error, naming the log; the thing in its place left as it was.
    QCOMPARE(errorText.count('\n'), 1);
    // The error line starts with the raw path followed by a space.
    QVERIFY2(errorText.startsWith(path + ' '), errorText.constData());
    struct stat after {
    };
    QVERIFY(::lstat(path.constData(), &after) == 0);
    // Same inode, mode and link count: the entry was not replaced, chmod'ed or given another link.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(int(after.st_mode), int(before.st_mode));
    QCOMPARE(quint64(after.st_nlink), quint64(before.st_nlink));
    if (reader >= 0) {
        char buffer[256];
        // With no writer left the non-blocking read gives 0, or -1 if none ever opened; a positive
        // count means log text went into the FIFO.
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        ::close(reader);
        QVERIFY2(got <= 0, "the log was written into the FIFO");
    }
    if (kind == QLatin1String("hard link")) {
        QFile file(QFile::decodeName(other));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
    if (kind == QLatin1String("directory"))
        QVERIFY(QDir(logPath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));

    // Once the log's place is free again the log is written there.
    QVERIFY(QFile::remove(logPath()) || QDir().rmdir(logPath()));
    {
        StdoutCapture capture;
        log(QStringLiteral("a file again"));
    }
    QVERIFY(logText().endsWith(": a file again\n"));
}

void TestLogMessageHandler::sizeLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("kept");
    // The limit is 1000000 bytes: 999999 keeps the old content, 1000000 or more leaves only the
    // new line.
    QTest::newRow("one byte below the limit: appended") << 999999 << true;
    QTest::newRow("at the limit: started afresh") << 1000000 << false;
    QTest::newRow("above the limit: started afresh") << 1000500 << false;
}

void TestLogMessageHandler::sizeLimit()
{
    QFETCH(int, size);
    QFETCH(bool, kept);
    const QByteArray old(size, 'o');
    {
        QFile file(logPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    StdoutCapture capture;
    log(QStringLiteral("after the limit check"));
    // Ended only to restore standard output; its text is not checked here.
    capture.text();

    const QByteArray text = logText();
    QVERIFY(text.endsWith(": after the limit check\n"));
    // When kept, the new line starts right after the old bytes, at offset 999999 in the first row;
    // otherwise it is the whole file.
    const QByteArray line = kept ? text.mid(size) : text;
    QVERIFY(kLine.match(QString::fromUtf8(line.chopped(1))).hasMatch());
    QCOMPARE(text.startsWith(old), kept);
    // The size rules out anything else, e.g. 999999 plus the line's length when appended.
    QCOMPARE(text.size(), kept ? size + line.size() : line.size());
}

void TestLogMessageHandler::disabled()
{
    AppSettings::instance()->setValue(SettingsKeys::kLogEnabled, false);
    {
        QFile file(logPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier\n");
    }
    StdoutCapture capture;
    log(QStringLiteral("stdout only"));
    QCOMPARE(capture.text(), QByteArray("stdout only\n"));
    // A disabled log is neither appended to nor truncated.
    QCOMPARE(logText(), QByteArray("earlier\n"));
}

void TestLogMessageHandler::cyrillic()
{
    const QString message = QStringLiteral("Ошибка записи: принтер «Зебра» недоступен");
    StdoutCapture capture;
    log(message);
    // Compared as UTF-8 bytes on standard output and in the file.
    QCOMPARE(capture.text(), message.toUtf8() + '\n');
    QVERIFY(logText().endsWith(": " + message.toUtf8() + '\n'));
}

void TestLogMessageHandler::threads()
{
    // 8 threads of 400 lines give 3200 lines of about 80 bytes; the padding makes each write long
    // enough that a torn line would show.
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 400;
    const QString padding(60, QLatin1Char('x'));

    StdoutCapture capture;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back(QThread::create([t, &padding] {
            for (int i = 0; i < linesPerThread; ++i)
                log(QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(padding));
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait(120000));
    const QByteArray out = capture.text();

    // One digit suffices for the thread number because threadCount is 8.
    const QRegularExpression payload(QStringLiteral("^thread (\\d) line (\\d+) x{60}$"));
    // A torn or merged line fails a pattern; a lost or duplicated line leaves fewer than 3200
    // distinct lines.
    auto checkWhole = [&](const QList<QByteArray> &lines, bool stamped) {
        QSet<QString> seen;
        for (const QByteArray &raw : lines) {
            QString line = QString::fromUtf8(raw);
            if (stamped) {
                const QRegularExpressionMatch match = kLine.match(line);
                if (!match.hasMatch())
                    return false;
                line = match.captured(2);
            }
            if (!payload.match(line).hasMatch())
                return false;
            seen.insert(line);
        }
        return seen.size() == threadCount * linesPerThread;
    };
    QList<QByteArray> outLines = out.split('\n');
    // The text ends with a newline, so the last part is empty and dropped before counting.
    QCOMPARE(outLines.takeLast(), QByteArray());
    QCOMPARE(outLines.size(), threadCount * linesPerThread);
    QVERIFY(checkWhole(outLines, false));

    QList<QByteArray> fileLines = logText().split('\n');
    QCOMPARE(fileLines.takeLast(), QByteArray());
    QCOMPARE(fileLines.size(), threadCount * linesPerThread);
    QVERIFY(checkWhole(fileLines, true));
}

ZORVIK_TEST_GUILESS_MAIN(TestLogMessageHandler)
#include "tst_logmessagehandler.moc"
