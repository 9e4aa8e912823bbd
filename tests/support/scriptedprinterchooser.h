#pragma once

#include "ui/printerchooser.h"

#include <QList>
#include <QPointer>
#include <QPrinter>
#include <QString>
#include <QWidget>
#include <QtTest>

#include <deque>
#include <functional>
#include <optional>

// Stands in for the print dialog while it lives: each dialog the code under test opens
// takes the next scripted answer, a printer name or a cancel. A dialog nobody expected, or
// an answer still waiting when the script is destroyed, fails the running test.
//
// GUI thread only.
class ScriptedPrinterChooser : public PrinterChooser
{
public:
    struct Opened {
        QString title;
        QPointer<QWidget> parent;
        bool hadParent = false;
        QAbstractPrintDialog::PrintDialogOptions extraOptions;
    };

    ScriptedPrinterChooser() { PrinterChooser::install(this); }
    ~ScriptedPrinterChooser() override
    {
        PrinterChooser::install(nullptr);
        if (!m_answers.empty() && !QTest::currentTestFailed())
            fail(QStringLiteral("%1 scripted print dialog(s) never opened").arg(m_answers.size()));
    }
    ScriptedPrinterChooser(const ScriptedPrinterChooser &) = delete;
    ScriptedPrinterChooser &operator=(const ScriptedPrinterChooser &) = delete;

    // The next dialog is accepted with the printer `name`; `setUp`, when given, then
    // configures the printer as the operator would have (an output file, a page size).
    void chooseNext(const QString &name, std::function<void(QPrinter &)> setUp = {})
    {
        m_answers.push_back({name, std::move(setUp)});
    }
    // The next dialog is cancelled.
    void cancelNext() { m_answers.push_back({std::nullopt, {}}); }

    std::optional<QString> choose(QPrinter &printer, QWidget *parent, const QString &title,
                                  QAbstractPrintDialog::PrintDialogOptions extraOptions = {}) override
    {
        m_opened.append({title, parent, parent != nullptr, extraOptions});
        if (m_answers.empty()) {
            fail(QStringLiteral("a print dialog nobody expected: \"%1\"").arg(title));
            return std::nullopt;
        }
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        if (answer.name && answer.setUp)
            answer.setUp(printer);
        return answer.name;
    }

    bool allUsed() const { return m_answers.empty(); }
    const QList<Opened> &opened() const { return m_opened; }

private:
    struct Answer {
        std::optional<QString> name;
        std::function<void(QPrinter &)> setUp;
    };

    static void fail(const QString &message) { QTest::qFail(qPrintable(message), __FILE__, __LINE__); }

    std::deque<Answer> m_answers;
    QList<Opened> m_opened;
};
