#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class specLinkDialog;
}

class QCloseEvent;
class QLayoutItem;

// The small dialog in which printed markers are linked to a specification: the main
// window lends it the print tab's specification group while it is open, and the dialog
// hands the group back (returnGroupBox) once, however it ends: OK, cancel, Esc or the
// window's close button. GUI thread only.
class specLinkDialog : public QDialog
{
    Q_OBJECT

public:
    explicit specLinkDialog(QWidget *parent = nullptr);
    ~specLinkDialog() override;

    void setOkEnabled(bool enabled);
    // Takes `widget` into the dialog's grid until the dialog ends.
    void addWidget(QWidget *widget);

public slots:
    // Every end of the dialog comes here (accept, reject, Esc, closing): the lent widget
    // goes back after the dialog is hidden.
    void done(int result) override;

signals:
    void returnGroupBox(QLayoutItem *item);
    void initSpecLink();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_specLinkDialog_destroyed();
    void on_specLinkOKbutton_clicked();
    void on_specLinkNotOKbutton_clicked();

private:
    void returnLentWidget();

    const std::unique_ptr<Ui::specLinkDialog> m_ui;
    bool m_holdsLentWidget = false;
};
