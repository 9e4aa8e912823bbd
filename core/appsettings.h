#pragma once

#include "core/settingskeys.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <limits>

class QSettings;

// The process-wide configuration: config.ini in the work directory, and the optional
// debug.ini beside it whose presence switches debug mode for the whole run.
//
// Threads: value/setValue and the typed accessors may be called from any thread
// (the print thread reads while the settings dialog writes); one lock guards both
// settings objects. The public numbers are written on the GUI thread only.
class AppSettings
{
public:
    static AppSettings *instance();

    // The object if it is fully built, otherwise nullptr. Never builds it: for the log
    // handler, which may be called while the settings object is being built.
    static AppSettings *existingInstance();

    QString workPath() const;
    // Where the work directory lies, without building the settings object (for tools
    // that must not create config.ini).
    static QString locateWorkPath();
    bool isWorkPathWritable() const;

    QVariant value(SettingsKey key) const;
    void setValue(SettingsKey key, const QVariant &value);
    QVariant debugValue(SettingsKey key) const;

    bool logEnabled() const;
    bool printingEnabled() const;
    int labelType() const;
    void setLabelType(int labelType);
    QString vendorShortName() const;
    void setVendorShortName(const QString &name);

    // An interval setting in whole seconds (PingInterval, ServerSatusRecheckInterval,
    // SaveCacheInterval). A value that is missing, not a whole number, below 1 or above
    // kMaxIntervalSeconds gives the key's default instead, with one log line per key and bad
    // value: a zero interval would make its timer fire without pause, and a larger one
    // overflows the timer's milliseconds, so that the timer looks active and never fires.
    int intervalSeconds(SettingsKey key) const;
    // The longest interval a timer takes: its milliseconds must fit an int (2147483 s, about 24 days).
    static constexpr int kMaxIntervalSeconds = std::numeric_limits<int>::max() / 1000;

    void writeDefaults();
    void repair();

    // Writes pending changes to disk now.
    void sync();

    // Filled by the vendor-information replies; read by the user interface.
    int markersPermitted = 0;
    int markersPrinted = 0;
    int vendorId = 0;
    bool debugMode = false;

    // The keys of a fresh config.ini with their defaults, in the order they are written.
    static const QList<QPair<SettingsKey, QVariant>> &defaults();
    // The default marking-server host of the Servers list.
    static QString defaultServerHost();

private:
    AppSettings();
    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

    void writeDefaultsLocked();
    void repairLocked();

    QSettings *m_config = nullptr; // owned, lives as long as the process
    QString m_workPath;
    QSettings *m_debug = nullptr; // owned, lives as long as the process
    QString m_vendorShortName;
    mutable QRecursiveMutex m_mutex;
    // The bad interval value last reported per key, so that each is logged once.
    mutable QMap<QString, QString> m_reportedIntervals;
};
