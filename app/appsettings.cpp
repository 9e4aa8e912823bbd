/*
 * Keeps the program's settings in an INI file at system scope, plus a separate debug INI whose
 * mere presence turns debug mode on. One instance is created lazily; its constructor fills a
 * missing config file from the defaults table or repairs an existing one, then syncs it to disk.
 * Every access to both QSettings objects goes through one recursive mutex, including QSettings'
 * own deferred write-back, which LockedSettings routes through the same lock. The public
 * writeDefaults and repair take the lock and sync, while their Locked variants expect the caller
 * to hold it already. intervalSeconds checks interval values against the defaults table and warns
 * once per distinct bad value.
 */
#include "appsettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>

#include <atomic>
#include <mutex>

namespace
{

std::atomic<AppSettings *> s_instance{nullptr};

const QString kOrganisation = QStringLiteral("Ordel/Zorvik/");
const QString kFamily = QStringLiteral("Фамилия");

// QSettings writes deferred changes back from an event on its own thread; that write
// must take the same lock as every other access, or it races a read from the print thread.
class LockedSettings : public QSettings
{
public:
    // Both files share kOrganisation and differ only by application name, so config and debug sit
    // in the same folder.
    LockedSettings(const QString &application, QRecursiveMutex *mutex)
        : QSettings(QSettings::IniFormat, QSettings::SystemScope, kOrganisation, application), m_mutex(mutex)
    {
        // Only this file counts: no organisation-wide fallback file merged into the keys.
        setFallbacksEnabled(false);
        // Keep the deferred write-back alive even when the first user is a worker thread.
        if (QCoreApplication *app = QCoreApplication::instance())
            moveToThread(app->thread());
    }

protected:
    bool event(QEvent *event) override
    {
        QMutexLocker locker(m_mutex);
        return QSettings::event(event);
    }

private:
    // Not owned: points at the AppSettings mutex that guards every other access to these settings.
    QRecursiveMutex *m_mutex;
};

} // namespace

QString AppSettings::defaultServerHost()
{
    return QStringLiteral("marking.ordel.ru");
}

// Built once, on the first call, as a function-local static. It has 52 entries, which is what the
// 50-key check in repairLocked is measured against.
const QList<QPair<QString, QVariant>> &AppSettings::defaults()
{
    static const QList<QPair<QString, QVariant>> table = {
        {QStringLiteral("isOnline"), true},
        {QStringLiteral("isSpecifications"), false},
        {QStringLiteral("lastSyncDate"), 0},
        {QStringLiteral("Servers"), QStringList{defaultServerHost()}},
        {QStringLiteral("testMode"), false},
        {QStringLiteral("PingInterval"), 10},
        {QStringLiteral("ServerSatusRecheckInterval"), 10},
        {QStringLiteral("SaveCacheInterval"), 30},
        {QStringLiteral("MinPermittedForAlarm"), 5000},
        {QStringLiteral("PrinterName"), QString()},
        {QStringLiteral("PrintLogo"), false},
        {QStringLiteral("logoPositionX"), 50},
        {QStringLiteral("logoPositionY"), 160},
        {QStringLiteral("logoFile"), QStringLiteral("logo.wbm")},
        {QStringLiteral("markerPositionX"), 360},
        {QStringLiteral("markerPositionY"), 100},
        {QStringLiteral("markerProtectionMode"), QStringLiteral("Q")},
        {QStringLiteral("markerMagnificationFactor"), 6},
        {QStringLiteral("productNamePositionX"), 350},
        {QStringLiteral("productNamePositionY"), 460},
        {QStringLiteral("shiftPositionX"), 0},
        {QStringLiteral("shiftPositionY"), 0},
        {QStringLiteral("productNameOrientation"), QStringLiteral("B")},
        {QStringLiteral("productNameCharacterHeight"), 9},
        {QStringLiteral("productNameWidth"), 9},
        {QStringLiteral("productNameFontName"), QStringLiteral("E:TAH000.FNT")},
        {QStringLiteral("vendorNamePositionX"), 320},
        {QStringLiteral("vendorNamePositionY"), 460},
        {QStringLiteral("vendorNameOrientation"), QStringLiteral("B")},
        {QStringLiteral("vendorNameCharacterHeight"), 9},
        {QStringLiteral("vendorNameWidth"), 9},
        {QStringLiteral("vendorNameFontName"), QStringLiteral("E:TAH000.FNT")},
        {QStringLiteral("UIDPositionX"), 360},
        {QStringLiteral("UIDPositionY"), 90},
        {QStringLiteral("UIDOrientation"), QStringLiteral("N")},
        {QStringLiteral("UIDCharacterHeight"), 10},
        {QStringLiteral("UIDWidth"), 10},
        {QStringLiteral("UIDFontName"), QStringLiteral("E:TAH000.FNT")},
        {QStringLiteral("batchNumber"), QStringLiteral("3")},
        {QStringLiteral("batchNumberPrint"), false},
        {QStringLiteral("batchSize"), 1},
        {QStringLiteral("numberOfPassport"), QString()},
        {QStringLiteral("numberOfPassportBlank"), QString()},
        {QStringLiteral("printerDarkness"), 30.0},
        {QStringLiteral("speedPrinting"), 2},
        {QStringLiteral("destroy"), QString()},
        {QStringLiteral("makeup"), QString()},
        {QStringLiteral("approved"), QString()},
        {QStringLiteral("manuf"), QString()},
        {QStringLiteral("historycolor"), 0},
        {QStringLiteral("IMVersionSelectValue"), 0},
        {QStringLiteral("logEnabled"), true},
    };
    return table;
}

AppSettings *AppSettings::instance()
{
    static std::once_flag once;
    // call_once makes exactly one instance even when first calls race; the release store pairs
    // with the acquire loads to publish the fully built object.
    std::call_once(once, [] { s_instance.store(new AppSettings, std::memory_order_release); });
    return s_instance.load(std::memory_order_acquire);
}

AppSettings *AppSettings::existingInstance()
{
    // Never creates the instance: null until instance() has stored it.
    return s_instance.load(std::memory_order_acquire);
}

QString AppSettings::locateWorkPath()
{
    // A throwaway QSettings on the same config file gives the folder without building the
    // singleton.
    const QSettings probe(QSettings::IniFormat, QSettings::SystemScope, kOrganisation, QStringLiteral("config"));
    return QDir::toNativeSeparators(QFileInfo(probe.fileName()).absolutePath() + QLatin1Char('/'));
}

AppSettings::AppSettings()
{
    // Held through all setup: once moved to the application thread, the settings can get
    // write-back events there, and these must wait until defaults or repairs are in place.
    QMutexLocker locker(&m_mutex);
    config = new LockedSettings(QStringLiteral("config"), &m_mutex);
    // For example, a file at .../config.ini gives .../ in native separators, with the trailing
    // separator that callers append file names to.
    m_workPath = QDir::toNativeSeparators(QFileInfo(config->fileName()).absolutePath() + QLatin1Char('/'));
    debug = new LockedSettings(QStringLiteral("debug"), &m_mutex);

    if (QFileInfo(config->fileName()).isFile())
        repairLocked();
    else
        writeDefaultsLocked();
    // Written at once, so the file exists on disk for the checks made after construction.
    config->sync();

    // Decided once here; debugValue relies on it without taking the lock.
    debugMode = QFileInfo(debug->fileName()).isFile();
    // Cached copy; only setVendorShortName keeps it current, so writing that key through setValue
    // leaves the cache stale.
    m_vendorShortName = config->value(QStringLiteral("vendorShortName"), QString()).toString();
}

QString AppSettings::workPath() const
{
    return m_workPath;
}

bool AppSettings::isWorkPathWritable() const
{
    // Creates the folder if needed, then probes by creating and deleting a file named test; only
    // the open result counts.
    QDir().mkpath(m_workPath);
    QFile probe(m_workPath + QStringLiteral("test"));
    const bool ok = probe.open(QIODevice::WriteOnly);
    probe.close();
    probe.remove();
    return ok;
}

QVariant AppSettings::value(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return config->value(key);
}

void AppSettings::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&m_mutex);
    config->setValue(key, value);
}

QVariant AppSettings::debugValue(const QString &key) const
{
    if (!debugMode)
        return QVariant();
    QMutexLocker locker(&m_mutex);
    return debug->value(key);
}

bool AppSettings::logEnabled() const
{
    QMutexLocker locker(&m_mutex);
    return config->value(QStringLiteral("logEnabled"), true).toBool();
}

bool AppSettings::printingEnabled() const
{
    QMutexLocker locker(&m_mutex);
    // Read from the debug file even when debug mode is off; a missing key or file gives true.
    return debug->value(QStringLiteral("printingEnabled"), true).toBool();
}

int AppSettings::labelType() const
{
    QMutexLocker locker(&m_mutex);
    // labelType is not in the defaults table, so writeDefaults never writes it; an absent key
    // reads as 1.
    return config->value(QStringLiteral("labelType"), 1).toInt();
}

void AppSettings::setLabelType(int labelType)
{
    setValue(QStringLiteral("labelType"), labelType);
}

QString AppSettings::vendorShortName() const
{
    QMutexLocker locker(&m_mutex);
    return m_vendorShortName;
}

void AppSettings::setVendorShortName(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    config->setValue(QStringLiteral("vendorShortName"), name);
    m_vendorShortName = name;
}

int AppSettings::intervalSeconds(const QString &key) const
{
    // Keys absent from the defaults table fall back to 1.
    int fallback = 1;
    for (const auto &entry : defaults()) {
        if (entry.first == key) {
            fallback = entry.second.toInt();
            break;
        }
    }

    QString complaint;
    int seconds = fallback;
    {
        QMutexLocker locker(&m_mutex);
        const QVariant stored = config->value(key);
        const QString text = stored.toString().trimmed();
        bool ok = false;
        const int read = text.toInt(&ok);
        // For example, PingInterval stored as " 15 " gives 15, while "0", "abc" or a missing key
        // give the table's 10.
        if (stored.isValid() && ok && read >= 1) {
            seconds = read;
            // Clearing the memory means a later bad value is reported again, even if it matches an
            // earlier one.
            m_reportedIntervals.remove(key);
        } else {
            const QString shown = stored.isValid() ? QStringLiteral("\"%1\"").arg(text) : QStringLiteral("missing");
            // shown is never empty, so the first bad read of a key always warns; repeating the
            // same bad value stays silent.
            if (m_reportedIntervals.value(key) != shown) {
                m_reportedIntervals.insert(key, shown);
                complaint = QStringLiteral("Setting %1 is %2, not a whole number of seconds above 0; using %3")
                                .arg(key, shown)
                                .arg(fallback);
            }
        }
    }
    // Logged outside the lock: the log handler asks the settings whether to write the file.
    if (!complaint.isEmpty())
        qWarning().noquote() << complaint;
    return seconds;
}

// The public form takes the lock and syncs; writeDefaultsLocked does neither.
void AppSettings::writeDefaults()
{
    QMutexLocker locker(&m_mutex);
    writeDefaultsLocked();
    config->sync();
}

void AppSettings::repair()
{
    QMutexLocker locker(&m_mutex);
    repairLocked();
    config->sync();
}

void AppSettings::sync()
{
    QMutexLocker locker(&m_mutex);
    config->sync();
}

void AppSettings::writeDefaultsLocked()
{
    // setValue overwrites, so existing values of these keys are replaced.
    for (const auto &entry : defaults())
        config->setValue(entry.first, entry.second);
}

void AppSettings::repairLocked()
{
    // A file with fewer than 50 keys, say 30, gets all 52 defaults written over it before the
    // per-key additions below.
    if (config->allKeys().size() < 50) {
        qDebug() << "config.ini was created partically or damaged, recreation";
        writeDefaultsLocked();
    }

    // Writes only absent keys, so values already in the file survive.
    auto addMissing = [this](const char *key, const QVariant &value) {
        const QString name = QLatin1String(key);
        if (!config->contains(name))
            config->setValue(name, value);
    };
    addMissing("batchNumberPrint", false);
    addMissing("logoFile", QStringLiteral("logo.wbm"));
    addMissing("isSpecifications", false);
    addMissing("isOnline", true);
    addMissing("testMode", false);
    addMissing("printerDarkness", 25.0);
    // The Y key depends on X: both are written only when X is absent.
    if (!config->contains(QStringLiteral("shiftPositionX"))) {
        config->setValue(QStringLiteral("shiftPositionX"), 0);
        config->setValue(QStringLiteral("shiftPositionY"), 0);
    }
    // The same applies here: approved is set only together with a missing makeup.
    if (!config->contains(QStringLiteral("makeup"))) {
        config->setValue(QStringLiteral("makeup"), kFamily);
        config->setValue(QStringLiteral("approved"), kFamily);
    }
    addMissing("destroy", kFamily);
    addMissing("speedPrinting", 2);
    addMissing("lastSyncDate", 0);
    addMissing("manuf", QStringLiteral("Производитель"));
    addMissing("historycolor", 0);
    addMissing("logEnabled", true);
}
