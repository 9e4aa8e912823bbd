#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every log message written while it lives, from any thread, and puts the previous
// message handler back when it goes. One capture at a time. With PassOn::Yes the lines also
// reach the previous handler (QtTest's own, so they still show in the test's output).
class LogCapture
{
public:
    enum class PassOn { No, Yes };

    explicit LogCapture(PassOn passOn = PassOn::No);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList messages() const;
    int count() const;
    // Whether any message contains `text`.
    bool contains(const QString &text, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive) const;
    // Whether any message matches the regular expression `pattern`.
    bool matches(const QString &pattern) const;
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    const PassOn m_passOn;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages;
};
