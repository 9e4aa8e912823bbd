// The program reads Russian whatever the desktop's locale. This executable is run under the
// desktop locales C, en_US and none (one CTest entry each, DESKTOP_LOCALE names the one
// expected) and takes start-up's own steps first: the locale of prepareProcess() and the
// translations of installTranslations(). Then Qt's standard buttons and its print dialog read
// Russian; the form, the print history, the marker details and the print confirmation show
// dates as "14.12.2026" and numbers as "25,5" and read what the operator types that way; and
// a print run typed the Russian way stores and prints its texts in their fixed form.
#include "app/startup.h"
#include "platform/singleapplication.h"
#include "tests/support/capturedlabel.h"
#include "tests/support/testenvironment.h"
#include "tests/ui/printrunfixture.h"
#include "ui/markersinfodialog.h"
#include "ui/markersmodel.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QStyledItemDelegate>
#include <QTableView>

#include <memory>

using namespace PrintRunFixture;
using WindowFixture::child;

namespace
{

// Typed into a focused field as the operator types it: the old text selected and replaced.
void typeInto(QWidget *field, const QString &text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

// A date typed into a date field from its first section on, as the operator types it: digits
// only, as the field moves on to the next section by itself.
void typeInto(QDateEdit *field, const QString &text)
{
    field->setFocus();
    field->setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClicks(field, text);
}

// A button's text without its mnemonic marker.
QString plain(const QAbstractButton *button)
{
    return button ? button->text().remove(QLatin1Char('&')) : QStringLiteral("<no button>");
}

} // namespace

class TestStartUpRussian : public QObject
{
    Q_OBJECT

    std::unique_ptr<StartUp> m_startUp;

private slots:
    void initTestCase();
    void cleanupTestCase() { m_startUp.reset(); }

    void standardButtonsReadRussian();
    void printDialogReadsRussian();
    void formShowsAndReadsRussianDatesAndNumbers();
    void historyAndDetailsShowRussianDatesAndNumbers();
    void printRunTypedTheRussianWayKeepsTheStoredForms();
};

void TestStartUpRussian::initTestCase()
{
    // The desktop is not Russian (the environment took), yet the program is (main() ran
    // start-up's prepareProcess before the application object).
    QCOMPARE(QLocale::system().name(), qEnvironmentVariable("DESKTOP_LOCALE"));
    QCOMPARE(QLocale().language(), QLocale::Russian);
    m_startUp = std::make_unique<StartUp>(*qobject_cast<SingleApplication *>(qApp));
    m_startUp->installTranslations();
    prepareStore();
}

void TestStartUpRussian::standardButtonsReadRussian()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Внимание!"), QStringLiteral("Продолжить?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(plain(box.button(QMessageBox::Yes)), QStringLiteral("Да"));
    QCOMPARE(plain(box.button(QMessageBox::No)), QStringLiteral("Нет"));
    QCOMPARE(plain(box.button(QMessageBox::Cancel)), QStringLiteral("Отмена"));
}

void TestStartUpRussian::printDialogReadsRussian()
{
    // The report's print dialog is Qt's own; its buttons tell whether its texts are loaded.
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(plain(buttons->button(QDialogButtonBox::Cancel)), QStringLiteral("Отмена"));
    QCOMPARE(plain(buttons->button(QDialogButtonBox::Ok)), QStringLiteral("Печать"));
    // A picture to look at, when asked for (run under a real X server).
    const QString picture = qEnvironmentVariable("ZORVIK_SCREENSHOT");
    if (!picture.isEmpty())
        QVERIFY(dialog.grab().save(picture));
    dialog.reject();
}

void TestStartUpRussian::formShowsAndReadsRussianDatesAndNumbers()
{
    MainWindow window;
    window.show();
    fillForm(window, QStringLiteral("3"));

    const QList<QDateEdit *> dateEdits = window.findChildren<QDateEdit *>();
    QCOMPARE(dateEdits.size(), 6);
    for (QDateEdit *edit : dateEdits) {
        edit->setDate(QDate(2026, 12, 14));
        QCOMPARE(edit->text(), QStringLiteral("14.12.2026"));
    }
    auto *production = child<QDateEdit>(window, QStringLiteral("productionDateEdit"));
    child<QCheckBox>(window, QStringLiteral("DatecheckBox"))->setChecked(false);
    typeInto(production, QStringLiteral("15032025"));
    QCOMPARE(production->date(), QDate(2025, 3, 15));

    auto *quantity = child<QDoubleSpinBox>(window, QStringLiteral("dsbProductQuantity"));
    quantity->setValue(25.5);
    QCOMPARE(quantity->text(), QStringLiteral("25,500"));
    typeInto(quantity, QStringLiteral("12,25"));
    QCOMPARE(quantity->value(), 12.25);

    // The summary before the run: the quantity as the field shows it (as typed), the total in
    // Russian.
    QString summary;
    ModalScript script;
    script.then<PrintInfoDialog>([&summary](PrintInfoDialog *dialog) {
        summary = dialog->findChild<QLabel *>(QStringLiteral("summaryLabel"))->text();
        dialog->reject();
    });
    typeInto(child<QLineEdit>(window, QStringLiteral("leLabelQuantity")), QStringLiteral("2"));
    QTest::mouseClick(printButton(window), Qt::LeftButton);
    QVERIFY(script.finished());
    QVERIFY2(summary.contains(QStringLiteral("Каждая этикетка: 12,25 кг")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("Маркируется: 24,5 кг")), qPrintable(summary));
}

void TestStartUpRussian::historyAndDetailsShowRussianDatesAndNumbers()
{
    QVERIFY(StoreFixture::exec(QStringLiteral("DELETE FROM markers")));
    const QString uid = QStringLiteral("1000000400001");
    const QDateTime created = QDateTime::fromSecsSinceEpoch(StoreFixture::createdToday());
    StoreFixture::putMarker(uid, uid.right(6), StoreFixture::kClientId, 1, 0, 0, created.toSecsSinceEpoch());
    QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET quantityPerUnit = '25.5'")));

    MainWindow window;
    window.show();
    auto *search = child<QPushButton>(window, QStringLiteral("markerSearchPushButton"));
    search->click();
    QTRY_VERIFY(search->isEnabled());
    auto *table = child<QTableView>(window, QStringLiteral("markersTableView"));
    QCOMPARE(table->model()->rowCount(), 1);
    const auto shown = [table](int column) {
        const QModelIndex index = table->model()->index(0, column);
        auto *delegate = qobject_cast<QStyledItemDelegate *>(table->itemDelegate(index));
        return delegate ? delegate->displayText(index.data(), table->locale()) : QStringLiteral("<no delegate>");
    };
    QCOMPARE(shown(MarkersModel::QuantityColumn), QStringLiteral("25,5"));
    QCOMPARE(shown(MarkersModel::CreatedColumn), created.toString(QStringLiteral("dd.MM.yyyy HH:mm")));

    MarkersInfoDialog details(uid);
    details.updateMarkerInfo(
        {{"UID", uid},
         {"quantityPerUnit", "1234.5"},
         {"unitMeasure", "кг"},
         {"dateOfProduction", QString::number(QDateTime(QDate(2026, 12, 14), QTime(0, 0)).toSecsSinceEpoch())}},
        1);
    QCOMPARE(child<QLineEdit>(details, QStringLiteral("quantityPerUnitLineEdit"))->text(),
             QStringLiteral("1\u00a0234,5 кг"));
    QCOMPARE(child<QLineEdit>(details, QStringLiteral("dateOfProductionLineEdit"))->text(),
             QStringLiteral("14.12.2026"));
}

void TestStartUpRussian::printRunTypedTheRussianWayKeepsTheStoredForms()
{
    QVERIFY(StoreFixture::exec(QStringLiteral("DELETE FROM markers")));
    AppSettings::instance()->setValue(SettingsKeys::kPrinterName, QStringLiteral("Этикетки"));
    HttpClient::instance()->serverOnline = true;
    AppSettings::instance()->markersPermitted = 100;
    AppSettings::instance()->markersPrinted = 0;

    RecordingSpooler spooler;
    Window window;
    window.show();
    fillForm(window, QStringLiteral("2"));
    typeInto(child<QDoubleSpinBox>(window, QStringLiteral("dsbProductQuantity")), QStringLiteral("1234,5"));
    child<QCheckBox>(window, QStringLiteral("DatecheckBox"))->setChecked(false);
    typeInto(child<QDateEdit>(window, QStringLiteral("productionDateEdit")), QStringLiteral("01022025"));
    typeInto(child<QLineEdit>(window, QStringLiteral("leExpire")), QStringLiteral("12"));

    ModalScript script;
    pressPrint(window, script);
    QVERIFY(jobEnded(window));
    QVERIFY(script.finished());

    const QList<QStringList> rows = StoreFixture::rows(
        QStringLiteral("SELECT quantityPerUnit, dateOfProduction, expireTime FROM markers ORDER BY UID"));
    const QString midnight = QString::number(QDateTime(QDate(2025, 2, 1), QTime(0, 0)).toSecsSinceEpoch());
    QCOMPARE(rows, QList<QStringList>({{"1234.5", midnight, "31104000"}, {"1234.5", midnight, "31104000"}}));
    QStringList errors;
    QList<QByteArray> documents;
    for (const RecordingSpooler::Job &job : spooler.jobs())
        documents << job.data;
    const QList<CapturedLabel> labels = CapturedLabel::read(documents, &errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(labels.size(), 2);
    for (const CapturedLabel &label : labels)
        QCOMPARE(label.quantityText, QStringLiteral("1234.5"));
}

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    // As the program's main() does.
    StartUp::prepareProcess();
    SingleApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestStartUpRussian test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup_russian.moc"
