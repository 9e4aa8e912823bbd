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
// window lends it the print tab's specification group while it is open. GUI thread only.
class specLinkDialog : public QDialog
{
    Q_OBJECT

public:
    explicit specLinkDialog(QWidget *parent = nullptr);
    ~specLinkDialog() override;

    void setOkEnabled(bool enabled);
    void addWidget(QWidget *widget);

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
    const std::unique_ptr<Ui::specLinkDialog> m_ui;
};
