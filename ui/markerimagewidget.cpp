/*
 * Shows one picture in a fixed 300 by 200 box whose opacity and frame follow the selected state; a
 * press is only reported through mousePressed, and selecting is left to whoever handles it.
 */
#include "ui/markerimagewidget.h"

#include <QPainter>

MarkerImageWidget::MarkerImageWidget(const QString &imagePath, QWidget *parent) : QWidget(parent)
{
    setFixedSize(300, 200);
    QPixmap loaded(imagePath);
    // A missing picture leaves the widget empty apart from its frame.
    m_picture = QSharedPointer<QPixmap>::create(
        loaded.isNull() ? QPixmap() : loaded.scaledToWidth(width(), Qt::FastTransformation));
}

void MarkerImageWidget::setSelected(bool selected)
{
    // The repaint happens even when the state is unchanged; only a real change emits
    // selectionChanged.
    const bool changed = m_selected != selected;
    m_selected = selected;
    update();
    if (changed)
        emit selectionChanged(m_selected);
}

void MarkerImageWidget::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    emit mousePressed();
}

void MarkerImageWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_selected)
        painter.setOpacity(0.5);
    if (!m_picture->isNull())
        painter.drawPixmap(rect(), *m_picture);
    painter.setOpacity(1.0);
    painter.setPen(QPen(m_selected ? QColor(Qt::black) : QColor(Qt::transparent), 1, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    // Drawn one pixel in from the right and bottom edges, so the 1-pixel pen stays inside the
    // widget.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}
