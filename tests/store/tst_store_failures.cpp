// A store file that cannot be used: the start-up probe and a write name the reason (not a
// database, damaged, read-only, locked by another program) and a lock held by another
// process is given up within seconds. Each start-up runs in a child process on a work
// directory of its own, subject to file modes even when the tests run as root. Also: a
// search reads while another process holds the write lock.
#include "storefixture.h"

#include "store/localdatabase.h"
#include "store/storeconnection.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace StoreFixture;

namespace
{

constexpr int kChildTimeoutMs = 60000;

enum class FileState { Text, FirstPageGarbled, Truncated, ReadOnly, LockedWithLog, LockedOlderFile };

// A child process of the test, stopped and reaped when it goes.
class Child
{
public:
    explicit Child(const QProcessEnvironment &environment) { m_process.setProcessEnvironment(environment); }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(STORE_CHILD), arguments);
        return m_process.waitForStarted(kChildTimeoutMs);
    }

    // Output lines until the child has written `line` (true) or ended or timed out (false).
    bool waitForLine(const QByteArray &line)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_output.split('\n').contains(line)) {
            if (m_process.state() == QProcess::NotRunning || clock.elapsed() > kChildTimeoutMs)
                return false;
            m_process.waitForReadyRead(100);
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }

    bool finish()
    {
        const bool finished = m_process.waitForFinished(kChildTimeoutMs);
        m_output += m_process.readAllStandardOutput();
        return finished && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    QStringList lines() const { return QString::fromUtf8(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // Everything the child wrote to its standard error (its log) so far.
    QString errors()
    {
        m_errors += m_process.readAllStandardError();
        return QString::fromUtf8(m_errors);
    }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

// A work directory of its own for the child processes of one case.
class ChildWorkDir
{
public:
    ChildWorkDir() : m_environment(TestEnvironment::childEnvironment(m_root.path())) { QDir().mkpath(workPath()); }

    QString workPath() const { return TestEnvironment::workPathUnder(m_root.path()); }
    QString databaseFile() const { return workPath() + QStringLiteral("dravek.db.sqlite"); }
    const QProcessEnvironment &environment() const { return m_environment; }

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
};

// Rewrites part of a file in place; false when it cannot.
bool overwrite(const QString &fileName, qint64 offset, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write(bytes) == bytes.size();
}

// Puts the database file of a fresh work directory in the given state. A store file made
// by the program itself (three markers, closed cleanly) is the starting point of every
// state but the text file.
bool prepare(const ChildWorkDir &dir, FileState state, std::unique_ptr<Child> *holder)
{
    const QString file = dir.databaseFile();
    if (state == FileState::Text) {
        QFile text(file);
        return text.open(QIODevice::WriteOnly) && text.write(QByteArray("Это не база данных.\n").repeated(200)) > 0;
    }
    Child maker(dir.environment());
    if (!maker.start({QStringLiteral("insert"), QStringLiteral("3"), QStringLiteral("1000000000100")}) ||
        !maker.finish())
        return false;

    switch (state) {
    case FileState::FirstPageGarbled:
        // The schema page, right after the 100-byte file header.
        return overwrite(file, 100, QByteArray(3996, char(0xa5)));
    case FileState::Truncated:
        return QFile::resize(file, 6000);
    case FileState::ReadOnly:
        return QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    case FileState::LockedOlderFile: {
        // As an earlier version of the program left it: a rollback journal, no log.
        const QString name = QStringLiteral("older-file");
        {
            QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            connection.setDatabaseName(file);
            if (!connection.open())
                return false;
            QSqlQuery query(connection);
            if (!query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) || !query.next() ||
                query.value(0).toString() != QLatin1String("delete"))
                return false;
        }
        QSqlDatabase::removeDatabase(name);
    }
        Q_FALLTHROUGH();
    case FileState::LockedWithLog:
        holder->reset(new Child(dir.environment()));
        return (*holder)->start({QStringLiteral("hold-lock"), file}) && (*holder)->waitForLine("locked");
    case FileState::Text:
        break;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(FileState)

class TestStoreFailures : public QObject
{
    Q_OBJECT

private slots:
    void unusableFileIsReportedWithItsReason_data()
    {
        QTest::addColumn<FileState>("state");
        QTest::addColumn<QString>("reason");
        QTest::newRow("text file") << FileState::Text << QStringLiteral("не является базой данных");
        QTest::newRow("first page garbled") << FileState::FirstPageGarbled << QStringLiteral("повреждён");
        QTest::newRow("truncated") << FileState::Truncated << QStringLiteral("повреждён");
        QTest::newRow("read-only file") << FileState::ReadOnly << QStringLiteral("доступен только для чтения");
        QTest::newRow("locked by another program")
            << FileState::LockedWithLog << QStringLiteral("занят другой программой");
        QTest::newRow("older file locked by another program")
            << FileState::LockedOlderFile << QStringLiteral("занят другой программой");
    }

    void unusableFileIsReportedWithItsReason()
    {
        QFETCH(FileState, state);
        QFETCH(QString, reason);
        ChildWorkDir dir;
        std::unique_ptr<Child> holder;
        QVERIFY(prepare(dir, state, &holder));

        Child startUp(dir.environment());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(startUp.start({QStringLiteral("start-up")}));
        QVERIFY2(startUp.finish(), qPrintable(startUp.errors()));
        // A lock is given up on within seconds, not after retrying statement after statement: the
        // bound is the behaviour. A locked file is waited for at most three times (open, test,
        // insert), kBusyTimeoutMs each; those waits are sleeps, which load hardly stretches, so
        // ten of them leave a loaded machine room to start the child slowly.
        const qint64 bound = 10 * StoreConnection::kBusyTimeoutMs;
        QVERIFY2(clock.elapsed() < bound, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));

        const QString file = QDir::toNativeSeparators(dir.databaseFile());
        const QStringList lines = startUp.lines();
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), QStringLiteral("testConnection=0"));
        QVERIFY2(lines.at(1).contains(reason) && lines.at(1).contains(file), qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), QStringLiteral("insertMarker=0"));
        QVERIFY2(lines.at(3).contains(reason) && lines.at(3).contains(file), qPrintable(lines.at(3)));
        // The log says it too, with SQLite's own words beside it.
        QVERIFY2(startUp.errors().contains(QStringLiteral("Local database: ")), "no log line");
    }

    void searchReadsWhileAnotherProgramWrites()
    {
        openStore();
        LocalDatabase *store = LocalDatabase::instance();
        QVERIFY(store->testConnection());
        for (const char *uid : {"1000000000001", "1000000000002", "1000000000003"})
            QVERIFY(store->insertMarker(printedRecord(QLatin1String(uid), 1700000100)));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        Child writer(environment);
        QVERIFY(writer.start(
            {QStringLiteral("hold-lock"), LocalDatabase::databaseFileName(), QStringLiteral("1000000000004")}));
        QVERIFY2(writer.waitForLine("locked"), qPrintable(writer.errors()));

        store->searchMarkersByDate(1700000000, 1700000200);
        QStringList found;
        {
            auto records = store->foundMarkers.lock();
            for (const MarkerRecord &record : *records)
                found << record.UID;
        }
        QCOMPARE(found, (QStringList{QStringLiteral("1000000000001"), QStringLiteral("1000000000002"),
                                     QStringLiteral("1000000000003")}));
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestStoreFailures)
#include "tst_store_failures.moc"
