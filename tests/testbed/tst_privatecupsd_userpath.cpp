// The private scheduler run by an ordinary user, whose PATH has none of the administrators'
// folders: the CUPS administration commands it runs are found where Debian installs them, a
// raw queue is added and refuses and takes jobs again, and a command that is nowhere is named.

#include "testbed/privatecupsd.h"
#include "tests/support/testenvironment.h"

#include <QFileInfo>
#include <QtTest>

// m_cupsd is started once in initTestCase and shared by every case that follows.
class TestPrivateCupsdUserPath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void administrationCommandsAreFoundOutsideThePath_data();
    void administrationCommandsAreFoundOutsideThePath();
    void rawQueueIsAddedRejectedAndAcceptedAgain();
    void commandFoundNowhereIsNamed();

private:
    PrivateCupsd m_cupsd;
};

void TestPrivateCupsdUserPath::initTestCase()
{
    QStringList path;
    // Drops every entry ending in /sbin, so "/usr/local/sbin:/usr/bin:/sbin" becomes "/usr/bin";
    // empty entries are skipped too.
    for (const QString &folder : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!folder.endsWith(QLatin1String("/sbin")))
            path << folder;
    }
    // Set before start(), so the scheduler start and every later command lookup in this process
    // see only the trimmed PATH.
    qputenv("PATH", path.join(QLatin1Char(':')).toLocal8Bit());
    // If this fails, initTestCase fails and QtTest skips all the remaining cases.
    QVERIFY2(m_cupsd.start(), qPrintable(m_cupsd.errorString()));
}

// The three administration commands must resolve even though their folders were removed from PATH;
// lpstat must resolve through PATH itself.
void TestPrivateCupsdUserPath::administrationCommandsAreFoundOutsideThePath_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("lpadmin") << QStringLiteral("lpadmin");
    QTest::newRow("cupsaccept") << QStringLiteral("cupsaccept");
    QTest::newRow("cupsreject") << QStringLiteral("cupsreject");
    // On PATH: found there.
    QTest::newRow("lpstat") << QStringLiteral("lpstat");
}

void TestPrivateCupsdUserPath::administrationCommandsAreFoundOutsideThePath()
{
    QFETCH(QString, name);
    // clientProgram is static, so resolving a name needs no running scheduler. The check demands
    // an absolute, executable path whose file name is exactly the requested name.
    const QFileInfo program(PrivateCupsd::clientProgram(name));
    QVERIFY2(program.isAbsolute() && program.isExecutable(), qPrintable(program.filePath()));
    QCOMPARE(program.fileName(), name);
}

void TestPrivateCupsdUserPath::rawQueueIsAddedRejectedAndAcceptedAgain()
{
    const QString queue = QStringLiteral("ZORVIK_USER_PATH");
    QVERIFY2(m_cupsd.addRawQueue(queue, 9), qPrintable(m_cupsd.errorString()));
    QString status;
    // While the queue rejects jobs, "lpstat -a" must print a line starting with the queue name and
    // a space and containing " not accepting".
    QVERIFY2(m_cupsd.setAcceptingJobs(queue, false), qPrintable(m_cupsd.errorString()));
    QVERIFY2(m_cupsd.runClient(QStringLiteral("lpstat"), {QStringLiteral("-a"), queue}, &status),
             qPrintable(m_cupsd.errorString()));
    QVERIFY2(status.startsWith(queue + QLatin1Char(' ')) && status.contains(QLatin1String(" not accepting")),
             qPrintable(status));
    QVERIFY2(m_cupsd.setAcceptingJobs(queue, true), qPrintable(m_cupsd.errorString()));
    // The same status string is overwritten by the second run; after accepting again the phrase
    // must be gone.
    QVERIFY2(m_cupsd.runClient(QStringLiteral("lpstat"), {QStringLiteral("-a"), queue}, &status),
             qPrintable(m_cupsd.errorString()));
    QVERIFY2(!status.contains(QLatin1String(" not accepting")), qPrintable(status));
}

void TestPrivateCupsdUserPath::commandFoundNowhereIsNamed()
{
    const QString name = QStringLiteral("zorvik-no-such-cups-command");
    // An empty result marks a command found nowhere. runClient then fails without starting
    // anything, and errorString names the command and both folders searched.
    QVERIFY(PrivateCupsd::clientProgram(name).isEmpty());
    QVERIFY(!m_cupsd.runClient(name, {}));
    QCOMPARE(m_cupsd.errorString(),
             name +
                 QStringLiteral(" is neither on PATH nor in /usr/sbin, /sbin: run tools/setup (package cups-client)"));
}

ZORVIK_TEST_GUILESS_MAIN(TestPrivateCupsdUserPath)
#include "tst_privatecupsd_userpath.moc"
