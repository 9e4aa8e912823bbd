#include "ui/prompt.h"

#include <QWidget>

namespace
{

// The real one: QMessageBox's own static helpers, so that boxes look and behave (default
// and escape buttons included) exactly as those helpers make them.
class MessageBoxPrompt : public Prompt
{
public:
    QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override
    {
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
        QMessageBox box(QMessageBox::NoIcon, title, text, buttons, parent);
        if (defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(defaultButton);
        const int answer = box.exec();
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
    return instance()->ask(parent, QMessageBox::Information, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton Prompt::warning(QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons)
{
    return instance()->ask(parent, QMessageBox::Warning, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton Prompt::critical(QWidget *parent, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons)
{
    return instance()->ask(parent, QMessageBox::Critical, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton Prompt::question(QWidget *parent, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    return instance()->ask(parent, QMessageBox::Question, title, text, buttons, defaultButton);
}
