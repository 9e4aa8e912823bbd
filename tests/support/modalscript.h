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
    explicit ModalScript(int deadlineMs = 10000) : m_deadline(deadlineMs)
    {
        connect(&m_poll, &QTimer::timeout, this, &ModalScript::check);
        m_poll.start(10);
        m_clock.start();
    }

    template <class W> ModalScript &then(std::function<void(W *)> action)
    {
        m_steps.append({[](QWidget *w) { return qobject_cast<W *>(w) != nullptr; },
                        [action](QWidget *w) { action(static_cast<W *>(w)); }});
        return *this;
    }

    bool finished() const { return m_next == m_steps.size() && !m_running; }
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
        if (m_clock.elapsed() > m_deadline) {
            timedOut = true;
            if (active)
                dismiss(active);
            return;
        }
        if (!active || !active->isVisible() || m_running)
            return;
        if (m_next < m_steps.size() && m_steps.at(m_next).matches(active)) {
            // The action runs from a fresh event, not from this timer, so that this timer
            // keeps polling while the action waits in a nested modal loop.
            m_running = true;
            m_handled.append(active);
            const Step step = m_steps.at(m_next++);
            QPointer<QWidget> target = active;
            QTimer::singleShot(0, this, [this, step, target]() {
                m_running = false;
                if (target)
                    step.action(target);
            });
            return;
        }
        if (!m_handled.contains(active)) {
            unexpected.append(QString::fromLatin1(active->metaObject()->className()));
            m_handled.append(active);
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

    QList<Step> m_steps;
    int m_next = 0;
    bool m_running = false;
    QList<QPointer<QWidget>> m_handled;
    QTimer m_poll;
    QElapsedTimer m_clock;
    int m_deadline;
};
