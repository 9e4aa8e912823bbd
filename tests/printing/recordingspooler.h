#pragma once

#include "platform/rawspooler.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <functional>

// Stands in for the printer queue: keeps every job it is given and answers with the
// outcome scripted for that job (counted from 1), Submitted otherwise.
// Called from the print thread while the test reads it on the GUI thread.
class RecordingSpooler : public RawSpooler
{
public:
    struct Job {
        QString printerName;
        QString documentName;
        QByteArray data;
    };

    RecordingSpooler() { RawSpooler::install(this); }
    ~RecordingSpooler() override { RawSpooler::install(nullptr); }

    Result submit(const QString &printerName, const QString &documentName, const QByteArray &data) override
    {
        std::function<void()> hook;
        Result result;
        result.outcome = Outcome::Submitted;
        {
            QMutexLocker locker(&m_mutex);
            m_recorded.append({printerName, documentName, data});
            const int number = m_recorded.size();
            if (m_outcomes.contains(number)) {
                result.outcome = m_outcomes.value(number);
                result.error = QStringLiteral("scripted failure of job %1").arg(number);
            }
            hook = m_hooks.value(number);
        }
        if (hook)
            hook();
        return result;
    }

    void failJob(int number, Outcome outcome)
    {
        QMutexLocker locker(&m_mutex);
        m_outcomes.insert(number, outcome);
    }
    // Runs `hook` in the print thread while job `number` is being submitted.
    void duringJob(int number, std::function<void()> hook)
    {
        QMutexLocker locker(&m_mutex);
        m_hooks.insert(number, std::move(hook));
    }
    QList<Job> jobs() const
    {
        QMutexLocker locker(&m_mutex);
        return m_recorded;
    }
    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_recorded.clear();
        m_outcomes.clear();
        m_hooks.clear();
    }

private:
    mutable QMutex m_mutex;
    QList<Job> m_recorded;
    QMap<int, Outcome> m_outcomes;
    QMap<int, std::function<void()>> m_hooks;
};
