#pragma once

#include <QSplashScreen>

// The start-up splash: the picture, the current step's message and a progress bar with
// its percentage. Unlike a plain splash screen it stays up when clicked, until finish().
//
// GUI thread only. Start-up writes `progress` directly and repaints.
class mySplashScreen : public QSplashScreen
{
    Q_OBJECT

public:
    explicit mySplashScreen(const QPixmap &pixmap = QPixmap(), Qt::WindowFlags flags = Qt::WindowFlags());

    int progress = 0; // percent, 0 to 100

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void drawContents(QPainter *painter) override;
};
