/*
 * Checks the pure label-building pieces without a print thread or spooler. Whole ZPL documents are
 * compared with golden files. The three settings operands are checked one input at a time: each
 * returns the operand that is printed and reports whether the setting could be used as given. Text
 * fields are checked as code-page hex escapes. The QR record is checked in its binary and base64
 * forms, including a round trip through fromBytes. Identification numbers, quantity text and the
 * log dump of a marker string are checked last, using the same worked example that exampleLabel
 * builds.
 */
#include "printing/iprintingworker.h"
#include "printing/labeldocument.h"
#include "printing/qrrecord.h"
#include "printing/zplhex.h"
#include "store/quantitytext.h"
#include "tests/support/goldenfile.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QFile>

namespace
{

// The label of the worked example: number 1234567890123, product 42, 2021-01-01, 1.5 kg.
LabelDocument exampleLabel(int labelType)
{
    // Every field a document needs is filled in, so a golden comparison fails on any field the
    // builder drops or renames. The layout comes from layoutForType rather than being set by hand,
    // so each label type is tested with the layout it really gets.
    LabelDocument document;
    document.labelType = labelType;
    document.layout = LabelDocument::layoutForType(labelType);
    document.speedPrinting = QStringLiteral("2");
    document.printerDarkness = QStringLiteral("30");
    document.fontName = QStringLiteral("E:TAH000.FNT");
    document.batchNumber = QStringLiteral("15/2");
    document.companyName = QStringLiteral("ООО Ромашка");
    document.quantityText = QStringLiteral("1.5");
    document.unitText = QStringLiteral("кг");
    document.number = QStringLiteral("1234567890123");
    document.productNameHex = QStringLiteral("_ca_e0_e1_e5_eb_fc_20_c2_c2_c3"); // "Кабель ВВГ"
    // The payload is built from the same values that the number and quantity fields state: number
    // 1234567890123, product 42, 2021-01-01, 1.5 and unit 3. The label and its QR record therefore
    // describe the same item, as a real print run makes them.
    document.payload = QrRecord::forLabel(1234567890123ull, 42, QDate(2021, 1, 1), 1.5, 3).toBase64();
    return document;
}

} // namespace

class TestLabelDocument : public QObject
{
    Q_OBJECT

private slots:
    void goldenDocuments_data();
    void goldenDocuments();
    void commandOperands_data();
    void commandOperands();
    void fieldHex_data();
    void fieldHex();
    void qrRecord_data();
    void qrRecord();
    void identificationNumbers_data();
    void identificationNumbers();
    void quantityText_data();
    void quantityText();
    void dumpShowsDecodedFields();
};

// Each row sets only what differs from exampleLabel: label type, whether the batch line is
// printed, the position shift, speed, darkness and font. The expected bytes are in the named file
// under printing.
void TestLabelDocument::goldenDocuments_data()
{
    QTest::addColumn<int>("labelType");
    QTest::addColumn<bool>("batchNumberPrint");
    QTest::addColumn<int>("shiftX");
    QTest::addColumn<int>("shiftY");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("darkness");
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("golden");

    const QString font = QStringLiteral("E:TAH000.FNT");
    // A positive X shift and a negative Y shift move the label's fields in opposite directions, so
    // one row catches a sign error on either axis.
    QTest::newRow("type 0, batch printed, shifted") << 0 << true << 10 << -5 << "2"
                                                    << "30" << font << "example_type0_batch_shift.zpl";
    QTest::newRow("type 0, no batch line") << 0 << false << 0 << 0 << "2"
                                           << "30" << font << "example_type0_nobatch.zpl";
    // Type 1 uses a different speed and darkness from the type 0 rows, so the golden file shows
    // that these operands come from the settings and not from the layout.
    QTest::newRow("type 1, shifted") << 1 << true << 10 << -5 << "4"
                                     << "25" << font << "example_type1_shift.zpl";
    // The darkness of the settings dialog has a decimal; commands typed into config.ini
    // must not reach the printer. The label goes out with ^PR2~SD28 and the default font.
    QTest::newRow("decimal darkness, commands in the settings") << 0 << false << 0 << 0 << "3^XZ^XA^PW9"
                                                                << "27.6"
                                                                << "E:TAH000.FNT^FS~JA"
                                                                << "example_type0_operands_mended.zpl";
}

void TestLabelDocument::goldenDocuments()
{
    QFETCH(int, labelType);
    QFETCH(bool, batchNumberPrint);
    QFETCH(int, shiftX);
    QFETCH(int, shiftY);
    QFETCH(QString, speed);
    QFETCH(QString, darkness);
    QFETCH(QString, font);
    QFETCH(QString, golden);

    // Starts from the worked example and overwrites only the row's columns. Every other field
    // stays the same between rows, so two golden files differ only where the row differs.
    LabelDocument document = exampleLabel(labelType);
    document.batchNumberPrint = batchNumberPrint;
    document.shiftX = shiftX;
    document.shiftY = shiftY;
    document.speedPrinting = speed;
    document.printerDarkness = darkness;
    document.fontName = font;
    const QByteArray zpl = document.toZpl();
    // The produced bytes are passed along with the file name, and the comparison is byte for byte,
    // including line ends and escapes.
    QCOMPARE(zpl, GoldenFile::expected(QStringLiteral("printing/") + golden, zpl));
}

// Each row names one operand function, the raw setting, the operand expected on the label, and
// whether the setting was usable as given. An unusable setting always yields that operand's
// fallback: darkness 30, speed 2, font E:TAH000.FNT.
void TestLabelDocument::commandOperands_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("operand");
    QTest::addColumn<bool>("usable");

    // Whole darkness values go out as they stand; decimals are rounded, the range is 0..30.
    QTest::newRow("darkness whole") << "darkness"
                                    << "25"
                                    << "25" << true;
    // Zero is the bottom of the darkness range and is accepted as it is, not treated as missing.
    QTest::newRow("darkness lowest") << "darkness"
                                     << "0"
                                     << "0" << true;
    QTest::newRow("darkness rounded up") << "darkness"
                                         << "27.6"
                                         << "28" << true;
    QTest::newRow("darkness rounded down") << "darkness"
                                           << "27.4"
                                           << "27" << true;
    // 29.5 becomes 30, so halves round upward, and the result is still inside the 0..30 range and
    // usable.
    QTest::newRow("darkness half") << "darkness"
                                   << "29.5"
                                   << "30" << true;
    // Out-of-range values are clamped to the nearest end (35 gives 30, -2.5 gives 0) but are
    // flagged as unusable, so the worker can log them.
    QTest::newRow("darkness above the range") << "darkness"
                                              << "35"
                                              << "30" << false;
    QTest::newRow("darkness below the range") << "darkness"
                                              << "-2.5"
                                              << "0" << false;
    // An empty setting falls back to 30 rather than to 0, the bottom of the range.
    QTest::newRow("darkness missing") << "darkness"
                                      << ""
                                      << "30" << false;
    // Trailing ZPL commands make the whole value unusable. The number in front of them is not
    // kept: 25^XZ yields the fallback 30, not 25.
    QTest::newRow("darkness with a command") << "darkness"
                                             << "25^XZ"
                                             << "30" << false;
    // "inf" parses as a number but is not finite, so it takes the fallback rather than being
    // clamped to 30.
    QTest::newRow("darkness not finite") << "darkness"
                                         << "inf"
                                         << "30" << false;

    QTest::newRow("speed lowest of the dialog") << "speed"
                                                << "2"
                                                << "2" << true;
    QTest::newRow("speed highest of the printer") << "speed"
                                                  << "14"
                                                  << "14" << true;
    // The accepted speeds checked here are 2 and 14. 0 and 15 fall back to 2, as does any value
    // that is not a plain whole number, such as 4.5.
    QTest::newRow("speed zero") << "speed"
                                << "0"
                                << "2" << false;
    QTest::newRow("speed above the range") << "speed"
                                           << "15"
                                           << "2" << false;
    QTest::newRow("speed decimal") << "speed"
                                   << "4.5"
                                   << "2" << false;
    QTest::newRow("speed with a command") << "speed"
                                          << "4~JA"
                                          << "2" << false;
    QTest::newRow("speed missing") << "speed"
                                   << ""
                                   << "2" << false;

    QTest::newRow("font default") << "font"
                                  << "E:TAH000.FNT"
                                  << "E:TAH000.FNT" << true;
    // Any drive letter is accepted, not only E:, so a font on another printer drive is printed as
    // named.
    QTest::newRow("font other drive") << "font"
                                      << "R:ARIAL.TTF"
                                      << "R:ARIAL.TTF" << true;
    // A caret, a tilde or a comma anywhere in the name rejects the whole name. The part before the
    // caret is not kept; the default font is used instead.
    QTest::newRow("font with a caret") << "font"
                                       << "E:TAH000.FNT^XZ"
                                       << "E:TAH000.FNT" << false;
    QTest::newRow("font with a tilde") << "font"
                                       << "~JAE:X.FNT"
                                       << "E:TAH000.FNT" << false;
    QTest::newRow("font with a comma") << "font"
                                       << "E:A,B.FNT"
                                       << "E:TAH000.FNT" << false;
    // A name without a drive prefix is refused even though it matches the default file name.
    QTest::newRow("font without a drive") << "font"
                                          << "TAH000.FNT"
                                          << "E:TAH000.FNT" << false;
    QTest::newRow("font missing") << "font"
                                  << ""
                                  << "E:TAH000.FNT" << false;
}

void TestLabelDocument::commandOperands()
{
    QFETCH(QString, key);
    QFETCH(QString, setting);
    QFETCH(QString, operand);
    QFETCH(bool, usable);

    // All three operand functions share one signature, taking the setting and a bool pointer and
    // returning the operand string, so one pointer serves every row.
    const auto function = key == QLatin1String("darkness") ? LabelDocument::darknessOperand
                          : key == QLatin1String("speed")  ? LabelDocument::speedOperand
                                                           : LabelDocument::fontOperand;
    // The flag starts at the opposite of the expected value, so the comparison below only passes
    // if the function actually writes it.
    bool wasUsable = !usable;
    QCOMPARE(function(setting, &wasUsable), operand);
    QCOMPARE(wasUsable, usable);
}

void TestLabelDocument::fieldHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");

    // An empty text gives an empty escape with no stray underscore.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("cyrillic") << QStringLiteral("АЯаяЁё") << QStringLiteral("_c0_df_e0_ff_a8_b8");
    QTest::newRow("blanks") << QStringLiteral(" a b ") << QStringLiteral("_20_61_20_62_20");
    // QChar(0) is appended separately so that the NUL character is surely part of the text.
    // Control bytes come out as escapes like every other byte and never reach the printer raw.
    QTest::newRow("control bytes") << QString::fromLatin1("\x05\t\n\r", 4) + QChar(0)
                                   << QStringLiteral("_05_09_0a_0d_00");
    // A text can never end the label or start a command of its own.
    QTest::newRow("command inside a text") << QStringLiteral("A^XZ~JA_") << QStringLiteral("_41_5e_58_5a_7e_4a_41_5f");
    // Characters the code page lacks become "?", one per character, and nothing else.
    QTest::newRow("outside the code page") << QStringLiteral("a\u4e2d\u00e9b") << QStringLiteral("_61_3f_3f_62");
    // A character outside the BMP is one character made of two UTF-16 units, and it still becomes
    // exactly one "?" (_3f), not two.
    QTest::newRow("outside the BMP") << QStringLiteral("x") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("y")
                                     << QStringLiteral("_78_3f_79");
    // The euro and numero signs each map to a single code-page byte, so they must not fall into
    // the "?" case.
    QTest::newRow("euro and numero") << QStringLiteral("€№") << QStringLiteral("_88_b9");
}

// The expected escape for each row is given; beyond that, the loop checks the character set of
// every output, so no row can produce a caret, tilde or uppercase digit that a printer might read
// as a command.
void TestLabelDocument::fieldHex()
{
    QFETCH(QString, text);
    QFETCH(QString, hex);
    const QString escaped = zplHexEscapeCp1251(text);
    QCOMPARE(escaped, hex);
    // Only the escape character, lowercase hex digits: nothing a printer could read as a command.
    for (const QChar c : escaped)
        QVERIFY2(c == QLatin1Char('_') || QStringLiteral("0123456789abcdef").contains(c), qPrintable(escaped));
}

void TestLabelDocument::qrRecord_data()
{
    // The columns are the inputs to forLabel, the exact record bytes and the base64 text printed
    // in the QR code.
    QTest::addColumn<quint64>("number");
    QTest::addColumn<qint64>("productionCode");
    QTest::addColumn<QDate>("productionDate");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<int>("unitCode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("payload");

    // The worked example of exampleLabel and dumpShowsDecodedFields. The record is 15 bytes, and
    // 15 bytes encode to 20 base64 characters with no padding.
    QTest::newRow("worked example") << 1234567890123ull << qint64(42) << QDate(2021, 1, 1) << 1.5 << 3
                                    << QByteArray::fromHex("cb04fb711f012a00c4480000c03f03") << "ywT7cR8BKgDESAAAwD8D";
    // The epoch date 1970-01-01 is day 0, so the date bytes are zero along with the product,
    // quantity and unit. Only the number's low byte is set.
    QTest::newRow("day 0") << 1ull << qint64(0) << QDate(1970, 1, 1) << 0.0 << 0
                           << QByteArray::fromHex("010000000000000000000000000000") << "AQAAAAAAAAAAAAAAAAAA";
    // Product 65578 = 0x1002A keeps 0x002A; unit 259 keeps 3.
    QTest::newRow("product id above 65535")
        << 9999999999999ull << qint64(65578) << QDate(2021, 1, 1) << 1.5 << 259
        << QByteArray::fromHex("ff9f724e18092a00c4480000c03f03") << "/59yThgJKgDESAAAwD8D";
    // 16777217 is not a single-precision value: it rounds to 16777216 (0x4B800000).
    QTest::newRow("large quantity") << 1234567890123ull << qint64(42) << QDate(2021, 1, 1) << 16777217.0 << 3
                                    << QByteArray::fromHex("cb04fb711f012a00c4480000804b03") << "ywT7cR8BKgDESAAAgEsD";
}

void TestLabelDocument::qrRecord()
{
    QFETCH(quint64, number);
    QFETCH(qint64, productionCode);
    QFETCH(QDate, productionDate);
    QFETCH(double, quantity);
    QFETCH(int, unitCode);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, payload);

    // The bytes are compared as hex text so that a mismatch shows which byte differs.
    const QrRecord record = QrRecord::forLabel(number, productionCode, productionDate, quantity, unitCode);
    QCOMPARE(record.toBytes().toHex(), bytes.toHex());
    QCOMPARE(record.toBase64(), payload);
    // Every row must give 20 characters, since the record length is fixed whatever the values.
    QCOMPARE(record.toBase64().size(), 20);
    // Decoding the expected bytes and encoding them again must reproduce them exactly, so
    // fromBytes loses no field, including the truncated product and unit of the larger row.
    const std::optional<QrRecord> back = QrRecord::fromBytes(bytes);
    QVERIFY(back);
    QCOMPARE(back->toBytes(), bytes);
}

// A number is valid only as exactly 13 ASCII digits. For the valid row, clean is that number with
// its sixth and thirteenth digits removed: 1234567890123 becomes 12345 + 789012.
void TestLabelDocument::identificationNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("clean");

    QTest::newRow("13 digits") << "1234567890123" << true << "12345789012";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("12 digits") << "123456789012" << false << "";
    QTest::newRow("14 digits") << "12345678901234" << false << "";
    QTest::newRow("blank inside") << "123456 890123" << false << "";
    QTest::newRow("sign") << "+234567890123" << false << "";
    // Digits from another script are refused even though Unicode counts them as digits.
    QTest::newRow("arabic-indic digits") << QStringLiteral("١٢٣٤٥٦٧٨٩٠١٢٣") << false << "";
}

void TestLabelDocument::identificationNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, clean);
    QCOMPARE(LabelDocument::isIdentificationNumber(text), valid);
    // The cleaned form is checked only for valid numbers; nothing here fixes what uidClean returns
    // for invalid text.
    if (valid)
        QCOMPARE(LabelDocument::uidClean(text), clean);
}

void TestLabelDocument::quantityText_data()
{
    QTest::addColumn<double>("quantity");
    QTest::addColumn<QString>("text");
    // The quantities of a whole print run (label, store, server) are covered with the label
    // job; these are the forms that no run there shows.
    QTest::newRow("zero") << 0.0 << "0";
    // At most three decimals are kept, with no trailing zeros: 0 prints as "0", not "0.000".
    QTest::newRow("rounded to three decimals") << 2.71828 << "2.718";
    // Nine digits are still written out in full rather than in exponent form. The value is the one
    // single precision holds, so the text matches what the QR record stores.
    QTest::newRow("large, no exponent") << 123456789.0 << "123456792"; // as single precision holds it
}

void TestLabelDocument::quantityText()
{
    QFETCH(double, quantity);
    QFETCH(QString, text);
    QCOMPARE(::quantityText(quantity), text);
}

void TestLabelDocument::dumpShowsDecodedFields()
{
    // The messages are copied out inside the block, so capturing has ended before the checks run
    // and a failing check's own output is not captured.
    QStringList messages;
    {
        LogCapture log;
        IPrintingWorker::dumpMarkerCode("ywT7cR8BKgDESAAAwD8D");
        messages = log.messages();
    }

    // The whole dump is one log message spanning several lines, not one message per field.
    QCOMPARE(messages.size(), 1);
    const QByteArray text = messages.first().toUtf8();
    // The dump is framed by a line of 46 '=' characters, one at the start and one at the end.
    const QByteArray frame(46, '=');
    QVERIFY(text.startsWith(frame + '\n'));
    QVERIFY(text.endsWith('\n' + frame));
    // Each line pairs the raw bytes of a field with its value. The date line shows the day count
    // from 1970-01-01 (18628) together with the date, the same day count as in the worked
    // example's QR record.
    for (const char *line :
         {"Base 64 String: ywT7cR8BKgDESAAAwD8D", "Hex Raw String: cb04fb711f012a00c4480000c03f03",
          "UID cb04fb711f01 = 1234567890123", "Production Code 2a00 = 42", "Production Date c448 = 18628 (2021-01-01)",
          "Product Quantity 0000c03f = 1.5", "Unit measure code 03 = 3"})
        QVERIFY2(text.contains(line), line);
}

ZORVIK_TEST_GUILESS_MAIN(TestLabelDocument)
#include "tst_labeldocument.moc"
