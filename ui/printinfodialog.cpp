/*
 * Builds the modal print confirmation: the marker-type widget, the caller's summary text, and two
 * buttons that accept or reject the dialog, so exec() reports the operator's choice.
 */
#include "ui/printinfodialog.h"

#include "ui/selectmarkertypewidget.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PrintInfoDialog::PrintInfoDialog(const QString &text, QWidget *parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(tr("Подтвердите параметры печати"));
    // Only the context-help hint is cleared; the other window flags stay as they were.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new SelectMarkerTypeWidget(this));

    auto *summaryGroupBox = new QGroupBox(tr("Маркируемая продукция:"), this);
    auto *summaryLayout = new QVBoxLayout(summaryGroupBox);
    auto *summaryLabel = new QLabel(text, summaryGroupBox);
    summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    // A long product name wraps within the width of the label pictures instead of stretching
    // the fixed-size dialog past the screen and its buttons out of reach.
    summaryLabel->setWordWrap(true);
    summaryLayout->addWidget(summaryLabel);
    layout->addWidget(summaryGroupBox);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *printPushButton = new QPushButton(tr("Печать"), this);
    printPushButton->setObjectName(QStringLiteral("printPushButton"));
    auto *cancelPushButton = new QPushButton(tr("Отмена"), this);
    cancelPushButton->setObjectName(QStringLiteral("cancelPushButton"));
    buttons->addWidget(printPushButton);
    buttons->addWidget(cancelPushButton);
    layout->addLayout(buttons);

    // Print accepts and Cancel rejects, so exec() returns Accepted only when Print is pressed.
    connect(printPushButton, &QPushButton::clicked, this, &PrintInfoDialog::onOkBtnClicked);
    connect(cancelPushButton, &QPushButton::clicked, this, &PrintInfoDialog::onDeclineBtnClicked);

    // This runs last, after every widget and the wrapped label are in the layout, because a size
    // taken earlier would leave out the widgets added later. The fixed size also keeps the
    // operator from resizing the dialog.
    setFixedSize(sizeHint());
}

void PrintInfoDialog::onOkBtnClicked()
{
    accept();
}

void PrintInfoDialog::onDeclineBtnClicked()
{
    reject();
}
