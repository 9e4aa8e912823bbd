/*
 * Tests IdentityProvider, which reads identity.ini and identity.state from a work directory, hands
 * out 13-digit identification numbers from the configured range and builds HMAC auth blocks,
 * together with the provisioning tool that writes those two files. Each test provisions a fresh
 * QTemporaryDir through the helpers in the anonymous namespace, then drives one or more providers,
 * threads or child processes against the same files and checks uniqueness, the next= value on disk
 * and the captured log messages. Numbers are reserved on disk in blocks of 100, so next= runs
 * ahead of what was handed out, and many expected values follow from that arithmetic. Providers in
 * different processes share nothing but the files and the lock file beside them.
 */
#include "core/identityprovider.h"

#include "core/identityfile.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Default secret for identityText, 64 hex digits; authBlock checks the MAC against it, the
// bad-secret rows cut it to 63 digits, and refused() checks that it never reaches the log in
// either case.
const QString kSecret = QStringLiteral("00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210");

// Builds an identity.ini body with one [identity] group; the multi-argument arg() substitutes
// every placeholder in one pass, so a company name that contains % signs is not substituted again.
QByteArray identityText(const QString &clientId, const QString &company, const QString &first, const QString &last,
                        const QString &secret = kSecret)
{
    // %1..%5 follow the argument order, so secret sits third in the text while being the last
    // parameter.
    return QStringLiteral("[identity]\nclientId=%1\ncompanyName=%2\nsecret=%3\nrangeFirst=%4\nrangeLast=%5\n")
        .arg(clientId, company, secret, first, last)
        .toUtf8();
}

// Fails on an open error, a short write or a failing chmod; the default 0600 matters because the
// provider refuses an identity.ini that group or others can reach, and refused() passes 0640 and
// 0602 to produce exactly that.
bool writeFile(const QString &path, const QByteArray &data, mode_t mode = 0600)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    file.close();
    // chmod runs by path after close, so the final mode is the one asked for, whatever the umask
    // gave the new file.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// identity.ini and its initial numbering state, as the provisioning tool leaves them.
bool provision(const QTemporaryDir &dir, const QByteArray &identity)
{
    QString error;
    // The state is written only once identity.ini is in place; the error text is filled only by
    // writeInitialState.
    if (!writeFile(dir.filePath("identity.ini"), identity) || !IdentityFile::writeInitialState(dir.path(), &error)) {
        qWarning().noquote() << error;
        return false;
    }
    return true;
}

// Permission bits of a file, including setuid, setgid and sticky, or -1 when stat fails, for
// comparison with octal modes such as 0600.
int fileMode(const QString &path)
{
    struct stat info;
    // Masking with 07777 drops the file-type bits of st_mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A missing file and an empty one both give an empty array; callers compare the result to the
// bytes they expect.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// HMAC-SHA256 written out from its definition, independent of the code under test.
QByteArray hmacSha256(QByteArray key, const QByteArray &message)
{
    // 64 bytes is the SHA-256 block size; a longer key is hashed down to 32 bytes first.
    constexpr int blockSize = 64;
    if (key.size() > blockSize)
        key = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
    // Every key is zero-padded to a full block before the pads are derived.
    key = key.leftJustified(blockSize, '\0');
    QByteArray inner(blockSize, '\0');
    QByteArray outer(blockSize, '\0');
    // The inner pad is each key byte XOR 0x36, the outer pad each key byte XOR 0x5c.
    for (int i = 0; i < blockSize; ++i) {
        inner[i] = char(key.at(i) ^ 0x36);
        outer[i] = char(key.at(i) ^ 0x5c);
    }
    // Result is SHA-256(outer pad + SHA-256(inner pad + message)), 32 raw bytes; callers
    // hex-encode it before comparing.
    return QCryptographicHash::hash(outer + QCryptographicHash::hash(inner + message, QCryptographicHash::Sha256),
                                    QCryptographicHash::Sha256);
}

// Complete lines of `buffer`; an unfinished last line stays in it.
QList<QByteArray> takeLines(QByteArray &buffer)
{
    // Example: a buffer "12\n34\n5" gives the lines "12" and "34" without their newlines and
    // leaves "5" in the buffer for the next read.
    QList<QByteArray> lines;
    int start = 0;
    // Each search starts just past the last newline found, so every complete line is taken once.
    for (int end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n', start)) {
        lines << buffer.mid(start, end - start);
        start = end + 1;
    }
    // Only the consumed prefix is removed; when no newline was found start is 0 and the buffer is
    // left unchanged.
    buffer.remove(0, start);
    return lines;
}

// exitCode stays -1 when the tool does not finish within the wait or does not exit normally, so
// checks of exitCode > 0 and == 0 both fail on a hang or crash.
struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the provisioning tool, whose path comes from a build-time macro, and collects stdout and
// stderr separately so the printed secret can be checked apart from error text.
ToolResult runTool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(ZORVIK_IDENTITY_TOOL), arguments);
    ToolResult result;
    // Waits up to 60 s; the output is read even after a timeout, so a failing check can still
    // print it.
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace

// Qt Test runs each private slot as a test case; a slot ending in _data supplies the rows for the
// slot of the same name.
class TestIdentityProvider : public QObject
{
    Q_OBJECT

private slots:
    void uniqueAcrossThreads();
    void providersShareTheState();
    void lostStateStopsNumbering();
    void uniqueAcrossKilledProcesses();
    void cleanExitGivesBackTheRestOfTheBlock();
    void exhaustedRange();
    void fullDiskKeepsTheState();
    void lockWaitIsBoundedAndSparesTheIdentity();
    void fifoInPlaceOfAFileDoesNotHang_data();
    void fifoInPlaceOfAFileDoesNotHang();
    void refused_data();
    void refused();
    void authBlock_data();
    void authBlock();
    void companyName_data();
    void companyName();
    void toolProvisions();
    void toolDefaultsToWorkDirectory();
};

// Eight threads draw 1000 numbers each from one provider; the range holds 100000 numbers, so it is
// never used up here.
void TestIdentityProvider::uniqueAcrossThreads()
{
    QTemporaryDir dir;
    QVERIFY(provision(dir, identityText("7001", "Test", "1000000000000", "1000000099999")));
    IdentityProvider provider(dir.path());

    constexpr int threadCount = 8;
    constexpr int perThread = 1000;
    // Each thread appends only to its own list, so the lists need no lock; they are read only
    // after wait() has returned.
    std::vector<QStringList> drawn(threadCount);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value so each thread keeps its own index while the loop moves on.
        threads.emplace_back(QThread::create([&provider, &drawn, t] {
            for (int i = 0; i < perThread; ++i)
                drawn[t] << provider.nextIdentificationNumber();
        }));
        threads.back()->start();
    }
    QSet<QString> all;
    for (int t = 0; t < threadCount; ++t) {
        QVERIFY(threads[t]->wait(120000));
        for (const QString &number : drawn[t]) {
            QCOMPARE(number.size(), 13);
            // A plain string comparison orders these like numbers because the length was just
            // checked to be 13.
            QVERIFY(number >= QLatin1String("1000000000000") && number <= QLatin1String("1000000099999"));
            all.insert(number);
        }
    }
    // A single duplicate would leave the set smaller than 8000.
    QCOMPARE(all.size(), threadCount * perThread);
}

void TestIdentityProvider::providersShareTheState()
{
    QTemporaryDir dir;
    QVERIFY(provision(dir, identityText("7001", "Test", "1000000000000", "1000000099999")));
    IdentityProvider first(dir.path());
    // A trailing slash spells the same directory differently; both providers must still meet in
    // one state file.
    IdentityProvider second(dir.path() + QLatin1Char('/'));
    QCOMPARE(first.nextIdentificationNumber(), QStringLiteral("1000000000000"));
    QCOMPARE(first.nextIdentificationNumber(), QStringLiteral("1000000000001"));
    // The first block is reserved on disk: the second provider starts after it.
    QCOMPARE(second.nextIdentificationNumber(), QStringLiteral("1000000000100"));
    // The first provider keeps drawing from its own block although the second has reserved the
    // block after it.
    QCOMPARE(first.nextIdentificationNumber(), QStringLiteral("1000000000002"));
}

// A state file deleted, or a work directory copied without it, must not restart the range
// at rangeFirst: those numbers may be printed already.
void TestIdentityProvider::lostStateStopsNumbering()
{
    QTemporaryDir dir;
    QVERIFY(provision(dir, identityText("7001", "Test", "1000000000000", "1000000099999")));
    {
        IdentityProvider provider(dir.path());
        QCOMPARE(provider.nextIdentificationNumber(), QStringLiteral("1000000000000"));
    }
    QVERIFY(QFile::remove(dir.filePath("identity.state")));

    IdentityProvider restarted(dir.path());
    LogCapture capture;
    // An empty string is the provider's way of handing out no number.
    QCOMPARE(restarted.nextIdentificationNumber(), QString());
    // Exactly one message is logged for the refusal.
    QCOMPARE(capture.messages().size(), 1);
    QVERIFY2(
        capture.matches(QStringLiteral("identity.state is missing: numbering stopped; provision the identity again "
                                       "with a new range")),
        qPrintable(capture.messages().join(QLatin1Char('\n'))));
    // The provider does not recreate identity.state, which would restart the range at rangeFirst.
    QVERIFY(!QFile::exists(dir.filePath("identity.state")));
    QCOMPARE(restarted.clientId(), QStringLiteral("7001")); // the identity itself still serves the server
}

// Children started from a build-time macro path draw numbers in separate processes; every number
// any child printed goes into one set, which must never see a duplicate.
void TestIdentityProvider::uniqueAcrossKilledProcesses()
{
    QTemporaryDir dir;
    QVERIFY(provision(dir, identityText("7002", "Test", "2000000000000", "2000000999999")));
    QSet<QString> all;
    // Each printed line must be 13 digits starting with 2 and new to the set; a failing QVERIFY
    // returns only from this lambda, but the test is still marked failed.
    auto record = [&all](const QList<QByteArray> &lines) {
        for (const QByteArray &line : lines) {
            QVERIFY2(QRegularExpression(QStringLiteral("^2[0-9]{12}$")).match(QString::fromLatin1(line)).hasMatch(),
                     line.constData());
            QVERIFY2(!all.contains(QString::fromLatin1(line)), line.constData());
            all.insert(QString::fromLatin1(line));
        }
    };

    // Killed half-way through its first block: the rest of that block is never handed out.
    {
        QProcess child;
        // In step mode the child prints one number for each newline written to its stdin, so the
        // test controls exactly how many go out.
        child.start(QStringLiteral(ZORVIK_IDENTITY_CHILD), {dir.path(), QStringLiteral("step")});
        QVERIFY(child.waitForStarted());
        QByteArray buffer;
        for (int i = 0; i < 50; ++i) {
            child.write("\n");
            QList<QByteArray> lines;
            // A read may deliver part of a line, so reading goes on until takeLines yields a
            // complete one.
            while (lines.isEmpty()) {
                QVERIFY(child.waitForReadyRead(30000));
                buffer += child.readAllStandardOutput();
                lines = takeLines(buffer);
            }
            QCOMPARE(lines.size(), 1);
            // The first child hands out the range in order: the i-th request gives 2000000000000 +
            // i.
            QCOMPARE(lines.constFirst(), QByteArray::number(2000000000000LL + i));
            record(lines);
        }
        // Killed after 50 numbers, with 2000000000000-2000000000099 reserved on disk and half of
        // it unused.
        child.kill();
        QVERIFY(child.waitForFinished());
    }
    {
        QProcess child;
        // run 1 prints one number and exits; it must start at 2000000000100, after the killed
        // child's whole block.
        child.start(QStringLiteral(ZORVIK_IDENTITY_CHILD), {dir.path(), QStringLiteral("run"), QStringLiteral("1")});
        QVERIFY(child.waitForFinished(30000));
        QByteArray out = child.readAllStandardOutput();
        const QList<QByteArray> lines = takeLines(out);
        QCOMPARE(lines, QList<QByteArray>{"2000000000100"});
        record(lines);
    }

    // Killed at whatever point it has reached, possibly while writing the state.
    for (int round = 0; round < 4; ++round) {
        QProcess child;
        child.start(QStringLiteral(ZORVIK_IDENTITY_CHILD), {dir.path(), QStringLiteral("run"), QStringLiteral("0")});
        QByteArray buffer;
        QList<QByteArray> lines;
        // The thresholds 1000, 1137, 1274 and 1411 move the kill to different points inside a
        // block of 100.
        while (lines.size() < 1000 + 137 * round) {
            // On a timeout the child's stderr is shown in the failure message.
            QVERIFY2(child.waitForReadyRead(30000), child.readAllStandardError().constData());
            buffer += child.readAllStandardOutput();
            lines += takeLines(buffer);
        }
        child.kill();
        QVERIFY(child.waitForFinished());
        // Output still in the pipe after the kill was printed, so it counts as handed out and must
        // be unique too.
        buffer += child.readAllStandardOutput();
        lines += takeLines(buffer); // printed before the kill: handed out too
        record(lines);
    }

    // Two processes at once on the same state.
    QProcess a, b;
    a.start(QStringLiteral(ZORVIK_IDENTITY_CHILD), {dir.path(), QStringLiteral("run"), QStringLiteral("2000")});
    b.start(QStringLiteral(ZORVIK_IDENTITY_CHILD), {dir.path(), QStringLiteral("run"), QStringLiteral("2000")});
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    const int before = all.size();
    for (QProcess *child : {&a, &b}) {
        QByteArray out = child->readAllStandardOutput();
        const QList<QByteArray> lines = takeLines(out);
        QCOMPARE(lines.size(), 2000);
        record(lines);
    }
    // The set grows by exactly 4000 only if the two children share no number with each other or
    // with any earlier child.
    QCOMPARE(all.size(), before + 4000);
}

// A clean exit gives the unused rest of the reserved block back, and the next start continues
// with the exact next number. A provider dropped without it stands for a crash: the state on disk
// is all the next one learns, so the rest of its block is skipped again.
void TestIdentityProvider::cleanExitGivesBackTheRestOfTheBlock()
{
    QTemporaryDir dir;
    QVERIFY(provision(dir, identityText("7005", "Test", "5000000000000", "5000000099999")));
    const QString statePath = dir.filePath("identity.state");
    // Reads the next= value from identity.state, or -1 when no such line exists.
    const auto stateNext = [&statePath] {
        const QList<QByteArray> lines = readFile(statePath).split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("next="))
                return line.mid(5).toLongLong();
        }
        return qint64(-1);
    };
    // Draws count numbers and returns the last one.
    const auto draw = [](IdentityProvider &provider, int count) {
        QString last;
        for (int i = 0; i < count; ++i)
            last = provider.nextIdentificationNumber();
        return last;
    };

    {
        IdentityProvider run(dir.path());
        // 67 draws give 5000000000000..5000000000066, all from the first block, so next= already
        // stands at the block end, 5000000000100.
        QCOMPARE(draw(run, 67), QStringLiteral("5000000000066"));
        QCOMPARE(stateNext(), 5000000000100LL);
        LogCapture capture;
        // Releasing rewrites next= to the first number not handed out, 5000000000067.
        QVERIFY(run.releaseUnusedNumbers());
        QVERIFY(capture.matches(QStringLiteral("Numbering continues at 5000000000067 at the next start")));
        QCOMPARE(stateNext(), 5000000000067LL);
        // Given back means given back: this provider asks the state again.
        QVERIFY(run.releaseUnusedNumbers());
        QCOMPARE(stateNext(), 5000000000067LL);
    }
    {
        IdentityProvider run(dir.path());
        // The new provider starts at the recorded 5000000000067 and reserves
        // 5000000000067..5000000000166, so next= becomes 5000000000167.
        QCOMPARE(run.nextIdentificationNumber(), QStringLiteral("5000000000067"));
        // The recorded number is used up by a new reservation before the first number goes out.
        QCOMPARE(stateNext(), 5000000000167LL);
        // Nine more draws reach 5000000000067 + 9 = 5000000000076; 5000000000077..5000000000166
        // stay reserved when the provider is dropped.
        QCOMPARE(draw(run, 9), QStringLiteral("5000000000076"));
        // Dropped without a clean exit: a crash.
    }
    {
        IdentityProvider run(dir.path());
        // The dropped provider's remainder is skipped: numbering resumes at the recorded
        // 5000000000167.
        QCOMPARE(run.nextIdentificationNumber(), QStringLiteral("5000000000167"));
        QVERIFY(run.releaseUnusedNumbers());
        // One number was handed out, so release sets next= to 5000000000168.
        QCOMPARE(stateNext(), 5000000000168LL);
    }
    {
        // A run that hands out nothing leaves the state as it is.
        IdentityProvider run(dir.path());
        // Nothing was reserved, so release succeeds and next= stays 5000000000168.
        QVERIFY(run.releaseUnusedNumbers());
        QCOMPARE(stateNext(), 5000000000168LL);
    }

    // Another provider reserved a block since: the numbers above ours are its own, so ours stay
    // skipped, and the one that reserved last gives back its rest.
    IdentityProvider first(dir.path());
    IdentityProvider second(dir.path());
    // first reserves 5000000000168..5000000000267 and second then reserves
    // 5000000000268..5000000000367, leaving next= at 5000000000368.
    QCOMPARE(first.nextIdentificationNumber(), QStringLiteral("5000000000168"));
    QCOMPARE(second.nextIdentificationNumber(), QStringLiteral("5000000000268"));
    {
        LogCapture capture;
        // next= no longer equals the end of first's block, so first may not move it back; release
        // fails and logs its unused range.
        QVERIFY(!first.releaseUnusedNumbers());
        QVERIFY2(capture.matches(QStringLiteral("Numbers 5000000000169-5000000000267 stay unused: .*identity.state "
                                                "was moved on by another process")),
                 qPrintable(capture.messages().join(QLatin1Char('\n'))));
    }
    // The failed release left the state untouched.
    QCOMPARE(stateNext(), 5000000000368LL);
    // second reserved last, so next= still equals its block end and can go back to its next
    // number, 5000000000269.
    QVERIFY(second.releaseUnusedNumbers());
    QCOMPARE(stateNext(), 5000000000269LL);
    IdentityProvider third(dir.path());
    // third reserves from the given-back number, 5000000000269.
    QCOMPARE(third.nextIdentificationNumber(), QStringLiteral("5000000000269"));
    // The first one's block is still its own and still below the state.
    QCOMPARE(first.nextIdentificationNumber(), QStringLiteral("5000000000169"));
}

// A range of five numbers, smaller than one block of 100, checks the end of the range rather than
// the end of a block.
void TestIdentityProvider::exhaustedRange()
{
    QTemporaryDir dir;
    QVERIFY(provision(dir, identityText("7003", "Test", "3000000000000", "3000000000004")));
    {
        IdentityProvider provider(dir.path());
        QSet<QString> drawn;
        // Comparing sets checks that the five numbers are exactly the range, in any order.
        for (int i = 0; i < 5; ++i)
            drawn.insert(provider.nextIdentificationNumber());
        QCOMPARE(drawn,
                 (QSet<QString>{"3000000000000", "3000000000001", "3000000000002", "3000000000003", "3000000000004"}));
        LogCapture capture;
        // A sixth request gets no number and logs the range as used up.
        QCOMPARE(provider.nextIdentificationNumber(), QString());
        QVERIFY(capture.matches(QStringLiteral("3000000000000-3000000000004 is used up")));
    }
    // Also after a restart.
    IdentityProvider restarted(dir.path());
    LogCapture capture;
    QCOMPARE(restarted.nextIdentificationNumber(), QString());
    QVERIFY(capture.matches(QStringLiteral("used up")));
    // Only numbering stops; the identity is still loaded.
    QCOMPARE(restarted.clientId(), QStringLiteral("7003"));
}

// A full disk: the write of the numbering state fails, so no number of the new block goes
// out and the old state stays whole; the provisioning tool leaves both files as they were.
// Runs the number-drawing child and the tool on a small tmpfs in a mount namespace of their
// own (needs root, as CI has).
void TestIdentityProvider::fullDiskKeepsTheState()
{
    // Mounting tmpfs needs root, so other users skip the test.
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    QTemporaryDir source;
    QTemporaryDir mountPoint;
    // Provisioned on the normal disk; the script copies both files onto the small tmpfs.
    QVERIFY(provision(source, identityText("7010", "Test", "1100000000000", "1100000000999")));
    // The original bytes are kept to prove the failed writes changed neither file.
    const QByteArray identity = readFile(source.filePath("identity.ini"));
    const QByteArray state = readFile(source.filePath("identity.state"));

    // $1 mount point, $2 provisioned folder, $3 number child, $4 provisioning tool.
    const QString script =
        QStringLiteral("mount -t tmpfs -o size=64k zorvik-full \"$1\" || exit 77\n"
                       "cp -p \"$2/identity.ini\" \"$2/identity.state\" \"$1/\" || exit 78\n"
                       "dd if=/dev/zero of=\"$1/fill\" bs=4k 2>/dev/null\n"
                       "echo \"draw $(\"$3\" \"$1\" run 1)\"\n"
                       "\"$4\" --work-dir \"$1\" --force --client-id 7011 --company Y --range-first 1200000000000 "
                       "--range-last 1200000000999 >/dev/null 2>&1\n"
                       "echo \"tool $?\"\n"
                       "echo \"files $(ls -A \"$1\" | tr '\\n' ' ')\"\n"
                       "base64 -w0 \"$1/identity.ini\"; echo\n"
                       "base64 -w0 \"$1/identity.state\"; echo\n"
                       "rm \"$1/fill\"\n"
                       "echo \"freed $(\"$3\" \"$1\" run 1)\"\n");
    QProcess process;
    // unshare gives the shell a private mount namespace, so the tmpfs is seen only by it and its
    // children and disappears with it; after the script, "sh" becomes $0 and the four paths become
    // $1..$4.
    process.start(QStringLiteral("unshare"),
                  {"--mount", "--propagation", "private", "sh", "-c", script, "sh", mountPoint.path(), source.path(),
                   QStringLiteral(ZORVIK_IDENTITY_CHILD), QStringLiteral(ZORVIK_IDENTITY_TOOL)});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    // Exit 77 means the mount failed, and an error from unshare itself means no namespace could be
    // made; both are environment limits, so the test is skipped.
    if (process.exitCode() == 77 || err.startsWith("unshare: "))
        QSKIP(qPrintable("no private mount namespace here: " + err));
    QCOMPARE(process.exitCode(), 0);
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    // At least six lines are expected: draw, tool, files, the two base64 lines and freed.
    QVERIFY2(lines.size() >= 6, err.constData());

    // The child prints "empty" when it got no number.
    QCOMPARE(lines.at(0), QByteArray("draw empty"));
    QVERIFY2(err.contains("No identification number: ") && err.contains("No space left on device"), err.constData());
    // The tool with --force must also fail on the full disk.
    QVERIFY(lines.at(1) != "tool 0");
    // No temporary file left behind, and both files as they were.
    QCOMPARE(lines.at(2).trimmed(), QByteArray("files fill identity.ini identity.state identity.state.lock"));
    QCOMPARE(QByteArray::fromBase64(lines.at(3)), identity);
    QCOMPARE(QByteArray::fromBase64(lines.at(4)), state);
    // With room again, numbering starts where the kept state says.
    QCOMPARE(lines.at(5), QByteArray("freed 1100000000000"));
}

// Another process holding the numbering lock delays a number by a few seconds at most, and
// the values the GUI thread reads do not wait for it at all.
void TestIdentityProvider::lockWaitIsBoundedAndSparesTheIdentity()
{
    QTemporaryDir dir;
    // A Cyrillic company name checks that companyName delivers UTF-8 while a number request is
    // blocked.
    QVERIFY(provision(dir, identityText("7012", "Цех", "1300000000000", "1300000000999")));
    IdentityProvider provider(dir.path());

    // A lock of its own open file counts as another holder's.
    const int held =
        ::open(QFile::encodeName(dir.filePath("identity.state.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);

    LogCapture capture;
    QString number = QStringLiteral("not yet");
    // The request runs in a thread because it blocks on the held lock.
    std::unique_ptr<QThread> drawer(QThread::create([&] { number = provider.nextIdentificationNumber(); }));
    // Should the request wait for ever, a failed check must still end the thread.
    int lock = held;
    // On any exit, including a failed check that returns early, the guard releases the lock by
    // closing the descriptor and then joins the thread.
    const auto release = qScopeGuard([&] {
        if (lock >= 0)
            ::close(lock);
        drawer->wait();
    });
    drawer->start();
    // QTRY_VERIFY polls until the provider has logged that it is waiting.
    QTRY_VERIFY(capture.matches(QStringLiteral("identity.state.lock is held by another process; waiting up to")));

    QCOMPARE(provider.clientId(), QStringLiteral("7012"));
    // The auth block has the form zv1:clientId:time:mac, so time 1 gives this prefix.
    QVERIFY(provider.authBlock(1).startsWith(QStringLiteral("zv1:7012:1:")));
    char buffer[65] = {};
    provider.companyName(buffer);
    QCOMPARE(QString::fromUtf8(buffer), QStringLiteral("Цех"));
    QVERIFY(!drawer->isFinished()); // the GUI values came while the number was still waiting

    // The provider gives up on its own within its bounded wait and returns an empty number.
    QVERIFY(drawer->wait(30000));
    QCOMPARE(number, QString());
    QVERIFY2(capture.matches(QStringLiteral("No identification number: .*identity.state.lock is held by another "
                                            "process for more than")),
             qPrintable(capture.messages().join(QLatin1Char('\n'))));

    ::close(lock);
    // Set to -1 so the scope guard does not close the descriptor a second time.
    lock = -1;
    // The timed-out attempt consumed nothing: once the lock is free the first number is still
    // rangeFirst.
    QCOMPARE(provider.nextIdentificationNumber(), QStringLiteral("1300000000000"));
}

// Each row replaces one of the two state-side files with a FIFO.
void TestIdentityProvider::fifoInPlaceOfAFileDoesNotHang_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("lock file") << "identity.state.lock";
    QTest::newRow("state file") << "identity.state";
}

void TestIdentityProvider::fifoInPlaceOfAFileDoesNotHang()
{
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(provision(dir, identityText("7013", "Test", "1400000000000", "1400000000999")));
    const QString path = dir.filePath(file);
    // The lock file may not exist yet, so the result of remove is not checked.
    QFile::remove(path);
    // Opening a FIFO for reading blocks until a writer appears, which is the hang this test looks
    // for.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    IdentityProvider provider(dir.path());
    LogCapture capture;
    QString number = QStringLiteral("not yet");
    std::unique_ptr<QThread> drawer(QThread::create([&] { number = provider.nextIdentificationNumber(); }));
    drawer->start();
    // A thread still running after 20 s means the provider opened the FIFO and is stuck.
    const bool ended = drawer->wait(20000);
    if (!ended) {
        // Free the stuck thread so the test can fail instead of hanging.
        QFile writer(path);
        writer.open(QIODevice::WriteOnly);
        writer.close();
        QVERIFY(drawer->wait(20000));
    }
    QVERIFY2(ended, "the number request hangs on the FIFO");
    QCOMPARE(number, QString());
    QVERIFY2(capture.matches(file + QStringLiteral(" is not a regular file")),
             qPrintable(capture.messages().join(QLatin1Char('\n'))));
}

// Each row builds a broken identity.ini or identity.state and names the log text expected, given
// as a regular expression, hence the escaped parentheses.
void TestIdentityProvider::refused_data()
{
    QTest::addColumn<QByteArray>("identity"); // empty: no file
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("state"); // empty: no state file
    QTest::addColumn<QString>("message");
    // true where identity.ini itself is valid and only the state is rejected, so the identity
    // values must still be served.
    QTest::addColumn<bool>("identityAccepted");

    const QByteArray valid = identityText("7004", "Test", "4000000000000", "4000000009999");
    QTest::newRow("missing") << QByteArray() << 0600 << QByteArray() << "identity.ini is missing" << false;
    QTest::newRow("group readable") << valid << 0640 << QByteArray()
                                    << "identity.ini is accessible by group or others \\(mode 0640\\)" << false;
    QTest::newRow("others writable") << valid << 0602 << QByteArray() << "\\(mode 0602\\)" << false;
    QTest::newRow("secret too short") << identityText("7004", "Test", "4000000000000", "4000000009999",
                                                      kSecret.left(63))
                                      << 0600 << QByteArray() << "secret is not 64 hex digits" << false;
    QTest::newRow("secret not hex") << identityText("7004", "Test", "4000000000000", "4000000009999",
                                                    kSecret.left(63) + QLatin1Char('g'))
                                    << 0600 << QByteArray() << "secret is not 64 hex digits" << false;
    QTest::newRow("range reversed") << identityText("7004", "Test", "4000000009999", "4000000000000") << 0600
                                    << QByteArray() << "do not form a range" << false;
    QTest::newRow("range not 13 digits") << identityText("7004", "Test", "4000000000000", "99999") << 0600
                                         << QByteArray() << "must be 13 digits" << false;
    QTest::newRow("client id not canonical") << identityText("07004", "Test", "4000000000000", "4000000009999") << 0600
                                             << QByteArray() << "clientId is not a canonical" << false;
    // One above the largest signed 64-bit integer, so clientId cannot be read as such a number.
    QTest::newRow("client id too large") << identityText("9223372036854775808", "Test", "4000000000000",
                                                         "4000000009999")
                                         << 0600 << QByteArray() << "clientId is not a canonical" << false;
    // Renaming the key leaves rangeLast absent.
    QTest::newRow("key missing") << QByteArray(valid).replace("rangeLast=", "rangeEnd=") << 0600 << QByteArray()
                                 << "lacks rangeLast" << false;
    // With the group renamed, the keys lie outside [identity] and do not count.
    QTest::newRow("outside the group") << QByteArray(valid).replace("[identity]", "[other]") << 0600 << QByteArray()
                                       << "lacks clientId" << false;
    QTest::newRow("garbage line") << valid + "this is no setting\n"
                                  << 0600 << QByteArray() << "neither a group nor a key" << false;
    // No state is written for this row, so identity.state is absent.
    QTest::newRow("state missing") << valid << 0600 << QByteArray() << "identity.state is missing: numbering stopped"
                                   << true;
    QTest::newRow("state damaged") << valid << 0600 << QByteArray("next=abc\n") << "identity.state is damaged" << true;
    // next lies two past rangeLast, outside any value the range allows.
    QTest::newRow("state beyond the range")
        << valid << 0600
        << QByteArray("clientId=7004\nrangeFirst=4000000000000\nrangeLast=4000000009999\nnext=4000000010001\n")
        << "identity.state is damaged" << true;
    QTest::newRow("state of another identity")
        << valid << 0600
        << QByteArray("clientId=7005\nrangeFirst=4000000000000\nrangeLast=4000000009999\nnext=4000000000100\n")
        << "belongs to another identity" << true;
}

// Writes whatever the row gives, checks that no number goes out and which identity values remain,
// and checks that the broken state file is left untouched.
void TestIdentityProvider::refused()
{
    QFETCH(QByteArray, identity);
    QFETCH(int, mode);
    QFETCH(QByteArray, state);
    QFETCH(QString, message);
    QFETCH(bool, identityAccepted);

    QTemporaryDir dir;
    // An empty identity in the row means no identity.ini at all.
    if (!identity.isEmpty())
        QVERIFY(writeFile(dir.filePath("identity.ini"), identity, mode_t(mode)));
    if (!state.isEmpty())
        QVERIFY(writeFile(dir.filePath("identity.state"), state));

    IdentityProvider provider(dir.path());
    LogCapture capture;
    QCOMPARE(provider.nextIdentificationNumber(), QString());
    // A second request is refused as well, so the refusal does not depend on a first attempt.
    QCOMPARE(provider.nextIdentificationNumber(), QString());
    QVERIFY2(capture.matches(message), qPrintable(capture.messages().join(QLatin1Char('\n'))));

    // The buffer is zeroed so that writing nothing reads back as an empty string.
    char buffer[65];
    std::memset(buffer, 0, sizeof buffer);
    provider.companyName(buffer);
    if (identityAccepted) {
        QCOMPARE(provider.clientId(), QStringLiteral("7004"));
        QCOMPARE(QByteArray(buffer), QByteArray("Test"));
        QVERIFY(!provider.authBlock(1).isEmpty());
        QVERIFY(provider.hasIdentity());
        QCOMPARE(provider.problemText(), QString());
    } else {
        QCOMPARE(provider.clientId(), QString());
        QCOMPARE(QByteArray(buffer), QByteArray());
        QCOMPARE(provider.authBlock(1), QString());
        // The operator is told which file and, in a word, what is wrong with it.
        QVERIFY(!provider.hasIdentity());
        const QString text = provider.problemText();
        // The expected Russian phrase means "not found" when the file is missing, "accessible to
        // other users" when any group or other bit is set, and "damaged or filled in wrongly"
        // otherwise.
        const QString what = identity.isEmpty() ? QStringLiteral("не найден")
                             : (mode & 077) ? QStringLiteral("доступен другим пользователям")
                                            : QStringLiteral("повреждён или заполнен неверно");
        // The problem text names the file with native separators.
        QVERIFY2(text.contains(QDir::toNativeSeparators(dir.filePath("identity.ini"))), qPrintable(text));
        QVERIFY2(text.contains(what), qPrintable(text));
    }
    if (state.isEmpty())
        QVERIFY(!QFile::exists(dir.filePath("identity.state")));
    else
        QCOMPARE(readFile(dir.filePath("identity.state")), state); // left for the administrator
    // The secret must not appear in any logged message, checked regardless of the case of its hex
    // digits.
    QVERIFY(!capture.contains(kSecret, Qt::CaseInsensitive));
}

void TestIdentityProvider::authBlock_data()
{
    // Times of zero, a value inside 32 bits and one past 2^32, so a time cut to 32 bits would
    // change the message and the MAC.
    QTest::addColumn<qint64>("time");
    QTest::newRow("epoch") << qint64(0);
    QTest::newRow("2023") << qint64(1700000000);
    QTest::newRow("past 32 bits") << qint64(5000000000);
}

void TestIdentityProvider::authBlock()
{
    QFETCH(qint64, time);
    QTemporaryDir dir;
    // Only identity.ini is written; building the auth block needs no numbering state.
    QVERIFY(writeFile(dir.filePath("identity.ini"), identityText("4200017", "Test", "5000000000000", "5000000009999")));
    IdentityProvider provider(dir.path());
    LogCapture capture;

    const QString block = provider.authBlock(time);
    // The MAC is HMAC-SHA256 keyed with the secret's decoded bytes over "clientId:time", in
    // lowercase hex.
    const QString expectedMac = QString::fromLatin1(
        hmacSha256(QByteArray::fromHex(kSecret.toLatin1()), "4200017:" + QByteArray::number(time)).toHex());
    // Exactly four colon-separated fields: version tag, clientId, time and MAC.
    QCOMPARE(block.split(QLatin1Char(':')), (QStringList{"zv1", "4200017", QString::number(time), expectedMac}));
    // The REST password.
    QCOMPARE(block.section(QLatin1Char(':'), 2, 3), QString::number(time) + QLatin1Char(':') + expectedMac);
    // Building the block logs nothing.
    QVERIFY(capture.messages().isEmpty());
}

// The name is cut to at most 64 UTF-8 bytes, and only at a character boundary.
void TestIdentityProvider::companyName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    const QString cyrillic = QStringLiteral("Общество с ограниченной ответственностью «Ромашка»");
    QTest::newRow("Cyrillic, cut at 64 bytes") << cyrillic << cyrillic.left(33); // 32 letters of 2 bytes, 1 blank
    // Three letters in front shift the cut: 33 characters, 30 letters of 2 bytes and 3 blanks,
    // make 63 bytes, and the next letter would reach 65.
    QTest::newRow("Cyrillic, odd start") << QStringLiteral("ООО") + cyrillic
                                         << QStringLiteral("ООО") + cyrillic.left(30); // 63 bytes, not 64
    QTest::newRow("ASCII exactly 64") << QString(64, QLatin1Char('A')) << QString(64, QLatin1Char('A'));
    QTest::newRow("ASCII 65") << QString(65, QLatin1Char('B')) << QString(64, QLatin1Char('B'));
    // 21 euro signs of 3 bytes make 63; a 22nd would reach 66.
    QTest::newRow("three-byte signs") << QString(30, QChar(0x20AC)) << QString(21, QChar(0x20AC)); // 63 bytes
    // "x" plus 15 four-byte signs is 61 bytes; a 16th sign would reach 65.
    QTest::newRow("four-byte signs") << QStringLiteral("x") + QString::fromUcs4(U"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀")
                                     << QStringLiteral("x") + QString::fromUcs4(U"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"); // 61
    QTest::newRow("short") << QStringLiteral("ИП Петров") << QStringLiteral("ИП Петров");
}

void TestIdentityProvider::companyName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("identity.ini"), identityText("7006", name, "6000000000000", "6000000000009")));
    IdentityProvider provider(dir.path());

    // Bytes 0..64 are zeroed, the rest filled with 0x7f as a guard, so any write past the 65th
    // byte shows up below.
    char buffer[80];
    std::memset(buffer, 0, 65);
    std::memset(buffer + 65, 0x7f, sizeof buffer - 65);
    provider.companyName(buffer);
    // QByteArray from a char pointer stops at the first NUL, so this is the written name.
    const QByteArray written(buffer);
    QVERIFY(written.size() <= 64);
    QCOMPARE(QString::fromUtf8(written), expected);
    // Bytes are compared too, so a cut that decodes to the same text with other bytes still fails.
    QCOMPARE(written, expected.toUtf8());
    // The guard bytes past index 64 must be untouched: the name and its terminator fit in 65
    // bytes.
    for (size_t i = 65; i < sizeof buffer; ++i)
        QCOMPARE(int(buffer[i]), 0x7f);
}

void TestIdentityProvider::toolProvisions()
{
    QTemporaryDir dir;
    const QString work = dir.filePath("work");
    // Quotes, a comma and guillemets check that the tool writes a name the provider reads back
    // unchanged.
    const QString company = QStringLiteral("ООО «Тест» \"Кавычки\", филиал");
    const QStringList arguments{"--work-dir",   work,           "--client-id",   "4200001",
                                "--company",    company,        "--range-first", "7000000000000",
                                "--range-last", "7000000000999"};
    ToolResult result = runTool(arguments);
    QCOMPARE(result.exitCode, 0);
    // stdout must be exactly the clientId line and a lowercase 64-hex-digit secret line.
    const QRegularExpressionMatch printed =
        QRegularExpression(QStringLiteral("^clientId=4200001\nsecret=([0-9a-f]{64})\n$"))
            .match(QString::fromLatin1(result.out));
    QVERIFY2(printed.hasMatch(), result.out.constData());
    const QByteArray secret = QByteArray::fromHex(printed.captured(1).toLatin1());
    // The generated secret must not appear on stderr.
    QVERIFY(!result.err.contains(printed.captured(1).toLatin1()));

    const QString path = work + QStringLiteral("/identity.ini");
    const QString statePath = work + QStringLiteral("/identity.state");
    QCOMPARE(fileMode(path), 0600);
    QCOMPARE(fileMode(statePath), 0600);
    // The initial state starts numbering at rangeFirst.
    const QByteArray initialState = "clientId=4200001\nrangeFirst=7000000000000\nrangeLast=7000000000999\n"
                                    "next=7000000000000\n";
    QCOMPARE(readFile(statePath), initialState);

    {
        IdentityProvider provider(work);
        QCOMPARE(provider.clientId(), QStringLiteral("4200001"));
        char buffer[65] = {};
        provider.companyName(buffer);
        QCOMPARE(QString::fromUtf8(buffer), company);
        QCOMPARE(provider.authBlock(42).section(QLatin1Char(':'), 3, 3).toLatin1(),
                 hmacSha256(secret, "4200001:42").toHex());
        // The provider reads the tool's files, and its MAC matches the printed secret.
        QCOMPARE(provider.nextIdentificationNumber(), QStringLiteral("7000000000000"));
    }
    const QByteArray usedState = readFile(statePath);
    // The draw reserved a block, so the state file changed.
    QVERIFY(usedState != initialState);

    // An existing identity is kept unless --force is given, and so is a state left without
    // its identity file.
    const QByteArray before = readFile(path);
    result = runTool(arguments);
    // A positive exit code is required; a timeout or crash would leave -1 and fail this check.
    QVERIFY(result.exitCode > 0);
    QVERIFY(result.err.contains("identity.ini exists; --force"));
    QCOMPARE(readFile(path), before);
    QCOMPARE(readFile(statePath), usedState);
    QVERIFY(QFile::remove(path));
    result = runTool(arguments);
    QVERIFY(result.exitCode > 0);
    QVERIFY(result.err.contains("identity.state exists; --force"));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(readFile(statePath), usedState);

    // --force replaces both, for a new range; a given secret is taken as it is.
    QVERIFY(writeFile(path, before, 0644));
    QVERIFY(::chmod(QFile::encodeName(statePath).constData(), 0644) == 0);
    QStringList newRange = arguments;
    // The new range replaces the old values in place, keeping the rest of the argument list.
    newRange.replace(newRange.indexOf("7000000000000"), "7000000001000");
    newRange.replace(newRange.indexOf("7000000000999"), "7000000001999");
    result = runTool(newRange << "--force"
                              << "--secret" << kSecret.toUpper());
    QCOMPARE(result.exitCode, 0);
    // The uppercase secret given is printed in lowercase hex.
    QCOMPARE(result.out, QByteArray("clientId=4200001\nsecret=") + kSecret.toLatin1() + '\n');
    QCOMPARE(fileMode(path), 0600);
    QCOMPARE(fileMode(statePath), 0600);
    IdentityProvider provider(work);
    // Numbering starts at the new range's first number, not at the old state.
    QCOMPARE(provider.nextIdentificationNumber(), QStringLiteral("7000000001000"));

    // Bad arguments write nothing.
    for (const QStringList &bad :
         {QStringList{"--client-id", "0042"}, QStringList{"--range-first", "123"}, QStringList{"--secret", "abc"}}) {
        QStringList badArguments{
            "--work-dir",    dir.filePath("bad"), "--client-id",  "1", "--company", "X", "--range-first",
            "7000000000000", "--range-last",      "7000000000999"};
        // A flag already in the list gets its value replaced; --secret is not in the list, so it
        // is appended.
        const int at = badArguments.indexOf(bad.at(0));
        if (at >= 0)
            badArguments.replace(at + 1, bad.at(1));
        else
            badArguments << bad;
        result = runTool(badArguments);
        QVERIFY2(result.exitCode > 0, qPrintable(bad.join(QLatin1Char(' '))));
        // Neither file may appear in the bad directory.
        QVERIFY(!QFile::exists(dir.filePath("bad/identity.ini")));
        QVERIFY(!QFile::exists(dir.filePath("bad/identity.state")));
    }
}

// Without --work-dir the tool provisions the program's own work directory (the child
// inherits this test's isolated folders), where the process-wide provider finds it.
void TestIdentityProvider::toolDefaultsToWorkDirectory()
{
    // No --work-dir is given, so the tool writes into the work directory the test environment set
    // up.
    const ToolResult result = runTool({"--client-id", "4200003", "--company", "Цех", "--range-first", "8000000000000",
                                       "--range-last", "8000000000099"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(QFile::exists(TestEnvironment::workPath() + QStringLiteral("identity.ini")));
    // The tool did not create the program's settings file.
    QVERIFY(!QFile::exists(TestEnvironment::workPath() + QStringLiteral("config.ini")));
    // The process-wide provider reads the same work directory and finds the new identity.
    QCOMPARE(IdentityProvider::instance()->clientId(), QStringLiteral("4200003"));
    QCOMPARE(IdentityProvider::instance()->nextIdentificationNumber(), QStringLiteral("8000000000000"));
}

ZORVIK_TEST_GUILESS_MAIN(TestIdentityProvider)
#include "tst_identityprovider.moc"
