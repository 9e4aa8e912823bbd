// The print form on the real window, filled from the real store as start-up fills it: the
// product order (and the id two products of one name share), the unit and quantity preset
// from a product's newest marker, the shelf life from its record, the hints, the
// production-date box, the tabs that show the status widget, the quantity rounded for a unit
// without decimals, and the unit code that reaches the label's QR record. One table: each row
// acts on a fresh window and names what the form must show afterwards.
#include "printing/qrrecord.h"
#include "tests/support/capturedlabel.h"
#include "tests/ui/printrunfixture.h"
#include "tests/support/testenvironment.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QTabWidget>
#include <QVariantMap>

#include <functional>
#include <tuple>

using WindowFixture::child;

namespace
{

// What a row does to the window before the form is read; it may leave the unit code of a
// label it printed.
struct Form {
    MainWindow &window;
    int printedUnitCode = -1;

    QComboBox *products() const { return child<QComboBox>(window, QStringLiteral("comboBoxUnitTypes")); }
    QComboBox *units() const { return child<QComboBox>(window, QStringLiteral("cbUnitMeasureType")); }
    QDoubleSpinBox *quantity() const { return child<QDoubleSpinBox>(window, QStringLiteral("dsbProductQuantity")); }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(window, QLatin1String(name)); }

    // The `occurrence`-th item of that name (0 for the first), as the operator picks it.
    void pickProduct(const QString &name, int occurrence = 0)
    {
        for (int i = 0; i < products()->count(); ++i) {
            if (products()->itemText(i) == name && occurrence-- == 0) {
                products()->setCurrentIndex(i);
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no product ") + name));
    }
    void pickUnit(const QString &text)
    {
        const int index = units()->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        units()->setCurrentIndex(index);
    }
    void showTab(int index) { child<QTabWidget>(window, QStringLiteral("tabWidget"))->setCurrentIndex(index); }
    void tickNoDate(bool ticked) { child<QCheckBox>(window, QStringLiteral("DatecheckBox"))->setChecked(ticked); }
    // Everything the print button asks for: 3 labels of 0.5 кг, 12 months.
    void fillForPrinting()
    {
        pickUnit(QStringLiteral("кг"));
        quantity()->setValue(0.5);
        edit("leLabelQuantity")->setText(QStringLiteral("3"));
        edit("leExpire")->setText(QStringLiteral("12"));
    }
    // One label through the real print path; keeps the unit code of its QR record.
    void printOneLabel()
    {
        edit("leLabelQuantity")->setText(QStringLiteral("1"));
        edit("batchNumberLineEdit")->setText(QStringLiteral("П-7"));
        edit("qualityPassportLineEdit")->setText(QStringLiteral("55"));
        edit("qualityPassportBlankLineEdit")->setText(QStringLiteral("A-1"));
        QVERIFY(PrintRunFixture::printButton(window)->isEnabled());
        RecordingSpooler spooler;
        ModalScript script;
        PrintRunFixture::pressPrint(window, script);
        QVERIFY(PrintRunFixture::jobEnded(window));
        QCOMPARE(spooler.jobs().size(), 1);
        QStringList errors;
        const QList<CapturedLabel> labels = CapturedLabel::read(spooler.jobs().first().data, &errors);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(labels.size(), 1);
        const std::optional<QrRecord> record =
            QrRecord::fromBytes(QByteArray::fromBase64(labels.first().payload.toLatin1()));
        QVERIFY(record);
        printedUnitCode = record->unitCode;
    }
};

using Action = std::function<void(Form &)>;

// The hint labels of the print tab, in the order they stand.
const char *const kHints[] = {"expireLabel", "measure_type_label", "markerCountLabel", "dateCheckLabel",
                              "ProductQuantitylabel"};

// One aspect of the form as a row names it.
QVariant observe(Form &form, const QString &aspect)
{
    MainWindow &window = form.window;
    if (aspect == QLatin1String("products")) {
        QStringList items;
        for (int i = 0; i < form.products()->count(); ++i)
            items
                << QStringLiteral("%1 #%2").arg(form.products()->itemText(i)).arg(form.products()->itemData(i).toInt());
        return items;
    }
    if (aspect == QLatin1String("product"))
        return form.products()->currentText();
    if (aspect == QLatin1String("unit"))
        return form.units()->currentText();
    if (aspect == QLatin1String("quantity"))
        return form.quantity()->value();
    if (aspect == QLatin1String("decimals"))
        return form.quantity()->decimals();
    if (aspect == QLatin1String("shelfLife"))
        return form.edit("leExpire")->text();
    if (aspect == QLatin1String("hints")) {
        QStringList shown;
        for (const char *name : kHints)
            if (child<QLabel>(window, QLatin1String(name))->isVisibleTo(&window))
                shown << QLatin1String(name);
        return shown;
    }
    if (aspect == QLatin1String("dateEditable"))
        return child<QDateEdit>(window, QStringLiteral("productionDateEdit"))->isEnabled();
    if (aspect == QLatin1String("printable"))
        return PrintRunFixture::printButton(window)->isEnabled();
    if (aspect == QLatin1String("statusWidget"))
        return child(window, QStringLiteral("statusWidget"))->isVisibleTo(&window);
    if (aspect == QLatin1String("qrUnitCode"))
        return form.printedUnitCode;
    return QStringLiteral("<no aspect %1>").arg(aspect);
}

} // namespace

Q_DECLARE_METATYPE(Action)

class TestMainWindowPrintForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void formFollowsTheOperator_data();
    void formFollowsTheOperator();
};

void TestMainWindowPrintForm::initTestCase()
{
    WindowFixture::prepare();
    LocalDatabase *store = LocalDatabase::instance();
    store->clearUnitTypes();
    // id, name, shelf life in seconds; stored in id order, listed by name.
    const QList<std::tuple<int, QString, qint64>> products = {
        {9, QStringLiteral("Ящик"), 77760000},    // 30 months
        {14, QStringLiteral("Кефир"), 5183999},   // a second short of 2 months
        {23, QStringLiteral("молоко"), 31104000}, // 12 months
        {41, QStringLiteral("Кефир"), 5184000},   // the same name, a longer shelf life
        {50, QStringLiteral("Айран"), 2591999},   // under a month
    };
    for (const auto &[id, name, seconds] : products)
        store->insertUnitType(QString::number(id), QStringLiteral("5"), name, QStringLiteral("0"),
                              QString::number(seconds), QStringLiteral("кг"), QStringLiteral("1"), QStringLiteral("0"));
    QVERIFY(StoreFixture::exec(QStringLiteral("DELETE FROM unit_measures")));
    // The positions in the list (1, 2, 3) differ from the codes, and 796 does not fit the
    // record's unit byte.
    QVERIFY(LocalDatabase::insertUnitMeasures(
        {{6, QStringLiteral("кг")}, {112, QStringLiteral("л")}, {796, QStringLiteral("шт")}}));
    AppSettings::instance()->setValue(SettingsKeys::kPrinterName, QStringLiteral("Этикетки"));
    HttpClient::instance()->serverOnline = true;
    AppSettings::instance()->markersPermitted = 100;
    AppSettings::instance()->markersPrinted = 0;
}

void TestMainWindowPrintForm::init()
{
    // The markers the presets come from; a row that prints adds its own, gone before the next.
    QVERIFY(StoreFixture::exec(QStringLiteral("DELETE FROM markers")));
    const QString insert = QStringLiteral("INSERT INTO markers (UID, unitTypeId, unitMeasure, quantityPerUnit, "
                                          "dateOfCreation) VALUES (?, ?, ?, ?, ?)");
    QVERIFY(StoreFixture::exec(insert, {"1000000000001", 23, "шт", 4, 1700000000}));
    QVERIFY(StoreFixture::exec(insert, {"1000000000002", 23, "кг", 0.75, 1700000100})); // newest of молоко
    QVERIFY(StoreFixture::exec(insert, {"1000000000003", 14, "пачка", 3, 1700000000}));
}

void TestMainWindowPrintForm::formFollowsTheOperator_data()
{
    QTest::addColumn<Action>("act");
    QTest::addColumn<QVariantMap>("expected");

    const Action nothing = [](Form &) {};
    const QStringList untouched = {"measure_type_label", "markerCountLabel", "dateCheckLabel", "ProductQuantitylabel"};

    // The list as start-up leaves it: by name in lower case, the first product chosen, whose
    // shelf life is under a month and so "0", which the print button does not take.
    QTest::newRow("products by name, one id for one name")
        << nothing
        << QVariantMap{{"products", QStringList{"Айран #50", "Кефир #14", "Кефир #14", "молоко #23", "Ящик #9"}},
                       {"product", "Айран"},
                       {"shelfLife", "0"},
                       {"unit", "нет"},
                       {"quantity", 0.0},
                       {"decimals", 0},
                       {"hints", untouched},
                       {"dateEditable", false},
                       {"printable", false}};
    QTest::newRow("shelf life of the second item of a shared name is the smaller id's")
        << Action([](Form &f) { f.pickProduct(QStringLiteral("Кефир"), 1); }) << QVariantMap{{"shelfLife", "1"}};
    QTest::newRow("shelf life in whole months of 2592000 seconds")
        << Action([](Form &f) { f.pickProduct(QStringLiteral("Ящик")); }) << QVariantMap{{"shelfLife", "30"}};

    // Presets from the product's newest marker.
    QTest::newRow("unit and quantity of the newest marker")
        << Action([](Form &f) { f.pickProduct(QStringLiteral("молоко")); })
        << QVariantMap{{"unit", "кг"},
                       {"quantity", 0.75},
                       {"decimals", 3},
                       {"shelfLife", "12"},
                       {"hints", QStringList{"markerCountLabel", "dateCheckLabel"}}};
    QTest::newRow("a unit no longer listed gives нет and 0")
        << Action([](Form &f) {
               f.pickProduct(QStringLiteral("молоко"));
               f.pickProduct(QStringLiteral("Кефир"));
           })
        << QVariantMap{{"unit", "нет"},
                       {"quantity", 0.0},
                       {"shelfLife", "1"},
                       {"hints", QStringList{"measure_type_label", "markerCountLabel", "dateCheckLabel",
                                             "ProductQuantitylabel"}}};
    QTest::newRow("no marker leaves unit and quantity") << Action([](Form &f) {
        f.pickProduct(QStringLiteral("молоко"));
        f.pickProduct(QStringLiteral("Ящик"));
    }) << QVariantMap{{"unit", "кг"}, {"quantity", 0.75}, {"shelfLife", "30"}};

    // Hints, the production date and the print button.
    QTest::newRow("a filled form hides every hint") << Action([](Form &f) {
        f.fillForPrinting();
        f.tickNoDate(false);
    }) << QVariantMap{{"hints", QStringList()}, {"dateEditable", true}, {"printable", true}};
    QTest::newRow("no production date: its hint, the date disabled, printing still possible") << Action([](Form &f) {
        f.fillForPrinting();
        f.tickNoDate(false);
        f.tickNoDate(true);
    }) << QVariantMap{{"hints", QStringList{"dateCheckLabel"}}, {"dateEditable", false}, {"printable", true}};
    QTest::newRow("label count 0 shows its hint") << Action([](Form &f) {
        f.fillForPrinting();
        f.edit("leLabelQuantity")->setText(QStringLiteral("0"));
    }) << QVariantMap{{"hints", QStringList{"markerCountLabel", "dateCheckLabel"}}, {"printable", false}};
    QTest::newRow("empty shelf life shows its hint") << Action([](Form &f) {
        f.fillForPrinting();
        f.edit("leExpire")->clear();
    }) << QVariantMap{{"hints", QStringList{"expireLabel", "dateCheckLabel"}}, {"printable", false}};
    QTest::newRow("unit нет shows its hint") << Action([](Form &f) {
        f.fillForPrinting();
        f.pickUnit(QStringLiteral("нет"));
    }) << QVariantMap{{"hints", QStringList{"measure_type_label", "dateCheckLabel"}}, {"printable", false}};

    // The status widget belongs to the history and report tabs.
    QTest::newRow("print tab: no status widget") << nothing << QVariantMap{{"statusWidget", false}};
    QTest::newRow("history tab shows the status widget")
        << Action([](Form &f) { f.showTab(1); }) << QVariantMap{{"statusWidget", true}};
    QTest::newRow("report tab shows the status widget")
        << Action([](Form &f) { f.showTab(2); }) << QVariantMap{{"statusWidget", true}};
    QTest::newRow("back on the print tab it goes") << Action([](Form &f) {
        f.showTab(2);
        f.showTab(0);
    }) << QVariantMap{{"statusWidget", false}};

    // A unit without decimals rounds the quantity.
    QTest::newRow("шт rounds 2.6 up") << Action([](Form &f) {
        f.fillForPrinting();
        f.quantity()->setValue(2.6);
        f.pickUnit(QStringLiteral("шт"));
    }) << QVariantMap{{"quantity", 3.0}, {"decimals", 0}, {"printable", true}};
    QTest::newRow("л rounds 0.125 to 0, which cannot be printed")
        << Action([](Form &f) {
               f.fillForPrinting();
               f.quantity()->setValue(0.125);
               f.pickUnit(QStringLiteral("л"));
           })
        << QVariantMap{{"quantity", 0.0},
                       {"decimals", 0},
                       {"hints", QStringList{"dateCheckLabel", "ProductQuantitylabel"}},
                       {"printable", false}};

    // The label's unit code is the unit's place in the list, not its measure code.
    QTest::newRow("QR unit code of шт is its place 3, not 796") << Action([](Form &f) {
        f.fillForPrinting();
        f.pickUnit(QStringLiteral("шт"));
        f.quantity()->setValue(2);
        f.printOneLabel();
    }) << QVariantMap{{"qrUnitCode", 3}};
    QTest::newRow("QR unit code of кг is its place 1, not 6") << Action([](Form &f) {
        f.fillForPrinting();
        f.printOneLabel();
    }) << QVariantMap{{"qrUnitCode", 1}};
}

void TestMainWindowPrintForm::formFollowsTheOperator()
{
    QFETCH(Action, act);
    QFETCH(QVariantMap, expected);

    PrintRunFixture::Window window;
    window.reloadUnitTypes(); // as start-up does, once the store's lists are up to date
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Form form{window};
    act(form);
    if (QTest::currentTestFailed())
        return;

    QStringList differences;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant seen = observe(form, it.key());
        if (seen != it.value())
            differences << QStringLiteral("%1: %2, expected %3")
                               .arg(it.key(),
                                    seen.toStringList().isEmpty() ? seen.toString() : seen.toStringList().join(", "),
                                    it.value().toStringList().isEmpty() ? it.value().toString()
                                                                        : it.value().toStringList().join(", "));
    }
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1String("; "))));
}

ZORVIK_TEST_MAIN(TestMainWindowPrintForm)
#include "tst_mainwindow_printform.moc"
