#pragma once

#include <QFrame>

// Preview of the label offset in the settings dialog: the label's outline and a
// half-transparent copy shifted by half the offset values (so at most 15 pixels either
// way for the offsets of -30 to 30). GUI thread only.
class GraphFrame : public QFrame
{
    Q_OBJECT

public:
    explicit GraphFrame(QWidget *parent = nullptr);

    QSize sizeHint() const override;

public slots:
    // Shifts the copy by x / 2 and y / 2 (truncated toward zero) and repaints at once.
    void rePaint(int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_offsetX = 0;
    int m_offsetY = 0;
    int m_margin = 30; // the outline is inset by m_margin / 2 on each side
};
