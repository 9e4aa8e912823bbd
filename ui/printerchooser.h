#pragma once

#include <QAbstractPrintDialog>
#include <QString>

#include <optional>

class QPrinter;
class QWidget;

// The operator's choice of a printer: a modal print dialog over a QPrinter. Tests install
// a scripted one in place of the dialog.
//
// Threads: GUI thread only.
class PrinterChooser
{
public:
    virtual ~PrinterChooser() = default;

    // Lets the operator set up `printer` in a modal dialog titled `title` over `parent`, which
    // offers `extraOptions` besides its usual ones (a selection to print, say). Returns the
    // name of the chosen printer when the dialog was accepted (the printer then carries the
    // choice), nothing when it was cancelled.
    virtual std::optional<QString> choose(QPrinter &printer, QWidget *parent, const QString &title,
                                          QAbstractPrintDialog::PrintDialogOptions extraOptions = {}) = 0;

    // The chooser the program uses: the print dialog unless another was installed.
    static PrinterChooser *instance();
    // Installs `chooser` (not owned) in place of the default; nullptr restores the default.
    static void install(PrinterChooser *chooser);
};
