#include "server/objectrequestform.h"

#include <QUrl>

#include <cstring>

namespace
{

// True for the bytes that go as they are: letters, digits and "-._~".
constexpr bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// True when `bytes` are UTF-8 that a conversion to text and back leaves as they are: no
// overlong form, no surrogate, nothing past U+10FFFF, no noncharacter and no byte order mark
// in front. Anything else takes the slow path, which gives the same bytes by construction,
// so this may refuse more than it needs to but never less.
bool isPlainUtf8(const unsigned char *bytes, int size)
{
    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        return false;
    int i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            code = lead & 0x1f;
            least = 0x80;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            code = lead & 0x0f;
            least = 0x800;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            code = lead & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        if (i + length > size)
            return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        if ((code >= 0xfdd0 && code <= 0xfdef) || (code & 0xfffe) == 0xfffe)
            return false;
        i += length;
    }
    return true;
}

// Appends `bytes` percent-encoded to `out`, as they are.
void appendPercentEncoded(QByteArray *out, const char *bytes, int size)
{
    static const char kHex[] = "0123456789ABCDEF";
    const auto *data = reinterpret_cast<const unsigned char *>(bytes);
    const int start = out->size();
    // At most three bytes out for each byte in; the unused tail is cut off after the pass.
    out->resize(start + 3 * size);
    char *to = out->data() + start;
    for (int i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        if (isUnreserved(c)) {
            *to++ = char(c);
        } else {
            *to++ = '%';
            *to++ = kHex[c >> 4];
            *to++ = kHex[c & 0x0f];
        }
    }
    out->resize(int(to - out->constData()));
}

void appendField(QByteArray *out, const char *key, const QString &value)
{
    if (!out->isEmpty())
        out->append('&');
    out->append(key);
    out->append('=');
    const QByteArray utf8 = value.toUtf8();
    ObjectRequestForm::appendEncoded(out, utf8.constData(), utf8.size());
}

} // namespace

void ObjectRequestForm::appendEncoded(QByteArray *out, const char *bytes, int size)
{
    if (!isPlainUtf8(reinterpret_cast<const unsigned char *>(bytes), size)) {
        const QByteArray repaired = QString::fromUtf8(bytes, size).toUtf8();
        appendPercentEncoded(out, repaired.constData(), repaired.size());
        return;
    }
    appendPercentEncoded(out, bytes, size);
}

QByteArray ObjectRequestForm::encode(const QString &authBlock, const QByteArray &document, const QString &clientZone,
                                     qint64 clientTime)
{
    QByteArray body;
    // The document takes at most three bytes per byte; the other fields a few hundred.
    body.reserve(3 * document.size() + 4 * authBlock.size() + 512);
    appendField(&body, "signature", QStringLiteral("simpleObjects"));
    appendField(&body, "authblock", authBlock);
    body.append("&requestobj=");
    // The form has always ended the document at its first NUL byte (the text conversion it
    // went through stopped there); it still does, so the bytes sent stay the same.
    const void *nul = std::memchr(document.constData(), 0, std::size_t(document.size()));
    const int size = nul ? int(static_cast<const char *>(nul) - document.constData()) : document.size();
    appendEncoded(&body, document.constData(), size);
    appendField(&body, "clientzone", QUrl::fromPercentEncoding(clientZone.toUtf8()));
    appendField(&body, "clienttime", QString::asprintf("%08x", quint32(quint64(clientTime) & 0xffffffffu)));
    appendField(&body, "authencryption", QStringLiteral("disabled"));
    return body;
}
