// The print form's rules without a window: decimals per unit code, shelf life in months
// both ways, the print-button rule, the confirmation's text with an escaped product, and the
// print job a run hands to its worker (label data and record template). Production dates in a
// fixed time zone (UTC+3, no summer time).
#include "ui/printformrules.h"
#include "store/markerfields.h"
#include "tests/support/testenvironment.h"

#include <QtTest>

#include <functional>

using Record = QMap<QString, QString>;
// Registers JobInputs with the meta-type system so it can be a data column in printJob_data and be
// read back with QFETCH in printJob.
Q_DECLARE_METATYPE(PrintFormRules::JobInputs)

namespace
{

// The form as an operator fills it for three labels of cheese: no specification, no
// production date.
PrintFormRules::JobInputs cheeseRun()
{
    PrintFormRules::JobInputs inputs;
    // Label type setting 0 gives job label type 0. Only setting 1 changes it, as the "small label"
    // row shows, and setting 2 falls back to 0.
    inputs.labelTypeSetting = 0;
    inputs.companyName = QStringLiteral("ООО Ромашка");
    inputs.vendorId = 5;
    inputs.clientId = QStringLiteral("700123");
    inputs.productName = QStringLiteral("Сыр <твёрдый>");
    // The job and the record both carry this id as the text "17".
    inputs.unitTypeId = 17;
    // As the store's catalogue gives them.
    inputs.productDetails = {{QStringLiteral("expirationTime"), 31104000},
                             {MarkerFields::kUnitMeasure.name(), QStringLiteral("кг")},
                             {MarkerFields::kQuantityPerUnit.name(), 1.5f}};
    // The flag wins over the date set below: the job gets 1970-01-01 and the record's date of
    // production is "0". The production-date row clears the flag to bring 2024-03-01 through.
    inputs.noProductionDate = true;
    inputs.productionDate = QDate(2024, 3, 1);
    // Goes to job.quantity only. The record's quantity per unit stays "1.5", taken from the
    // catalogue's float.
    inputs.quantity = 0.5;
    // The list position becomes the unit code: index 1 gives code 1, and index 2 in a later row
    // gives code 2.
    inputs.unitIndex = 1;
    inputs.unitText = QStringLiteral("кг");
    inputs.labelCount = 3;
    inputs.batchNumber = QStringLiteral("П-7");
    inputs.qualityPassport = QStringLiteral("55");
    inputs.qualityPassportBlank = QStringLiteral("A-1");
    // 12 months × 2592000 s = 31104000, which is the record's expire time. The catalogue's
    // expirationTime happens to agree here, but the 999-month row shows that the record follows
    // these months.
    inputs.shelfLifeMonths = 12;
    return inputs;
}

// The record that cheeseRun must yield, every value as text. 5 and 700123 come from the vendor and
// client ids, and 1.5 from the catalogue. 0 is the date of production while noProductionDate
// holds, and 31104000 is 12 × 2592000.
Record cheeseRecord()
{
    using namespace MarkerFields;
    return {{kVendorId.name(), QStringLiteral("5")},
            {kTokenShortId.name(), QStringLiteral("700123")},
            {kStatusCode.name(), QStringLiteral("0")},
            {kUnitTypeId.name(), QStringLiteral("17")},
            {kUnitMeasure.name(), QStringLiteral("кг")},
            {kQuantityPerUnit.name(), QStringLiteral("1.5")},
            {kDateOfProduction.name(), QStringLiteral("0")},
            {kBatchNumber.name(), QStringLiteral("П-7")},
            {kBatchSize.name(), QStringLiteral("1")},
            {kNumberOfQualityPassport.name(), QStringLiteral("55")},
            {kNumberOfQualityPassportBlank.name(), QStringLiteral("A-1")},
            {kExpireTime.name(), QStringLiteral("31104000")}};
}

} // namespace

class TestPrintFormRules : public QObject
{
    Q_OBJECT

private slots:
    void decimals_data();
    void decimals();
    void shelfLife_data();
    void shelfLife();
    void printButton_data();
    void printButton();
    void confirmationText();
    void printJob_data();
    void printJob();
};

void TestPrintFormRules::decimals_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("decimals");
    // Each code in this list expects three decimals and each code in the next list expects none. A
    // code in neither list is not checked.
    for (int code : {6, 18, 19, 55, 166, 168})
        QTest::addRow("measured %d", code) << code << 3;
    for (int code : {0, 1, 5, 7, 112, 167, 796})
        QTest::addRow("counted %d", code) << code << 0;
}

void TestPrintFormRules::decimals()
{
    QFETCH(int, code);
    QFETCH(int, decimals);
    QCOMPARE(PrintFormRules::quantityDecimals(code), decimals);
}

void TestPrintFormRules::shelfLife_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("months");
    // Months are whole 2592000-second blocks, truncated: 2591999 s shows 0, and 5183999 s shows 1.
    QTest::newRow("under a month") << qint64(2591999) << QStringLiteral("0");
    QTest::newRow("one month") << qint64(2592000) << QStringLiteral("1");
    QTest::newRow("a second short of two") << qint64(5183999) << QStringLiteral("1");
    // 31536000 s is 365 days, 12.17 blocks, shown as 12.
    QTest::newRow("a year") << qint64(31536000) << QStringLiteral("12");
    QTest::newRow("none") << qint64(0) << QStringLiteral("0");
}

void TestPrintFormRules::shelfLife()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, months);
    // The reverse direction multiplies the months by 2592000. For example, "12" gives 31104000.
    QCOMPARE(PrintFormRules::shelfLifeMonthsText(seconds), months);
    // And back: what a marker stores for the months shown, exact beyond 32 bits.
    QCOMPARE(PrintFormRules::expireTimeText(months.toLongLong()), QString::number(months.toLongLong() * 2592000));
    // 999 × 2592000 = 2589408000. That is above 2147483647, so a product taken in a 32-bit int
    // would come out wrong.
    QCOMPARE(PrintFormRules::expireTimeText(999), QStringLiteral("2589408000"));
}

void TestPrintFormRules::printButton_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("expire");
    QTest::addColumn<bool>("specOn");
    QTest::addColumn<int>("specType");
    QTest::addColumn<QString>("specText");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("enabled");

    // A null string for rows whose specification text is empty.
    const QString none;
    QTest::newRow("complete") << "3"
                              << "12" << false << 0 << none << 1.0 << 1 << false << true;
    // Upper limits that still enable the button: 10000 labels, 999 months and quantity 0.001. The
    // rows below step just outside each limit.
    QTest::newRow("limits of both counts") << "10000"
                                           << "999" << false << 0 << none << 0.001 << 5 << false << true;
    QTest::newRow("no label count") << ""
                                    << "12" << false << 0 << none << 1.0 << 1 << false << false;
    QTest::newRow("label count 0") << "0"
                                   << "12" << false << 0 << none << 1.0 << 1 << false << false;
    QTest::newRow("label count too high") << "10001"
                                          << "12" << false << 0 << none << 1.0 << 1 << false << false;
    QTest::newRow("shelf life 0") << "3"
                                  << "0" << false << 0 << none << 1.0 << 1 << false << false;
    QTest::newRow("shelf life 1000") << "3"
                                     << "1000" << false << 0 << none << 1.0 << 1 << false << false;
    QTest::newRow("no shelf life") << "3"
                                   << "" << false << 0 << none << 1.0 << 1 << false << false;
    QTest::newRow("quantity 0") << "3"
                                << "12" << false << 0 << none << 0.0 << 1 << false << false;
    QTest::newRow("unit none") << "3"
                               << "12" << false << 0 << none << 1.0 << 0 << false << false;
    // With specifications off, combo index 0 no longer blocks printing, although it does in the
    // next row.
    QTest::newRow("specifications off ignore the combo") << "3"
                                                         << "12" << false << 0 << none << 1.0 << 1 << false << true;
    // Index 0 with specifications on disables the button even though text is present.
    QTest::newRow("spec -------") << "3"
                                  << "12" << true << 0 << "X" << 1.0 << 1 << false << false;
    // Index 1 enables the button without any text.
    QTest::newRow("spec not given") << "3"
                                    << "12" << true << 1 << none << 1.0 << 1 << false << true;
    QTest::newRow("spec from list, empty") << "3"
                                           << "12" << true << 2 << none << 1.0 << 1 << false << false;
    QTest::newRow("spec from list") << "3"
                                    << "12" << true << 2 << "СП-1" << 1.0 << 1 << false << true;
    QTest::newRow("spec typed, empty") << "3"
                                       << "12" << true << 3 << none << 1.0 << 1 << false << false;
    // A single space counts as typed text and enables the button.
    QTest::newRow("spec typed") << "3"
                                << "12" << true << 3 << " " << 1.0 << 1 << false << true;
    // A running job disables even an otherwise complete form.
    QTest::newRow("a job runs") << "3"
                                << "12" << false << 0 << none << 1.0 << 1 << true << false;
}

void TestPrintFormRules::printButton()
{
    PrintFormRules::ButtonInputs inputs;
    QFETCH(QString, count);
    QFETCH(QString, expire);
    inputs.labelCountText = count;
    inputs.expireText = expire;
    QFETCH(bool, specOn);
    QFETCH(int, specType);
    QFETCH(QString, specText);
    QFETCH(double, quantity);
    QFETCH(int, unit);
    QFETCH(bool, running);
    QFETCH(bool, enabled);
    inputs.specificationsOn = specOn;
    inputs.specTypeIndex = specType;
    inputs.specText = specText;
    inputs.quantity = quantity;
    inputs.unitIndex = unit;
    inputs.jobRunning = running;
    QCOMPARE(PrintFormRules::printButtonEnabled(inputs), enabled);
}

void TestPrintFormRules::confirmationText()
{
    // The program's locale, which start-up makes the default: the total reads as the
    // quantity field does.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The destructor restores the system locale on any exit from the function, including an early
    // return from a failing QCOMPARE. Without it, later tests would run under the Russian default.
    struct LocaleBack {
        ~LocaleBack() { QLocale::setDefault(QLocale::system()); }
    } localeBack;
    // 0.5 per label × 3 labels = 1.5, which the Russian locale prints as "1,5 кг". The texts
    // "0,500" and "3" pass through as given, and the product's "<i>" is escaped inside the bold
    // tag.
    QCOMPARE(PrintFormRules::confirmationText(QStringLiteral("Сыр <i>"), QStringLiteral("0,500"), 0.5,
                                              QStringLiteral("кг"), QStringLiteral("3"), 3),
             QStringLiteral("<b>Сыр &lt;i&gt;</b><br />Каждая этикетка: 0,500 кг<br />Этикеток:3 шт. <br />"
                            "Маркируется: 1,5 кг"));
    // 1.0 × 10000 = 10000, which the locale groups with a non-breaking space, unlike the plain
    // space in the count text passed in. section keeps only what follows "Маркируется: ".
    QCOMPARE(PrintFormRules::confirmationText(QStringLiteral("Бетон"), QStringLiteral("1"), 1.0, QStringLiteral("шт"),
                                              QStringLiteral("10 000"), 10000)
                 .section(QStringLiteral("Маркируется: "), 1),
             QStringLiteral("10\u00a0000 шт"));
}

void TestPrintFormRules::printJob_data()
{
    using namespace MarkerFields;
    using Change = std::function<void(PrintFormRules::JobInputs &, Record &)>;
    QTest::addColumn<PrintFormRules::JobInputs>("inputs");
    QTest::addColumn<Record>("record");
    QTest::addColumn<int>("labelType");
    QTest::addColumn<QDate>("productionDate");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<int>("unitCode");
    QTest::addColumn<QString>("unitText");
    QTest::addColumn<QString>("specName");

    // Each row changes the cheese run and states what the job then holds; the label data not
    // named in a row stays as in the cheese run.
    const auto row = [](const char *name, const Change &change, int labelType = 0,
                        const QDate &productionDate = QDate(1970, 1, 1), double quantity = 0.5, int unitCode = 1,
                        const QString &unitText = QStringLiteral("кг"), const QString &specName = QString()) {
        // Each row starts from fresh copies of the cheese run and its record. One change edits the
        // input and the expected record together, so no row's edit leaks into another.
        PrintFormRules::JobInputs inputs = cheeseRun();
        Record record = cheeseRecord();
        change(inputs, record);
        QTest::newRow(name) << inputs << record << labelType << productionDate << quantity << unitCode << unitText
                            << specName;
    };

    // The baseline: the record has no specification keys and the job's date is 1970-01-01.
    row("without a specification or a production date", [](PrintFormRules::JobInputs &, Record &) {});
    row(
        "specification from the list",
        [](PrintFormRules::JobInputs &inputs, Record &record) {
            // A specification picked from the list puts its name, date and reference into the
            // record exactly as given.
            inputs.specification = Specification(QStringLiteral("Спец-7"), QStringLiteral("2024-02-01T00:00:00"),
                                                 QStringLiteral("ref-7"), false);
            record.insert(kSpecName.name(), QStringLiteral("Спец-7"));
            record.insert(kSpecDate.name(), QStringLiteral("2024-02-01T00:00:00"));
            record.insert(kSpecRef.name(), QStringLiteral("ref-7"));
        },
        0, QDate(1970, 1, 1), 0.5, 1, QStringLiteral("кг"), QStringLiteral("Спец-7"));
    row(
        "specification typed, without a reference",
        [](PrintFormRules::JobInputs &inputs, Record &record) {
            // A typed specification still writes the reference key, with an empty value.
            inputs.specification =
                Specification(QStringLiteral("Спец 8"), QStringLiteral("2024-02-01"), QString(), false);
            record.insert(kSpecName.name(), QStringLiteral("Спец 8"));
            record.insert(kSpecDate.name(), QStringLiteral("2024-02-01"));
            record.insert(kSpecRef.name(), QString());
        },
        0, QDate(1970, 1, 1), 0.5, 1, QStringLiteral("кг"), QStringLiteral("Спец 8"));
    row("a specification without a name is none", [](PrintFormRules::JobInputs &inputs, Record &) {
        // With an empty name, no specification keys are added even though a date and reference are
        // set. The expected specName stays empty.
        inputs.specification = Specification(QString(), QStringLiteral("2024-02-01"), QStringLiteral("ref"), false);
    });
    row(
        "production date: local midnight",
        [](PrintFormRules::JobInputs &inputs, Record &record) {
            inputs.noProductionDate = false;
            // 2024-03-01 00:00 UTC is 1709251200. Local midnight at UTC+3 is 10800 s earlier:
            // 1709240400.
            record.insert(kDateOfProduction.name(), QStringLiteral("1709240400"));
        },
        0, QDate(2024, 3, 1));
    // 1234.567 reaches job.quantity unchanged, while the record keeps the catalogue's "1.5".
    row(
        "quantity with a decimal part, the catalogue's stays in the record",
        [](PrintFormRules::JobInputs &inputs, Record &) { inputs.quantity = 1234.567; }, 0, QDate(1970, 1, 1),
        1234.567);
    row(
        "counted unit: the list position is the code",
        [](PrintFormRules::JobInputs &inputs, Record &) {
            inputs.unitIndex = 2;
            inputs.unitText = QStringLiteral("шт");
        },
        0, QDate(1970, 1, 1), 0.5, 2, QStringLiteral("шт"));
    row("product not in the catalogue", [](PrintFormRules::JobInputs &inputs, Record &record) {
        // With no catalogue details, the unit measure and quantity per unit keys stay in the
        // record with empty values.
        inputs.productDetails.clear();
        record.insert(kUnitMeasure.name(), QString());
        record.insert(kQuantityPerUnit.name(), QString());
    });
    row("shelf life 999 months, beyond 32 bits", [](PrintFormRules::JobInputs &inputs, Record &record) {
        inputs.shelfLifeMonths = 999;
        record.insert(kExpireTime.name(), QStringLiteral("2589408000"));
    });
    row("empty batch and quality document fields stay in the record",
        [](PrintFormRules::JobInputs &inputs, Record &record) {
            // Cleared fields still appear in the record as empty strings.
            inputs.batchNumber.clear();
            inputs.qualityPassport.clear();
            inputs.qualityPassportBlank.clear();
            record.insert(kBatchNumber.name(), QString());
            record.insert(kNumberOfQualityPassport.name(), QString());
            record.insert(kNumberOfQualityPassportBlank.name(), QString());
        });
    row(
        "small label", [](PrintFormRules::JobInputs &inputs, Record &) { inputs.labelTypeSetting = 1; }, 1);
    // Any setting other than 1 gives the default label type 0.
    row("label type 2 prints the standard label",
        [](PrintFormRules::JobInputs &inputs, Record &) { inputs.labelTypeSetting = 2; });
}

void TestPrintFormRules::printJob()
{
    QFETCH(PrintFormRules::JobInputs, inputs);
    QFETCH(Record, record);
    QFETCH(int, labelType);
    QFETCH(QDate, productionDate);
    QFETCH(double, quantity);
    QFETCH(int, unitCode);
    QFETCH(QString, unitText);
    QFETCH(QString, specName);

    const PrintJob job = PrintFormRules::printJob(inputs);
    // Empty fields keep their keys: the store writes a missing key as NULL.
    QCOMPARE(job.record, record);
    QCOMPARE(job.labelType, labelType);
    // The company, count, hex name and unit type id are the same in every row, because no change
    // touches them.
    QCOMPARE(job.companyName, QStringLiteral("ООО Ромашка"));
    QCOMPARE(job.labelCount, 3);
    QCOMPARE(job.productNameHex, QStringLiteral("_d1_fb_f0_20_3c_f2_e2_b8_f0_e4_fb_e9_3e"));
    QCOMPARE(job.unitTypeId, QStringLiteral("17"));
    QCOMPARE(job.productionDate, productionDate);
    QCOMPARE(job.quantity, quantity);
    QCOMPARE(job.unitMeasureCode, unitCode);
    QCOMPARE(job.unitMeasureText, unitText);
    // For rows without a specification, value() returns an empty string for the absent key, which
    // matches the empty expected name.
    QCOMPARE(job.record.value(MarkerFields::kSpecName.name()), specName);
    QCOMPARE(job.specName, specName);
}

ZORVIK_TEST_GUILESS_MAIN(TestPrintFormRules)
#include "tst_printformrules.moc"
