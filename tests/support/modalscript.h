#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

// Drives modal dialogs that run their own event loops (exec): a list of steps, each for the
// next modal widget of a given class, run in order as each one becomes the active modal
// widget. A widget already handled may stay active while the next step waits for another one.
//
// The script fails the running test by itself, as the scripted message boxes do: a modal widget
// nobody expected, a step still waiting or a widget a step handled still open when the deadline
// has passed without a step, a step that fails (ModalScript::fail, or a QVERIFY/QCOMPARE
// inside it), or a step never reached when the script is destroyed. From the first failure on,
// every modal widget is rejected, so the test ends instead of hanging in a dialog's event loop.
//
// The deadline bounds the time without a step, counted from the script's start or the last
// step (its start and its end), never the whole script: a busy machine stretches the run, and a
// widget due for a step gets it however late it shows, so how the script fails does not depend
// on the machine's speed.
//
//     ModalScript script;
//     script.then<SettingsDialog>([](SettingsDialog *dialog) { dialog->accept(); });
//     action->trigger();
//
// Outside a test function (a program that drives another), onFailure() takes the failures.
// GUI thread only.
class ModalScript : public QObject
{
public:
    // `deadlineMs`: the longest the script waits without a step.
    explicit ModalScript(int deadlineMs = 30000) : m_deadline(deadlineMs)
    {
        connect(&m_poll, &QTimer::timeout, this, &ModalScript::check);
        m_poll.start(10);
        m_clock.start();
    }
    ~ModalScript() override
    {
        m_poll.stop();
        if (!m_failed && !finished() && !QTest::currentTestFailed())
            fail(QStringLiteral("steps never reached: ") + pending().join(QStringLiteral(", ")));
    }
    ModalScript(const ModalScript &) = delete;
    ModalScript &operator=(const ModalScript &) = delete;

    template <class W> ModalScript &then(std::function<void(W *)> action)
    {
        m_steps.append({QString::fromLatin1(W::staticMetaObject.className()),
                        [](QWidget *w) { return qobject_cast<W *>(w) != nullptr; },
                        [action](QWidget *w) { action(static_cast<W *>(w)); }});
        return *this;
    }

    // Takes the failures instead of the running test; for drivers outside a test function.
    void onFailure(std::function<void(const QString &)> handler) { m_onFailure = std::move(handler); }

    // Fails the test with `message`; a step calls it when the dialog is not what it should be.
    // The dialog it was given, and every modal widget after it, is rejected.
    void fail(const QString &message)
    {
        m_failed = true;
        if (m_onFailure)
            m_onFailure(message);
        else
            QTest::qFail(qPrintable(QStringLiteral("modal script: ") + message), __FILE__, __LINE__);
        if (QWidget *active = QApplication::activeModalWidget())
            dismiss(active);
    }

    // Every step has run.
    bool finished() const { return m_next == m_steps.size() && !m_running; }
    // Some step or check has failed.
    bool failed() const { return m_failed; }

    // The classes of the steps still waiting, in order.
    QStringList pending() const
    {
        QStringList classes;
        for (int i = m_running ? m_next - 1 : m_next; i < m_steps.size(); ++i)
            classes << m_steps.at(i).className;
        return classes;
    }

    // A modal widget as a failure message names it: its class, name, title and, for a box, text.
    static QString describe(QWidget *widget)
    {
        QString text = QString::fromLatin1(widget->metaObject()->className());
        if (!widget->objectName().isEmpty())
            text += QStringLiteral(" \"%1\"").arg(widget->objectName());
        text += QStringLiteral(" titled \"%1\"").arg(widget->windowTitle());
        if (auto *box = qobject_cast<QMessageBox *>(widget))
            text += QStringLiteral(" saying \"%1\"").arg(box->text().replace(QLatin1Char('\n'), QLatin1String("\\n")));
        return text;
    }

private:
    struct Step {
        QString className;
        std::function<bool(QWidget *)> matches;
        std::function<void(QWidget *)> action;
    };

    void check()
    {
        QWidget *active = QApplication::activeModalWidget();
        if (m_failed) {
            if (active)
                dismiss(active);
            return;
        }
        // A step about to run waits on nothing but this script.
        if (m_running)
            return;
        if (active && active->isVisible()) {
            if (m_next < m_steps.size() && m_steps.at(m_next).matches(active)) {
                // The action runs from a fresh event, not from this timer, so that this timer
                // keeps polling while the action waits in a nested modal loop.
                m_running = true;
                m_handled.append(active);
                m_clock.restart();
                const Step step = m_steps.at(m_next++);
                QPointer<QWidget> target = active;
                QTimer::singleShot(0, this, [this, step, target]() {
                    m_running = false;
                    if (!target || m_failed)
                        return;
                    m_clock.restart();
                    const bool failedBefore = QTest::currentTestFailed();
                    step.action(target);
                    m_clock.restart();
                    // A QVERIFY that failed inside the step returned before the dialog was closed.
                    if (!failedBefore && QTest::currentTestFailed() && !m_failed) {
                        m_failed = true;
                        if (QWidget *stillActive = QApplication::activeModalWidget())
                            dismiss(stillActive);
                    }
                });
                return;
            }
            if (!m_handled.contains(active)) {
                m_handled.append(active);
                fail(m_next < m_steps.size() ? QStringLiteral("%1 showed while waiting for %2")
                                                   .arg(describe(active), m_steps.at(m_next).className)
                                             : QStringLiteral("%1 showed after the last step").arg(describe(active)));
                return;
            }
        }
        if (m_clock.elapsed() > m_deadline && (!finished() || active)) {
            if (!finished())
                fail(QStringLiteral("time-out after %1 ms waiting for %2%3")
                         .arg(m_deadline)
                         .arg(pending().join(QStringLiteral(", ")),
                              active ? QStringLiteral(" while %1 stays open").arg(describe(active)) : QString()));
            else
                fail(QStringLiteral("time-out after %1 ms: %2 stays open").arg(m_deadline).arg(describe(active)));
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
    bool m_failed = false;
    QList<QPointer<QWidget>> m_handled;
    std::function<void(const QString &)> m_onFailure;
    QTimer m_poll;
    QElapsedTimer m_clock;
    int m_deadline;
};
