#include "ui/printerchooser.h"

#include <QPrintDialog>
#include <QPrinter>

namespace
{

class PrintDialogChooser : public PrinterChooser
{
public:
    std::optional<QString> choose(QPrinter &printer, QWidget *parent, const QString &title,
                                  QAbstractPrintDialog::PrintDialogOptions extraOptions = {}) override
    {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(title);
        dialog.setOptions(dialog.options() | extraOptions);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return printer.printerName();
    }
};

// The chooser a test put in place of the default; nullptr means the print dialog. GUI thread only.
PrinterChooser *installedChooser = nullptr;

} // namespace

PrinterChooser *PrinterChooser::instance()
{
    if (installedChooser)
        return installedChooser;
    static PrintDialogChooser printDialogChooser;
    return &printDialogChooser;
}

void PrinterChooser::install(PrinterChooser *chooser)
{
    installedChooser = chooser;
}
