#pragma once

#include <QDialog>

#include <memory>

class QCloseEvent;

namespace Ui
{
class UpdateConfirmDialog;
}

// Shows the download link of the offered version; OK hands it to the browser, Cancel goes
// back to the update window (both handled by UpdateChecker).
//
// Made by UpdateChecker without a parent; deletes itself when closed. GUI thread only.
class UpdateConfirmDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UpdateConfirmDialog(QWidget *parent = nullptr);
    ~UpdateConfirmDialog() override;

    // Puts the download link of the checker's current offer into the dialog; false without
    // an offer.
    bool showProposedUpdate();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    const std::unique_ptr<Ui::UpdateConfirmDialog> m_ui;
};
