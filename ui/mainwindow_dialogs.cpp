// The dialogs and pages the menus open: settings, about, documentation.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/appsettings.h"
#include "ui/aboutdlg.h"
#include "ui/settingsdialog.h"

#include <QPushButton>

#include <memory>

void MainWindow::onActionOptions()
{
    // Every field stores its key as it changes; OK only brings the report's signature
    // fields up to date. Deleting the dialog ends both connections.
    auto dialog = std::make_unique<SettingsDialog>(nullptr);
    connect(dialog->prePrintButton(), &QPushButton::clicked, this, &MainWindow::prePrint);
    connect(this, &MainWindow::printerName, dialog.get(), &SettingsDialog::setPrinterName);
    if (dialog->exec() != QDialog::Accepted)
        return;

    AppSettings *settings = AppSettings::instance();
    const auto signature = [settings](SettingsKey key) {
        return SettingsDialog::signatureText(settings->value(key).toString());
    };
    m_ui->leDestroy->setText(signature(SettingsKeys::kDestroy));
    m_ui->leCreate->setText(signature(SettingsKeys::kMakeup));
    m_ui->leSets->setText(signature(SettingsKeys::kApproved));
    m_ui->leManuf->setText(SettingsDialog::manufacturerText(settings->value(SettingsKeys::kManuf).toString()));
}

void MainWindow::onActionAbout()
{
    auto dialog = std::make_unique<AboutDlg>(nullptr);
    dialog->exec();
}

void MainWindow::on_acDocs_triggered()
{
    // When no browser opens the page, the program carries on without a word.
    AboutDlg::openDocumentation();
}
