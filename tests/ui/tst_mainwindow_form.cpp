// The main window as built: every named widget of the form in its tab with its text, the
// items and settings of the form's widgets, the menus and tool bar, and the state the
// constructor leaves behind (hidden frames, dates, timers, settings it reads and repairs).
#include "tests/ui/windowfixture.h"
#include "ui/mainwindow.h"
#include "ui/markersmodel.h"
#include "tests/support/goldenfile.h"
#include "tests/support/testenvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSortFilterProxyModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>

using WindowFixture::child;

// Checks the window as the constructor leaves it; most functions build a fresh MainWindow after
// setting the stored values they depend on.
class TestMainWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WindowFixture::prepare(); }
    void windowAndTabs();
    void namedWidgets();
    void comboItems_data();
    void comboItems();
    void widgetSettings_data();
    void widgetSettings();
    void menusAndToolBar();
    void constructionState();
    void specificationsSwitchHidesLinking_data();
    void specificationsSwitchHidesLinking();
    void printerDarknessRepaired_data();
    void printerDarknessRepaired();
    void editingPassportClearsBlank();
};

// Title and size are fixed; the three tabs are checked by object name and caption in their order,
// and the first tab is the current one.
void TestMainWindowForm::windowAndTabs()
{
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Зорвик-производитель"));
    QCOMPARE(window.size(), QSize(1050, 668));
    auto *tabs = child<QTabWidget>(window, QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 3);
    const QStringList names = {QStringLiteral("tabPrint"), QStringLiteral("tabMarker"), QStringLiteral("tabReport")};
    const QStringList texts = {QStringLiteral("Мастер печати"), QStringLiteral("История печати"),
                               QStringLiteral("Отчеты")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), names.at(i));
        QCOMPARE(tabs->tabText(i), texts.at(i));
    }
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(!qApp->styleSheet().isEmpty()); // the style sheet came from the resources
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("#05B8CC")));
}

namespace
{

// Every named widget of the window as built, one line each, in order of scope and name: the tab
// (or the status bar's form) it lies in, "window" for the frame; its name; its class; its label
// or button text or group title (a line break written as "\n"), "-" for other widgets. Menus are
// windows of their own and count as the frame's; Qt's own inner widgets (the tab bar's scroll
// buttons among them) are left out.
QByteArray namedWidgetListing(MainWindow &window)
{
    // A widget's scope is the nearest ancestor whose name is in this list; the walk up stops at
    // the first match, so a progress bar inside statusWidget is listed under "statusWidget", and a
    // widget with no such ancestor gets "window".
    const QStringList scopes = {QStringLiteral("statusWidget"), QStringLiteral("tabPrint"), QStringLiteral("tabMarker"),
                                QStringLiteral("tabReport")};
    QStringList lines;
    const QList<QWidget *> widgets = window.findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        const QString name = widget->objectName();
        // Unnamed widgets, Qt's internal "qt_" widgets and children of a tab bar are skipped, so
        // the listing holds only the form's own named widgets.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || qobject_cast<QTabBar *>(widget->parentWidget()))
            continue;
        // A menu is a top-level window of its own, so window() is not the main window for it;
        // menus are kept anyway, while widgets of any other window are skipped.
        if (widget->window() != &window && !qobject_cast<QMenu *>(widget))
            continue;
        QString scope = QStringLiteral("window");
        for (QObject *up = widget->parent(); up; up = up->parent()) {
            if (scopes.contains(up->objectName())) {
                scope = up->objectName();
                break;
            }
        }
        QString text = QStringLiteral("-");
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            text = group->title();
        // Line breaks in a text are written as "\n" so that each widget stays on a single
        // tab-separated line of the listing.
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        lines << QStringList{scope, name, QString::fromLatin1(widget->metaObject()->className()), text}.join(
            QLatin1Char('\t'));
    }
    // Sorting makes the listing independent of findChildren order; because the scope is the first
    // field, lines group by scope and then by name.
    lines.sort();
    return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
}

} // namespace

void TestMainWindowForm::namedWidgets()
{
    MainWindow window;
    const QByteArray actual = namedWidgetListing(window);
    // The listing built from the window is compared with the golden file
    // ui/mainwindow-widgets.tsv.
    const QByteArray expected = GoldenFile::expected(QStringLiteral("ui/mainwindow-widgets.tsv"), actual);
    // Line by line, so that a failure names the first widget that differs.
    QCOMPARE(QString::fromUtf8(actual).split(QLatin1Char('\n')), QString::fromUtf8(expected).split(QLatin1Char('\n')));
}

// Each row's tag is the object name of the combo box that comboItems looks up, so a tag must match
// the form's name exactly.
void TestMainWindowForm::comboItems_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::newRow("cbUnitMeasureType") << QStringList{QStringLiteral("нет")};
    QTest::newRow("SpecTypecomboBox") << QStringList{QStringLiteral("-------"), QStringLiteral("Не указывать"),
                                                     QStringLiteral("Выбрать из списка"),
                                                     QStringLiteral("Ввести вручную")};
    QTest::newRow("sortTypeComboBox") << QStringList{QStringLiteral("дате"), QStringLiteral("номеру")};
    QTest::newRow("findComboBox") << QStringList{QStringLiteral("За год"), QStringLiteral("За сегодня"),
                                                 QStringLiteral("За месяц"), QStringLiteral("За период ...")};
    QTest::newRow("mounthComboBox") << QStringList{
        QStringLiteral("Январь"),   QStringLiteral("Февраль"), QStringLiteral("Март"),   QStringLiteral("Апрель"),
        QStringLiteral("Май"),      QStringLiteral("Июнь"),    QStringLiteral("Июль"),   QStringLiteral("Август"),
        QStringLiteral("Сентябрь"), QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};
    QTest::newRow("searchStatusComboBox") << QStringList{QStringLiteral("----------"), QStringLiteral("Подлинность"),
                                                         QStringLiteral("Брак"), QStringLiteral("Ошибка")};
    QTest::newRow("groupComboBox") << QStringList{QStringLiteral("----------"), QStringLiteral("по номеру партии")};
    QTest::newRow("cbRepName") << QStringList{QStringLiteral("О расходовании идентификационных марок")};
    QTest::newRow("cbQuart") << QStringList{QStringLiteral("I квартал"), QStringLiteral("II квартал"),
                                            QStringLiteral("III квартал"), QStringLiteral("IV квартал")};
}

void TestMainWindowForm::comboItems()
{
    QFETCH(QStringList, items);
    MainWindow window;
    // The data tag doubles as the object name, for example "findComboBox".
    auto *combo = child<QComboBox>(window, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(combo);
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    QCOMPARE(texts, items);
}

// Each row is tagged "name.property", for example "markersTableView.selectionMode", so a failure
// names both the widget and the property.
void TestMainWindowForm::widgetSettings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    const auto add = [](const char *name, const char *property, const QVariant &value) {
        QTest::addRow("%s.%s", name, property) << QString::fromLatin1(name) << QByteArray(property) << value;
    };
    // The form says 3; with "нет" chosen at construction the unit rule leaves 0.
    add("dsbProductQuantity", "decimals", 0);
    add("dsbProductQuantity", "minimum", 0.0);
    add("dsbProductQuantity", "maximum", 1000000.0);
    add("dsbProductQuantity", "singleStep", 1.0);
    add("batchNumberLineEdit", "maxLength", 20);
    add("qualityPassportLineEdit", "maxLength", 20);
    add("qualityPassportBlankLineEdit", "maxLength", 20);
    add("label_19", "wordWrap", true);
    add("SpeclineEdit", "maxLength", 30);
    add("searchUIDLineEdit", "maxLength", 13);
    // An empty input mask means the UID field takes free text, limited only by its length of 13.
    add("searchUIDLineEdit", "inputMask", QString());
    add("productionDateEdit", "calendarPopup", true);
    add("specDateEdit", "calendarPopup", true);
    add("specDateEditSince", "calendarPopup", true);
    add("specDateEditTo", "calendarPopup", true);
    add("withDateEdit", "calendarPopup", true);
    add("toDateEdit", "calendarPopup", true);
    add("comboBoxSpecif", "editable", true);
    add("comboBoxSpecif", "maxVisibleItems", 10);
    add("comboBoxSpecif", "maxCount", 10000);
    add("comboBoxSpecif", "minimumContentsLength", 1);
    add("comboBoxSpecif", "frame", false);
    // Enum and flag values are written as ints; widgetSettings converts the value it reads to int
    // before comparing.
    add("comboBoxSpecif", "sizeAdjustPolicy", int(QComboBox::AdjustToContentsOnFirstShow));
    add("comboBoxSpecif", "styleSheet",
        QStringLiteral("border: 2px solid darkgray;\nselection-background-color: lightgray;\ncolor:rgb(0,0,0);"));
    add("SpecTypecomboBox", "styleSheet", QString());
    add("groupComboBox", "enabled", false);
    add("groupComboBox", "maxVisibleItems", 9);
    add("markersTableView", "alternatingRowColors", true);
    add("markersTableView", "selectionMode", int(QAbstractItemView::MultiSelection));
    add("markersTableView", "selectionBehavior", int(QAbstractItemView::SelectRows));
    add("markersTableView", "iconSize", QSize(12, 12));
    add("markersTableView", "sortingEnabled", true);
    add("markersTableView", "wordWrap", false);
    add("markersTableView", "editTriggers", int(QAbstractItemView::NoEditTriggers));
    add("sbIM", "maximum", 99999);
    add("textEdit", "lineWrapMode", int(QTextEdit::WidgetWidth));
}

void TestMainWindowForm::widgetSettings()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    // The window is built on the first row and reused by every later row, so all rows read the
    // same window's properties.
    static MainWindow *window = new MainWindow;
    QWidget *widget = child(*window, name);
    QVERIFY(widget);
    QVariant actual = widget->property(property.constData());
    // QObject::property returns an invalid QVariant when no property has that name, so a
    // misspelled property fails here with its name instead of at the comparison.
    QVERIFY2(actual.isValid(), property.constData());
    // Properties such as selectionMode come back typed as their enum; converting them to int makes
    // them comparable with the int in the table, for example
    // int(QAbstractItemView::MultiSelection).
    if (value.type() == QVariant::Int && actual.type() != QVariant::Int)
        actual = actual.toInt(); // enums and flags
    QCOMPARE(actual, value);
}

void TestMainWindowForm::menusAndToolBar()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *options = child<QAction>(window, QStringLiteral("actionOptions"));
    auto *exit = child<QAction>(window, QStringLiteral("actionExit"));
    auto *docs = child<QAction>(window, QStringLiteral("acDocs"));
    auto *about = child<QAction>(window, QStringLiteral("actionAbout"));
    QVERIFY(options && exit && docs && about);
    QCOMPARE(options->text(), QStringLiteral("Настройки"));
    QCOMPARE(options->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    QCOMPARE(exit->text(), QStringLiteral("Выход"));
    QCOMPARE(exit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QCOMPARE(docs->text(), QStringLiteral("Документация"));
    QCOMPARE(about->text(), QStringLiteral("О программе"));
    for (QAction *action : {options, exit, docs, about})
        QVERIFY2(!action->icon().isNull(), qPrintable(action->objectName())); // the images are in the resources

    auto *tools = child<QMenu>(window, QStringLiteral("menuFile"));
    auto *help = child<QMenu>(window, QStringLiteral("menu"));
    QVERIFY(tools && help);
    QCOMPARE(tools->title(), QStringLiteral("Инструменты"));
    QCOMPARE(help->title(), QStringLiteral("Помощь"));
    // The tools menu holds the settings action, a separator and the exit action, in that order.
    QCOMPARE(tools->actions().size(), 3);
    QCOMPARE(tools->actions().at(0), options);
    QVERIFY(tools->actions().at(1)->isSeparator());
    QCOMPARE(tools->actions().at(2), exit);
    QCOMPARE(help->actions(), (QList<QAction *>{docs, about}));

    // Without a debug file the tool bar is hidden; its actions sit at both ends.
    auto *toolBar = child<QToolBar>(window, QStringLiteral("toolBar"));
    QVERIFY(toolBar);
    QVERIFY(toolBar->isHidden());
    QCOMPARE(window.toolBarArea(toolBar), Qt::TopToolBarArea);
    // The tool bar's three actions are options, a spacer and exit; the spacer's expanding
    // horizontal policy pushes exit to the right end, which the debug-file test checks by geometry
    // once the bar is shown.
    const QList<QAction *> onBar = toolBar->actions();
    QCOMPARE(onBar.size(), 3);
    QCOMPARE(onBar.first(), options);
    QCOMPARE(onBar.last(), exit);
    auto *spacer = toolBar->widgetForAction(onBar.at(1));
    QVERIFY(spacer);
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    QVERIFY(!window.createPopupMenu()); // no context menu on the bars
}

// The manufacturer and batch number are stored before construction, so the constructor must load
// them into leManuf and batchNumberLineEdit.
void TestMainWindowForm::constructionState()
{
    AppSettings::instance()->setValue(SettingsKeys::kManuf, QStringLiteral("ООО Завод"));
    AppSettings::instance()->setValue(SettingsKeys::kBatchNumber, QStringLiteral("П-17"));
    MainWindow window;
    const QDate today = QDate::currentDate();

    // QVERIFY2 prints the widget's name, so a failure shows which of these widgets is visible at
    // construction.
    for (const char *name : {"frameName", "frameUID", "frameStatus", "frameUnit", "framePasp", "SpeclineEdit",
                             "comboBoxSpecif", "specDateEdit", "label_27", "label_15", "sortLabel", "sortTypeComboBox",
                             "specDateEditTo", "specDateEditSince", "specToLabel", "specDateFilterCheckBox",
                             "mounthComboBox", "yearComboBox", "specNumLabel"})
        QVERIFY2(child(window, QString::fromLatin1(name))->isHidden(), name);
    QVERIFY(!child(window, QStringLiteral("specDateEditSince"))->isEnabled());
    QVERIFY(!child(window, QStringLiteral("specDateEditTo"))->isEnabled());
    QVERIFY(!child(window, QStringLiteral("spoilPushButton"))->isEnabled());
    QVERIFY(!child(window, QStringLiteral("pbPrint"))->isEnabled());
    // Index 1 of findComboBox is "За сегодня" in comboItems' data.
    QCOMPARE(child<QComboBox>(window, QStringLiteral("findComboBox"))->currentIndex(), 1);
    QVERIFY(child<QComboBox>(window, QStringLiteral("comboBoxSpecif"))->lineEdit()->isReadOnly());
    QVERIFY(child<QCheckBox>(window, QStringLiteral("DatecheckBox"))->isChecked());

    for (const char *name : {"productionDateEdit", "specDateEdit", "withDateEdit", "toDateEdit"})
        QCOMPARE(child<QDateEdit>(window, QString::fromLatin1(name))->date(), today);
    for (const char *name : {"productionDateEdit", "withDateEdit", "toDateEdit"})
        QCOMPARE(child<QDateEdit>(window, QString::fromLatin1(name))->calendarWidget()->firstDayOfWeek(), Qt::Monday);
    // The minimum date of withDateEdit is the same day one year earlier; on 29 February that date
    // does not exist, QDate is invalid, and the check is skipped.
    const QDate yearBack(today.year() - 1, today.month(), today.day());
    if (yearBack.isValid())
        QCOMPARE(child<QDateEdit>(window, QStringLiteral("withDateEdit"))->minimumDate(), yearBack);

    // The expiry field accepts 1 to 999 and the label quantity field 1 to 10000.
    const auto *expire = qobject_cast<const QIntValidator *>(child<QLineEdit>(window, "leExpire")->validator());
    const auto *labels = qobject_cast<const QIntValidator *>(child<QLineEdit>(window, "leLabelQuantity")->validator());
    QVERIFY(expire && labels);
    QCOMPARE(expire->bottom(), 1);
    QCOMPARE(expire->top(), 999);
    QCOMPARE(labels->bottom(), 1);
    QCOMPARE(labels->top(), 10000);

    QCOMPARE(child<QLineEdit>(window, QStringLiteral("leManuf"))->text(), QStringLiteral("ООО Завод"));
    QCOMPARE(child<QLineEdit>(window, QStringLiteral("batchNumberLineEdit"))->text(), QStringLiteral("П-17"));

    // The status-bar form: a permanent, hidden widget of the status bar.
    QWidget *statusWidget = child(window, QStringLiteral("statusWidget"));
    QVERIFY(statusWidget);
    QCOMPARE(statusWidget->parentWidget(), child(window, QStringLiteral("statusBar")));
    QVERIFY(statusWidget->isHidden());
    QCOMPARE(statusWidget->findChild<QProgressBar *>(QStringLiteral("progressBar"))->minimumWidth(), 200);
    QCOMPARE(statusWidget->findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("Найдено строк:"));

    // The markers view over its proxy.
    auto *view = child<QTableView>(window, QStringLiteral("markersTableView"));
    // The view shows the markers through a sort-filter proxy that filters on the product name
    // column and re-sorts as the data changes; its selection model works on the proxy, so selected
    // rows are proxy rows.
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model());
    QVERIFY(proxy);
    QCOMPARE(proxy->filterKeyColumn(), int(MarkersModel::ProductNameColumn));
    QVERIFY(proxy->dynamicSortFilter());
    QCOMPARE(proxy->columnCount(), int(MarkersModel::ColumnCount));
    QVERIFY(view->isColumnHidden(MarkersModel::MarkerIdColumn));
    QCOMPARE(view->horizontalHeader()->sectionResizeMode(MarkersModel::ProductNameColumn), QHeaderView::Interactive);
    QVERIFY(view->verticalHeader()->isHidden());
    QCOMPARE(view->selectionModel()->model(), proxy);

    // Timers: the status line runs from construction, the server timers wait for on-line.
    QTimer *status = WindowFixture::timer(window, "statusTimer");
    QVERIFY(status && status->isActive());
    QCOMPARE(status->interval(), 1000);
    QVERIFY(!WindowFixture::timer(window, "pingTimer")->isActive());
    QVERIFY(!WindowFixture::timer(window, "saveCacheTimer")->isActive());
    QVERIFY(!window.isJobRunning());
}

void TestMainWindowForm::specificationsSwitchHidesLinking_data()
{
    QTest::addColumn<bool>("isSpecifications");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
}

// With specifications off, both the specification column and the link button are hidden; with them
// on, both are shown.
void TestMainWindowForm::specificationsSwitchHidesLinking()
{
    QFETCH(bool, isSpecifications);
    AppSettings::instance()->setValue(SettingsKeys::kIsSpecifications, isSpecifications);
    MainWindow window;
    QCOMPARE(child<QTableView>(window, QStringLiteral("markersTableView"))
                 ->isColumnHidden(MarkersModel::SpecificationColumn),
             !isSpecifications);
    QCOMPARE(child(window, QStringLiteral("specLinkButton"))->isHidden(), !isSpecifications);
}

// After construction, 0 and a string that is not a number both read back as 25.0: QVariant turns
// such a string into 0 when it is converted to double. 30 and -3 keep their stored values.
void TestMainWindowForm::printerDarknessRepaired_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("after");
    QTest::newRow("zero") << QVariant(0) << 25.0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("тёмно")) << 25.0;
    QTest::newRow("thirty stays") << QVariant(30.0) << 30.0;
    QTest::newRow("negative stays") << QVariant(-3.0) << -3.0;
}

void TestMainWindowForm::printerDarknessRepaired()
{
    QFETCH(QVariant, stored);
    QFETCH(double, after);
    // The value is stored before the window is built, because the constructor reads and repairs
    // it.
    AppSettings::instance()->setValue(SettingsKeys::kPrinterDarkness, stored);
    MainWindow window;
    QCOMPARE(AppSettings::instance()->value(SettingsKeys::kPrinterDarkness).toDouble(), after);
}

// Text set from code leaves the blank's number as it is; a keystroke in the passport field clears
// it.
void TestMainWindowForm::editingPassportClearsBlank()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *passport = child<QLineEdit>(window, QStringLiteral("qualityPassportLineEdit"));
    auto *blank = child<QLineEdit>(window, QStringLiteral("qualityPassportBlankLineEdit"));

    blank->setText(QStringLiteral("Б-1"));
    passport->setText(QStringLiteral("П-1")); // from code: the blank stays
    QCOMPARE(blank->text(), QStringLiteral("Б-1"));

    QTest::keyClick(passport, Qt::Key_2); // by hand: the blank is cleared
    // QLineEdit::setText leaves the cursor at the end, so the typed "2" turns "П-1" into "П-12".
    QCOMPARE(passport->text(), QStringLiteral("П-12"));
    QCOMPARE(blank->text(), QString());
}

ZORVIK_TEST_MAIN(TestMainWindowForm)
#include "tst_mainwindow_form.moc"
