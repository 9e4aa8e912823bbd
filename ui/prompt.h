#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Every message box and yes/no question of the user interface goes through here, so that
// a test can see exactly what the operator would be shown and answer it.
//
// The default shows a modal QMessageBox with the given icon, title, text, informative text
// (the smaller second text under the first; none when empty), buttons and parent (nullptr
// for a box without parent window) and returns the button pressed. Tests install a scripted
// one in its place.
//
// Threads: GUI thread only.
class Prompt
{
public:
    virtual ~Prompt() = default;

    // Shows one box and waits for the answer. `defaultButton` NoButton lets the box pick
    // its default itself, as QMessageBox's own helpers do.
    virtual QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                            const QString &text, const QString &informativeText,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) = 0;

    // The prompt the program uses: message boxes unless another was installed.
    static Prompt *instance();
    // Installs `prompt` (not owned) in place of the default; nullptr restores the default.
    static void install(Prompt *prompt);

    // Short forms of ask() for the usual boxes.
    static QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                                const QString &informativeText,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                                       QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};
