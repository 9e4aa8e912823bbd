#include "printing/printingstatusdlg.h"
#include "ui_printingstatusdlg.h"

PrintingStatusDlg::PrintingStatusDlg(QWidget *parent)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint), ui(new Ui::PrintingStatusDlg)
{
    ui->setupUi(this);
    // On pressed(), not clicked(): the stop request should not wait for the mouse button
    // to come up while labels keep printing.
    connect(ui->stopPrintingPushButton, &QPushButton::pressed, this, &PrintingStatusDlg::onStopPrintingButtonPressed);
}

PrintingStatusDlg::~PrintingStatusDlg() = default;

void PrintingStatusDlg::setRange(int min, int max)
{
    ui->printingProgressBar->setRange(min, max);
}

void PrintingStatusDlg::setValue(int value)
{
    ui->printingProgressBar->setValue(value);
    ui->printingStatusLabel->setText(tr("Печатается %1/%2").arg(value).arg(ui->printingProgressBar->maximum()));
}

void PrintingStatusDlg::onStopPrintingButtonPressed()
{
    emit stopPrinting();
}
