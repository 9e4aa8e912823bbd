#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Drives modal dialogs that run their own event loops (exec): a list of steps, each for the
// next modal widget of a given class, run in order as each one becomes the active modal
// widget. A modal widget nobody expected is noted in `unexpected` and rejected, and once the
// deadline passes every modal widget is rejected, so a test fails instead of hanging.
// A widget already handled may stay active while the next step waits for another one.
class ModalScript : public QObject
{
public:
    explicit ModalScript(int deadlineMs = 10000) : deadline(deadlineMs)
    {
        connect(&poll, &QTimer::timeout, this, &ModalScript::check);
        poll.start(10);
        clock.start();
    }

    template <class W> ModalScript &then(std::function<void(W *)> action)
    {
        steps.append({[](QWidget *w) { return qobject_cast<W *>(w) != nullptr; },
                      [action](QWidget *w) { action(static_cast<W *>(w)); }});
        return *this;
    }

    bool finished() const { return next == steps.size() && !running; }
    bool timedOut = false;
    QStringList unexpected;

private:
    struct Step {
        std::function<bool(QWidget *)> matches;
        std::function<void(QWidget *)> action;
    };

    void check()
    {
        QWidget *active = QApplication::activeModalWidget();
        if (clock.elapsed() > deadline) {
            timedOut = true;
            if (active)
                dismiss(active);
            return;
        }
        if (!active || !active->isVisible() || running)
            return;
        if (next < steps.size() && steps.at(next).matches(active)) {
            // The action runs from a fresh event, not from this timer, so that this timer
            // keeps polling while the action waits in a nested modal loop.
            running = true;
            handled.append(active);
            const Step step = steps.at(next++);
            QPointer<QWidget> target = active;
            QTimer::singleShot(0, this, [this, step, target]() {
                running = false;
                if (target)
                    step.action(target);
            });
            return;
        }
        if (!handled.contains(active)) {
            unexpected.append(QString::fromLatin1(active->metaObject()->className()));
            handled.append(active);
            dismiss(active);
        }
    }

    static void dismiss(QWidget *widget)
    {
        QPointer<QWidget> target = widget;
        QTimer::singleShot(0, widget, [target]() {
            if (auto *dialog = qobject_cast<QDialog *>(target.data()))
                dialog->reject();
            else if (target)
                target->close();
        });
    }

    QList<Step> steps;
    int next = 0;
    bool running = false;
    QList<QPointer<QWidget>> handled;
    QTimer poll;
    QElapsedTimer clock;
    int deadline;
};
