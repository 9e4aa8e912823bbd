/*
 * Packs a label's QR values into the fixed 15-byte little-endian layout and reads them back.
 * forLabel narrows each value by masking, toBytes and fromBytes mirror each other byte for byte,
 * and toBase64 encodes the output of toBytes.
 */
#include "printing/qrrecord.h"

#include <QtEndian>

#include <cstring>

QrRecord QrRecord::forLabel(quint64 identificationNumber, qint64 productionCode, const QDate &productionDate,
                            double quantity, int unitMeasureCode)
{
    QrRecord r;
    // A 13-digit number is at most 9999999999999, which is below 2^48 (281474976710656), so it
    // survives the mask unchanged.
    r.identificationNumber = identificationNumber & 0xFFFFFFFFFFFFull;
    r.productionCode = static_cast<quint16>(productionCode & 0xFFFF);
    // A date before the epoch gives a negative count that the mask wraps; -1 becomes 0xFFFF.
    r.productionDay = static_cast<quint16>(epoch().daysTo(productionDate) & 0xFFFF);
    r.quantity = static_cast<float>(quantity);
    r.unitCode = static_cast<quint8>(unitMeasureCode & 0xFF);
    return r;
}

QrRecord QrRecord::testLabel()
{
    QrRecord r;
    r.productionCode = 0xFFFF;
    r.productionDay = 0xFFFF;
    r.quantity = 0.1234f;
    return r;
}

std::optional<QrRecord> QrRecord::fromBytes(const QByteArray &bytes)
{
    if (bytes.size() != kSize)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    QrRecord r;
    // Bytes 0 to 5 hold the number lowest byte first, so reading from index 5 down rebuilds it
    // from its most significant byte.
    for (int i = 5; i >= 0; --i)
        r.identificationNumber = (r.identificationNumber << 8) | p[i];
    r.productionCode = qFromLittleEndian<quint16>(p + 6);
    r.productionDay = qFromLittleEndian<quint16>(p + 8);
    const quint32 bits = qFromLittleEndian<quint32>(p + 10);
    // Copies the bit pattern, so the value is reinterpreted, not converted.
    std::memcpy(&r.quantity, &bits, sizeof bits);
    r.unitCode = p[14];
    return r;
}

QByteArray QrRecord::toBytes() const
{
    QByteArray out(kSize, '\0');
    auto *p = reinterpret_cast<uchar *>(out.data());
    for (int i = 0; i < 6; ++i)
        p[i] = static_cast<uchar>((identificationNumber >> (8 * i)) & 0xFF);
    qToLittleEndian<quint16>(productionCode, p + 6);
    qToLittleEndian<quint16>(productionDay, p + 8);
    quint32 bits = 0;
    std::memcpy(&bits, &quantity, sizeof bits);
    qToLittleEndian<quint32>(bits, p + 10);
    p[14] = unitCode;
    return out;
}

QString QrRecord::toBase64() const
{
    return QString::fromLatin1(toBytes().toBase64());
}
