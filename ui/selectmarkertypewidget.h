#pragma once

#include <QGroupBox>

class MarkerImageWidget;

// Shows the two label formats with the one of the setting labelType selected. It only
// reports the setting: clicking a picture changes nothing. GUI thread only.
class SelectMarkerTypeWidget : public QGroupBox
{
    Q_OBJECT

public:
    explicit SelectMarkerTypeWidget(QWidget *parent = nullptr);

    MarkerImageWidget *smallLabelImage() const { return m_smallLabel; }
    MarkerImageWidget *largeLabelImage() const { return m_largeLabel; }

private:
    MarkerImageWidget *m_smallLabel = nullptr; // 73x49, label type 1
    MarkerImageWidget *m_largeLabel = nullptr; // 90x60, every other type
};
