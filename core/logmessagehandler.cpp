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

// Whether standard error has already said that the log is refused: a line per message would
// bury the program's own output. Guarded by the log's lock.
bool refusalReported = false;

// Says once, on standard error, that the log is not written, until it is written again.
// Called with the log's lock held.
void reportRefusedLog(const QString &logPath, bool symbolicLink)
{
    if (refusalReported)
        return;
    refusalReported = true;
    const QByteArray line = QFile::encodeName(logPath) +
                            (symbolicLink ? QByteArrayLiteral(" is a symbolic link")
                                          : QByteArrayLiteral(" is not a regular file with a single link")) +
                            ": the log is not written there\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// Only a regular file that has no other name is the log: a link or a second name would have
// every line, and the mode below, land on a file of another purpose, and opening a FIFO or a
// device could block the program at its first message.
bool isOwnRegularFile(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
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
    struct stat info;
    if (::lstat(nativePath.constData(), &info) == 0) {
        if (!isOwnRegularFile(info)) {
            reportRefusedLog(logPath, S_ISLNK(info.st_mode));
            return;
        }
        if (info.st_size >= kLogSizeLimit)
            ::unlink(nativePath.constData());
    }
    // Readable by its owner only, from the moment it exists: failed replies of the server
    // are logged, and the log lies in a folder that every user of the machine can read.
    // Whatever is put in the log's place after the look above is refused all the same:
    // O_NOFOLLOW fails on a link, O_NONBLOCK keeps a FIFO from waiting for a reader, and the
    // opened file is looked at again before anything is written or changed.
    const int fd =
        ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        if (errno == ELOOP)
            reportRefusedLog(logPath, true);
        else if (errno == ENXIO || errno == EISDIR) // a FIFO without a reader, a socket, a directory
            reportRefusedLog(logPath, false);
        return;
    }
    if (::fstat(fd, &info) != 0 || !isOwnRegularFile(info)) {
        ::close(fd);
        reportRefusedLog(logPath, false);
        return;
    }
    ::fchmod(fd, 0600); // a log of an older version may have been readable by all
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    refusalReported = false; // a later refusal is news again
    const QByteArray stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toLocal8Bit();
    file.write(stamp + ": " + text + '\n');
    file.close();
}
