#pragma once

#include <QByteArray>
#include <QString>

// The identity file "identity.ini" in the work directory, provisioned by an administrator
// (tools/zorvik-identity) and read by IdentityProvider:
//
//   [identity]
//   clientId=<canonical decimal, 1 to 19 digits, no leading zero>
//   companyName="<UTF-8 text, one line>"
//   secret=<64 hex digits: the 32-byte key of the authentication block>
//   rangeFirst=<13 digits>
//   rangeLast=<13 digits, not below rangeFirst>
//
// The client identifier is canonical decimal so that it survives an INTEGER column
// unchanged. Error texts never contain the secret.
class IdentityFile
{
public:
    QString clientId;
    QString companyName;
    QByteArray secret; // 32 bytes
    qint64 rangeFirst = 0;
    qint64 rangeLast = 0;

    static QString fileName() { return QStringLiteral("identity.ini"); }
    // The numbering state kept beside it by IdentityProvider.
    static QString stateFileName() { return QStringLiteral("identity.state"); }

    // What keeps a file from being read as an identity.
    enum class Fault {
        None,
        Missing,    // no file of that name
        Unreadable, // there, but not a regular file, or it cannot be opened or read
        Malformed,  // read, but not a whole, well-formed identity
        TooOpen,    // group or others may read or write it
    };

    // Reads and checks the file at `path`. A file that group or others may read or
    // write is refused, like an ssh private key. On failure `error` says why (for the log)
    // and `fault`, when given, which kind of fault it is.
    bool read(const QString &path, QString *error, Fault *fault = nullptr);

    // Writes the file at `path` with mode 0600, atomically (durable once it returns true).
    bool write(const QString &path, QString *error) const;

    // Writes the numbering state of this identity at `path` (mode 0600, durably): `next` is
    // the first number not yet reserved. The state names the identity and range it belongs
    // to, so that a state left from another identity is never taken for this one's.
    bool writeState(const QString &path, qint64 next, QString *error) const;

    // Provisioning: writes the numbering state for the identity file in `directory`, read
    // back from there, so that its numbering starts at rangeFirst; replaces any state there.
    // Without a state file the program hands out no number at all (a lost state must never
    // restart a range that was already printed), so whoever writes an identity file writes
    // this too, right after it.
    static bool writeInitialState(const QString &directory, QString *error);

    // Empty when every field is well-formed, otherwise what is wrong.
    QString check() const;

    static bool isCanonicalClientId(const QString &text);
    // Parses exactly 13 decimal digits.
    static bool parseIdentificationNumber(const QString &text, qint64 *number);
    static QString formatIdentificationNumber(qint64 number);
    static bool parseSecret(const QString &hex, QByteArray *secret);

    // Writes `data` to `path` with mode 0600 through a temporary file beside it, synced and
    // renamed over it, then syncs the folder so the rename itself survives a power cut.
    // False with `error` set when any step fails (a full disk, say); the previous file then
    // stays as it was, unless only the folder sync failed after the rename.
    static bool writeDurably(const QString &path, const QByteArray &data, QString *error);
};
