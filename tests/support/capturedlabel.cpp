/*
 * Parses captured printer command bytes back into CapturedLabel values. read cuts the bytes into
 * blocks from each ^XA to the next ^XZ and regroups each block into one piece per ^FO field
 * origin. It then takes each piece's ^FD…^FS data. A ^BQ field must carry a byte count that
 * matches its data, and it becomes the payload. Other fields are hex-unescaped when ^FH comes
 * before ^FD, decoded as CP1251, and stored according to their origin. Problems go to the optional
 * error list, and the field or label concerned is skipped.
 */
#include "tests/support/capturedlabel.h"

#include <QStringList>
#include <QTextCodec>

namespace
{

// "_hh" becomes the byte 0xhh; everything else stays as it is.
QByteArray fromFieldHex(const QByteArray &field)
{
    // Example: "a_d0b" gives the three bytes 'a', 0xD0, 'b'. An underscore without two valid hex
    // digits after it is copied unchanged.
    QByteArray bytes;
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '_' && i + 2 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(char(value));
                i += 2;
                continue;
            }
        }
        bytes.append(field.at(i));
    }
    return bytes;
}

QString fieldText(const QByteArray &chunk, const QByteArray &data)
{
    const int fieldData = chunk.indexOf("^FD");
    // Only an ^FH placed before the ^FD counts. The caller has already checked that ^FD is
    // present.
    const bool hex = chunk.lastIndexOf("^FH", fieldData) >= 0;
    static QTextCodec *const cp1251 = QTextCodec::codecForName("CP1251");
    return cp1251->toUnicode(hex ? fromFieldHex(data) : data);
}

void note(QStringList *errors, const QString &error)
{
    if (errors)
        errors->append(error);
}

} // namespace

QList<CapturedLabel> CapturedLabel::read(const QByteArray &data, QStringList *errors)
{
    QList<CapturedLabel> labels;
    int from = 0;
    for (;;) {
        const int start = data.indexOf("^XA", from);
        if (start < 0)
            break;
        const int end = data.indexOf("^XZ", start);
        if (end < 0) {
            note(errors, QStringLiteral("a label without its end at byte %1").arg(start));
            break;
        }
        // Resumes just past the three bytes of ^XZ, and the body stops before that end marker.
        from = end + 3;
        const QByteArray body = data.mid(start, end - start);

        CapturedLabel label;
        bool hasQr = false;
        // The block starts with "^XA", so the first chunk is empty. Chunks before the first FO
        // belong to no field and are dropped.
        const QList<QByteArray> chunks = body.split('^');
        // Rejoin into one piece per field origin: "^FOx,y" up to the next "^FO".
        QList<QByteArray> fields;
        for (const QByteArray &chunk : chunks) {
            if (chunk.startsWith("FO"))
                fields.append(QByteArray());
            if (!fields.isEmpty())
                fields.last() += '^' + chunk;
        }
        for (const QByteArray &field : fields) {
            const int dataStart = field.indexOf("^FD");
            const int dataEnd = field.indexOf("^FS", dataStart);
            if (dataStart < 0 || dataEnd < 0)
                continue;
            // Each field starts with "^FO", so the origin lies between those three bytes and the
            // next '^'. For example, "^FO0,30^A0N^FD…" gives "0,30".
            const QByteArray position = field.mid(3, field.indexOf('^', 1) - 3);
            const QByteArray fieldData = field.mid(dataStart + 3, dataEnd - dataStart - 3);
            if (field.contains("^BQ")) {
                // "QM,B" and a four-digit byte count, then exactly that many bytes.
                bool ok = false;
                // Example: "QM,B0005hello" has count 5 and size 13, which equals 8 + 5, so it is
                // accepted.
                const int count = fieldData.mid(4, 4).toInt(&ok);
                if (!fieldData.startsWith("QM,B") || !ok || fieldData.size() != 8 + count) {
                    note(errors, QStringLiteral("a QR field whose count does not fit its data: %1")
                                     .arg(QString::fromLatin1(fieldData)));
                    continue;
                }
                label.payload = QString::fromLatin1(fieldData.mid(8));
                // A later QR field in the same label replaces this payload.
                hasQr = true;
                continue;
            }
            const QString text = fieldText(field, fieldData);
            if (position == "0,30") {
                label.companyName = text;
            } else if (position == "0,60") {
                label.productName = text;
            } else if (position == "0,90") {
                const int blank = text.indexOf(QLatin1Char(' '));
                label.quantityText = blank < 0 ? text : text.left(blank);
                label.unitText = blank < 0 ? QString() : text.mid(blank + 1);
            } else if (position == "270,105") {
                label.batchNumber = text;
            } else if (position == "15,180" || position == "0,00") {
                label.number = text;
            }
        }
        if (hasQr)
            labels.append(label);
        else
            note(errors, QStringLiteral("a label without a QR code: %1").arg(QString::fromLatin1(body)));
    }
    return labels;
}

QList<CapturedLabel> CapturedLabel::read(const QList<QByteArray> &documents, QStringList *errors)
{
    QList<CapturedLabel> labels;
    // Each document is scanned on its own, so a label cannot start in one document and end in the
    // next.
    for (const QByteArray &document : documents)
        labels += read(document, errors);
    return labels;
}
