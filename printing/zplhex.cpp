#include "printing/zplhex.h"

#include <QTextCodec>

QString zplHexEscape(const QByteArray &bytes)
{
    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += QLatin1Char('_');
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0x0f]);
    }
    return out;
}

QString zplHexEscapeCp1251(const QString &text)
{
    // The codec object is owned by Qt and may be shared between threads; a converter state
    // per call keeps the encoding thread-safe.
    QTextCodec *codec = QTextCodec::codecForName("CP1251");
    QTextCodec::ConverterState state;
    return zplHexEscape(codec->fromUnicode(text.constData(), text.size(), &state));
}
