// The dialogs and pages the menus open: settings, about, documentation.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::onActionOptions()
{
    // To come: the settings dialog, with the test label and the printer name wired to it.
}

void MainWindow::onActionAbout()
{
    // To come: the about dialog.
}

void MainWindow::on_acDocs_triggered()
{
    // To come: the documentation page in the desktop's browser.
}
