#pragma once

#include <QObject>
#include <QString>

// Which offered versions are not worth the user's attention: the running one, the one the
// user chose to skip (the user-scope value "LatestSkippedVersion" of the organisation and
// application, honoured when present; nothing here writes it), and any that is not newer.
// Static operations only; nothing instantiates it. GUI thread (it reads user settings).
class IgnoredVersions : public QObject
{
    Q_OBJECT

public:
    // The version of this program, "major.minor.patch".
    static QString runningVersion();

    static bool isVersionSkipped(const QString &version);

private:
    IgnoredVersions() = delete;
};
