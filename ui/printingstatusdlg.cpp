#include "ui/printingstatusdlg.h"
#include "ui_printingstatusdlg.h"

#include <QCloseEvent>
#include <QKeyEvent>

PrintingStatusDlg::PrintingStatusDlg(QWidget *parent)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint), m_ui(new Ui::PrintingStatusDlg)
{
    m_ui->setupUi(this);
    // On pressed(), not clicked(): the stop request should not wait for the mouse button
    // to come up while labels keep printing.
    connect(m_ui->stopPrintingPushButton, &QPushButton::pressed, this, &PrintingStatusDlg::onStopPrintingButtonPressed);
}

PrintingStatusDlg::~PrintingStatusDlg() = default;

void PrintingStatusDlg::setRange(int min, int max)
{
    m_ui->printingProgressBar->setRange(min, max);
}

void PrintingStatusDlg::setValue(int value)
{
    m_ui->printingProgressBar->setValue(value);
    m_ui->printingStatusLabel->setText(tr("Печатается %1/%2").arg(value).arg(m_ui->printingProgressBar->maximum()));
}

void PrintingStatusDlg::onStopPrintingButtonPressed()
{
    emit stopPrinting();
}

void PrintingStatusDlg::keyPressEvent(QKeyEvent *event)
{
    // QDialog would hide itself on Escape and leave the job running without its stop button.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PrintingStatusDlg::closeEvent(QCloseEvent *event)
{
    // Only the main window closes it, when the job has ended; a close request from the
    // window system (Alt+F4) would hide the stop button of a running job.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
