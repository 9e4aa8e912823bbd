// The print form's rules without a window: decimals per unit code, shelf life in months
// both ways, the print-button rule, and the confirmation's text with an escaped product.
#include "ui/printformrules.h"
#include "tests/support/testenvironment.h"

#include <QtTest>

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
};

void TestPrintFormRules::decimals_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("decimals");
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
    QTest::newRow("under a month") << qint64(2591999) << QStringLiteral("0");
    QTest::newRow("one month") << qint64(2592000) << QStringLiteral("1");
    QTest::newRow("a second short of two") << qint64(5183999) << QStringLiteral("1");
    QTest::newRow("a year") << qint64(31536000) << QStringLiteral("12");
    QTest::newRow("none") << qint64(0) << QStringLiteral("0");
}

void TestPrintFormRules::shelfLife()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, months);
    QCOMPARE(PrintFormRules::shelfLifeMonthsText(seconds), months);
    // And back: what a marker stores for the months shown, exact beyond 32 bits.
    QCOMPARE(PrintFormRules::expireTimeText(months.toLongLong()), QString::number(months.toLongLong() * 2592000));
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

    const QString none;
    QTest::newRow("complete") << "3"
                              << "12" << false << 0 << none << 1.0 << 1 << false << true;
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
    QTest::newRow("specifications off ignore the combo") << "3"
                                                         << "12" << false << 0 << none << 1.0 << 1 << false << true;
    QTest::newRow("spec -------") << "3"
                                  << "12" << true << 0 << "X" << 1.0 << 1 << false << false;
    QTest::newRow("spec not given") << "3"
                                    << "12" << true << 1 << none << 1.0 << 1 << false << true;
    QTest::newRow("spec from list, empty") << "3"
                                           << "12" << true << 2 << none << 1.0 << 1 << false << false;
    QTest::newRow("spec from list") << "3"
                                    << "12" << true << 2 << "СП-1" << 1.0 << 1 << false << true;
    QTest::newRow("spec typed, empty") << "3"
                                       << "12" << true << 3 << none << 1.0 << 1 << false << false;
    QTest::newRow("spec typed") << "3"
                                << "12" << true << 3 << " " << 1.0 << 1 << false << true;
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
    QCOMPARE(PrintFormRules::confirmationText(QStringLiteral("Сыр <i>"), QStringLiteral("0,500"), 0.5,
                                              QStringLiteral("кг"), QStringLiteral("3"), 3),
             QStringLiteral("<b>Сыр &lt;i&gt;</b><br />Каждая этикетка: 0,500 кг<br />Этикеток:3 шт. <br />"
                            "Маркируется: 1.5 кг"));
    QCOMPARE(PrintFormRules::confirmationText(QStringLiteral("Бетон"), QStringLiteral("1"), 1.0, QStringLiteral("шт"),
                                              QStringLiteral("10000"), 10000)
                 .section(QStringLiteral("Маркируется: "), 1),
             QStringLiteral("10000 шт"));
}

ZORVIK_TEST_GUILESS_MAIN(TestPrintFormRules)
#include "tst_printformrules.moc"
