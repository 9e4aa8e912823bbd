/*
 * Draws the start-up splash: the base class paints the picture and message, and a progress bar is
 * drawn below them. The splash also stays up when clicked, because a filter it installs on itself
 * swallows mouse events.
 */
#include "ui/mysplashscreen.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

mySplashScreen::mySplashScreen(const QPixmap &pixmap, Qt::WindowFlags flags) : QSplashScreen(pixmap, flags)
{
    // Filtering its own events means mouse presses never reach QSplashScreen, which would hide on
    // a click.
    installEventFilter(this);
}

bool mySplashScreen::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

void mySplashScreen::drawContents(QPainter *painter)
{
    QSplashScreen::drawContents(painter);

    QStyleOptionProgressBar bar;
    bar.initFrom(this);
    bar.state = QStyle::State_Enabled;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = progress;
    bar.text = QStringLiteral("%1%").arg(progress);
    bar.textVisible = true;
    bar.rect = QRect(5, 298, 310, 10);
    style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, this);
}
