#pragma once

#include <QDialog>

#include <memory>

class QCloseEvent;
class QUrl;

namespace Ui
{
class UpdateWindow;
}

// The offer of a newer version: names it and the installed one, shows the release notes,
// and leads through "Установить сейчас" to the confirmation dialog or closes with
// "Напомнить позже" (both handled by UpdateChecker).
//
// Made by UpdateChecker without a parent; deletes itself when closed. GUI thread only.
class UpdateWindow : public QDialog
{
    Q_OBJECT

public:
    explicit UpdateWindow(QWidget *parent = nullptr);
    ~UpdateWindow() override;

    // Fills the window from the checker's current offer and loads the release notes, waiting
    // for them at most the checker's release-notes time-out; the pane stays empty when they
    // cannot be had, and says so when they are larger than UpdateChecker::kMaxReleaseNotesBytes
    // (reading stops there). False, and nothing changed, without an offer.
    bool showProposedUpdate();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void openReleaseNotesLink(const QUrl &link);

    const std::unique_ptr<Ui::UpdateWindow> m_ui;
};
