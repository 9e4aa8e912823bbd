/*
 * Captures Qt log messages into a mutex-guarded list. A static handler reaches the live instance
 * through one atomic pointer. The constructor sets that pointer before installing the handler, and
 * the destructor restores the previous handler before clearing the pointer.
 */
#include "tests/support/logcapture.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <atomic>

namespace
{

// The capture that handle writes to; while it is null, handle drops messages.
std::atomic<LogCapture *> s_current{nullptr};

} // namespace

LogCapture::LogCapture(PassOn passOn) : m_passOn(passOn)
{
    // Set before installing, so the first message handled already has a target.
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Read once into a local, so the null check and the uses below all see the same capture.
    LogCapture *capture = s_current;
    if (!capture)
        return;
    {
        QMutexLocker locker(&capture->m_mutex);
        capture->m_messages.append(message);
    }
    // Called outside the lock, so the previous handler's work does not hold up other threads'
    // appends.
    if (capture->m_passOn == PassOn::Yes && capture->m_previous)
        capture->m_previous(type, context, message);
}

QStringList LogCapture::messages() const
{
    QMutexLocker locker(&m_mutex);
    return m_messages;
}

int LogCapture::count() const
{
    QMutexLocker locker(&m_mutex);
    return m_messages.size();
}

bool LogCapture::contains(const QString &text, Qt::CaseSensitivity sensitivity) const
{
    // Searches a copy taken under the lock, so the lock is not held during matching.
    const QStringList all = messages();
    for (const QString &message : all) {
        if (message.contains(text, sensitivity))
            return true;
    }
    return false;
}

bool LogCapture::matches(const QString &pattern) const
{
    const QRegularExpression expression(pattern);
    const QStringList all = messages();
    for (const QString &message : all) {
        if (expression.match(message).hasMatch())
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    QMutexLocker locker(&m_mutex);
    m_messages.clear();
}
