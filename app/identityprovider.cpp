#include "identityprovider.h"

#include "app/appsettings.h"
#include "app/identityfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

// Numbers are reserved on disk this many at a time; after a crash the unused rest of
// the last reserved block is skipped, never handed out again.
constexpr qint64 kBlockSize = 100;
constexpr int kCompanyNameBytes = 64;

// An exclusive advisory lock on a file, held while the object lives.
class StateLock
{
public:
    explicit StateLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd < 0)
            return;
        int result;
        do {
            result = ::flock(m_fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~StateLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace

struct IdentityProvider::Private {
    QString directory;
    QMutex mutex;

    bool loaded = false;
    QString problem; // why there is no identity; empty when there is one
    IdentityFile identity;

    qint64 next = 0;        // the next number to hand out
    qint64 reservedEnd = 0; // first number past the block reserved on disk

    QString identityPath() const { return directory + IdentityFile::fileName(); }
    QString statePath() const { return directory + IdentityFile::stateFileName(); }

    bool ensureLoaded();
    bool readState(qint64 *stateNext, QString *error) const;
    bool reserveBlock();
};

bool IdentityProvider::Private::ensureLoaded()
{
    if (!loaded) {
        loaded = true;
        QString error;
        if (!identity.read(identityPath(), &error)) {
            problem = QStringLiteral("no workstation identity: %1").arg(error);
            identity = IdentityFile();
            qWarning().noquote() << problem;
        }
    }
    return problem.isEmpty();
}

// The state file records which identity and range it belongs to, so that a state left
// from another identity is never taken for this one's.
bool IdentityProvider::Private::readState(qint64 *stateNext, QString *error) const
{
    QFile file(statePath());
    // The provisioning tool writes the state together with the identity. Without it there
    // is no telling which numbers were printed already: starting again at rangeFirst would
    // print duplicate marks, so numbering stops until the identity is provisioned anew.
    if (!file.exists()) {
        *error = QStringLiteral("%1 is missing: numbering stopped; provision the identity again with a new range")
                     .arg(file.fileName());
        return false;
    }
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4096) {
        *error = QStringLiteral("%1 cannot be read").arg(file.fileName());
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
    if (!ok || value < identity.rangeFirst || value > identity.rangeLast + 1) {
        *error = QStringLiteral("%1 is damaged").arg(file.fileName());
        return false;
    }
    if (values.value(QStringLiteral("clientId")) != identity.clientId ||
        values.value(QStringLiteral("rangeFirst")) != IdentityFile::formatIdentificationNumber(identity.rangeFirst) ||
        values.value(QStringLiteral("rangeLast")) != IdentityFile::formatIdentificationNumber(identity.rangeLast)) {
        *error = QStringLiteral("%1 belongs to another identity or range; provision the identity anew "
                                "(zorvik-identity --force) to start afresh")
                     .arg(file.fileName());
        return false;
    }
    *stateNext = value;
    return true;
}

bool IdentityProvider::Private::reserveBlock()
{
    // The lock and the fresh read keep a second provider on the same folder (another
    // process, a tool) from reserving the same block. The system drops the lock when its
    // holder dies, so a crash in here never blocks the next start.
    const QString lockPath = statePath() + QStringLiteral(".lock");
    StateLock lock(lockPath);
    if (!lock.isLocked()) {
        qWarning().noquote() << QStringLiteral("No identification number: %1 cannot be locked").arg(lockPath);
        return false;
    }
    QString error;
    qint64 stateNext = 0;
    if (!readState(&stateNext, &error)) {
        qWarning().noquote() << QStringLiteral("No identification number: %1").arg(error);
        return false;
    }
    const qint64 start = std::max(stateNext, reservedEnd);
    if (start > identity.rangeLast) {
        qWarning().noquote() << QStringLiteral("No identification number: the range %1-%2 is used up")
                                    .arg(IdentityFile::formatIdentificationNumber(identity.rangeFirst),
                                         IdentityFile::formatIdentificationNumber(identity.rangeLast));
        return false;
    }
    const qint64 end = std::min(start + kBlockSize, identity.rangeLast + 1);

    // Durable before the first number of the block leaves this object.
    if (!identity.writeState(statePath(), end, &error)) {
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
    QMutexLocker locker(&d->mutex);
    if (!d->ensureLoaded()) {
        qWarning().noquote() << QStringLiteral("No identification number: %1").arg(d->problem);
        return QString();
    }
    if (d->next >= d->reservedEnd && !d->reserveBlock())
        return QString();
    return IdentityFile::formatIdentificationNumber(d->next++);
}

QString IdentityProvider::authBlock(qint64 requestTime)
{
    QMutexLocker locker(&d->mutex);
    if (!d->ensureLoaded()) {
        qWarning().noquote() << QStringLiteral("No authentication block: %1").arg(d->problem);
        return QString();
    }
    const QString time = QString::number(requestTime);
    const QByteArray mac = QMessageAuthenticationCode::hash((d->identity.clientId + QLatin1Char(':') + time).toUtf8(),
                                                            d->identity.secret, QCryptographicHash::Sha256)
                               .toHex();
    return QStringLiteral("zv1:%1:%2:%3").arg(d->identity.clientId, time, QString::fromLatin1(mac));
}

void IdentityProvider::companyName(char *buffer)
{
    QMutexLocker locker(&d->mutex);
    d->ensureLoaded();
    const QByteArray name = d->identity.companyName.toUtf8();
    int length = std::min<int>(name.size(), kCompanyNameBytes);
    // Step back over continuation bytes so no character is cut in half.
    while (length > 0 && length < name.size() && (uchar(name.at(length)) & 0xC0) == 0x80)
        --length;
    std::memcpy(buffer, name.constData(), size_t(length));
    buffer[length] = '\0';
}

QString IdentityProvider::clientId()
{
    QMutexLocker locker(&d->mutex);
    d->ensureLoaded();
    return d->identity.clientId;
}
