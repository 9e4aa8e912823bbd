// The form body of an XML object request: built in one pass, it must stay byte for byte what
// the earlier encoder sent (every field converted to text, then percent-encoded field by
// field), over hostile texts and a publication-sized document. The earlier encoder is kept
// here as the reference.

#include "server/objectrequestform.h"

#include "server/objectrequestwriter.h"

#include <QList>
#include <QPair>
#include <QUrl>
#include <QtTest>

namespace
{

// The encoder the server client used before, unchanged.
QByteArray referenceEncodeForm(const QList<QPair<QString, QString>> &fields)
{
    // Joins the fields as name=value pairs separated by '&', percent-encoding each name and each
    // value on its own; an empty field list gives an empty body.
    QByteArray body;
    for (const auto &field : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

QByteArray referenceObjectRequestForm(const QString &authBlock, const QByteArray &document, const QString &clientZone,
                                      qint64 t)
{
    // Each field is turned into text first. The document is decoded as UTF-8, so invalid bytes
    // become U+FFFD. The zone is percent-decoded, so "UTC%2B3" is encoded back as "UTC%2B3". The
    // time keeps only its low 32 bits as eight lowercase hex digits, so -1 gives "ffffffff" and
    // 0x1234567890 gives "34567890".
    return referenceEncodeForm({
        {QStringLiteral("signature"), QStringLiteral("simpleObjects")},
        {QStringLiteral("authblock"), authBlock},
        {QStringLiteral("requestobj"), QString::fromUtf8(document)},
        {QStringLiteral("clientzone"), QUrl::fromPercentEncoding(clientZone.toUtf8())},
        {QStringLiteral("clienttime"), QString::asprintf("%08x", quint32(quint64(t) & 0xffffffffu))},
        {QStringLiteral("authencryption"), QStringLiteral("disabled")},
    });
}

// Mixes text that could break either layer: CDATA terminators, every form metacharacter, line
// breaks, Cyrillic, a character outside the BMP and the characters toPercentEncoding leaves as
// they are.
const QString kHostile = QStringLiteral("a]]>b]]]]>c <x> & + % = %2B %% ? # / \\ ; : @ ' \" \t\r\n "
                                        "Цемент «М500» ёЁ € 𝄞 ~-._ end");

// A publication of `count` markers whose texts are all hostile, written the way the client
// writes its documents.
QByteArray publication(int count)
{
    // Each marker sends the hostile text through both the CDATA child and the escaped-string
    // child, with its own UID and batch suffix. The ends close, in order, each Marker, then the
    // array, then markerList.
    ObjectRequestWriter writer(QStringLiteral("publishMarker"));
    writer.startChild(QStringLiteral("markerList"));
    writer.startArray();
    for (int i = 0; i < count; ++i) {
        writer.startObject(QStringLiteral("Marker"));
        writer.writeStringChild(QStringLiteral("UID"), QString::number(1000000400000LL + i));
        writer.writeCdataChild(QStringLiteral("batchNumber"), kHostile + QString::number(i));
        writer.writeStringChild(QStringLiteral("numberOfQualityPassport"), kHostile);
        writer.writeFloatChild(QStringLiteral("quantityPerUnit"), QStringLiteral("2.5"));
        writer.end();
    }
    writer.end();
    writer.end();
    return writer.document();
}

} // namespace

class TestObjectRequestForm : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsTheEarlierEncoder_data()
    {
        QTest::addColumn<QString>("authBlock");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("clientZone");
        QTest::addColumn<qint64>("time");

        const QString auth = QStringLiteral("QUJD+/=ZGVm");
        QTest::newRow("empty document") << auth << QByteArray() << QStringLiteral("UTC%2B3") << qint64(1700000000);
        QTest::newRow("hostile text") << auth << kHostile.toUtf8() << QStringLiteral("UTC%2B3") << qint64(0);
        QTest::newRow("CDATA ends") << auth << QByteArray("<![CDATA[a]]]]><![CDATA[>b]]>") << QStringLiteral("UTC-5")
                                    << qint64(-1);
        // Bytes 0 to 127 are all valid UTF-8, so this row checks that every control character and
        // punctuation mark is escaped the same way.
        QTest::newRow("every byte value") << auth <<
            [] {
                QByteArray all;
                for (int c = 0; c < 128; ++c)
                    all.append(char(c));
                return all;
            }() << QStringLiteral("UTC%2B10%3A30")
                                          << qint64(0x1234567890LL);
        // Rows of malformed UTF-8 check that encode replaces bad bytes the same way the
        // reference's QString conversion does.
        QTest::newRow("invalid UTF-8") << auth
                                       << QByteArray(
                                              "a\xff\xfe b\xc3 c\xe0\x80\x80 d\xed\xa0\x80 e\xf4\x90\x80\x80 f\x80")
                                       << QStringLiteral("UTC") << qint64(5);
        // The explicit length keeps the bytes after the embedded NUL; the pointer-only constructor
        // would stop at it.
        QTest::newRow("NUL byte") << auth << QByteArray("<a>x\0y</a>", 11) << QStringLiteral("UTC") << qint64(5);
        QTest::newRow("truncated sequence at the end")
            << auth << QByteArray("abc\xe2\x82") << QStringLiteral("UTC") << qint64(5);
        QTest::newRow("byte order mark, noncharacters")
            << auth << QByteArray("\xef\xbb\xbf<x>\xef\xbf\xbe\xef\xbf\xbf\xef\xb7\x90</x>") << QStringLiteral("UTC")
            << qint64(5);
        // Puts form metacharacters and Cyrillic into the auth block and zone, which every other
        // row keeps ASCII.
        QTest::newRow("non-ASCII auth block and zone")
            << QStringLiteral("ключ&=+%") << QByteArray("<a/>") << QStringLiteral("зона%2Bx%") << qint64(7);
        QTest::newRow("300 hostile markers")
            << auth << publication(300) << QStringLiteral("UTC%2B3") << qint64(1717171717);
    }

    void sameBytesAsTheEarlierEncoder()
    {
        QFETCH(QString, authBlock);
        QFETCH(QByteArray, document);
        QFETCH(QString, clientZone);
        QFETCH(qint64, time);
        const QByteArray expected = referenceObjectRequestForm(authBlock, document, clientZone, time);
        const QByteArray actual = ObjectRequestForm::encode(authBlock, document, clientZone, time);
        // Without a NUL byte the whole document is in the form, so the comparison covers it.
        if (!document.contains('\0'))
            QVERIFY(expected.size() >= document.size());
        // On a mismatch, reports the first differing offset and up to 40 bytes from there in each
        // body; Latin-1 shows every byte without conversion errors.
        if (actual != expected) {
            int at = 0;
            while (at < actual.size() && at < expected.size() && actual.at(at) == expected.at(at))
                ++at;
            QFAIL(qPrintable(
                QStringLiteral("differs at byte %1: %2 / %3")
                    .arg(at)
                    .arg(QString::fromLatin1(actual.mid(at, 40)), QString::fromLatin1(expected.mid(at, 40)))));
        }
    }
};

QTEST_GUILESS_MAIN(TestObjectRequestForm)
#include "tst_objectrequestform.moc"
