/*
 * Helpers that run the program end to end as a separate process. LabelQueue brings up a private
 * scheduler with a raw queue that feeds a capturing printer, and startDouble starts the
 * marking-server double. A Workstation fills a work folder with files and settings pointing at
 * these, and reads the program's SQLite store. A Program starts the driver in that environment,
 * splits its stderr into '@' events and log lines, and lets a test take events one by one. The
 * client id and secret are given to both the double and the workstation files, so they match.
 */
#include "tests/e2e/e2efixture.h"

#include "core/appsettings.h"
#include "tests/support/progresswait.h"
#include "tests/support/testenvironment.h"
#include "testbed/workstationfiles.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace E2E
{

// Name of the raw queue, also written to the workstation settings as the printer name.
const QString kQueueName = QStringLiteral("ZORVIK_LABEL");

namespace
{

const QString kClientId = QStringLiteral("700123");
const QByteArray kSecret(32, char(0xaa));

} // namespace

// Stops at the first failing step and puts its message in *error, so error must not be null. The
// queue is added last because it needs the printer's port.
bool LabelQueue::start(QString *error)
{
    if (!cupsd.start()) {
        *error = cupsd.errorString();
        return false;
    }
    if (!printer.start()) {
        *error = QStringLiteral("the capturing printer cannot listen");
        return false;
    }
    if (!cupsd.addRawQueue(kQueueName, printer.port())) {
        *error = cupsd.errorString();
        return false;
    }
    return true;
}

// Waits until the scheduler reports every job ended, with the printer's job count serving as the
// progress measure.
bool LabelQueue::waitUntilDrained()
{
    return ProgressWait::until([this] { return cupsd.allJobsEnded(); }, [this] { return printer.jobCount(); });
}

// qFatal ends the whole test process when the double cannot listen.
std::unique_ptr<MarkingServer> startDouble()
{
    auto server = std::make_unique<MarkingServer>();
    server->setClient(kClientId, kSecret);
    server->setUnitTypes(
        {{QStringLiteral("17"), QStringLiteral("1"), QStringLiteral("Сыр"), QStringLiteral("0"),
          QStringLiteral("31104000"), QStringLiteral("166"), QStringLiteral("1"), QStringLiteral("1")}});
    if (!server->listen())
        qFatal("the marking-server double cannot listen");
    return server;
}

QString Workstation::workPath() const
{
    return TestEnvironment::workPathUnder(m_dir.path());
}

// Removes every PATH entry ending in "/sbin"; for example, "/usr/sbin:/usr/bin:/sbin" becomes
// "/usr/bin". The offscreen platform lets the program run without a display.
QProcessEnvironment Workstation::environment() const
{
    // CUPS_SERVER comes with the test's own environment, set by the private scheduler.
    QProcessEnvironment env = TestEnvironment::childEnvironment(m_dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The operator's PATH: an ordinary user's has none of the administrators' folders.
    QStringList path;
    for (const QString &folder : env.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!folder.endsWith(QLatin1String("/sbin")))
            path << folder;
    }
    env.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
    return env;
}

void Workstation::provision(const MarkingServer &server)
{
    QString error;
    // On failure, QVERIFY2 returns from this function with the test marked failed, and the
    // settings are not written.
    QVERIFY2(WorkstationFiles::provision(workPath(), kClientId, QStringLiteral("ООО Ромашка"),
                                         QString::fromLatin1(kSecret.toHex()), MarkingServer::caCertificatePath(),
                                         &error),
             qPrintable(error));
    // The double is the only server, the intervals are one second, and the alarm minimum is zero.
    writeSettings({{SettingsKeys::kServers.name(), QStringList{server.hostPort()}},
                   {SettingsKeys::kPrinterName.name(), kQueueName},
                   {SettingsKeys::kPingInterval.name(), 1},
                   {SettingsKeys::kSaveCacheInterval.name(), 1},
                   {SettingsKeys::kServerSatusRecheckInterval.name(), 1},
                   {SettingsKeys::kMinPermittedForAlarm.name(), 0}});
}

void Workstation::writeSettings(const QVariantMap &values) const
{
    WorkstationFiles::writeSettings(workPath(), values);
}

// Maps each UID to its fields as text. The connection is read-only, with a busy timeout, so
// reading while the program writes waits instead of failing. The inner block destroys the handle
// before removeDatabase. When opening or querying fails, a warning is logged and the map holds
// only what was read.
QMap<QString, QMap<QString, QString>> Workstation::markers() const
{
    QMap<QString, QMap<QString, QString>> found;
    const QString name = QStringLiteral("e2e-reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(workPath() + QStringLiteral("dravek.db.sqlite"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            qWarning() << "cannot open the program's database:" << db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT UID, markerString, statusCode, saved, needUpdate FROM markers")))
                qWarning() << "cannot read the markers:" << query.lastError().text();
            while (query.next()) {
                found[query.value(0).toString()] = {{MarkerFields::kMarkerString.name(), query.value(1).toString()},
                                                    {MarkerFields::kStatusCode.name(), query.value(2).toString()},
                                                    {MarkerFields::kSaved.name(), query.value(3).toString()},
                                                    {MarkerFields::kNeedUpdate.name(), query.value(4).toString()}};
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return found;
}

// With no state given, returns every UID; otherwise it returns only the UIDs whose saved text
// equals SendingState::text of that state.
QSet<QString> Workstation::markerUids(std::optional<SendingState::Saved> saved) const
{
    QSet<QString> uids;
    const auto all = markers();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (!saved || it.value().value(MarkerFields::kSaved.name()) == SendingState::text(*saved))
            uids.insert(it.key());
    }
    return uids;
}

// `accepted` is shared by reference, so the progress lambda reports the count from the last check;
// the result is true only on an exact match.
bool Workstation::waitForAccepted(int count) const
{
    int accepted = -1;
    return ProgressWait::until(
        [&] {
            accepted = markerUids(SendingState::Saved::Accepted).size();
            return accepted == count;
        },
        [&] { return accepted; });
}

Program::Program(const Workstation &workstation) : m_workstation(workstation)
{
    // Stderr is split into events as it arrives; stdout goes only to the log.
    QObject::connect(&process, &QProcess::readyReadStandardError, [this] { readEvents(); });
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { m_log += QString::fromUtf8(process.readAllStandardOutput()); });
}

// A process still running is killed so that it does not outlive the test.
Program::~Program()
{
    if (process.state() != QProcess::NotRunning)
        kill();
}

// Clears everything from an earlier run, waits up to 30 s for the driver to start, then waits for
// "@ready" with an idle limit of 90 s.
bool Program::start(const QStringList &options)
{
    m_events.clear();
    m_taken.clear();
    m_log.clear();
    m_pendingErr.clear();
    process.setProcessEnvironment(m_workstation.environment());
    process.start(QStringLiteral(ZORVIK_E2E_DRIVER), options);
    if (!process.waitForStarted(30000))
        return false;
    if (take(QStringLiteral("@ready"), 90000).isNull())
        return false;
    // What start-up told is history: later waits are for what comes next.
    for (bool &taken : m_taken)
        taken = true;
    return true;
}

// One command per line on the program's stdin.
void Program::send(const QString &command)
{
    process.write(command.toUtf8() + '\n');
}

// m_pendingErr keeps an incomplete last line until its newline arrives. Example: "@box A\nx\n@re"
// yields the event "@box A", the log line "[stderr] x", and leaves "@re" pending.
void Program::readEvents()
{
    m_pendingErr += process.readAllStandardError();
    int end;
    while ((end = m_pendingErr.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pendingErr.left(end));
        m_pendingErr.remove(0, end + 1);
        if (line.startsWith(QLatin1Char('@'))) {
            m_events.append(line);
            m_taken.append(false);
        } else
            m_log += QStringLiteral("[stderr] ") + line + QLatin1Char('\n');
    }
}

// Finds the earliest untaken event that equals the prefix or starts with the prefix and a space.
// The wait ends early when the process has stopped, and the result is null when nothing matches.
// Example: for prefix "@box" and event "@box A\\nB", the result is "A", a newline, then "B".
QString Program::take(const QString &prefix, int idleMs)
{
    int found = -1;
    // The program tells and logs as it goes: the wait lasts while it does.
    (void)ProgressWait::until(
        [&] {
            for (int i = 0; i < m_events.size(); ++i) {
                if (!m_taken.at(i) &&
                    (m_events.at(i) == prefix || m_events.at(i).startsWith(prefix + QLatin1Char(' ')))) {
                    found = i;
                    return true;
                }
            }
            return process.state() == QProcess::NotRunning;
        },
        [this] { return m_events.size() + m_log.size(); }, idleMs);
    if (found < 0)
        return QString();
    m_taken[found] = true;
    QString text = m_events.at(found).mid(prefix.size() + 1).replace(QLatin1String("\\n"), QLatin1String("\n"));
    // When the event is exactly the prefix, mid gives a null string, which is turned into an empty
    // one.
    return text.isNull() ? QStringLiteral("") : text; // never null once found
}

// Lists every "@box" event, whether or not it has been taken.
QStringList Program::boxes() const
{
    QStringList texts;
    for (const QString &line : m_events) {
        if (line.startsWith(QLatin1String("@box ")))
            texts << line.mid(5).replace(QLatin1String("\\n"), QLatin1String("\n"));
    }
    return texts;
}

QString Program::failureText() const
{
    QString text = QStringLiteral("events:\n") + m_events.join(QLatin1Char('\n'));
    if (process.state() == QProcess::NotRunning)
        text += QStringLiteral("\nthe program ended (status %1, code %2)")
                    .arg(int(process.exitStatus()))
                    .arg(process.exitCode());
    // The end of the log says most about where it stood.
    return text + QStringLiteral("\nlog (end):\n") + m_log.right(6000);
}

void Program::kill()
{
    process.kill();
    process.waitForFinished(30000);
}

// Returns -1000 when the program did not stop within 30 s or did not exit normally; otherwise it
// returns the program's exit code.
int Program::stop()
{
    process.terminate();
    if (!QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, 30000) ||
        process.exitStatus() != QProcess::NormalExit)
        return -1000;
    return process.exitCode();
}

// Counts how many times each UID appeared in publishMarker requests answered with status 200; a
// UID sent in two answered requests counts 2.
QMap<QString, int> answeredPublications(const MarkingServer &server)
{
    QMap<QString, int> counts;
    for (const MarkingServer::JournalEntry &entry : server.journal(QStringLiteral("MarkerManager/publishMarker"))) {
        if (entry.status != 200)
            continue;
        const QVariantList list = entry.requestObject.value(QStringLiteral("paramStruct"))
                                      .toMap()
                                      .value(QStringLiteral("markerList"))
                                      .toList();
        for (const QVariant &item : list)
            counts[item.toMap().value(QStringLiteral("UID")).toString()] += 1;
    }
    return counts;
}

} // namespace E2E
