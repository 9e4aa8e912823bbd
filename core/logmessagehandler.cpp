#include "core/logmessagehandler.h"

#include "core/appsettings.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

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

    QFile file(logPath);
    if (file.exists() && file.size() >= kLogSizeLimit)
        file.remove();
    // Readable by its owner only, from the moment it exists: failed replies of the server
    // are logged, and the log lies in a folder that every user of the machine can read.
    const int fd = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600); // a log of an older version may have been readable by all
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    const QByteArray stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toLocal8Bit();
    file.write(stamp + ": " + text + '\n');
    file.close();
}
