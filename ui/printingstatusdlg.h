#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class PrintingStatusDlg;
}

// Progress of a running print job with its stop button. The main window keeps one for
// its whole life and shows it for every job and closes it when the job ends; the operator
// cannot close it (no title-bar buttons; Escape and the window manager's close request are
// ignored), so the stop button stays at hand while labels print. GUI thread only.
class PrintingStatusDlg : public QDialog
{
    Q_OBJECT

public:
    explicit PrintingStatusDlg(QWidget *parent = nullptr);
    ~PrintingStatusDlg() override;

    void setRange(int min, int max);

signals:
    void stopPrinting();

public slots:
    // `value` is the index of the label being printed.
    void setValue(int value);
    void onStopPrintingButtonPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    const std::unique_ptr<Ui::PrintingStatusDlg> m_ui;
};
