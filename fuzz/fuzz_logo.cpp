// The logo bitmap reader, on any bytes.

#include "printing/logo.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace
{
QString *path = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir folder;
    path = new QString(folder.filePath(QStringLiteral("logo.wbm")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    const Logo logo(*path);
    // Whatever it accepts is a whole bitmap of the size it states.
    if (logo.bitmap().size() != qint64(logo.bytesPerRow()) * logo.height())
        __builtin_trap();
    return 0;
}
