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
            QMutexLocker locker(&mutex);
            recorded.append({printerName, documentName, data});
            const int number = recorded.size();
            if (outcomes.contains(number)) {
                result.outcome = outcomes.value(number);
                result.error = QStringLiteral("scripted failure of job %1").arg(number);
            }
            hook = hooks.value(number);
        }
        if (hook)
            hook();
        return result;
    }

    void failJob(int number, Outcome outcome)
    {
        QMutexLocker locker(&mutex);
        outcomes.insert(number, outcome);
    }
    // Runs `hook` in the print thread while job `number` is being submitted.
    void duringJob(int number, std::function<void()> hook)
    {
        QMutexLocker locker(&mutex);
        hooks.insert(number, std::move(hook));
    }
    QList<Job> jobs() const
    {
        QMutexLocker locker(&mutex);
        return recorded;
    }
    void clear()
    {
        QMutexLocker locker(&mutex);
        recorded.clear();
        outcomes.clear();
        hooks.clear();
    }

private:
    mutable QMutex mutex;
    QList<Job> recorded;
    QMap<int, Outcome> outcomes;
    QMap<int, std::function<void()>> hooks;
};
