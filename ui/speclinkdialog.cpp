#include "ui/speclinkdialog.h"
#include "ui_speclinkdialog.h"

#include <QBoxLayout>
#include <QCloseEvent>

specLinkDialog::specLinkDialog(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::specLinkDialog>())
{
    m_ui->setupUi(this);
    // The form places the grid and the buttons at fixed points, sized for a smaller group
    // than the one lent to it: in layouts the dialog grows to what the group needs, with
    // the buttons below it at the right.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ui->specLinkOKbutton);
    buttons->addWidget(m_ui->specLinkNotOKbutton);
    auto *column = new QVBoxLayout(this);
    column->addWidget(m_ui->gridLayoutWidget);
    column->addLayout(buttons);
}

specLinkDialog::~specLinkDialog() = default;

void specLinkDialog::setOkEnabled(bool enabled)
{
    m_ui->specLinkOKbutton->setEnabled(enabled);
}

void specLinkDialog::addWidget(QWidget *widget)
{
    m_ui->gridLayout->addWidget(widget);
    m_holdsLentWidget = true;
}

void specLinkDialog::done(int result)
{
    QDialog::done(result);
    returnLentWidget();
}

void specLinkDialog::closeEvent(QCloseEvent *event)
{
    // Closing a shown dialog rejects it, which already handed the widget back.
    QDialog::closeEvent(event);
    returnLentWidget();
}

void specLinkDialog::returnLentWidget()
{
    if (!m_holdsLentWidget)
        return;
    m_holdsLentWidget = false;
    emit returnGroupBox(m_ui->gridLayout->takeAt(0));
}

void specLinkDialog::on_specLinkDialog_destroyed() {}

void specLinkDialog::on_specLinkOKbutton_clicked()
{
    emit initSpecLink();
    accept();
}

void specLinkDialog::on_specLinkNotOKbutton_clicked()
{
    reject();
}
