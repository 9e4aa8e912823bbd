/*
 * Routes every box through one replaceable Prompt: instance() hands out the installed prompt or,
 * failing that, a MessageBoxPrompt made on first use, and the static short forms fill in the icon
 * and an empty informative text before calling its ask(). MessageBoxPrompt uses QMessageBox's
 * static helpers whenever they can show the box, and builds the box itself only for an informative
 * text or for no icon. installedPrompt is read and written on the GUI thread only.
 */
#include "ui/prompt.h"

#include <QWidget>

namespace
{

// The real one: QMessageBox's own static helpers, so that boxes look and behave (default
// and escape buttons included) exactly as those helpers make them. The helpers take neither
// an informative text nor a box without icon: such a box is built here the same way.
class MessageBoxPrompt : public Prompt
{
public:
    QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                    const QString &informativeText, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override
    {
        // Only an empty informative text lets a static helper serve. NoIcon has no helper, so it
        // breaks out to the box built below, as does any informative text.
        if (informativeText.isEmpty()) {
            switch (icon) {
            case QMessageBox::Information:
                return QMessageBox::information(parent, title, text, buttons, defaultButton);
            case QMessageBox::Warning:
                return QMessageBox::warning(parent, title, text, buttons, defaultButton);
            case QMessageBox::Critical:
                return QMessageBox::critical(parent, title, text, buttons, defaultButton);
            case QMessageBox::Question:
                return QMessageBox::question(parent, title, text, buttons, defaultButton);
            case QMessageBox::NoIcon:
                break;
            }
        }
        QMessageBox box(icon, title, text, buttons, parent);
        box.setInformativeText(informativeText);
        // NoButton leaves the choice of default to QMessageBox, as the helpers do.
        if (defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(defaultButton);
        const int answer = box.exec();
        // A box closed without a button being clicked has no clicked button, so exec's result is
        // returned as the button instead.
        return box.clickedButton() ? box.standardButton(box.clickedButton())
                                   : static_cast<QMessageBox::StandardButton>(answer);
    }
};

// The prompt a test put in place of the default; nullptr means message boxes. GUI thread only.
Prompt *installedPrompt = nullptr;

} // namespace

Prompt *Prompt::instance()
{
    if (installedPrompt)
        return installedPrompt;
    // Built on the first call with no installed prompt, and kept until the program ends. An
    // installed prompt always wins, so installing nullptr brings this one back.
    static MessageBoxPrompt messageBoxPrompt;
    return &messageBoxPrompt;
}

void Prompt::install(Prompt *prompt)
{
    installedPrompt = prompt;
}

QMessageBox::StandardButton Prompt::information(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons)
{
    return instance()->ask(parent, QMessageBox::Information, title, text, QString(), buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton Prompt::warning(QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons)
{
    return instance()->ask(parent, QMessageBox::Warning, title, text, QString(), buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton Prompt::critical(QWidget *parent, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons)
{
    return instance()->ask(parent, QMessageBox::Critical, title, text, QString(), buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton Prompt::critical(QWidget *parent, const QString &title, const QString &text,
                                             const QString &informativeText, QMessageBox::StandardButtons buttons)
{
    return instance()->ask(parent, QMessageBox::Critical, title, text, informativeText, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton Prompt::question(QWidget *parent, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    // Only question passes its default button on; the other short forms always leave the default
    // to the box.
    return instance()->ask(parent, QMessageBox::Question, title, text, QString(), buttons, defaultButton);
}
