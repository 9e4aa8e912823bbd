#pragma once

#include "ui/prompt.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtTest>

#include <deque>
#include <optional>

// Stands in for the message boxes while it lives: every box the code under test asks for
// must have been expected, in order, with its exact text and informative text (none unless
// told); the box is not shown and the scripted answer is returned at once. A box nobody
// expected, a text, informative text, title, icon, buttons, default or parent other than
// expected, or an expectation still waiting when the script is destroyed fails the running
// test.
//
//     ScriptedPrompt prompt;
//     prompt.expect("Действительно?").title("Внимание!").icon(QMessageBox::Question)
//         .buttons(QMessageBox::Yes | QMessageBox::No).parent(&window).answer(QMessageBox::No);
//
// A text holding what is only known during the run (numbers drawn, a database's error) is
// expected as a pattern the whole text must match; shown() then gives the text to read further.
//
// GUI thread only, like the boxes it replaces.
class ScriptedPrompt : public Prompt
{
public:
    struct Shown {
        QPointer<QWidget> parent;
        bool hadParent = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QString informativeText;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    class Expectation
    {
    public:
        explicit Expectation(const QString &text) : m_text(text) {}
        explicit Expectation(const QRegularExpression &pattern)
            : m_text(pattern.pattern()),
              m_pattern(
                  QRegularExpression(QRegularExpression::anchoredPattern(pattern.pattern()), pattern.patternOptions()))
        {
        }

        Expectation &title(const QString &title)
        {
            m_title = title;
            return *this;
        }
        // The smaller second text of the box; a box is expected without one unless told.
        Expectation &informativeText(const QString &text)
        {
            m_informativeText = text;
            return *this;
        }
        Expectation &icon(QMessageBox::Icon icon)
        {
            m_icon = icon;
            return *this;
        }
        Expectation &buttons(QMessageBox::StandardButtons buttons)
        {
            m_buttons = buttons;
            return *this;
        }
        Expectation &defaultButton(QMessageBox::StandardButton button)
        {
            m_defaultButton = button;
            return *this;
        }
        // The box's parent window; nullptr expects a box without parent.
        Expectation &parent(QWidget *parent)
        {
            m_parent = parent;
            m_checkParent = true;
            return *this;
        }
        // The button the operator presses; Ok unless told.
        Expectation &answer(QMessageBox::StandardButton button)
        {
            m_answer = button;
            return *this;
        }

    private:
        friend class ScriptedPrompt;

        // Empty when the box matches, otherwise what differs.
        QStringList mismatches(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                               const QString &informativeText, QMessageBox::StandardButtons buttons,
                               QMessageBox::StandardButton defaultButton) const
        {
            QStringList out;
            if (m_pattern ? !m_pattern->match(text).hasMatch() : text != m_text)
                out << QStringLiteral("text %1, expected %2%3")
                           .arg(quoted(text), m_pattern ? QStringLiteral("a match of ") : QString(), quoted(m_text));
            if (informativeText != m_informativeText)
                out << QStringLiteral("informative text %1, expected %2")
                           .arg(quoted(informativeText), quoted(m_informativeText));
            if (m_title && title != *m_title)
                out << QStringLiteral("title %1, expected %2").arg(quoted(title), quoted(*m_title));
            if (m_icon && icon != *m_icon)
                out << QStringLiteral("icon %1, expected %2").arg(int(icon)).arg(int(*m_icon));
            if (m_buttons && buttons != *m_buttons)
                out << QStringLiteral("buttons 0x%1, expected 0x%2")
                           .arg(int(buttons), 0, 16)
                           .arg(int(*m_buttons), 0, 16);
            if (m_defaultButton && defaultButton != *m_defaultButton)
                out << QStringLiteral("default button 0x%1, expected 0x%2")
                           .arg(int(defaultButton), 0, 16)
                           .arg(int(*m_defaultButton), 0, 16);
            if (m_checkParent && parent != m_parent)
                out << QStringLiteral("parent %1, expected %2").arg(describe(parent), describe(m_parent));
            if (!(buttons & m_answer))
                out << QStringLiteral("scripted answer 0x%1 is not one of the box's buttons").arg(int(m_answer), 0, 16);
            return out;
        }

        static QString quoted(const QString &text)
        {
            QString escaped = text;
            escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            return QLatin1Char('"') + escaped + QLatin1Char('"');
        }
        static QString describe(QWidget *widget)
        {
            if (!widget)
                return QStringLiteral("none");
            return QStringLiteral("%1 \"%2\"")
                .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
        }

        QString m_text; // the pattern's own text when there is a pattern
        std::optional<QRegularExpression> m_pattern;
        QString m_informativeText;
        std::optional<QString> m_title;
        std::optional<QMessageBox::Icon> m_icon;
        std::optional<QMessageBox::StandardButtons> m_buttons;
        std::optional<QMessageBox::StandardButton> m_defaultButton;
        QWidget *m_parent = nullptr;
        bool m_checkParent = false;
        QMessageBox::StandardButton m_answer = QMessageBox::Ok;
    };

    ScriptedPrompt() { Prompt::install(this); }
    ~ScriptedPrompt() override
    {
        Prompt::install(nullptr);
        if (!m_expected.empty() && !QTest::currentTestFailed())
            fail(QStringLiteral("expected boxes never shown: ") + pending().join(QStringLiteral(", ")));
    }
    ScriptedPrompt(const ScriptedPrompt &) = delete;
    ScriptedPrompt &operator=(const ScriptedPrompt &) = delete;

    // Expects the next box to carry exactly `text`; refine with the returned expectation.
    Expectation &expect(const QString &text)
    {
        m_expected.emplace_back(text);
        return m_expected.back();
    }
    // Expects the next box to carry a text that `pattern` matches as a whole.
    Expectation &expect(const QRegularExpression &pattern)
    {
        if (!pattern.isValid())
            fail(QStringLiteral("invalid pattern %1: %2").arg(pattern.pattern(), pattern.errorString()));
        m_expected.emplace_back(pattern);
        return m_expected.back();
    }

    QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                    const QString &informativeText, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override
    {
        m_shown.append({parent, parent != nullptr, icon, title, text, informativeText, buttons, defaultButton});
        if (m_expected.empty()) {
            fail(QStringLiteral("a box nobody expected: title %1, text %2, informative text %3")
                     .arg(Expectation::quoted(title), Expectation::quoted(text), Expectation::quoted(informativeText)));
            return QMessageBox::NoButton;
        }
        const Expectation expected = m_expected.front();
        m_expected.pop_front();
        const QStringList differences =
            expected.mismatches(parent, icon, title, text, informativeText, buttons, defaultButton);
        if (!differences.isEmpty()) {
            fail(QStringLiteral("box %1: ").arg(Expectation::quoted(title)) + differences.join(QStringLiteral("; ")));
            return QMessageBox::NoButton;
        }
        return expected.m_answer;
    }

    // Every expected box has been shown.
    bool allShown() const { return m_expected.empty(); }
    // The texts of the boxes still expected, in order.
    QStringList pending() const
    {
        QStringList texts;
        for (const Expectation &expectation : m_expected)
            texts << Expectation::quoted(expectation.m_text);
        return texts;
    }
    // Every box asked for so far, expected or not.
    const QList<Shown> &shown() const { return m_shown; }

private:
    static void fail(const QString &message) { QTest::qFail(qPrintable(message), __FILE__, __LINE__); }

    std::deque<Expectation> m_expected;
    QList<Shown> m_shown;
};
