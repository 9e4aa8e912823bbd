#include "ui/speclinkdialog.h"
#include "ui_speclinkdialog.h"

#include <QCloseEvent>

specLinkDialog::specLinkDialog(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::specLinkDialog>())
{
    m_ui->setupUi(this);
}

specLinkDialog::~specLinkDialog() = default;

void specLinkDialog::setOkEnabled(bool enabled)
{
    m_ui->specLinkOKbutton->setEnabled(enabled);
}

void specLinkDialog::addWidget(QWidget *widget)
{
    m_ui->gridLayout->addWidget(widget);
}

void specLinkDialog::closeEvent(QCloseEvent *event)
{
    // To come: hand the specification group back to the main window.
    QDialog::closeEvent(event);
}

void specLinkDialog::on_specLinkDialog_destroyed() {}

void specLinkDialog::on_specLinkOKbutton_clicked()
{
    // To come: apply the link, then close.
}

void specLinkDialog::on_specLinkNotOKbutton_clicked()
{
    // To come: close without linking.
}
