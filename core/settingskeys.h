#pragma once

#include <QMetaType>
#include <QString>

#include <cstring>
#include <optional>

// The name of one setting. Call sites take their key from SettingsKeys below, and the
// settings accessors accept nothing else, so a misspelt key is a compile error instead of a
// setting that silently reads as missing.
class SettingsKey
{
public:
    constexpr SettingsKey() = default;
    explicit constexpr SettingsKey(const char *name) : m_name(name) {}

    // The key as QSettings spells it.
    QString name() const { return QLatin1String(m_name); }
    const char *latin1() const { return m_name; }

    bool operator==(const SettingsKey &other) const { return std::strcmp(m_name, other.m_name) == 0; }
    bool operator!=(const SettingsKey &other) const { return !(*this == other); }

private:
    const char *m_name = "";
};

Q_DECLARE_METATYPE(SettingsKey)

// Every settings key of the program, one line each: X(constant, spelling, file, default).
// The spellings are the stored ones, typos included ("ServerSatusRecheckInterval"): existing
// files and hand-written instructions use them. The files:
//   FreshConfig  config.ini, the keys a fresh file is written with, in this order
//   Config       config.ini, written later, by the program itself or by hand
//   Debug        debug.ini, which also holds a Servers list of its own
//   User         the user's own settings, outside the work directory
// The default is the value a fresh config.ini gets; keys outside FreshConfig have none. It is an
// expression for AppSettings::defaults() alone, which is where it is expanded.
#define ZORVIK_SETTINGS_KEYS(X)                                                                                        \
    X(kIsOnline, "isOnline", FreshConfig, true)                                                                        \
    X(kIsSpecifications, "isSpecifications", FreshConfig, false)                                                       \
    X(kLastSyncDate, "lastSyncDate", FreshConfig, 0)                                                                   \
    X(kServers, "Servers", FreshConfig, QStringList{AppSettings::defaultServerHost()})                                 \
    X(kTestMode, "testMode", FreshConfig, false)                                                                       \
    X(kPingInterval, "PingInterval", FreshConfig, 10)                                                                  \
    X(kServerSatusRecheckInterval, "ServerSatusRecheckInterval", FreshConfig, 10)                                      \
    X(kSaveCacheInterval, "SaveCacheInterval", FreshConfig, 30)                                                        \
    X(kMinPermittedForAlarm, "MinPermittedForAlarm", FreshConfig, 5000)                                                \
    X(kPrinterName, "PrinterName", FreshConfig, QString())                                                             \
    X(kPrintLogo, "PrintLogo", FreshConfig, false)                                                                     \
    X(kLogoPositionX, "logoPositionX", FreshConfig, 50)                                                                \
    X(kLogoPositionY, "logoPositionY", FreshConfig, 160)                                                               \
    X(kLogoFile, "logoFile", FreshConfig, QStringLiteral("logo.wbm"))                                                  \
    X(kMarkerPositionX, "markerPositionX", FreshConfig, 360)                                                           \
    X(kMarkerPositionY, "markerPositionY", FreshConfig, 100)                                                           \
    X(kMarkerProtectionMode, "markerProtectionMode", FreshConfig, QStringLiteral("Q"))                                 \
    X(kMarkerMagnificationFactor, "markerMagnificationFactor", FreshConfig, 6)                                         \
    X(kProductNamePositionX, "productNamePositionX", FreshConfig, 350)                                                 \
    X(kProductNamePositionY, "productNamePositionY", FreshConfig, 460)                                                 \
    X(kShiftPositionX, "shiftPositionX", FreshConfig, 0)                                                               \
    X(kShiftPositionY, "shiftPositionY", FreshConfig, 0)                                                               \
    X(kProductNameOrientation, "productNameOrientation", FreshConfig, QStringLiteral("B"))                             \
    X(kProductNameCharacterHeight, "productNameCharacterHeight", FreshConfig, 9)                                       \
    X(kProductNameWidth, "productNameWidth", FreshConfig, 9)                                                           \
    X(kProductNameFontName, "productNameFontName", FreshConfig, QStringLiteral("E:TAH000.FNT"))                        \
    X(kVendorNamePositionX, "vendorNamePositionX", FreshConfig, 320)                                                   \
    X(kVendorNamePositionY, "vendorNamePositionY", FreshConfig, 460)                                                   \
    X(kVendorNameOrientation, "vendorNameOrientation", FreshConfig, QStringLiteral("B"))                               \
    X(kVendorNameCharacterHeight, "vendorNameCharacterHeight", FreshConfig, 9)                                         \
    X(kVendorNameWidth, "vendorNameWidth", FreshConfig, 9)                                                             \
    X(kVendorNameFontName, "vendorNameFontName", FreshConfig, QStringLiteral("E:TAH000.FNT"))                          \
    X(kUIDPositionX, "UIDPositionX", FreshConfig, 360)                                                                 \
    X(kUIDPositionY, "UIDPositionY", FreshConfig, 90)                                                                  \
    X(kUIDOrientation, "UIDOrientation", FreshConfig, QStringLiteral("N"))                                             \
    X(kUIDCharacterHeight, "UIDCharacterHeight", FreshConfig, 10)                                                      \
    X(kUIDWidth, "UIDWidth", FreshConfig, 10)                                                                          \
    X(kUIDFontName, "UIDFontName", FreshConfig, QStringLiteral("E:TAH000.FNT"))                                        \
    X(kBatchNumber, "batchNumber", FreshConfig, QStringLiteral("3"))                                                   \
    X(kBatchNumberPrint, "batchNumberPrint", FreshConfig, false)                                                       \
    X(kBatchSize, "batchSize", FreshConfig, 1)                                                                         \
    X(kNumberOfPassport, "numberOfPassport", FreshConfig, QString())                                                   \
    X(kNumberOfPassportBlank, "numberOfPassportBlank", FreshConfig, QString())                                         \
    X(kPrinterDarkness, "printerDarkness", FreshConfig, 30.0)                                                          \
    X(kSpeedPrinting, "speedPrinting", FreshConfig, 2)                                                                 \
    X(kDestroy, "destroy", FreshConfig, QString())                                                                     \
    X(kMakeup, "makeup", FreshConfig, QString())                                                                       \
    X(kApproved, "approved", FreshConfig, QString())                                                                   \
    X(kManuf, "manuf", FreshConfig, QString())                                                                         \
    X(kHistorycolor, "historycolor", FreshConfig, 0)                                                                   \
    X(kIMVersionSelectValue, "IMVersionSelectValue", FreshConfig, 0)                                                   \
    X(kLogEnabled, "logEnabled", FreshConfig, true)                                                                    \
    X(kLabelType, "labelType", Config, QVariant())                                                                     \
    X(kVendorShortName, "vendorShortName", Config, QVariant())                                                         \
    X(kUpdateFeedUrl, "UpdateFeedUrl", Config, QVariant())                                                             \
    X(kPrintingEnabled, "printingEnabled", Debug, QVariant())                                                          \
    X(kShowToolbar, "ShowToolbar", Debug, QVariant())                                                                  \
    X(kLatestSkippedVersion, "LatestSkippedVersion", User, QVariant())

// Which file holds a key (see the table above).
enum class SettingsFile { FreshConfig, Config, Debug, User };

namespace SettingsKeys
{

#define ZORVIK_SETTINGS_KEY_CONSTANT(constant, spelling, file, value) inline constexpr SettingsKey constant{spelling};
ZORVIK_SETTINGS_KEYS(ZORVIK_SETTINGS_KEY_CONSTANT)
#undef ZORVIK_SETTINGS_KEY_CONSTANT

// Every key above, in the table's order, for the tools that take a key by name.
#define ZORVIK_SETTINGS_KEY_ITEM(constant, spelling, file, value) constant,
inline constexpr SettingsKey kAll[] = {ZORVIK_SETTINGS_KEYS(ZORVIK_SETTINGS_KEY_ITEM)};
#undef ZORVIK_SETTINGS_KEY_ITEM

// The key of this name, or nothing when the program has no such key.
inline std::optional<SettingsKey> find(const QString &name)
{
    for (const SettingsKey &key : kAll) {
        if (name == QLatin1String(key.latin1()))
            return key;
    }
    return std::nullopt;
}

} // namespace SettingsKeys
