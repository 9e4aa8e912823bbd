#pragma once

#include <QString>

#include <memory>

// This workstation's identity: the client identifier, the company name, the secret
// behind the authentication block of every server request, and the range of
// identification numbers this workstation may print. All of it comes from an identity
// file in the work directory that an administrator provisions (tools/zorvik-identity).
//
// Threads: nextIdentificationNumber may be called from the print thread while the
// other operations run on the GUI thread; every operation is thread-safe.
class IdentityProvider
{
public:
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

    // The authentication block of a request made at `requestTime` (Unix seconds):
    // ":"-separated fields, the third and fourth of which are the REST password.
    QString authBlock(qint64 requestTime);

    // The company name as NUL-terminated UTF-8 of at most 64 bytes, cut at a character
    // boundary, written into a zeroed buffer of 65 bytes.
    void companyName(char *buffer);

    // The client identifier as canonical decimal text; empty when there is no identity.
    QString clientId();

    ~IdentityProvider();

private:
    IdentityProvider(const IdentityProvider &) = delete;
    IdentityProvider &operator=(const IdentityProvider &) = delete;

    struct Private;
    std::unique_ptr<Private> d;
};
