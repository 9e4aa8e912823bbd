// Fault drill: the workstation's identity file is missing, unreadable, damaged or readable by
// others. The program says so in one box that names the file, starts off-line, refuses to
// print with the same box, and sends the marking server nothing at all: no login, no request
// with an empty authentication block.

#include "tests/e2e/e2efixture.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>

using namespace E2E;

namespace
{

enum class IdentityFault { Missing, Folder, Damaged, ReadableByAll };

// Puts `fault` in place of the provisioned identity file at `path`.
bool damage(const QString &path, IdentityFault fault)
{
    switch (fault) {
    case IdentityFault::Missing:
        return QFile::remove(path);
    case IdentityFault::Folder:
        // The test runs as root as well, who may read any file: a folder is unreadable for all.
        return QFile::remove(path) && QDir().mkdir(path);
    case IdentityFault::Damaged: {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write("[identity]\nclientId=700123\nsecret=not hex at all\n");
        return true;
    }
    case IdentityFault::ReadableByAll:
        return ::chmod(QFile::encodeName(path).constData(), 0644) == 0;
    }
    return false;
}

QStringList journalText(const MarkingServer &server)
{
    QStringList lines;
    for (const MarkingServer::JournalEntry &entry : server.journal())
        lines << entry.method + QLatin1Char(' ') + entry.path + QLatin1Char(' ') + entry.functionName;
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(IdentityFault)

class TestDrillIdentity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_queue.start(&error), qPrintable(error));
    }

    void faultyIdentityIsNamedAndNothingIsSent_data();
    void faultyIdentityIsNamedAndNothingIsSent();

private:
    LabelQueue m_queue;
};

void TestDrillIdentity::faultyIdentityIsNamedAndNothingIsSent_data()
{
    QTest::addColumn<IdentityFault>("fault");
    QTest::addColumn<QString>("what");
    QTest::newRow("missing") << IdentityFault::Missing << QStringLiteral("не найден");
    QTest::newRow("unreadable") << IdentityFault::Folder << QStringLiteral("не удаётся прочитать");
    QTest::newRow("malformed") << IdentityFault::Damaged << QStringLiteral("повреждён или заполнен неверно");
    QTest::newRow("too open") << IdentityFault::ReadableByAll << QStringLiteral("доступен другим пользователям");
}

void TestDrillIdentity::faultyIdentityIsNamedAndNothingIsSent()
{
    QFETCH(IdentityFault, fault);
    QFETCH(QString, what);
    const auto server = startDouble();
    Workstation workstation;
    workstation.provision(*server);

    // A first day with the identity intact brings the product catalogue into the local store,
    // so that the second day has something to print.
    {
        Program program(workstation);
        QVERIFY2(program.start(), qPrintable(program.failureText()));
        QCOMPARE(program.stop(), 0);
        QVERIFY(!server->journal(QStringLiteral("/api/v1/auth/login")).isEmpty());
    }

    const QString identityPath = workstation.workPath() + QStringLiteral("identity.ini");
    QVERIFY(damage(identityPath, fault));
    server->clearJournal();

    Program program(workstation);
    QVERIFY2(program.start(), qPrintable(program.failureText()));
    // The box comes over the main window, from the event loop.
    QTRY_COMPARE(program.boxes().size(), 1);
    const QString box = program.boxes().first();
    QVERIFY2(box.startsWith(QStringLiteral("Ошибка\t")), qPrintable(box));
    QVERIFY2(box.contains(identityPath), qPrintable(box));
    QVERIFY2(box.contains(what), qPrintable(box));
    QVERIFY(!program.log().contains(QStringLiteral("Start-up is on-line")));

    // Printing is refused with the same box, not with the text of a used-up range.
    program.send(QStringLiteral("print 1"));
    QVERIFY2(!program.take(QStringLiteral("@run-ended")).isNull(), qPrintable(program.failureText()));
    QCOMPARE(program.boxes(), QStringList({box, box}));
    QCOMPARE(m_queue.printer.jobs().size(), 0);

    // The ping, publication and recheck intervals are one second; a search is a request of its
    // own. None of them reaches the server.
    program.send(QStringLiteral("search"));
    QVERIFY2(!program.take(QStringLiteral("@rows")).isNull(), qPrintable(program.failureText()));
    QCOMPARE(program.stop(), 0);
    QCOMPARE(journalText(*server), QStringList());
}

ZORVIK_TEST_GUILESS_MAIN(TestDrillIdentity)
#include "tst_drill_identity.moc"
