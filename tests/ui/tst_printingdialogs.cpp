/*
 * Checks the printing dialogs as real widgets: the progress dialog's text, range, stop signal and
 * refusal to be closed by the operator. It then checks the label-format pictures, which the
 * AppSettings label type selects, drawn framed in black at full opacity when selected and at half
 * opacity otherwise. The confirmation dialog is driven through ModalScript, which checks its look
 * in one step and clicks print or cancel so that exec returns the matching result. A long summary
 * must wrap and grow the dialog taller without widening it.
 */
#include "core/appsettings.h"
#include "ui/markerimagewidget.h"
#include "ui/printinfodialog.h"
#include "ui/printingstatusdlg.h"
#include "ui/selectmarkertypewidget.h"
#include "tests/support/modalscript.h"
#include "tests/support/testenvironment.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

namespace
{

// A pixel inside the dark square of the QR mark of both pictures.
const QPoint kDarkPoint(90, 100);

// Alpha is ignored; only the three colour channels must be exactly zero.
bool isBlack(QRgb pixel)
{
    return qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0;
}

} // namespace

class TestPrintingDialogs : public QObject
{
    Q_OBJECT

private slots:
    void progressShowsLabelOfCount();
    void stopIsSentOnPress();
    void operatorCannotCloseProgress();
    void labelTypePictures_data();
    void labelTypePictures();
    void missingPictureLeavesTheFrame();
    void confirmation_data();
    void confirmation();
    void longSummaryWraps();
};

void TestPrintingDialogs::progressShowsLabelOfCount()
{
    PrintingStatusDlg dialog;
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("printingStatusLabel"));
    auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("printingProgressBar"));
    QVERIFY(label && bar);
    // Before the first setValue, the label still holds its designer text.
    QCOMPARE(label->text(), QStringLiteral("TextLabel"));
    QVERIFY(dialog.windowFlags() & Qt::CustomizeWindowHint);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));

    dialog.setRange(0, 5);
    dialog.setValue(2);
    // The text shows value/maximum: value 2 in range 0..5 gives "2/5".
    QCOMPARE(label->text(), QStringLiteral("Печатается 2/5"));
    QCOMPARE(bar->value(), 2);
    QCOMPARE(bar->maximum(), 5);

    // A new range takes effect at once: value 0 in range 0..3 gives "0/3".
    dialog.setRange(0, 3);
    dialog.setValue(0);
    QCOMPARE(label->text(), QStringLiteral("Печатается 0/3"));
}

void TestPrintingDialogs::stopIsSentOnPress()
{
    PrintingStatusDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("stopPrintingPushButton"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Остановить печать"));

    QSignalSpy spy(&dialog, &PrintingStatusDlg::stopPrinting);
    QTest::mousePress(button, Qt::LeftButton);
    // The signal comes on press; the release afterwards adds none.
    QCOMPARE(spy.count(), 1); // before the button comes up
    QTest::mouseRelease(button, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

void TestPrintingDialogs::operatorCannotCloseProgress()
{
    PrintingStatusDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    dialog.windowHandle()->close(); // as the window manager's close request (Alt+F4)
    // Neither Escape nor a close request from the window system hides the dialog.
    QVERIFY(dialog.isVisible());
    // The window still closes it when the job ends.
    QVERIFY(dialog.close());
    QVERIFY(!dialog.isVisible());
}

void TestPrintingDialogs::labelTypePictures_data()
{
    QTest::addColumn<int>("labelType");
    QTest::addColumn<bool>("smallSelected");
    QTest::newRow("73x49") << 1 << true;
    QTest::newRow("90x60") << 0 << false;
    // An unknown type falls back to the large picture, as type 0 does.
    QTest::newRow("unknown type shows 90x60") << 7 << false;
}

void TestPrintingDialogs::labelTypePictures()
{
    QFETCH(int, labelType);
    QFETCH(bool, smallSelected);

    // The widget is built after the setting changes, so it shows that setting.
    AppSettings::instance()->setLabelType(labelType);
    SelectMarkerTypeWidget box;
    QCOMPARE(box.title(), QStringLiteral("Выбранный формат этикетки:"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    const struct {
        MarkerImageWidget *widget;
        QString path;
        bool selected;
    } pictures[] = {{box.smallLabelImage(), QStringLiteral(":/images/im_7669.png"), smallSelected},
                    {box.largeLabelImage(), QStringLiteral(":/images/im_9060.png"), !smallSelected}};

    const QColor background = box.palette().color(QPalette::Window);
    for (const auto &picture : pictures) {
        QCOMPARE(picture.widget->isSelected(), picture.selected);
        QCOMPARE(picture.widget->size(), QSize(300, 200));
        const QImage source(picture.path);
        QVERIFY2(!source.isNull(), qPrintable(picture.path));
        // Scaling to the widget's width of 300 puts kDarkPoint at the same place in the source as
        // in the grab.
        const QRgb original = source.scaledToWidth(300).pixel(kDarkPoint);
        const QImage shown = picture.widget->grab().toImage();

        if (picture.selected) {
            // Black corners are the frame of the selected picture; an exact match at kDarkPoint
            // means full opacity.
            QVERIFY(isBlack(shown.pixel(0, 0)));
            QVERIFY(isBlack(shown.pixel(299, 199)));
            QCOMPARE(shown.pixel(kDarkPoint), original);
        } else {
            // Half opacity over the window, and no visible frame.
            QVERIFY(!isBlack(shown.pixel(0, 0)));
            const QRgb blended = shown.pixel(kDarkPoint);
            // At half opacity, each channel is the mean of picture and window, within 2 for
            // rounding. A black pixel over a window value of 240 should read 118 to 122.
            QVERIFY(qAbs(qRed(blended) - (qRed(original) + background.red()) / 2) <= 2);
            QVERIFY(qAbs(qGreen(blended) - (qGreen(original) + background.green()) / 2) <= 2);
            QVERIFY(qAbs(qBlue(blended) - (qBlue(original) + background.blue()) / 2) <= 2);
        }
    }

    const QStringList captions = [&box] {
        QStringList texts;
        const auto labels = box.findChildren<QLabel *>();
        for (const QLabel *label : labels)
            texts << label->text();
        return texts;
    }();
    // The captions are compared exactly as the widget spells them, in child order.
    QCOMPARE(captions, QStringList({QStringLiteral("Этикетка 73x49"), QStringLiteral("Этикетка 90х60")}));
}

void TestPrintingDialogs::missingPictureLeavesTheFrame()
{
    MarkerImageWidget picture(QStringLiteral(":/images/no-such-picture.png"));
    picture.setSelected(true);
    const QImage shown = picture.grab().toImage();
    // With no picture loaded, the frame is still drawn while the inside stays unpainted black.
    QVERIFY(isBlack(shown.pixel(0, 0)));
    QVERIFY(!isBlack(shown.pixel(150, 100)));
}

void TestPrintingDialogs::confirmation_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    // Each row names the button object to click and the result exec must return.
    QTest::newRow("print") << "printPushButton" << int(QDialog::Accepted);
    QTest::newRow("cancel") << "cancelPushButton" << int(QDialog::Rejected);
}

void TestPrintingDialogs::confirmation()
{
    QFETCH(QString, button);
    QFETCH(int, result);

    const QString summary = QStringLiteral("<b>Кабель ВВГ</b>, 10 этикеток");
    PrintInfoDialog dialog(summary);

    ModalScript script;
    script.then<PrintInfoDialog>([&](PrintInfoDialog *active) {
        QString failure;
        // Only the first failed look check is kept. A missing button is appended to it, and
        // everything is reported at once through script.fail, which rejects the dialog instead of
        // clicking.
        if (active->windowTitle() != QStringLiteral("Подтвердите параметры печати"))
            failure = QStringLiteral("title: ") + active->windowTitle();
        else if (active->windowFlags() & Qt::WindowContextHelpButtonHint)
            failure = QStringLiteral("context help button shown");
        else if (active->minimumSize() != active->maximumSize())
            failure = QStringLiteral("size not fixed");
        else if (!active->findChild<SelectMarkerTypeWidget *>())
            failure = QStringLiteral("no label format display");
        else if (auto *label = active->findChild<QLabel *>(QStringLiteral("summaryLabel"));
                 !label || label->text() != summary)
            failure = QStringLiteral("summary missing");
        auto *target = active->findChild<QPushButton *>(button);
        if (!target)
            failure += QStringLiteral(" no button ") + button;
        if (!failure.isEmpty()) {
            script.fail(failure);
            return;
        }
        QTest::mouseClick(target, Qt::LeftButton);
    });

    const int answer = dialog.exec();
    // finished shows the step ran, so exec was not ended some other way.
    QVERIFY(script.finished());
    QCOMPARE(answer, result);
}

// A long product name wraps inside the dialog rather than widening it past the screen.
void TestPrintingDialogs::longSummaryWraps()
{
    // Never shown, it gives the width a short summary yields, the baseline for the long one.
    const PrintInfoDialog shortSummary(QStringLiteral("<b>Цемент</b><br />Этикеток:10 шт."));
    const QString name =
        QStringLiteral("Смесь сухая штукатурная гипсовая для ручного и машинного нанесения ").repeated(4);
    PrintInfoDialog dialog(QStringLiteral("<b>") + name + QStringLiteral("</b><br />Этикеток:10 шт."));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Same width but taller means the text wrapped instead of widening the dialog.
    QCOMPARE(dialog.width(), shortSummary.width());
    QVERIFY(dialog.height() > shortSummary.height());
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("summaryLabel"));
    QVERIFY(label);
    QVERIFY(label->height() >= label->heightForWidth(label->width())); // every line shows
    for (const char *button : {"printPushButton", "cancelPushButton"}) {
        auto *target = dialog.findChild<QPushButton *>(QString::fromLatin1(button));
        // Both buttons must still lie inside the grown dialog.
        QVERIFY(dialog.rect().contains(target->geometry()));
    }
}

ZORVIK_TEST_MAIN(TestPrintingDialogs)
#include "tst_printingdialogs.moc"
