// What the store's file keeps when its process dies: a child process storing markers is
// killed at random moments, and every marker whose insert had returned true must be in the
// file afterwards, in a file that passes SQLite's integrity check. A process that ends
// cleanly leaves one plain database file with the write-ahead log folded back in.
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

constexpr int kChildStartTimeoutMs = 20000;

QString databaseFile()
{
    return TestEnvironment::workPath() + QStringLiteral("dravek.db.sqlite");
}

// Reads a database file through a connection of its own, closed again before returning.
struct FileContents {
    QString integrity;
    QSet<QString> uids;
    QString error;
};

FileContents readFile(const QString &fileName)
{
    static int connections = 0;
    const QString name = QStringLiteral("check-%1").arg(++connections);
    FileContents contents;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        connection.setDatabaseName(fileName);
        if (!connection.open()) {
            contents.error = connection.lastError().text();
        } else {
            QSqlQuery query(connection);
            if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
                contents.integrity = query.value(0).toString();
            else
                contents.error = query.lastError().text();
            // A child killed while it created the file may have left no table yet.
            const bool hasTable =
                query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'markers'")) && query.next();
            if (hasTable && query.exec(QStringLiteral("SELECT UID FROM markers"))) {
                while (query.next())
                    contents.uids.insert(query.value(0).toString());
            } else if (hasTable) {
                contents.error = query.lastError().text();
            }
        }
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
    return contents;
}

QStringList lines(const QByteArray &output)
{
    QStringList result;
    for (const QByteArray &line : output.split('\n')) {
        if (!line.isEmpty())
            result << QString::fromLatin1(line);
    }
    return result;
}

} // namespace

class TestStoreDurability : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QDir().mkpath(TestEnvironment::workPath()); }

    void confirmedMarkersSurviveKill()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random seed %u", seed);
        QRandomGenerator random(seed);
        QSet<QString> confirmed;
        int killedWhileStoring = 0;

        for (int round = 0; round < 24; ++round) {
            QProcess child;
            child.setProgram(QStringLiteral(STORE_CHILD));
            child.setArguments({QStringLiteral("insert-loop"), QString::number(1000000000000LL + round * 100000LL)});
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start();
            QVERIFY2(child.waitForStarted(kChildStartTimeoutMs), qPrintable(child.errorString()));

            // Every fourth kill lands while the child is still opening the file; the others
            // while it stores, a random time after its first confirmed marker.
            QElapsedTimer clock;
            clock.start();
            QByteArray output;
            const bool early = round % 4 == 0;
            if (!early) {
                while (!output.contains('\n') && clock.elapsed() < kChildStartTimeoutMs &&
                       child.state() == QProcess::Running) {
                    child.waitForReadyRead(100);
                    output += child.readAllStandardOutput();
                }
                QVERIFY2(output.contains('\n'), child.readAllStandardError().constData());
                clock.restart();
            }
            const qint64 delayMs = random.bounded(early ? 60 : 80);
            while (clock.elapsed() < delayMs && child.state() == QProcess::Running) {
                child.waitForReadyRead(int(qMax<qint64>(1, delayMs - clock.elapsed())));
                output += child.readAllStandardOutput();
            }
            QCOMPARE(child.state(), QProcess::Running); // it stores until it is killed
            child.kill();
            QVERIFY(child.waitForFinished(kChildStartTimeoutMs));
            output += child.readAllStandardOutput();
            if (!early)
                ++killedWhileStoring;

            for (const QString &uid : lines(output))
                confirmed.insert(uid);
            const FileContents contents = readFile(databaseFile());
            QVERIFY2(contents.error.isEmpty(), qPrintable(contents.error));
            QCOMPARE(contents.integrity, QStringLiteral("ok"));
            const QSet<QString> lost = confirmed - contents.uids;
            QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("round %1: %2 confirmed markers lost, e.g. %3")
                                                    .arg(round)
                                                    .arg(lost.size())
                                                    .arg(lost.isEmpty() ? QString() : *lost.cbegin())));
        }
        QCOMPARE(killedWhileStoring, 18);
        QVERIFY(confirmed.size() >= killedWhileStoring);
    }

    // Runs after the kills: the file still holds their log, and a clean end folds it in.
    void cleanEndLeavesOnePlainDatabaseFile()
    {
        const int before = readFile(databaseFile()).uids.size();
        QProcess child;
        child.start(QStringLiteral(STORE_CHILD),
                    {QStringLiteral("insert"), QStringLiteral("40"), QStringLiteral("1000090000000")});
        QVERIFY(child.waitForFinished(kChildStartTimeoutMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(lines(child.readAllStandardOutput()).size(), 40);

        QVERIFY(!QFile::exists(databaseFile() + QStringLiteral("-wal")));
        QFile file(databaseFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray header = file.read(100);
        QCOMPARE(header.left(16), QByteArray("SQLite format 3\0", 16));
        // File format read and write versions 2: the file keeps its write-ahead log mode.
        QCOMPARE(int(header.at(18)), 2);
        QCOMPARE(int(header.at(19)), 2);

        // The file alone, without anything beside it, holds every marker.
        QTemporaryDir copyDir;
        const QString copy = copyDir.filePath(QStringLiteral("copy.sqlite"));
        QVERIFY(QFile::copy(databaseFile(), copy));
        const FileContents contents = readFile(copy);
        QCOMPARE(contents.integrity, QStringLiteral("ok"));
        QCOMPARE(contents.uids.size(), before + 40);
        QVERIFY(contents.uids.contains(QStringLiteral("1000090000039")));
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestStoreDurability)
#include "tst_store_durability.moc"
