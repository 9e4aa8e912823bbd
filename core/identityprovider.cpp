#include "core/identityprovider.h"

#include "core/appsettings.h"
#include "core/identityfile.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Numbers are reserved on disk this many at a time; after a crash the unused rest of
// the last reserved block is skipped, never handed out again.
constexpr qint64 kBlockSize = 100;
constexpr int kCompanyNameBytes = 64;
// How long a number request waits for another process's numbering lock; the label is then
// skipped with a log line instead of holding the print run for ever.
constexpr int kLockWaitMs = 3000;
constexpr int kLockPollMs = 20;
constexpr qint64 kMaxStateSize = 4096;

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Opens `path` without blocking and only as a regular file: a FIFO or a device in its place
// must neither hang the caller nor be taken for the file. -1 with `error` set otherwise.
int openRegularFile(const QString &path, int flags, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("%1 cannot be opened: %2").arg(path, errnoText(errno));
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("%1 is not a regular file").arg(path);
        return -1;
    }
    return fd;
}

// An exclusive advisory lock on a file, held while the object lives. Waits at most
// kLockWaitMs for another holder.
class StateLock
{
public:
    explicit StateLock(const QString &path)
    {
        m_fd = openRegularFile(path, O_RDWR | O_CREAT, &m_error);
        if (m_fd < 0)
            return;
        QElapsedTimer waited;
        waited.start();
        for (bool first = true;; first = false) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return;
            const int code = errno;
            if (first && code == EWOULDBLOCK)
                qInfo().noquote() << QStringLiteral("%1 is held by another process; waiting up to %2 s")
                                         .arg(path)
                                         .arg(kLockWaitMs / 1000);
            if (code != EWOULDBLOCK && code != EINTR) {
                m_error = QStringLiteral("%1 cannot be locked: %2").arg(path, errnoText(code));
                break;
            }
            if (waited.hasExpired(kLockWaitMs)) {
                m_error = QStringLiteral("%1 is held by another process for more than %2 s")
                              .arg(path)
                              .arg(kLockWaitMs / 1000);
                break;
            }
            QThread::msleep(kLockPollMs);
        }
        ::close(m_fd);
        m_fd = -1;
    }
    ~StateLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

    bool isLocked() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

} // namespace

struct IdentityProvider::Private {
    QString directory;

    // The identity: read once, then only read. Its own mutex, so that the GUI thread's
    // values never wait behind a number request.
    QMutex identityMutex;
    bool loaded = false;
    QString problem; // why there is no identity; empty when there is one
    IdentityFile::Fault fault = IdentityFile::Fault::None;
    IdentityFile identity;

    // Numbering, serialised by its own mutex (and the lock file across processes).
    QMutex numberMutex;
    qint64 next = 0;        // the next number to hand out
    qint64 reservedEnd = 0; // first number past the block reserved on disk
    StoredNumberLookup lookup;
    bool storeChecked = false; // the store was consulted since the state was first loaded

    QString identityPath() const { return directory + IdentityFile::fileName(); }
    QString statePath() const { return directory + IdentityFile::stateFileName(); }
    QString lockPath() const { return statePath() + QStringLiteral(".lock"); }

    // The loaded identity, or nullptr with the reason in `problem`. Once loaded the
    // identity never changes, so the pointer stays valid without the mutex.
    const IdentityFile *loadedIdentity();
    bool readState(const IdentityFile &identity, qint64 *stateNext, QString *error) const;
    bool reserveBlock(const IdentityFile &identity);
};

const IdentityFile *IdentityProvider::Private::loadedIdentity()
{
    QMutexLocker locker(&identityMutex);
    if (!loaded) {
        loaded = true;
        QString error;
        if (!identity.read(identityPath(), &error, &fault)) {
            problem = QStringLiteral("no workstation identity: %1").arg(error);
            identity = IdentityFile();
            qWarning().noquote() << problem;
        }
    }
    return problem.isEmpty() ? &identity : nullptr;
}

// The state file records which identity and range it belongs to, so that a state left
// from another identity is never taken for this one's.
bool IdentityProvider::Private::readState(const IdentityFile &identityFile, qint64 *stateNext, QString *error) const
{
    const QString path = statePath();
    // The provisioning tool writes the state together with the identity. Without it there
    // is no telling which numbers were printed already: starting again at rangeFirst would
    // print duplicate marks, so numbering stops until the identity is provisioned anew.
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT) {
        *error =
            QStringLiteral("%1 is missing: numbering stopped; provision the identity again with a new range").arg(path);
        return false;
    }
    const int fd = openRegularFile(path, O_RDONLY, error);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) || file.size() > kMaxStateSize) {
        if (!file.isOpen())
            ::close(fd);
        *error = QStringLiteral("%1 cannot be read").arg(path);
        return false;
    }
    QMap<QString, QString> values;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromLatin1(line.left(eq)), QString::fromLatin1(line.mid(eq + 1)).trimmed());
    }
    bool ok = false;
    const qint64 value = values.value(QStringLiteral("next")).toLongLong(&ok);
    if (!ok || value < identityFile.rangeFirst || value > identityFile.rangeLast + 1) {
        *error = QStringLiteral("%1 is damaged").arg(path);
        return false;
    }
    if (values.value(QStringLiteral("clientId")) != identityFile.clientId ||
        values.value(QStringLiteral("rangeFirst")) !=
            IdentityFile::formatIdentificationNumber(identityFile.rangeFirst) ||
        values.value(QStringLiteral("rangeLast")) != IdentityFile::formatIdentificationNumber(identityFile.rangeLast)) {
        *error = QStringLiteral("%1 belongs to another identity or range; provision the identity anew "
                                "(zorvik-identity --force) to start afresh")
                     .arg(path);
        return false;
    }
    *stateNext = value;
    return true;
}

bool IdentityProvider::Private::reserveBlock(const IdentityFile &identityFile)
{
    // The lock and the fresh read keep a second provider on the same folder (another
    // process, a tool) from reserving the same block. The system drops the lock when its
    // holder dies, so a crash in here never blocks the next start.
    StateLock lock(lockPath());
    if (!lock.isLocked()) {
        qWarning().noquote() << QStringLiteral("No identification number: %1").arg(lock.errorString());
        return false;
    }
    QString error;
    qint64 stateNext = 0;
    if (!readState(identityFile, &stateNext, &error)) {
        qWarning().noquote() << QStringLiteral("No identification number: %1").arg(error);
        return false;
    }
    qint64 start = std::max(stateNext, reservedEnd);

    // A state put back from a backup (or the copy made at provisioning) names numbers as
    // free that were printed since; the store knows better.
    if (lookup && !storeChecked) {
        qint64 highest = -1;
        if (!lookup(identityFile.rangeFirst, identityFile.rangeLast, &highest, &error)) {
            qWarning().noquote() << QStringLiteral(
                                        "No identification number: the local store cannot be checked for printed "
                                        "numbers: %1")
                                        .arg(error);
            return false;
        }
        storeChecked = true;
        if (highest >= start) {
            qWarning().noquote() << QStringLiteral("%1 names %2 as the next number, but the local store already "
                                                   "holds %3: numbering moves on to %4")
                                        .arg(statePath(), IdentityFile::formatIdentificationNumber(start),
                                             IdentityFile::formatIdentificationNumber(highest),
                                             IdentityFile::formatIdentificationNumber(highest + 1));
            start = highest + 1;
        }
    }
    if (start > identityFile.rangeLast) {
        qWarning().noquote() << QStringLiteral("No identification number: the range %1-%2 is used up")
                                    .arg(IdentityFile::formatIdentificationNumber(identityFile.rangeFirst),
                                         IdentityFile::formatIdentificationNumber(identityFile.rangeLast));
        return false;
    }
    const qint64 end = std::min(start + kBlockSize, identityFile.rangeLast + 1);

    // Durable before the first number of the block leaves this object; a failed write
    // (a full disk) leaves the old state and hands out nothing of the block.
    if (!identityFile.writeState(statePath(), end, &error)) {
        qWarning().noquote() << QStringLiteral("No identification number: %1").arg(error);
        return false;
    }
    next = start;
    reservedEnd = end;
    return true;
}

IdentityProvider *IdentityProvider::instance()
{
    static IdentityProvider *provider = new IdentityProvider(AppSettings::instance()->workPath());
    return provider;
}

IdentityProvider::IdentityProvider(const QString &directory) : d(std::make_unique<Private>())
{
    d->directory = QDir::fromNativeSeparators(directory);
    if (!d->directory.endsWith(QLatin1Char('/')))
        d->directory += QLatin1Char('/');
}

IdentityProvider::~IdentityProvider() = default;

QString IdentityProvider::nextIdentificationNumber()
{
    QMutexLocker locker(&d->numberMutex);
    const IdentityFile *identity = d->loadedIdentity();
    if (!identity) {
        qWarning().noquote() << QStringLiteral("No identification number: %1").arg(d->problem);
        return QString();
    }
    if (d->next >= d->reservedEnd && !d->reserveBlock(*identity))
        return QString();
    return IdentityFile::formatIdentificationNumber(d->next++);
}

bool IdentityProvider::hasIdentity()
{
    return d->loadedIdentity() != nullptr;
}

QString IdentityProvider::problemText()
{
    if (d->loadedIdentity())
        return QString();
    const QString path = QDir::toNativeSeparators(d->identityPath());
    QString what;
    switch (d->fault) {
    case IdentityFile::Fault::Missing:
        what = QStringLiteral("Файл идентификации рабочего места не найден:\n%1");
        break;
    case IdentityFile::Fault::Unreadable:
        what = QStringLiteral("Файл идентификации рабочего места не удаётся прочитать:\n%1");
        break;
    case IdentityFile::Fault::TooOpen:
        what = QStringLiteral("Файл идентификации рабочего места доступен другим пользователям, поэтому не "
                              "используется (в нём хранится секретный ключ):\n%1\nФайл должен быть доступен "
                              "только владельцу (права 0600).");
        break;
    case IdentityFile::Fault::None:
    case IdentityFile::Fault::Malformed:
        what = QStringLiteral("Файл идентификации рабочего места повреждён или заполнен неверно:\n%1");
        break;
    }
    return what.arg(path) + QStringLiteral("\nБез него связь с сервером и печать марок невозможны.\n"
                                           "Обратитесь к системному администратору.");
}

QString IdentityProvider::authBlock(qint64 requestTime)
{
    const IdentityFile *identity = d->loadedIdentity();
    if (!identity) {
        qWarning().noquote() << QStringLiteral("No authentication block: %1").arg(d->problem);
        return QString();
    }
    const QString time = QString::number(requestTime);
    const QByteArray mac = QMessageAuthenticationCode::hash((identity->clientId + QLatin1Char(':') + time).toUtf8(),
                                                            identity->secret, QCryptographicHash::Sha256)
                               .toHex();
    return QStringLiteral("zv1:%1:%2:%3").arg(identity->clientId, time, QString::fromLatin1(mac));
}

void IdentityProvider::companyName(char *buffer)
{
    const IdentityFile *identity = d->loadedIdentity();
    const QByteArray name = identity ? identity->companyName.toUtf8() : QByteArray();
    int length = std::min<int>(name.size(), kCompanyNameBytes);
    // Step back over continuation bytes so no character is cut in half.
    while (length > 0 && length < name.size() && (uchar(name.at(length)) & 0xC0) == 0x80)
        --length;
    std::memcpy(buffer, name.constData(), size_t(length));
    buffer[length] = '\0';
}

QString IdentityProvider::clientId()
{
    const IdentityFile *identity = d->loadedIdentity();
    return identity ? identity->clientId : QString();
}

bool IdentityProvider::releaseUnusedNumbers()
{
    QMutexLocker locker(&d->numberMutex);
    if (d->next >= d->reservedEnd)
        return true; // no block, or all of it handed out: the state names the next number already
    const IdentityFile *identity = d->loadedIdentity();
    if (!identity)
        return false;
    const auto keepSkipped = [this](const QString &why) {
        qWarning().noquote() << QStringLiteral("Numbers %1-%2 stay unused: %3")
                                    .arg(IdentityFile::formatIdentificationNumber(d->next),
                                         IdentityFile::formatIdentificationNumber(d->reservedEnd - 1), why);
        return false;
    };
    StateLock lock(d->lockPath());
    if (!lock.isLocked())
        return keepSkipped(lock.errorString());
    QString error;
    qint64 stateNext = 0;
    if (!d->readState(*identity, &stateNext, &error))
        return keepSkipped(error);
    // Lowering the state is only sound while it still names the end of our block: then no
    // number at or above our next one was handed out by anyone. Another provider that
    // reserved since holds numbers above ours, and lowering would hand them out again.
    if (stateNext != d->reservedEnd)
        return keepSkipped(QStringLiteral("%1 was moved on by another process").arg(d->statePath()));
    // Atomic and synced like every state write: a crash in here leaves either the old state
    // (the rest is skipped) or the new one.
    if (!identity->writeState(d->statePath(), d->next, &error))
        return keepSkipped(error);
    qInfo().noquote() << QStringLiteral("Numbering continues at %1 at the next start")
                             .arg(IdentityFile::formatIdentificationNumber(d->next));
    d->reservedEnd = d->next;
    return true;
}

void IdentityProvider::setStoredNumberLookup(StoredNumberLookup lookup)
{
    QMutexLocker locker(&d->numberMutex);
    d->lookup = std::move(lookup);
    d->storeChecked = false;
}
