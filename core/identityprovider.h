#pragma once

#include <QString>

#include <functional>
#include <memory>

// This workstation's identity: the client identifier, the company name, the secret
// behind the authentication block of every server request, and the range of
// identification numbers this workstation may print. All of it comes from an identity
// file in the work directory that an administrator provisions (tools/zorvik-identity).
//
// Threads: nextIdentificationNumber may be called from the print thread while the
// other operations run on the GUI thread; every operation is thread-safe. The GUI-thread
// values (client id, authentication block, company name) never wait for numbering: a
// number request may wait a few seconds for the numbering lock of another process.
class IdentityProvider
{
public:
    // Finds the highest number from `first` to `last` that the local store already holds:
    // true with `*highest` set (-1 when it holds none), or false with `*error` set. Called
    // from the thread that asks for a number, with the numbering lock held.
    using StoredNumberLookup = std::function<bool(qint64 first, qint64 last, qint64 *highest, QString *error)>;

    // The workstation's provider, reading the identity of the program's work directory.
    static IdentityProvider *instance();

    // A provider for the identity in `directory` (with or without a trailing '/'): for
    // the provisioning tool, which checks what it wrote, and for tests. Two providers on
    // one folder, also in two processes, still never hand out the same number.
    explicit IdentityProvider(const QString &directory);

    // A fresh 13-digit identification number never handed out before (also across
    // crashes and restarts); empty text when none is available (no identity, damaged
    // file, exhausted range), with a log line saying why.
    QString nextIdentificationNumber();

    // Whether the identity file was read and is sound. Without it nothing can be signed: no
    // authentication block, no login, no identification number.
    bool hasIdentity();
    // For the operator, in Russian: which identity file is at fault and what is wrong with
    // it; empty when there is an identity.
    QString problemText();

    // The authentication block of a request made at `requestTime` (Unix seconds):
    // ":"-separated fields, the third and fourth of which are the REST password.
    QString authBlock(qint64 requestTime);

    // The company name as NUL-terminated UTF-8 of at most 64 bytes, cut at a character
    // boundary, written into a zeroed buffer of 65 bytes.
    void companyName(char *buffer);

    // The client identifier as canonical decimal text; empty when there is no identity.
    QString clientId();

    // At a clean exit, after the last number was handed out: gives the unused rest of the
    // reserved block back, so that the next start continues with the exact next number
    // instead of skipping to the next block. The state file then names that number (written
    // durably); the next start's first number request replaces it with a new reservation
    // before any number goes out, so a crash after that start still skips and never reuses.
    // Nothing is given back when another provider reserved a block since (the state then lies
    // beyond ours) or when the state cannot be written: the rest is skipped, as after a crash.
    // A number asked for afterwards comes from a fresh reservation. True when the state
    // names this provider's next number on return.
    bool releaseUnusedNumbers();

    // Installs the look-up into the local store (the store does so when it opens). When the
    // numbering state is loaded, numbering then moves on past the highest number of the
    // range that the store holds: a numbering state put back from a backup must not print
    // numbers again that were printed since. Without a look-up the state alone counts.
    void setStoredNumberLookup(StoredNumberLookup lookup);

    ~IdentityProvider();

private:
    IdentityProvider(const IdentityProvider &) = delete;
    IdentityProvider &operator=(const IdentityProvider &) = delete;

    struct Private;
    std::unique_ptr<Private> d;
};
