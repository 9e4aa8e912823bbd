/*
 * Shows one label picture in a fixed 300x200 box and keeps a selected flag. setSelected repaints
 * every time but signals only a real change, and a press is passed on as mousePressed for the
 * owner to act on. An unselected picture is drawn at half opacity and gets no visible frame.
 */
#include "printing/markerimagewidget.h"

#include <QPainter>

MarkerImageWidget::MarkerImageWidget(const QString &imagePath, QWidget *parent) : QWidget(parent)
{
    setFixedSize(300, 200);
    // width() is already 300 here because setFixedSize runs first.
    QPixmap loaded(imagePath);
    // A missing picture leaves the widget empty apart from its frame.
    picture = QSharedPointer<QPixmap>::create(loaded.isNull() ? QPixmap()
                                                              : loaded.scaledToWidth(width(), Qt::FastTransformation));
}

void MarkerImageWidget::setSelected(bool selected)
{
    const bool changed = this->selected != selected;
    this->selected = selected;
    update();
    if (changed)
        emit selectionChanged(selected);
}

void MarkerImageWidget::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    emit mousePressed();
}

void MarkerImageWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!selected)
        painter.setOpacity(0.5);
    if (!picture->isNull())
        painter.drawPixmap(rect(), *picture);
    painter.setOpacity(1.0);
    painter.setPen(QPen(selected ? QColor(Qt::black) : QColor(Qt::transparent), 1, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width() - 1, height() - 1);
}
