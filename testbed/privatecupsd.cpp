#include "testbed/privatecupsd.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cups/cups.h>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{

const QString kCupsdProgram = QStringLiteral("/usr/sbin/cupsd");
// Where the CUPS administration commands are installed; not on an ordinary user's PATH.
const QStringList kAdministratorFolders{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 10000;
constexpr int kClientTimeoutMs = 30000;

bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) == text.toUtf8().size();
}

const QString kFolderPrefix = QStringLiteral("zorvik-cupsd-");
const QString kOwnerFileName = QStringLiteral("owner.pid");

// Folders left by processes that were killed before they could clean up (their daemons
// ended with them). A folder whose owner still runs, or that has no owner file yet, stays.
void removeAbandonedFolders(const QString &base)
{
    const QStringList folders =
        QDir(base).entryList({kFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : folders) {
        QDir folder(QDir(base).filePath(name));
        QFile owner(folder.filePath(kOwnerFileName));
        if (!owner.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qint64 pid = owner.readAll().trimmed().toLongLong(&ok);
        if (ok && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            folder.removeRecursively();
    }
}

// cupsd is told to end when the process that started it ends, crash or kill included, so no
// scheduler outlives its owner.
class DaemonProcess : public QProcess
{
protected:
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
    QT_WARNING_POP
};

// True when every folder from `path` (absolute) up to the root lets others pass, as the "lp"
// user must to reach the spool files.
bool othersReach(QString path)
{
    for (;;) {
        const QFileInfo info(path);
        if (!(info.permissions() & QFile::ExeOther))
            return false;
        if (info.path() == path)
            return true;
        path = info.path();
    }
}

// Longer socket paths do not fit in a unix socket address.
constexpr int kMaxSocketPathBytes = 100;

} // namespace

PrivateCupsd::PrivateCupsd() : m_process(std::make_unique<DaemonProcess>()) {}

PrivateCupsd::~PrivateCupsd()
{
    stop();
    // Libcups keeps pointing at the stopped daemon on purpose: nothing later in this process may
    // reach a real printer by accident.
}

bool PrivateCupsd::start()
{
    if (isRunning())
        return true;
    m_temporaryFolder = makeTemporaryFolder();
    if (!m_temporaryFolder)
        return false;
    m_folder = m_temporaryFolder->path();
    return startInFolder();
}

bool PrivateCupsd::start(const QString &folder)
{
    if (isRunning())
        return true;
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    m_folder = QDir(folder).absolutePath();
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    if (::geteuid() == 0 && !othersReach(m_folder)) {
        // Behind a private folder (/root) the backend could not reach the spooled jobs.
        m_temporaryFolder = makeTemporaryFolder();
        if (!m_temporaryFolder)
            return false;
        m_folder = m_temporaryFolder->path();
    }
    return startInFolder();
}

std::unique_ptr<QTemporaryDir> PrivateCupsd::makeTemporaryFolder()
{
    // As root, cupsd runs the backend as "lp", which has to walk down to the spool files; a
    // private TMPDIR (mode 0700) would stop it there.
    const QString base = ::geteuid() == 0 ? QStringLiteral("/tmp") : QDir::tempPath();
    removeAbandonedFolders(base);
    auto dir = std::make_unique<QTemporaryDir>(base + QLatin1Char('/') + kFolderPrefix + QStringLiteral("XXXXXX"));
    if (!dir->isValid()) {
        m_error = QStringLiteral("cannot create a folder under %1: %2").arg(base, dir->errorString());
        return nullptr;
    }
    writeFile(dir->filePath(kOwnerFileName), QString::number(QCoreApplication::applicationPid()));
    if (!qEnvironmentVariableIsEmpty("ZORVIK_KEEP_TEST_FOLDERS"))
        dir->setAutoRemove(false);
    QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return dir;
}

bool PrivateCupsd::startInFolder()
{
    if (!QFile::exists(kCupsdProgram)) {
        m_error = QStringLiteral("%1 is missing: run tools/setup (package cups-daemon)").arg(kCupsdProgram);
        return false;
    }
    m_socketPath = QDir(m_folder).filePath(QStringLiteral("cups.sock"));
    if (QFile::encodeName(m_socketPath).size() > kMaxSocketPathBytes) {
        m_socketFolder = makeTemporaryFolder();
        if (!m_socketFolder)
            return false;
        m_socketPath = m_socketFolder->filePath(QStringLiteral("cups.sock"));
    }
    if (!writeConfiguration())
        return false;

    if (!launch())
        return false;

    // Threads started from now on read CUPS_SERVER when they first use libcups; the calling
    // thread may have read its defaults already, so it is told directly.
    const QByteArray server = QFile::encodeName(socketPath());
    qputenv("CUPS_SERVER", server);
    cupsSetServer(server.constData());
    return true;
}

bool PrivateCupsd::restart()
{
    if (m_folder.isEmpty()) {
        m_error = QStringLiteral("the daemon was never started");
        return false;
    }
    stop();
    return launch();
}

bool PrivateCupsd::launch()
{
    m_process->setProgram(kCupsdProgram);
    const QDir dir(m_folder);
    m_process->setArguments({QStringLiteral("-f"), QStringLiteral("-c"), dir.filePath(QStringLiteral("cupsd.conf")),
                             QStringLiteral("-s"), dir.filePath(QStringLiteral("cups-files.conf"))});
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(dir.filePath(QStringLiteral("log/cupsd.out")), QIODevice::Append);
    m_process->start();
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(kCupsdProgram, m_process->errorString());
        return false;
    }
    if (!waitUntilAnswering()) {
        stop();
        return false;
    }
    return true;
}

bool PrivateCupsd::writeConfiguration()
{
    const QDir dir(folder());
    for (const char *sub : {"spool/tmp", "state", "cache", "log", "ppd"}) {
        if (!dir.mkpath(QLatin1String(sub))) {
            m_error = QStringLiteral("cannot create %1").arg(dir.filePath(QLatin1String(sub)));
            return false;
        }
    }

    // Only a unix socket in our folder: nothing on the network, no clash with a system scheduler.
    // Every operation is open to every local client, so lpadmin needs no password. A job whose
    // sender died before its document was whole is aborted after a few seconds rather than the
    // usual quarter of an hour, so tests that kill a printing program see every job end.
    const QString cupsd = QStringLiteral("LogLevel info\n"
                                         "Listen %1\n"
                                         "Browsing No\n"
                                         "BrowseLocalProtocols none\n"
                                         "DefaultAuthType None\n"
                                         "WebInterface No\n"
                                         "MaxJobs 0\n"
                                         "MultipleOperationTimeout 5\n"
                                         "PreserveJobHistory Yes\n"
                                         "PreserveJobFiles No\n"
                                         "<Location />\n"
                                         "  Order allow,deny\n"
                                         "  Allow all\n"
                                         "</Location>\n"
                                         "<Policy default>\n"
                                         "  <Limit All>\n"
                                         "    Order deny,allow\n"
                                         "    Allow all\n"
                                         "  </Limit>\n"
                                         "</Policy>\n")
                              .arg(socketPath());
    const QString files = QStringLiteral("ServerRoot %1\n"
                                         "RequestRoot %1/spool\n"
                                         "TempDir %1/spool/tmp\n"
                                         "StateDir %1/state\n"
                                         "CacheDir %1/cache\n"
                                         "ErrorLog %1/log/error_log\n"
                                         "AccessLog %1/log/access_log\n"
                                         "PageLog %1/log/page_log\n"
                                         "Printcap %1/printcap\n"
                                         "FileDevice Yes\n")
                              .arg(folder());
    if (!writeFile(dir.filePath(QStringLiteral("cupsd.conf")), cupsd) ||
        !writeFile(dir.filePath(QStringLiteral("cups-files.conf")), files)) {
        m_error = QStringLiteral("cannot write the configuration in %1").arg(folder());
        return false;
    }
    return true;
}

bool PrivateCupsd::waitUntilAnswering()
{
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running) {
            m_error =
                QStringLiteral("cupsd ended at start (exit code %1)\n%2").arg(m_process->exitCode()).arg(errorLog());
            return false;
        }
        QLocalSocket probe;
        probe.connectToServer(socketPath());
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("cupsd does not answer on %1\n%2").arg(socketPath(), errorLog());
    return false;
}

void PrivateCupsd::stop()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    const qint64 pid = m_process->processId();
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    if (!m_process->waitForFinished(kStopTimeoutMs)) {
        m_process->kill();
        m_process->waitForFinished(kStopTimeoutMs);
    }
}

bool PrivateCupsd::isRunning() const
{
    return m_process->state() == QProcess::Running;
}

qint64 PrivateCupsd::processId() const
{
    return m_process->processId();
}

bool PrivateCupsd::addRawQueue(const QString &name, quint16 port)
{
    // Without it the scheduler takes the jobs and then stops the queue: say so at once.
    const QString backend = QStringLiteral("/usr/lib/cups/backend/socket");
    if (!QFile::exists(backend)) {
        m_error = QStringLiteral("%1 is missing: run tools/setup (package cups)").arg(backend);
        return false;
    }
    const QStringList common{QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                             QStringLiteral("socket://127.0.0.1:%1").arg(port)};
    // "-m raw" is deprecated but still makes a queue without any filter; should a later CUPS refuse
    // it, a queue without a model or PPD is raw as well.
    if (runClient(QStringLiteral("lpadmin"), common + QStringList{QStringLiteral("-m"), QStringLiteral("raw")}))
        return true;
    const QString firstError = m_error;
    if (runClient(QStringLiteral("lpadmin"), common))
        return true;
    m_error = firstError + QLatin1Char('\n') + m_error;
    return false;
}

bool PrivateCupsd::setAcceptingJobs(const QString &name, bool accepting)
{
    return runClient(accepting ? QStringLiteral("cupsaccept") : QStringLiteral("cupsreject"), {name});
}

bool PrivateCupsd::allJobsEnded()
{
    QString pending;
    return runClient(QStringLiteral("lpstat"), {QStringLiteral("-o")}, &pending) && pending.trimmed().isEmpty();
}

QString PrivateCupsd::clientProgram(const QString &name)
{
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    return QStandardPaths::findExecutable(name, kAdministratorFolders);
}

bool PrivateCupsd::runClient(const QString &program, const QStringList &arguments, QString *output)
{
    const QString path = clientProgram(program);
    if (path.isEmpty()) {
        m_error = QStringLiteral("%1 is neither on PATH nor in %2: run tools/setup (package cups-client)")
                      .arg(program, kAdministratorFolders.join(QStringLiteral(", ")));
        return false;
    }
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    // Its words are read (lpstat's), so not translated into the caller's language.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    client.setProcessEnvironment(environment);
    client.start(path, QStringList{QStringLiteral("-h"), socketPath()} + arguments);
    const bool finished = client.waitForStarted(kClientTimeoutMs) && client.waitForFinished(kClientTimeoutMs);
    const QString text = QString::fromUtf8(client.readAll());
    if (output)
        *output = text;
    if (!finished || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed: %3%4")
                      .arg(program, arguments.join(QLatin1Char(' ')), text, client.errorString());
        return false;
    }
    return true;
}

QString PrivateCupsd::socketPath() const
{
    return m_socketPath;
}

QString PrivateCupsd::folder() const
{
    return m_folder;
}

QString PrivateCupsd::errorLog() const
{
    if (m_folder.isEmpty())
        return QString();
    QString text;
    for (const char *name : {"log/cupsd.out", "log/error_log"}) {
        QFile file(QDir(m_folder).filePath(QLatin1String(name)));
        if (file.open(QIODevice::ReadOnly)) {
            const qint64 size = file.size();
            if (size > 8192)
                file.seek(size - 8192);
            text += QString::fromUtf8(file.readAll());
        }
    }
    return text;
}
