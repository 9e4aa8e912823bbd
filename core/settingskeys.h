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

// Every settings key of the program. The spellings are the stored ones, typos included
// ("ServerSatusRecheckInterval"): existing files and hand-written instructions use them.
namespace SettingsKeys
{

// config.ini: the keys of a fresh file, in the order they are written.
inline constexpr SettingsKey kIsOnline{"isOnline"};
inline constexpr SettingsKey kIsSpecifications{"isSpecifications"};
inline constexpr SettingsKey kLastSyncDate{"lastSyncDate"};
inline constexpr SettingsKey kServers{"Servers"};
inline constexpr SettingsKey kTestMode{"testMode"};
inline constexpr SettingsKey kPingInterval{"PingInterval"};
inline constexpr SettingsKey kServerSatusRecheckInterval{"ServerSatusRecheckInterval"};
inline constexpr SettingsKey kSaveCacheInterval{"SaveCacheInterval"};
inline constexpr SettingsKey kMinPermittedForAlarm{"MinPermittedForAlarm"};
inline constexpr SettingsKey kPrinterName{"PrinterName"};
inline constexpr SettingsKey kPrintLogo{"PrintLogo"};
inline constexpr SettingsKey kLogoPositionX{"logoPositionX"};
inline constexpr SettingsKey kLogoPositionY{"logoPositionY"};
inline constexpr SettingsKey kLogoFile{"logoFile"};
inline constexpr SettingsKey kMarkerPositionX{"markerPositionX"};
inline constexpr SettingsKey kMarkerPositionY{"markerPositionY"};
inline constexpr SettingsKey kMarkerProtectionMode{"markerProtectionMode"};
inline constexpr SettingsKey kMarkerMagnificationFactor{"markerMagnificationFactor"};
inline constexpr SettingsKey kProductNamePositionX{"productNamePositionX"};
inline constexpr SettingsKey kProductNamePositionY{"productNamePositionY"};
inline constexpr SettingsKey kShiftPositionX{"shiftPositionX"};
inline constexpr SettingsKey kShiftPositionY{"shiftPositionY"};
inline constexpr SettingsKey kProductNameOrientation{"productNameOrientation"};
inline constexpr SettingsKey kProductNameCharacterHeight{"productNameCharacterHeight"};
inline constexpr SettingsKey kProductNameWidth{"productNameWidth"};
inline constexpr SettingsKey kProductNameFontName{"productNameFontName"};
inline constexpr SettingsKey kVendorNamePositionX{"vendorNamePositionX"};
inline constexpr SettingsKey kVendorNamePositionY{"vendorNamePositionY"};
inline constexpr SettingsKey kVendorNameOrientation{"vendorNameOrientation"};
inline constexpr SettingsKey kVendorNameCharacterHeight{"vendorNameCharacterHeight"};
inline constexpr SettingsKey kVendorNameWidth{"vendorNameWidth"};
inline constexpr SettingsKey kVendorNameFontName{"vendorNameFontName"};
inline constexpr SettingsKey kUIDPositionX{"UIDPositionX"};
inline constexpr SettingsKey kUIDPositionY{"UIDPositionY"};
inline constexpr SettingsKey kUIDOrientation{"UIDOrientation"};
inline constexpr SettingsKey kUIDCharacterHeight{"UIDCharacterHeight"};
inline constexpr SettingsKey kUIDWidth{"UIDWidth"};
inline constexpr SettingsKey kUIDFontName{"UIDFontName"};
inline constexpr SettingsKey kBatchNumber{"batchNumber"};
inline constexpr SettingsKey kBatchNumberPrint{"batchNumberPrint"};
inline constexpr SettingsKey kBatchSize{"batchSize"};
inline constexpr SettingsKey kNumberOfPassport{"numberOfPassport"};
inline constexpr SettingsKey kNumberOfPassportBlank{"numberOfPassportBlank"};
inline constexpr SettingsKey kPrinterDarkness{"printerDarkness"};
inline constexpr SettingsKey kSpeedPrinting{"speedPrinting"};
inline constexpr SettingsKey kDestroy{"destroy"};
inline constexpr SettingsKey kMakeup{"makeup"};
inline constexpr SettingsKey kApproved{"approved"};
inline constexpr SettingsKey kManuf{"manuf"};
inline constexpr SettingsKey kHistorycolor{"historycolor"};
inline constexpr SettingsKey kIMVersionSelectValue{"IMVersionSelectValue"};
inline constexpr SettingsKey kLogEnabled{"logEnabled"};

// config.ini: written later, by the program itself or by hand.
inline constexpr SettingsKey kLabelType{"labelType"};
inline constexpr SettingsKey kVendorShortName{"vendorShortName"};
inline constexpr SettingsKey kUpdateFeedUrl{"UpdateFeedUrl"};

// debug.ini, which also holds a Servers list of its own.
inline constexpr SettingsKey kPrintingEnabled{"printingEnabled"};
inline constexpr SettingsKey kShowToolbar{"ShowToolbar"};

// The user's own settings, outside the work directory.
inline constexpr SettingsKey kLatestSkippedVersion{"LatestSkippedVersion"};

// Every key above, for the tools that take a key by name.
inline constexpr SettingsKey kAll[] = {
    kIsOnline,
    kIsSpecifications,
    kLastSyncDate,
    kServers,
    kTestMode,
    kPingInterval,
    kServerSatusRecheckInterval,
    kSaveCacheInterval,
    kMinPermittedForAlarm,
    kPrinterName,
    kPrintLogo,
    kLogoPositionX,
    kLogoPositionY,
    kLogoFile,
    kMarkerPositionX,
    kMarkerPositionY,
    kMarkerProtectionMode,
    kMarkerMagnificationFactor,
    kProductNamePositionX,
    kProductNamePositionY,
    kShiftPositionX,
    kShiftPositionY,
    kProductNameOrientation,
    kProductNameCharacterHeight,
    kProductNameWidth,
    kProductNameFontName,
    kVendorNamePositionX,
    kVendorNamePositionY,
    kVendorNameOrientation,
    kVendorNameCharacterHeight,
    kVendorNameWidth,
    kVendorNameFontName,
    kUIDPositionX,
    kUIDPositionY,
    kUIDOrientation,
    kUIDCharacterHeight,
    kUIDWidth,
    kUIDFontName,
    kBatchNumber,
    kBatchNumberPrint,
    kBatchSize,
    kNumberOfPassport,
    kNumberOfPassportBlank,
    kPrinterDarkness,
    kSpeedPrinting,
    kDestroy,
    kMakeup,
    kApproved,
    kManuf,
    kHistorycolor,
    kIMVersionSelectValue,
    kLogEnabled,
    kLabelType,
    kVendorShortName,
    kUpdateFeedUrl,
    kPrintingEnabled,
    kShowToolbar,
    kLatestSkippedVersion,
};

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
