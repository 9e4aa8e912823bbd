/*
 * Decides whether an offered version should be dropped. A version is dropped when it equals the
 * running one, equals the stored skipped version, or is not reported newer than the running one by
 * VersionCompare.
 */
#include "update/ignoredversions.h"

#include "core/programversion.h"
#include "core/settingskeys.h"
#include "update/versioncompare.h"

#include <QCoreApplication>
#include <QSettings>

QString IgnoredVersions::runningVersion()
{
    return programVersion();
}

bool IgnoredVersions::isVersionSkipped(const QString &version)
{
    if (version == runningVersion())
        return true;

    // Read afresh on every call, so a value stored since the last call counts at once; the
    // organisation and application names must already be set.
    const QSettings userSettings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                                 QCoreApplication::applicationName());
    const QString skipped = SettingsKeys::kLatestSkippedVersion.name();
    if (userSettings.contains(skipped) && userSettings.value(skipped).toString() == version)
        return true;

    // Any result other than -1 drops the offer, so only a -1 from comparing the running version
    // with the offered one lets it through.
    return VersionCompare::compare(runningVersion(), version) != -1;
}
