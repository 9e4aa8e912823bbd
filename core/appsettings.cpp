/*
 * Holds the process-wide configuration in two INI files, config.ini and debug.ini, kept in the
 * same system-scope settings folder and reached through one lazily built singleton. Every read and
 * write takes one recursive mutex, and the LockedSettings subclass takes that same mutex while
 * QSettings handles its own events, so the deferred write-back cannot run alongside the accessors.
 * On first build the constructor either fills a missing config.ini from the defaults table or tops
 * up an existing one through repairLocked, then syncs it. Interval readers check the stored text
 * and fall back to the table's default, logging each bad value once per key.
 */
#include "core/appsettings.h"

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

// Stored by instance() only after the constructor has returned, so existingInstance() sees nullptr
// while the object is still being built rather than a half-built object.
std::atomic<AppSettings *> s_instance{nullptr};

const QString kOrganisation = QStringLiteral("Ordel/Zorvik/");
const QString kFamily = QStringLiteral("Фамилия");

// QSettings writes deferred changes back from an event on its own thread; that write
// must take the same lock as every other access, or it races a read from the print thread.
class LockedSettings : public QSettings
{
public:
    // Both files use the same format, scope and organisation path and differ only in application
    // name, so config.ini and debug.ini end up in the same folder.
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
    // Not owned here: points at the owning AppSettings' m_mutex, which lasts as long as the
    // process.
    QRecursiveMutex *m_mutex;
};

} // namespace

using namespace SettingsKeys;

QString AppSettings::defaultServerHost()
{
    return QStringLiteral("marking.ordel.ru");
}

const QList<QPair<SettingsKey, QVariant>> &AppSettings::defaults()
{
    // Built once, on the first call, by expanding ZORVIK_SETTINGS_KEYS with a macro that keeps
    // only the keys whose file is FreshConfig, in the order the key list gives them; a
    // function-local static makes that first build thread-safe.
    static const QList<QPair<SettingsKey, QVariant>> table = [] {
        QList<QPair<SettingsKey, QVariant>> list;
#define ZORVIK_SETTINGS_DEFAULT(constant, spelling, file, value)                                                       \
    if (SettingsFile::file == SettingsFile::FreshConfig)                                                               \
        list.append({SettingsKeys::constant, QVariant(value)});
        ZORVIK_SETTINGS_KEYS(ZORVIK_SETTINGS_DEFAULT)
#undef ZORVIK_SETTINGS_DEFAULT
        return list;
    }();
    return table;
}

AppSettings *AppSettings::instance()
{
    static std::once_flag once;
    // call_once builds exactly one object even if several threads race the first call; the release
    // store pairs with the acquire loads here and in existingInstance(), so any thread that sees
    // the pointer also sees the finished object.
    std::call_once(once, [] { s_instance.store(new AppSettings, std::memory_order_release); });
    return s_instance.load(std::memory_order_acquire);
}

AppSettings *AppSettings::existingInstance()
{
    return s_instance.load(std::memory_order_acquire);
}

QString AppSettings::locateWorkPath()
{
    // A throwaway QSettings with the same format, scope and names as the config object, used only
    // to learn its file name; nothing is written through it.
    const QSettings probe(QSettings::IniFormat, QSettings::SystemScope, kOrganisation, QStringLiteral("config"));
    return QDir::toNativeSeparators(QFileInfo(probe.fileName()).absolutePath() + QLatin1Char('/'));
}

AppSettings::AppSettings()
{
    // writeDefaultsLocked and repairLocked expect the caller to hold this lock, as writeDefaults()
    // and repair() also do.
    QMutexLocker locker(&m_mutex);
    m_config = new LockedSettings(QStringLiteral("config"), &m_mutex);
    m_workPath = QDir::toNativeSeparators(QFileInfo(m_config->fileName()).absolutePath() + QLatin1Char('/'));
    m_debug = new LockedSettings(QStringLiteral("debug"), &m_mutex);

    // An existing file is only topped up, or fully rewritten if it is too sparse, while a missing
    // one gets the whole defaults table; either way the sync below writes the result at once.
    if (QFileInfo(m_config->fileName()).isFile())
        repairLocked();
    else
        writeDefaultsLocked();
    m_config->sync();

    debugMode = QFileInfo(m_debug->fileName()).isFile();
    // Cached so that vendorShortName() never reads the file; setVendorShortName keeps the cache
    // and the file in step.
    m_vendorShortName = m_config->value(kVendorShortName.name(), QString()).toString();
}

QString AppSettings::workPath() const
{
    return m_workPath;
}

bool AppSettings::isWorkPathWritable() const
{
    // Creates the directory if needed, then creates and deletes a file named test in it; an
    // existing file with that name is truncated and removed.
    QDir().mkpath(m_workPath);
    QFile probe(m_workPath + QStringLiteral("test"));
    const bool ok = probe.open(QIODevice::WriteOnly);
    probe.close();
    probe.remove();
    return ok;
}

QVariant AppSettings::value(SettingsKey key) const
{
    QMutexLocker locker(&m_mutex);
    return m_config->value(key.name());
}

void AppSettings::setValue(SettingsKey key, const QVariant &value)
{
    QMutexLocker locker(&m_mutex);
    m_config->setValue(key.name(), value);
}

QVariant AppSettings::debugValue(SettingsKey key) const
{
    // Outside debug mode this always gives an invalid QVariant, so debug.ini values apply only
    // when the file existed at startup.
    if (!debugMode)
        return QVariant();
    QMutexLocker locker(&m_mutex);
    return m_debug->value(key.name());
}

bool AppSettings::logEnabled() const
{
    QMutexLocker locker(&m_mutex);
    return m_config->value(kLogEnabled.name(), true).toBool();
}

bool AppSettings::printingEnabled() const
{
    QMutexLocker locker(&m_mutex);
    // Read from debug.ini whatever debugMode is; when the key is absent, printing stays enabled.
    return m_debug->value(kPrintingEnabled.name(), true).toBool();
}

int AppSettings::labelType() const
{
    QMutexLocker locker(&m_mutex);
    // Gives 1 when the key is absent; text that is not a number converts to 0.
    return m_config->value(kLabelType.name(), 1).toInt();
}

void AppSettings::setLabelType(int labelType)
{
    setValue(kLabelType, labelType);
}

QString AppSettings::vendorShortName() const
{
    QMutexLocker locker(&m_mutex);
    return m_vendorShortName;
}

void AppSettings::setVendorShortName(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    m_config->setValue(kVendorShortName.name(), name);
    m_vendorShortName = name;
}

int AppSettings::intervalSeconds(SettingsKey key) const
{
    // The fallback is the key's entry in the defaults table; a key that is not in the table falls
    // back to 1.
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
        const QVariant stored = m_config->value(key.name());
        const QString text = stored.toString().trimmed();
        bool ok = false;
        const int read = text.toInt(&ok);
        // Example: a stored " 30 " trims to 30 and is used; "0", "abc" or a value above
        // kMaxIntervalSeconds gives the fallback instead.
        if (stored.isValid() && ok && read >= 1 && read <= kMaxIntervalSeconds) {
            seconds = read;
            // Clearing the record means a later bad value, even one already reported earlier, is
            // logged again.
            m_reportedIntervals.remove(key.name());
        } else {
            const QString shown = stored.isValid() ? QStringLiteral("\"%1\"").arg(text) : QStringLiteral("missing");
            // shown is the trimmed text in quotes, or missing; a new line is logged only when it
            // differs from the last one for this key, so reading "abc" every second logs once, and
            // a switch to "0" logs once more.
            if (m_reportedIntervals.value(key.name()) != shown) {
                m_reportedIntervals.insert(key.name(), shown);
                complaint = QStringLiteral("Setting %1 is %2, not a whole number of seconds from 1 to %3; using %4")
                                .arg(key.name(), shown)
                                .arg(kMaxIntervalSeconds)
                                .arg(fallback);
            }
        }
    }
    // Logged outside the lock: the log handler asks the settings whether to write the file.
    if (!complaint.isEmpty())
        qWarning().noquote() << complaint;
    return seconds;
}

void AppSettings::writeDefaults()
{
    QMutexLocker locker(&m_mutex);
    writeDefaultsLocked();
    m_config->sync();
}

void AppSettings::repair()
{
    QMutexLocker locker(&m_mutex);
    repairLocked();
    m_config->sync();
}

void AppSettings::sync()
{
    QMutexLocker locker(&m_mutex);
    m_config->sync();
}

void AppSettings::writeDefaultsLocked()
{
    // Overwrites every table key with its default, replacing whatever was stored for those keys;
    // keys that are not in the table are left alone.
    for (const auto &entry : defaults())
        m_config->setValue(entry.first.name(), entry.second);
}

void AppSettings::repairLocked()
{
    // A file with fewer than 50 keys is treated as partly written or damaged, and the whole
    // defaults table is written over it before the missing-key pass below.
    if (m_config->allKeys().size() < 50) {
        qDebug() << "config.ini was created partically or damaged, recreation";
        writeDefaultsLocked();
    }

    // Writes a key only when it is absent, so values already stored are kept.
    auto addMissing = [this](SettingsKey key, const QVariant &value) {
        const QString name = key.name();
        if (!m_config->contains(name))
            m_config->setValue(name, value);
    };
    addMissing(kBatchNumberPrint, false);
    addMissing(kLogoFile, QStringLiteral("logo.wbm"));
    addMissing(kIsSpecifications, false);
    addMissing(kIsOnline, true);
    addMissing(kTestMode, false);
    addMissing(kPrinterDarkness, 25.0);
    // The Y value is written only together with X: if X is present and Y is absent, Y stays
    // absent.
    if (!m_config->contains(kShiftPositionX.name())) {
        m_config->setValue(kShiftPositionX.name(), 0);
        m_config->setValue(kShiftPositionY.name(), 0);
    }
    if (!m_config->contains(kMakeup.name())) {
        m_config->setValue(kMakeup.name(), kFamily);
        m_config->setValue(kApproved.name(), kFamily);
    }
    addMissing(kDestroy, kFamily);
    addMissing(kSpeedPrinting, 2);
    addMissing(kLastSyncDate, 0);
    addMissing(kManuf, QStringLiteral("Производитель"));
    addMissing(kHistorycolor, 0);
    addMissing(kLogEnabled, true);
}
