// The start-up splash: the progress bar it draws over its picture, and clicks that do not
// hide it.
#include "ui/mysplashscreen.h"

#include "tests/support/testenvironment.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleOptionProgressBar>

namespace
{

// Keeps the progress-bar options the splash asks its style to draw.
class RecordingStyle : public QProxyStyle
{
public:
    // Copies of progress-bar options are stored, then the call is passed on so the bar is still
    // painted.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_ProgressBar) {
            if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option))
                bars.append(*bar);
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // Mutable because drawControl is const.
    mutable QList<QStyleOptionProgressBar> bars;
};

} // namespace

class TestSplash : public QObject
{
    Q_OBJECT

private slots:
    void progressBarShowsThePercentage_data();
    void progressBarShowsThePercentage();
    void clicksDoNotHideIt();
};

void TestSplash::progressBarShowsThePercentage_data()
{
    QTest::addColumn<int>("progress");
    QTest::newRow("before the first step") << 0;
    QTest::newRow("half way") << 50;
    QTest::newRow("done") << 100;
}

void TestSplash::progressBarShowsThePercentage()
{
    QFETCH(int, progress);
    mySplashScreen splash(QPixmap(QStringLiteral(":/images/splash.png")));
    QCOMPARE(splash.pixmap().size(), QSize(310, 326));
    // setStyle does not give ownership to the widget, so the style is deleted by hand at the end.
    auto *style = new RecordingStyle;
    splash.setStyle(style);
    splash.show();
    splash.showMessage(QStringLiteral("Соединение с сервером... подождите"), Qt::AlignLeft | Qt::AlignBottom,
                       Qt::black);
    splash.progress = progress;
    // Bars recorded by show and showMessage are dropped, so the last entry comes from this
    // repaint.
    style->bars.clear();
    // repaint paints at once, so the bar is recorded before the next line.
    splash.repaint();

    QVERIFY(!style->bars.isEmpty());
    const QStyleOptionProgressBar bar = style->bars.last();
    QCOMPARE(bar.minimum, 0);
    QCOMPARE(bar.maximum, 100);
    QCOMPARE(bar.progress, progress);
    // The text is the number with a percent sign; 50 gives "50%".
    QCOMPARE(bar.text, QString::number(progress) + QLatin1Char('%'));
    QVERIFY(bar.textVisible);
    QCOMPARE(bar.rect, QRect(5, 298, 310, 10));
    QCOMPARE(bar.state, QStyle::State_Enabled);
    QCOMPARE(splash.message(), QStringLiteral("Соединение с сервером... подождите"));

    // The bar is drawn into the splash's pixels: at 100 the filled part reaches a point that
    // it does not reach at 0 or 50.
    const QImage shown = splash.grab().toImage();
    splash.progress = 0;
    splash.repaint();
    const QImage empty = splash.grab().toImage();
    // This point lies in the bar rectangle (x 5 to 315, y 298 to 308); a fill proportional to 50
    // ends near x 160, short of 200.
    const QPoint insideTheBar(200, 303);
    QCOMPARE(shown.pixel(insideTheBar) != empty.pixel(insideTheBar), progress == 100);
    const QImage picture = splash.pixmap().toImage().convertToFormat(empty.format());
    // Even at 0, the pixel differs from the bare picture, so the bar's empty groove is painted
    // too.
    QVERIFY(empty.pixel(insideTheBar) != picture.pixel(insideTheBar));
    // The style is detached before it is deleted so the splash holds no dangling pointer.
    splash.setStyle(nullptr);
    delete style;
}

void TestSplash::clicksDoNotHideIt()
{
    mySplashScreen splash(QPixmap(QStringLiteral(":/images/splash.png")));
    splash.show();
    // Waiting for exposure makes sure the clicks reach a shown window.
    QVERIFY(QTest::qWaitForWindowExposed(&splash));

    QTest::mouseClick(&splash, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseDClick(&splash, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseClick(&splash, Qt::RightButton, {}, QPoint(10, 10));
    // Events are processed so that any hide caused by the clicks would take effect before the
    // check.
    QCoreApplication::processEvents();
    QVERIFY(splash.isVisible());

    // Other events go through: a message still shows, and closing still closes.
    splash.showMessage(QStringLiteral("Авторизация"));
    QCOMPARE(splash.message(), QStringLiteral("Авторизация"));
    splash.close();
    QVERIFY(!splash.isVisible());
}

ZORVIK_TEST_MAIN(TestSplash)
#include "tst_splash.moc"
