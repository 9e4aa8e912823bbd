#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>

// The 15-byte record behind a label's QR code, every multi-byte field little-endian:
// identification number (6 bytes), production code (2), production day (2),
// quantity as IEEE 754 single precision (4), unit code (1). Plain value; any thread.
class QrRecord
{
public:
    static constexpr int kSize = 15;

    quint64 identificationNumber = 0; // only the low 48 bits are kept
    quint16 productionCode = 0;
    quint16 productionDay = 0;
    float quantity = 0.0f;
    quint8 unitCode = 0;

    // Fills the record of a real label: every value keeps its low bits as the record's
    // width allows; the day is counted from 1970-01-01.
    static QrRecord forLabel(quint64 identificationNumber, qint64 productionCode, const QDate &productionDate,
                             double quantity, int unitMeasureCode);
    // The fixed record of the test label.
    static QrRecord testLabel();
    // Reads 15 bytes back; nothing when the size is wrong.
    static std::optional<QrRecord> fromBytes(const QByteArray &bytes);

    QByteArray toBytes() const;
    // Standard base64 of the 15 bytes: always 20 characters, never padded.
    QString toBase64() const;

    static QDate epoch() { return QDate(1970, 1, 1); }
};
