// The identity file and the numbering state beside it, on any bytes: the input up to its
// first NUL byte is "identity.ini", the rest (when there is a NUL) "identity.state". The
// provider reads both and is asked for everything it gives out.

#include "core/identityfile.h"
#include "core/identityprovider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace
{

QTemporaryDir *folder = nullptr;

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(folder->filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    folder = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int split = input.indexOf('\0');
    writeFile(IdentityFile::fileName(), split < 0 ? input : input.left(split));
    if (split < 0)
        QFile::remove(folder->filePath(IdentityFile::stateFileName()));
    else
        writeFile(IdentityFile::stateFileName(), input.mid(split + 1));

    IdentityFile identity;
    QString error;
    identity.read(folder->filePath(IdentityFile::fileName()), &error);

    IdentityProvider provider(folder->path());
    provider.clientId();
    provider.authBlock(1621400000);
    char company[65];
    provider.companyName(company);
    provider.nextIdentificationNumber();
    return 0;
}
