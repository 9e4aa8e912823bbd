// The settings dialog: what it shows on opening, what loading writes back, every field
// writing its key as soon as it changes, the offset preview and the printer choice.
#include "ui/graphframe.h"
#include "ui/settingsdialog.h"

#include "core/appsettings.h"
#include "tests/support/requirechild.h"
#include "tests/support/scriptedprinterchooser.h"
#include "tests/support/testenvironment.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>

#include <memory>

namespace
{

AppSettings *settings()
{
    // Returns the single shared settings object that both the dialog and these checks read and
    // write.
    return AppSettings::instance();
}

// What config.ini holds for a key, as text (the way the file stores it).
QString storedText(SettingsKey key)
{
    // Flushes the settings object's pending writes first. Without this, the second QSettings below
    // could read the file before the dialog's latest change reached it.
    settings()->sync();
    // Reading the ini file through its own QSettings gives the text exactly as stored. That lets a
    // check tell "25.00" from "25", and a missing key (empty text) from a written one.
    QSettings file(settings()->workPath() + QStringLiteral("config.ini"), QSettings::IniFormat);
    return file.value(key.name()).toString();
}

std::unique_ptr<SettingsDialog> openDialog()
{
    // The caller owns the dialog through the unique_ptr, so each test destroys its dialog when the
    // test returns.
    auto dialog = std::make_unique<SettingsDialog>();
    dialog->show();
    dialog->activateWindow();
    // The tests give fields focus and send them keys, which needs an active window. A window
    // manager that refuses activation gives only a warning here; the focus checks that follow then
    // fail.
    if (!QTest::qWaitForWindowActive(dialog.get()))
        qWarning("settings dialog not active");
    return dialog;
}

// The horizontal and vertical shift of the preview's half-transparent copy, read from its
// pixels along the middle row and column: where the copy begins, against the outline's
// edge at 15. Where the copy begins under the black outline, the pixel before is background.
QPoint previewShift(GraphFrame *frame)
{
    // Renders the frame off screen. The pixel at (3,3), inside the border, is taken as the
    // background grey.
    const QImage image = frame->grab().toImage();
    const int background = qGray(image.pixel(3, 3));
    const auto kind = [&](int x, int y) {
        const int grey = qGray(image.pixel(x, y));
        // Pixels with grey at or below 20 count as outline. Pixels at least 30 darker than the
        // background count as copy. Everything else counts as background.
        return grey <= 20 ? 'o' : grey < background - 30 ? 'c' : 'b'; // outline, copy, background
    };
    const auto copyBegins = [&](int at, bool horizontal) {
        const auto k = [&](int i) { return horizontal ? kind(i, 45) : kind(45, i); };
        // The copy also begins at an outline pixel that has background before it and copy after
        // it. This covers a copy whose first column is drawn over the outline.
        return k(at) == 'c' || (k(at) == 'o' && k(at - 1) == 'b' && k(at + 1) == 'c');
    };
    // 1000 means "not found yet". If no copy is seen, it stays 1000 and the caller's comparison
    // fails with that visible value.
    QPoint shift(1000, 1000);
    // Scans the middle row and middle column (index 45) together. Starting at 3 and stopping
    // before 87 keeps the at-1 and at+1 reads inside a 90 pixel frame.
    for (int i = 3; i < 87; ++i) {
        if (shift.x() == 1000 && copyBegins(i, true))
            shift.setX(i - 15);
        if (shift.y() == 1000 && copyBegins(i, false))
            shift.setY(i - 15);
    }
    return shift;
}

// Types `text` into the focused `widget` one character at a time (Cyrillic included).
void typeText(QWidget *widget, const QString &text)
{
    // Each character goes out as a key event with Qt::Key_unknown and the character as its text.
    // The field therefore receives Cyrillic letters that have no Qt::Key code.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The keys the dialog writes, set back to the defaults of a fresh settings file.
void resetKeys()
{
    // Every default is written back through the settings object, so values left by an earlier test
    // do not carry over.
    for (const auto &entry : AppSettings::defaults())
        settings()->setValue(entry.first, entry.second);
    QSettings file(settings()->workPath() + QStringLiteral("config.ini"), QSettings::IniFormat);
    // The settings object's writes are synced before the file copy removes labelType, so the key
    // really ends up missing. The "label type" row of eachFieldWritesItsKeyAtOnce depends on that
    // missing key.
    settings()->sync();
    file.remove(SettingsKeys::kLabelType.name());
    file.sync();
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void openingShowsTheStoredValues();
    void loadingClampsAndWritesBack_data();
    void loadingClampsAndWritesBack();
    void eachFieldWritesItsKeyAtOnce_data();
    void eachFieldWritesItsKeyAtOnce();
    void storedZeroSignatureShowsSurnameAndIsStoredOncePassed();
    void previewFollowsTheOffsets();
    void listSelectsPageTitleAndIcon();
    void printerChoiceWritesTheNameCancelKeepsIt();
    void longNamesKeepTheLayout();
};

void TestSettingsDialog::initTestCase()
{
    // The C locale makes the decimal separator a point. The stored and shown texts such as "27.6"
    // and "17.5" rely on this.
    QLocale::setDefault(QLocale::c());
    // Creates the settings singleton once, before any test opens a dialog.
    settings();
}

void TestSettingsDialog::init()
{
    resetKeys();
    // The two counters are plain members, not keys in the file, so resetKeys does not touch them
    // and they are zeroed here.
    settings()->markersPermitted = 0;
    settings()->markersPrinted = 0;
}

void TestSettingsDialog::openingShowsTheStoredValues()
{
    settings()->setValue(SettingsKeys::kPrinterName, QStringLiteral("Zebra ZT230"));
    settings()->setValue(SettingsKeys::kManuf, QStringLiteral("ООО Ромашка"));
    settings()->setValue(SettingsKeys::kDestroy, QString());
    settings()->setValue(SettingsKeys::kMakeup, QStringLiteral("Петров"));
    settings()->setValue(SettingsKeys::kBatchNumberPrint, true);
    settings()->setLabelType(0);
    // Printed exceeds permitted here, so the limit label below must show a negative remainder.
    settings()->markersPermitted = 10;
    settings()->markersPrinted = 15;

    auto dialog = openDialog();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Диалог настроек"));
    // The title bar has no context-help button.
    QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(requireChild<QLabel>(dialog.get(), "lbPrinter")->text(), QStringLiteral("Zebra ZT230"));
    QCOMPARE(requireChild<QLineEdit>(dialog.get(), "leManuf")->text(), QStringLiteral("ООО Ромашка"));
    QCOMPARE(requireChild<QLineEdit>(dialog.get(), "leDestroy")->text(), QString());
    QCOMPARE(requireChild<QLineEdit>(dialog.get(), "leMakeUp")->text(), QStringLiteral("Петров"));
    // The remaining limit is permitted minus printed: 10 - 15 = -5. It is shown as is, without
    // clamping at zero.
    QCOMPARE(requireChild<QLabel>(dialog.get(), "lbCurrentLimit")->text(), QStringLiteral("-5"));
    QVERIFY(requireChild<QCheckBox>(dialog.get(), "batchNumberCheckBox")->isChecked());
    QCOMPARE(requireChild<QComboBox>(dialog.get(), "cbLabelType")->currentText(), QStringLiteral("Этикетка 90х60"));
    QCOMPARE(requireChild<QStackedWidget>(dialog.get(), "swSettings")->currentIndex(), 0);
    QCOMPARE(requireChild<QLabel>(dialog.get(), "lbTitle")->text(), QStringLiteral("Общие"));
    // Showing the values wrote nothing.
    QCOMPARE(storedText(SettingsKeys::kDestroy), QString());
    // QSettings stores a bool as the text "true".
    QCOMPARE(storedText(SettingsKeys::kBatchNumberPrint), QStringLiteral("true"));
    // Label type 0, set before opening, matches the combo entry shown above and stays stored
    // unchanged.
    QCOMPARE(storedText(SettingsKeys::kLabelType), QStringLiteral("0"));
}

void TestSettingsDialog::loadingClampsAndWritesBack_data()
{
    QTest::addColumn<SettingsKey>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("widget");
    // Kept as a double so one column covers both the spin boxes and the integer sliders. All of
    // them are read through their "value" property.
    QTest::addColumn<double>("shown");
    // The file text after the dialog has opened. It shows whether the clamped or rounded value was
    // written back.
    QTest::addColumn<QString>("afterOpening");

    QTest::newRow("darkness above the range") << SettingsKeys::kPrinterDarkness << "35"
                                              << "dsbDepth" << 30.0 << "30";
    // The darkness box has one decimal, so 27.56 is shown as 27.6, and that rounded text replaces
    // the stored one.
    QTest::newRow("darkness with two decimals") << SettingsKeys::kPrinterDarkness << "27.56"
                                                << "dsbDepth" << 27.6 << "27.6";
    // The field's initial value: nothing is written, so the stored text stays as it was.
    QTest::newRow("darkness at the initial value") << SettingsKeys::kPrinterDarkness << "25.00"
                                                   << "dsbDepth" << 25.0 << "25.00";
    QTest::newRow("speed above the range") << SettingsKeys::kSpeedPrinting << "9"
                                           << "sbSpeedPrinting" << 6.0 << "6";
    // The box shows the minimum 2, but the row expects the file to keep "1". As with the darkness
    // row at its initial value, no write is expected here.
    QTest::newRow("speed below the range") << SettingsKeys::kSpeedPrinting << "1"
                                           << "sbSpeedPrinting" << 2.0 << "1";
    QTest::newRow("alarm threshold above the range") << SettingsKeys::kMinPermittedForAlarm << "6000"
                                                     << "sbMinSticker" << 5000.0 << "5000";
    QTest::newRow("alarm threshold inside") << SettingsKeys::kMinPermittedForAlarm << "120"
                                            << "sbMinSticker" << 120.0 << "120";
    QTest::newRow("offset inside") << SettingsKeys::kShiftPositionX << "7"
                                   << "hSlider" << 7.0 << "7";
    // The slider's range ends at -30, so -50 is shown and stored as -30.
    QTest::newRow("offset below the range") << SettingsKeys::kShiftPositionX << "-50"
                                            << "hSlider" << -30.0 << "-30";
    QTest::newRow("vertical offset above the range") << SettingsKeys::kShiftPositionY << "44"
                                                     << "wSlider" << 30.0 << "30";
}

void TestSettingsDialog::loadingClampsAndWritesBack()
{
    QFETCH(SettingsKey, key);
    QFETCH(QString, stored);
    QFETCH(QString, widget);
    QFETCH(double, shown);
    QFETCH(QString, afterOpening);

    // Writes the raw text, so out-of-range and over-precise values reach the dialog exactly as a
    // hand-edited file would hold them.
    settings()->setValue(key, stored);
    auto dialog = openDialog();
    // Looked up as a plain QWidget, because only the "value" property is needed.
    QWidget *field = requireChild<QWidget>(dialog.get(), qPrintable(widget));
    QCOMPARE(field->property("value").toDouble(), shown);
    QCOMPARE(storedText(key), afterOpening);
}

void TestSettingsDialog::eachFieldWritesItsKeyAtOnce_data()
{
    QTest::addColumn<QString>("widget");
    // A key of 0 means no key is pressed after typing.
    QTest::addColumn<QString>("typed"); // typed over the field's text; empty: one key press
    QTest::addColumn<int>("key");
    QTest::addColumn<SettingsKey>("settingsKey");
    QTest::addColumn<QString>("written");

    QTest::newRow("alarm threshold") << "sbMinSticker"
                                     << "1200" << 0 << SettingsKeys::kMinPermittedForAlarm << "1200";
    QTest::newRow("speed") << "sbSpeedPrinting"
                           << "5" << 0 << SettingsKeys::kSpeedPrinting << "5";
    // One press of the up arrow from the reset defaults gives 3.
    QTest::newRow("speed by arrow key") << "sbSpeedPrinting"
                                        << "" << int(Qt::Key_Up) << SettingsKeys::kSpeedPrinting << "3";
    QTest::newRow("darkness") << "dsbDepth"
                              << "17.5" << 0 << SettingsKeys::kPrinterDarkness << "17.5";
    // The slider's own arrow keys move it. From the reset defaults, one press gives 5 here and -5
    // with the left arrow below.
    QTest::newRow("horizontal offset by slider") << "hSlider"
                                                 << "" << int(Qt::Key_Right) << SettingsKeys::kShiftPositionX << "5";
    QTest::newRow("vertical offset by slider") << "wSlider"
                                               << "" << int(Qt::Key_Left) << SettingsKeys::kShiftPositionY << "-5";
    QTest::newRow("horizontal offset typed") << "dsbHeightPositionOffset"
                                             << "-7" << 0 << SettingsKeys::kShiftPositionX << "-7";
    QTest::newRow("vertical offset typed") << "dsbWidthPositionOffset"
                                           << "12" << 0 << SettingsKeys::kShiftPositionY << "12";
    // Space toggles the check box from its reset state to checked, which stores "true".
    QTest::newRow("batch number printed") << "batchNumberCheckBox"
                                          << "" << int(Qt::Key_Space) << SettingsKeys::kBatchNumberPrint << "true";
    // labelType is missing: the small label shows, and picking the other one writes 0.
    QTest::newRow("label type") << "cbLabelType"
                                << "" << int(Qt::Key_Up) << SettingsKeys::kLabelType << "0";
    // The line edits are finished in three ways across these rows (Return, Enter and Tab moving
    // focus away). Each way is expected to store the text.
    QTest::newRow("manufacturer") << "leManuf"
                                  << "ООО Ромашка" << int(Qt::Key_Return) << SettingsKeys::kManuf << "ООО Ромашка";
    QTest::newRow("destroyed by") << "leDestroy"
                                  << "Иванов" << int(Qt::Key_Return) << SettingsKeys::kDestroy << "Иванов";
    QTest::newRow("made up by") << "leMakeUp"
                                << "Петров" << int(Qt::Key_Enter) << SettingsKeys::kMakeup << "Петров";
    QTest::newRow("approved by") << "leApproved"
                                 << "Сидоров" << int(Qt::Key_Tab) << SettingsKeys::kApproved << "Сидоров";
}

void TestSettingsDialog::eachFieldWritesItsKeyAtOnce()
{
    QFETCH(QString, widget);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(SettingsKey, settingsKey);
    QFETCH(QString, written);

    auto dialog = openDialog();
    auto *list = requireChild<QListWidget>(dialog.get(), "lwSettings");
    QWidget *field = requireChild<QWidget>(dialog.get(), qPrintable(widget));
    // Show the field's page, as the operator would.
    auto *stack = requireChild<QStackedWidget>(dialog.get(), "swSettings");
    // Selects the list row whose page holds the field. This relies on list row i showing stack
    // page i, which listSelectsPageTitleAndIcon checks.
    for (int page = 0; page < stack->count(); ++page)
        if (stack->widget(page)->isAncestorOf(field))
            list->setCurrentRow(page);
    // A field on a hidden page cannot take focus, so it is checked first.
    QVERIFY(field->isVisible());
    field->setFocus();
    // Focus arrives through the event loop, so the check is retried rather than made once.
    QTRY_VERIFY(field->hasFocus());
    // Guards against a pass without any write: the key must not already hold the expected text.
    QVERIFY(storedText(settingsKey) != written);

    if (!typed.isEmpty()) {
        // Ctrl+A selects the field's current text so the typed characters replace it rather than
        // append to it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        typeText(field, typed);
    }
    if (key)
        QTest::keyClick(field, Qt::Key(key));
    // Read straight after the keys, with no accept or close of the dialog, which is what "at once"
    // means here.
    QCOMPARE(storedText(settingsKey), written);
}

void TestSettingsDialog::storedZeroSignatureShowsSurnameAndIsStoredOncePassed()
{
    // A stored "0" for a signature stands for "not filled in".
    settings()->setValue(SettingsKeys::kDestroy, QStringLiteral("0"));
    settings()->setValue(SettingsKeys::kApproved, QStringLiteral("0"));
    auto dialog = openDialog();
    // Row 2 is the page holding the signature fields.
    requireChild<QListWidget>(dialog.get(), "lwSettings")->setCurrentRow(2);
    auto *destroy = requireChild<QLineEdit>(dialog.get(), "leDestroy");
    // The field shows a surname placeholder text in place of the stored "0".
    QCOMPARE(destroy->text(), QStringLiteral("Фамилия"));
    QCOMPARE(requireChild<QLineEdit>(dialog.get(), "leApproved")->text(), QStringLiteral("Фамилия"));
    // Showing the placeholder writes nothing.
    QCOMPARE(storedText(SettingsKeys::kDestroy), QStringLiteral("0"));

    destroy->setFocus();
    QTRY_VERIFY(destroy->hasFocus());
    // Tab takes focus away, which finishes the edit and stores the shown text even though it was
    // not changed.
    QTest::keyClick(destroy, Qt::Key_Tab);
    QCOMPARE(storedText(SettingsKeys::kDestroy), QStringLiteral("Фамилия"));
    // The other signature was never edited, so it keeps its "0".
    QCOMPARE(storedText(SettingsKeys::kApproved), QStringLiteral("0"));
}

void TestSettingsDialog::previewFollowsTheOffsets()
{
    settings()->setValue(SettingsKeys::kShiftPositionX, 7);
    auto dialog = openDialog();
    auto *frame = requireChild<GraphFrame>(dialog.get(), "frame");
    requireChild<QListWidget>(dialog.get(), "lwSettings")->setCurrentRow(1);
    // previewShift's scan bounds and middle line assume this 90 by 90 size.
    QCOMPARE(frame->size(), QSize(90, 90));
    // Half the offset, truncated toward zero.
    QCOMPARE(previewShift(frame), QPoint(3, 0));
    QCOMPARE(requireChild<QDoubleSpinBox>(dialog.get(), "dsbHeightPositionOffset")->value(), 7.0);

    auto *horizontal = requireChild<QDoubleSpinBox>(dialog.get(), "dsbHeightPositionOffset");
    horizontal->setFocus();
    QTRY_VERIFY(horizontal->hasFocus());
    QTest::keyClick(horizontal, Qt::Key_A, Qt::ControlModifier);
    // Typing into the spin box moves the slider as well (checked next), and the preview follows
    // with -7 / 2 = -3.
    typeText(horizontal, QStringLiteral("-7"));
    QCOMPARE(requireChild<QAbstractSlider>(dialog.get(), "hSlider")->value(), -7);
    QCOMPARE(previewShift(frame), QPoint(-3, 0));

    // Setting the slider directly updates its spin box. The preview then moves down by 30 / 2 =
    // 15.
    requireChild<QAbstractSlider>(dialog.get(), "wSlider")->setValue(30);
    QCOMPARE(requireChild<QDoubleSpinBox>(dialog.get(), "dsbWidthPositionOffset")->value(), 30.0);
    QCOMPARE(previewShift(frame), QPoint(-3, 15));
    QCOMPARE(storedText(SettingsKeys::kShiftPositionX), QStringLiteral("-7"));
    QCOMPARE(storedText(SettingsKeys::kShiftPositionY), QStringLiteral("30"));
}

void TestSettingsDialog::listSelectsPageTitleAndIcon()
{
    auto dialog = openDialog();
    auto *list = requireChild<QListWidget>(dialog.get(), "lwSettings");
    // Each of the three list items has a fixed size hint of 140 by 120.
    QCOMPARE(list->count(), 3);
    for (int row = 0; row < list->count(); ++row)
        QCOMPARE(list->item(row)->sizeHint(), QSize(140, 120));
    auto *icon = requireChild<QLabel>(dialog.get(), "lbIcon");
    // The icon is captured while the general page, row 0, is current on opening.
    const QImage generalIcon = icon->pixmap(Qt::ReturnByValue).toImage();
    QVERIFY(!generalIcon.isNull());

    const QStringList titles{"Общие", "Принтер", "Отчеты"};
    // Going 2, 1, 0 makes the last step check that the icon switches back, not merely that it
    // never changed.
    for (int row : {2, 1, 0}) {
        list->setCurrentRow(row);
        QCOMPARE(requireChild<QStackedWidget>(dialog.get(), "swSettings")->currentIndex(), row);
        QCOMPARE(requireChild<QLabel>(dialog.get(), "lbTitle")->text(), titles.at(row));
        // The icon equals the general one only on row 0, so every other page shows an icon of its
        // own.
        QCOMPARE(icon->pixmap(Qt::ReturnByValue).toImage() == generalIcon, row == 0);
    }
}

void TestSettingsDialog::printerChoiceWritesTheNameCancelKeepsIt()
{
    // Created before the dialog so the button's printer choice goes to this scripted chooser. Each
    // cancelNext or chooseNext queues the answer for the next opening.
    ScriptedPrinterChooser chooser;
    auto dialog = openDialog();
    auto *button = requireChild<QPushButton>(dialog.get(), "changePrinterPushButton");
    auto *name = requireChild<QLabel>(dialog.get(), "lbPrinter");
    // After resetKeys the printer name is empty, so the label starts empty.
    QCOMPARE(name->text(), QString());

    chooser.cancelNext();
    button->click();
    QCOMPARE(name->text(), QString());
    // A cancelled choice writes nothing.
    QCOMPARE(storedText(SettingsKeys::kPrinterName), QString());

    chooser.chooseNext(QStringLiteral("Zebra ZT230"));
    button->click();
    QCOMPARE(name->text(), QStringLiteral("Zebra ZT230"));
    QCOMPARE(storedText(SettingsKeys::kPrinterName), QStringLiteral("Zebra ZT230"));

    chooser.cancelNext();
    button->click();
    // A later cancel keeps the name chosen before it.
    QCOMPARE(storedText(SettingsKeys::kPrinterName), QStringLiteral("Zebra ZT230"));

    // One opening per click: 3. Every opening has the same title and the dialog as parent.
    QCOMPARE(chooser.opened().size(), 3);
    for (const auto &opened : chooser.opened()) {
        QCOMPARE(opened.title, QStringLiteral("Печать этикеток."));
        QCOMPARE(opened.parent.data(), dialog.get());
    }
}

// A long queue name or manufacturer neither widens the dialog nor squeezes the page list;
// the printer name ends in an ellipsis with the whole name in its tool tip.
void TestSettingsDialog::longNamesKeepTheLayout()
{
    const QString printer = QStringLiteral("Zebra_ZD421_203dpi_Цех_упаковки_сухих_смесей_линия_2_у_северных_ворот");
    const QString manuf =
        QStringLiteral("Общество с ограниченной ответственностью «Завод строительных смесей и красок»");
    settings()->setValue(SettingsKeys::kPrinterName, QStringLiteral("Zebra"));
    // This dialog is destroyed within the same statement; only its size is kept for comparison.
    const QSize shortNamesSize = openDialog()->size();
    settings()->setValue(SettingsKeys::kPrinterName, printer);
    settings()->setValue(SettingsKeys::kManuf, manuf);
    auto dialog = openDialog();
    requireChild<QListWidget>(dialog.get(), "lwSettings")->setCurrentRow(1);
    auto *name = requireChild<QLabel>(dialog.get(), "lbPrinter");
    // The name is elided only after layout, so the check is retried until the ellipsis, U+2026,
    // appears.
    QTRY_VERIFY(name->text().endsWith(QChar(0x2026)));

    QCOMPARE(dialog->size(), shortNamesSize);
    // The page list keeps its fixed width of 140 despite the long texts.
    QCOMPARE(requireChild<QListWidget>(dialog.get(), "lwSettings")->width(), 140);
    QCOMPARE(name->toolTip(), printer);
    // With the ellipsis cut off, the shown text is the start of the full name.
    QVERIFY(printer.startsWith(name->text().chopped(1)));
    // The elided text fits inside the label's contents area.
    QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->contentsRect().width());
    // The manufacturer reads from its beginning.
    QCOMPARE(requireChild<QLineEdit>(dialog.get(), "leManuf")->cursorPosition(), 0);
    // Eliding changes only what is shown; the file keeps the full name.
    QCOMPARE(storedText(SettingsKeys::kPrinterName), printer);
}

ZORVIK_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
