#pragma once

#include <QPixmap>
#include <QSharedPointer>
#include <QWidget>

// One label-format picture: drawn at full opacity with a black frame when selected,
// at half opacity without a visible frame when not. GUI thread only.
class MarkerImageWidget : public QWidget
{
    Q_OBJECT

public:
    MarkerImageWidget(const QString &imagePath, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    // Stores the state, repaints, and reports a change.
    void setSelected(bool m_selected);

signals:
    void mousePressed();
    void selectionChanged(bool changed);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QSharedPointer<QPixmap> m_picture;
    bool m_selected = false;
};
