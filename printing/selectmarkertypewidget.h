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

    MarkerImageWidget *smallLabelImage() const { return smallLabel; }
    MarkerImageWidget *largeLabelImage() const { return largeLabel; }

private:
    MarkerImageWidget *smallLabel = nullptr; // 73x49, label type 1
    MarkerImageWidget *largeLabel = nullptr; // 90x60, every other type
};
