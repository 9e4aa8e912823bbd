/*
 * Reads, checks and writes a key=value identity file holding a client id, a company name, a
 * 32-byte secret and a range of 13-digit identification numbers, plus a separate state file that
 * records a next value. read() first uses stat to confirm that the path is a regular file with no
 * group or other permissions, then parses the lines itself, keeping only the keys of the
 * [identity] group. It then runs check(), the same test write() applies before writing anything.
 * write() and writeState() both finish in writeDurably, which writes a temporary file, syncs it,
 * renames it over the target and syncs the folder, while writeInitialState chains read and
 * writeState so that next starts at rangeFirst.
 */
#include "core/identityfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Length of the secret in bytes; its hex form is twice as long, 64 digits.
constexpr int kSecretBytes = 32;
// Checked before readAll, so an oversized file is refused rather than loaded into memory.
constexpr qint64 kMaxIdentityFileSize = 64 * 1024;

QString unquoted(const QString &value)
{
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
        return value;
    QString result;
    const QString inner = value.mid(1, value.size() - 2);
    for (int i = 0; i < inner.size(); ++i) {
        if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
            ++i;
        result += inner.at(i);
    }
    return result;
}

// Backslashes are escaped before quotes; otherwise the backslash added before each quote would
// itself be doubled. Example: Co "X" becomes "Co \"X\"", which unquoted() turns back into Co "X".
QString quoted(const QString &value)
{
    QString result = value;
    result.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    result.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + result + QLatin1Char('"');
}

} // namespace

// The pattern allows 1 to 19 digits with no leading zero, so each number has only one spelling;
// the toLongLong step then rejects 19-digit values above the signed 64-bit maximum, such as
// 9999999999999999999.
bool IdentityFile::isCanonicalClientId(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[1-9][0-9]{0,18}$"));
    if (!pattern.match(text).hasMatch())
        return false;
    bool ok = false;
    text.toLongLong(&ok); // 19 digits may still overflow a signed 64-bit column
    return ok;
}

// Exactly 13 digits with leading zeros allowed; 13 digits always fit in qint64, and *number is
// left untouched on failure.
bool IdentityFile::parseIdentificationNumber(const QString &text, qint64 *number)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{13}$"));
    if (!pattern.match(text).hasMatch())
        return false;
    *number = text.toLongLong();
    return true;
}

// Zero-pads to 13 digits, so 42 becomes 0000000000042, which parseIdentificationNumber reads back
// as 42.
QString IdentityFile::formatIdentificationNumber(qint64 number)
{
    return QStringLiteral("%1").arg(number, 13, 10, QLatin1Char('0'));
}

// Only exactly 64 hex digits, in either case, are accepted, so fromHex always yields 32 bytes.
bool IdentityFile::parseSecret(const QString &hex, QByteArray *secret)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-fA-F]{%1}$").arg(2 * kSecretBytes));
    if (!pattern.match(hex).hasMatch())
        return false;
    *secret = QByteArray::fromHex(hex.toLatin1());
    return true;
}

// Returns an empty string when the fields are valid, otherwise the first problem found. The range
// must lie within 0 to 9999999999999, the largest 13-digit number, with first not after last; a
// range of one number is allowed.
QString IdentityFile::check() const
{
    if (!isCanonicalClientId(clientId))
        return QStringLiteral("clientId is not a canonical decimal number");
    if (companyName.contains(QLatin1Char('\n')) || companyName.contains(QLatin1Char('\r')))
        return QStringLiteral("companyName spans more than one line");
    if (secret.size() != kSecretBytes)
        return QStringLiteral("secret is not %1 bytes (%2 hex digits)").arg(kSecretBytes).arg(2 * kSecretBytes);
    if (rangeFirst < 0 || rangeLast > 9999999999999LL || rangeFirst > rangeLast)
        return QStringLiteral("rangeFirst and rangeLast do not form a range of 13-digit numbers");
    return QString();
}

bool IdentityFile::read(const QString &path, QString *error, Fault *fault)
{
    // Always sets *error on failure and sets *fault only when one is given; members assigned
    // before the failing step keep their new values.
    const auto fail = [error, fault](Fault kind, const QString &text) {
        *error = text;
        if (fault)
            *fault = kind;
        return false;
    };
    // Reset first, so a successful read reports None even when the caller reuses the variable.
    if (fault)
        *fault = Fault::None;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        // Only a file that is not there is missing; a folder that may not be searched hides it.
        if (errno != ENOENT)
            return fail(
                Fault::Unreadable,
                QStringLiteral("%1 cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return fail(Fault::Missing, QStringLiteral("%1 is missing").arg(path));
    }
    // Folders, devices and the like are refused before opening; stat follows symbolic links, so a
    // link to a regular file passes.
    if (!S_ISREG(info.st_mode)) {
        return fail(Fault::Unreadable, QStringLiteral("%1 is not a regular file").arg(path));
    }
    // Any group or other permission bit refuses the file, for example 0640 or 0604, while 0600 and
    // 0400 pass; the message prints the mode as four octal digits.
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        return fail(Fault::TooOpen,
                    QStringLiteral("%1 is accessible by group or others (mode %2); refused, since it holds the "
                                   "secret: set its mode to 0600")
                        .arg(path)
                        .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(Fault::Unreadable, QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    }
    if (file.size() > kMaxIdentityFileSize) {
        return fail(Fault::Malformed, QStringLiteral("%1 is too large to be an identity file").arg(path));
    }

    QString group;
    QMap<QString, QString> values; // the keys of [identity]
    // Lines are split on LF only, and trimming then drops the CR of CRLF files. Lines starting
    // with ; or # are skipped, and a bracketed line switches the current group.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // A line with no = or with = first has no key, and this makes the whole file malformed
        // even outside [identity].
        if (eq <= 0) {
            return fail(Fault::Malformed,
                        QStringLiteral("%1 is damaged: a line is neither a group nor a key").arg(path));
        }
        // Keys of other groups are checked for shape but then dropped; a repeated key keeps its
        // last value, because QMap::insert replaces it.
        if (group == QLatin1String("identity"))
            values.insert(line.left(eq).trimmed(), unquoted(line.mid(eq + 1).trimmed()));
    }
    // A missing key is reported by name before any value is parsed.
    for (const char *key : {"clientId", "companyName", "secret", "rangeFirst", "rangeLast"}) {
        if (!values.contains(QLatin1String(key))) {
            return fail(Fault::Malformed,
                        QStringLiteral("%1 is damaged: its [identity] group lacks %2").arg(path, QLatin1String(key)));
        }
    }
    clientId = values.value(QStringLiteral("clientId"));
    companyName = values.value(QStringLiteral("companyName"));
    const QString secretHex = values.value(QStringLiteral("secret"));
    const QString first = values.value(QStringLiteral("rangeFirst"));
    const QString last = values.value(QStringLiteral("rangeLast"));
    if (!parseSecret(secretHex, &secret)) {
        return fail(Fault::Malformed, QStringLiteral("%1 is damaged: secret is not 64 hex digits").arg(path));
    }
    // Both ends must be exactly 13 digits; check() below then confirms that first does not exceed
    // last.
    if (!parseIdentificationNumber(first, &rangeFirst) || !parseIdentificationNumber(last, &rangeLast)) {
        return fail(Fault::Malformed,
                    QStringLiteral("%1 is damaged: rangeFirst and rangeLast must be 13 digits each").arg(path));
    }
    const QString problem = check();
    if (!problem.isEmpty()) {
        return fail(Fault::Malformed, QStringLiteral("%1 is damaged: %2").arg(path, problem));
    }
    return true;
}

// Writes nothing that check() rejects. The company name is quoted so that quotes and backslashes
// survive, the secret is written as hex and both range ends are zero-padded to 13 digits.
bool IdentityFile::write(const QString &path, QString *error) const
{
    const QString problem = check();
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    QByteArray text;
    text += "[identity]\n";
    text += "clientId=" + clientId.toUtf8() + '\n';
    text += "companyName=" + quoted(companyName).toUtf8() + '\n';
    text += "secret=" + secret.toHex() + '\n';
    text += "rangeFirst=" + formatIdentificationNumber(rangeFirst).toUtf8() + '\n';
    text += "rangeLast=" + formatIdentificationNumber(rangeLast).toUtf8() + '\n';
    return writeDurably(path, text, error);
}

// Unlike write(), this runs no check() and writes no group header: plain key=value lines, with
// next in unpadded decimal.
bool IdentityFile::writeState(const QString &path, qint64 next, QString *error) const
{
    QByteArray text;
    text += "clientId=" + clientId.toLatin1() + '\n';
    text += "rangeFirst=" + formatIdentificationNumber(rangeFirst).toLatin1() + '\n';
    text += "rangeLast=" + formatIdentificationNumber(rangeLast).toLatin1() + '\n';
    text += "next=" + QByteArray::number(next) + '\n';
    return writeDurably(path, text, error);
}

// Reads fileName() in the directory and, only if that works, writes stateFileName() there with
// next set to rangeFirst; && stops at the first failure, whose text is left in *error.
bool IdentityFile::writeInitialState(const QString &directory, QString *error)
{
    const QDir dir(directory);
    IdentityFile identity;
    return identity.read(dir.filePath(fileName()), error) &&
           identity.writeState(dir.filePath(stateFileName()), identity.rangeFirst, error);
}

bool IdentityFile::writeDurably(const QString &path, const QByteArray &data, QString *error)
{
    // Written by hand rather than through QSaveFile: that one renames its temporary file over
    // the old one even when flushing it failed (a full disk), and it ignores a failed sync.
    // Here every step is checked, and any failure removes the temporary file and leaves the
    // old file as it was.
    const QFileInfo info(path);
    // mkostemp replaces the XXXXXX with a unique name in the same folder, so the final rename
    // stays within one file system.
    QByteArray temporary = QFile::encodeName(info.absoluteFilePath()) + ".XXXXXX";
    // mkostemp creates the file with mode 0600: the final mode before any byte goes in.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Closes the descriptor if it is still open, removes the temporary file and reports the given
    // error code; fd is set to -1 after the explicit close so it is never closed twice.
    const auto fail = [&](int code) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    };
    const char *bytes = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        // Loops because write may store fewer bytes than asked. EINTR retries, and a return of 0
        // sets no errno, so ENOSPC is reported for it.
        const ssize_t written = ::write(fd, bytes, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(written < 0 ? errno : ENOSPC);
        bytes += written;
        left -= written;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name
    // pointing at an empty or partial file.
    if (::fsync(fd) != 0)
        return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(errno);
    // rename replaces the old file in one step, so readers see either all of the old content or
    // all of the new.
    if (::rename(temporary.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
        return fail(errno);
    // The rename itself must survive a power cut too.
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = dir >= 0 && ::fsync(dir) == 0;
    // errno is saved here before close() can change it.
    const int code = errno;
    if (dir >= 0)
        ::close(dir);
    // At this point the new file is already in place and only its durability is unconfirmed, yet
    // the function still reports failure.
    if (!synced) {
        *error = QStringLiteral("%1 was written but its folder cannot be synced: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    return true;
}
