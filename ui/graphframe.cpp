#include "ui/graphframe.h"

#include <QPainter>

GraphFrame::GraphFrame(QWidget *parent) : QFrame(parent)
{
    repaint();
}

QSize GraphFrame::sizeHint() const
{
    return QSize(90, 90);
}

void GraphFrame::rePaint(int x, int y)
{
    m_offsetX = x / 2;
    m_offsetY = y / 2;
    repaint();
}

void GraphFrame::paintEvent(QPaintEvent *)
{
    const int inset = m_margin / 2;
    const QRect outline = rect().adjusted(inset, inset, -inset, -inset);

    QPainter painter(this);
    // A white ground, like the label itself, whatever the style paints behind a frame.
    painter.fillRect(contentsRect(), palette().color(QPalette::Base));
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(outline);

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 127));
    painter.drawRect(outline.translated(m_offsetX, m_offsetY));
    // The style draws the border with whatever brush the painter holds.
    painter.restore();

    drawFrame(&painter);
}
