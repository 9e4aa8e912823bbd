#include "core/logmessagehandler.h"

#include "core/appsettings.h"
#include "tests/support/testenvironment.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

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
    explicit StdoutCapture(FILE *stream = stdout) : m_stream(stream), m_fd(::fileno(stream))
    {
        m_file.open();
        std::fflush(m_stream);
        m_saved = ::dup(m_fd);
        ::dup2(m_file.handle(), m_fd);
    }
    ~StdoutCapture() { text(); }

    QByteArray text()
    {
        if (m_saved >= 0) {
            std::fflush(m_stream);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
            m_file.seek(0);
            m_text = m_file.readAll();
        }
        return m_text;
    }

private:
    FILE *m_stream;
    int m_fd;
    QTemporaryFile m_file;
    int m_saved = -1;
    QByteArray m_text;
};

void log(const QString &message)
{
    logMessageHandler(QtDebugMsg, QMessageLogContext(), message);
}

QString logPath()
{
    return AppSettings::instance()->workPath() + QStringLiteral("log.txt");
}

QByteArray logText()
{
    QFile file(logPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    StdoutCapture capture;
    log(QStringLiteral("early message"));
    QCOMPARE(capture.text(), QByteArray("early message\n"));
    QVERIFY(!AppSettings::existingInstance());

    AppSettings::instance();
    QVERIFY(!QFile::exists(logPath()));
}

void TestLogMessageHandler::init()
{
    QFile::remove(logPath());
    AppSettings::instance()->setValue(SettingsKeys::kLogEnabled, true);
}

void TestLogMessageHandler::lineFormat()
{
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    StdoutCapture capture;
    log(QStringLiteral("Access to workpath: OK"));
    log(QStringLiteral("second line"));
    QCOMPARE(capture.text(), QByteArray("Access to workpath: OK\nsecond line\n"));
    const QDateTime after = QDateTime::currentDateTime();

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
        return ::stat(QFile::encodeName(logPath()).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    // A new log, and one left readable by all by an older version; the umask would allow more.
    const mode_t umaskBefore = ::umask(022);
    log(QStringLiteral("first"));
    QCOMPARE(mode(), 0600);
    QVERIFY(::chmod(QFile::encodeName(logPath()).constData(), 0644) == 0);
    log(QStringLiteral("second"));
    ::umask(umaskBefore);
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
    QVERIFY(::chmod(nativeTarget.constData(), 0644) == 0);
    QVERIFY(QFile::link(target, logPath()));

    StdoutCapture errors(stderr);
    log(QStringLiteral("first through the link"));
    log(QStringLiteral("second through the link"));
    const QByteArray errorText = errors.text();

    QCOMPARE(errorText.count('\n'), 1);
    QVERIFY2(errorText.contains(QFile::encodeName(logPath())), errorText.constData());
    struct stat info {
    };
    QVERIFY(::stat(nativeTarget.constData(), &info) == 0);
    QCOMPARE(int(info.st_mode & 0777), 0644);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == content);
    QVERIFY(QFileInfo(logPath()).isSymLink()); // left as it was
}

void TestLogMessageHandler::sizeLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("kept");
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
    capture.text();

    const QByteArray text = logText();
    QVERIFY(text.endsWith(": after the limit check\n"));
    const QByteArray line = kept ? text.mid(size) : text;
    QVERIFY(kLine.match(QString::fromUtf8(line.chopped(1))).hasMatch());
    QCOMPARE(text.startsWith(old), kept);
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
    QCOMPARE(logText(), QByteArray("earlier\n"));
}

void TestLogMessageHandler::cyrillic()
{
    const QString message = QStringLiteral("Ошибка записи: принтер «Зебра» недоступен");
    StdoutCapture capture;
    log(message);
    QCOMPARE(capture.text(), message.toUtf8() + '\n');
    QVERIFY(logText().endsWith(": " + message.toUtf8() + '\n'));
}

void TestLogMessageHandler::threads()
{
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

    const QRegularExpression payload(QStringLiteral("^thread (\\d) line (\\d+) x{60}$"));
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
