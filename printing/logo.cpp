#include "printing/logo.h"

#include "core/appsettings.h"

#include <QFile>

#include <mutex>

namespace
{

// A WBMP multi-byte integer: 7 bits per byte, high bit set on every byte but the last.
// Fails at the end of the file and when the value grows past `limit`, so a damaged
// file can neither loop for ever nor overflow.
bool readMultiByte(QFile &file, quint32 limit, quint32 *value)
{
    quint32 result = 0;
    char c = 0;
    do {
        if (!file.getChar(&c))
            return false;
        result = (result << 7) | (static_cast<uchar>(c) & 0x7f);
        if (result > limit)
            return false;
    } while (static_cast<uchar>(c) & 0x80);
    *value = result;
    return true;
}

} // namespace

Logo *Logo::instance()
{
    static Logo *logo = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        AppSettings *settings = AppSettings::instance();
        logo = new Logo(settings->workPath() + settings->value(SettingsKeys::kLogoFile).toString());
    });
    return logo;
}

Logo::Logo(const QString &path, QObject *parent) : QObject(parent)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The type and the fixed-header fields.
    if (file.read(2).size() != 2)
        return;
    quint32 width = 0;
    quint32 height = 0;
    if (!readMultiByte(file, kMaxSide, &width) || !readMultiByte(file, kMaxSide, &height))
        return;
    const int bytesPerRow = static_cast<int>((width + 7) / 8);
    QByteArray data(bytesPerRow * static_cast<int>(height), '\0');
    // A file shorter than its header promises leaves the rest of the bitmap blank.
    file.read(data.data(), data.size());
    m_rowBytes = bytesPerRow;
    m_rows = static_cast<int>(height);
    m_bits = data;
}
