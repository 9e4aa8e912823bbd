#include "core/logmessagehandler.h"

#include "core/appsettings.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr qint64 kLogSizeLimit = 1000000;

QMutex &logMutex()
{
    static QMutex mutex;
    return mutex;
}

// Says once per process, on standard error, that the log is a link and is not written:
// a line per message would bury the program's own output. Called with the log's lock held.
void reportRefusedLink(const QString &logPath)
{
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    const QByteArray line = QFile::encodeName(logPath) + " is a symbolic link: the log is not written there\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void logMessageHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    const QByteArray text = message.toUtf8();

    // Ask the settings before taking our own lock: a thread that logs while it holds the
    // settings lock (the repair pass) must never wait for us while we wait for it.
    QString logPath;
    if (const AppSettings *settings = AppSettings::existingInstance()) {
        if (settings->logEnabled())
            logPath = settings->workPath() + QStringLiteral("log.txt");
    }

    QMutexLocker locker(&logMutex());

    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);

    if (logPath.isEmpty())
        return;

    const QByteArray nativePath = QFile::encodeName(logPath);
    // A link in the log's place would have every line, and the mode below, land on whatever
    // it points to: it is refused, never followed, and left as it is.
    struct stat info;
    if (::lstat(nativePath.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
        reportRefusedLink(logPath);
        return;
    }
    QFile file(logPath);
    if (file.exists() && file.size() >= kLogSizeLimit)
        file.remove();
    // Readable by its owner only, from the moment it exists: failed replies of the server
    // are logged, and the log lies in a folder that every user of the machine can read.
    // O_NOFOLLOW: a link put there after the look above is refused all the same.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == ELOOP)
            reportRefusedLink(logPath);
        return;
    }
    ::fchmod(fd, 0600); // a log of an older version may have been readable by all
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    const QByteArray stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toLocal8Bit();
    file.write(stamp + ": " + text + '\n');
    file.close();
}
