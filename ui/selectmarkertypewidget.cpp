/*
 * Shows the two label formats side by side, each image above its caption, and marks as selected
 * the one matching the stored label type.
 */
#include "ui/selectmarkertypewidget.h"

#include "core/appsettings.h"
#include "ui/markerimagewidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace
{

MarkerImageWidget *addColumn(QHBoxLayout *row, const QString &imagePath, const QString &caption,
                             const QString &objectName)
{
    // The column layout goes into the row, so the image and the caption end up owned by this group
    // box.
    auto *column = new QVBoxLayout;
    auto *image = new MarkerImageWidget(imagePath);
    image->setObjectName(objectName);
    column->addWidget(image);
    column->addWidget(new QLabel(caption));
    row->addLayout(column);
    return image;
}

} // namespace

SelectMarkerTypeWidget::SelectMarkerTypeWidget(QWidget *parent) : QGroupBox(parent)
{
    setTitle(tr("Выбранный формат этикетки:"));
    auto *row = new QHBoxLayout(this);
    m_smallLabel =
        addColumn(row, QStringLiteral(":/images/im_7669.png"), tr("Этикетка 73x49"), QStringLiteral("smallLabelImage"));
    m_largeLabel =
        addColumn(row, QStringLiteral(":/images/im_9060.png"), tr("Этикетка 90х60"), QStringLiteral("largeLabelImage"));

    // A labelType of 1 selects the small label, and any other value selects the large one, so
    // exactly one is marked.
    const bool small = AppSettings::instance()->labelType() == 1;
    m_smallLabel->setSelected(small);
    m_largeLabel->setSelected(!small);
}
