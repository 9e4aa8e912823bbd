// zorvik-identity: writes the workstation's identity file and its numbering state (both
// mode 0600) into the work directory and prints the client identifier and the secret for
// the marking server.

#include "core/appsettings.h"
#include "core/identityfile.h"
#include "core/identityprovider.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>
#include <sys/stat.h>

namespace
{

// Writes the message to standard error after the command's name and returns 1, so that main can
// end with `return fail(...)` as its exit status.
int fail(const QString &message)
{
    std::fprintf(stderr, "zorvik-identity: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Nothing this command creates may be readable by anyone else, not even for a moment.
    ::umask(077);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zorvik-identity"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Provisions this workstation's identity: writes identity.ini and the numbering state identity.state\n"
        "(both mode 0600) into the work directory; numbering starts at --range-first.\n"
        "Prints two lines on standard output, clientId=... and secret=..., which the administrator enters\n"
        "on the marking server. This is the only place the secret is ever shown: keep the output private.\n"
        "Run it as the user the program runs as, so that the program can read the file.\n"
        "Give every workstation a range of identification numbers of its own, never used before."));
    parser.addHelpOption();
    // The default is worked out at start even when --work-dir is given, and it is used when the
    // option is absent.
    const QCommandLineOption workDirOption(QStringLiteral("work-dir"),
                                           QStringLiteral("Work directory (default: the program's own)."),
                                           QStringLiteral("dir"), AppSettings::locateWorkPath());
    const QCommandLineOption clientIdOption(QStringLiteral("client-id"),
                                            QStringLiteral("Client identifier, decimal without leading zeros."),
                                            QStringLiteral("n"));
    const QCommandLineOption companyOption(QStringLiteral("company"), QStringLiteral("Company name."),
                                           QStringLiteral("name"));
    const QCommandLineOption firstOption(
        QStringLiteral("range-first"), QStringLiteral("First identification number, 13 digits."), QStringLiteral("n"));
    const QCommandLineOption lastOption(QStringLiteral("range-last"),
                                        QStringLiteral("Last identification number, 13 digits."), QStringLiteral("n"));
    const QCommandLineOption secretOption(
        QStringLiteral("secret"),
        QStringLiteral("Secret as 64 hex digits (default: 32 fresh random bytes). Other users can see command "
                       "lines: prefer the default."),
        QStringLiteral("hex"));
    const QCommandLineOption forceOption(
        QStringLiteral("force"),
        QStringLiteral("Replace an existing identity file and its numbering state (identity.state): numbering "
                       "starts again at --range-first. Give a new range, never used before: numbers of the old "
                       "range may already be printed."));
    parser.addOptions(
        {workDirOption, clientIdOption, companyOption, firstOption, lastOption, secretOption, forceOption});
    parser.process(app);

    // names().constFirst() is the option's long name, so a missing client id gives "--client-id is
    // required (see --help)".
    for (const QCommandLineOption &required : {clientIdOption, companyOption, firstOption, lastOption}) {
        if (!parser.isSet(required))
            return fail(QStringLiteral("--%1 is required (see --help)").arg(required.names().constFirst()));
    }

    IdentityFile identity;
    identity.clientId = parser.value(clientIdOption);
    // The company name is stored without surrounding spaces; the client id is kept exactly as
    // given.
    identity.companyName = parser.value(companyOption).trimmed();
    // A single message covers both numbers: when the first fails to parse, the second is not
    // parsed at all.
    if (!IdentityFile::parseIdentificationNumber(parser.value(firstOption), &identity.rangeFirst) ||
        !IdentityFile::parseIdentificationNumber(parser.value(lastOption), &identity.rangeLast))
        return fail(QStringLiteral("--range-first and --range-last take 13 digits each"));
    if (parser.isSet(secretOption)) {
        if (!IdentityFile::parseSecret(parser.value(secretOption), &identity.secret))
            return fail(QStringLiteral("--secret takes 64 hex digits"));
    } else {
        // Eight 32-bit words make 32 bytes, which is the same length as the 64 hex digits --secret
        // takes. The byte order of the words does not matter because every byte comes from the
        // system random generator.
        quint32 words[8];
        QRandomGenerator::system()->fillRange(words);
        identity.secret = QByteArray(reinterpret_cast<const char *>(words), sizeof words);
    }
    // check() gives an empty text when the identity is acceptable, and otherwise a message that is
    // shown as it stands.
    const QString problem = identity.check();
    if (!problem.isEmpty())
        return fail(problem);

    // mkpath(".") creates the directory and any missing parents, and it also succeeds when the
    // directory already exists.
    QDir dir(parser.value(workDirOption));
    if (!dir.mkpath(QStringLiteral(".")))
        return fail(QStringLiteral("cannot create %1").arg(dir.absolutePath()));
    const QString path = dir.absoluteFilePath(IdentityFile::fileName());
    // With --force, any existing file is overwritten by the writes below and is not removed first.
    const bool force = parser.isSet(forceOption);
    // A state left without its identity file still tells which numbers were printed.
    for (const QString &existing : {path, dir.absoluteFilePath(IdentityFile::stateFileName())}) {
        if (QFile::exists(existing) && !force)
            return fail(QStringLiteral("%1 exists; --force replaces it").arg(existing));
    }

    QString error;
    // On failure write() fills error, and that text is reported as it stands.
    if (!identity.write(path, &error))
        return fail(error);
    // The state is written after the identity file, from it as read back: should this fail,
    // the program finds no state, or the previous one, and never restarts a range by itself.
    if (!IdentityFile::writeInitialState(dir.absolutePath(), &error))
        return fail(error);

    // Read it back the way the program will.
    if (IdentityProvider(dir.absolutePath()).clientId() != identity.clientId)
        return fail(QStringLiteral("%1 was written but cannot be read back").arg(path));

    // Status goes to standard error so that standard output holds only the two lines meant for the
    // administrator. The state file is named here without its directory.
    std::fprintf(stderr, "zorvik-identity: wrote %s and %s\n", QFile::encodeName(path).constData(),
                 IdentityFile::stateFileName().toLatin1().constData());
    // toHex gives lowercase hex, 64 digits for the 32-byte secret, in the same form --secret
    // accepts.
    std::printf("clientId=%s\nsecret=%s\n", identity.clientId.toLatin1().constData(),
                identity.secret.toHex().constData());
    return 0;
}
