#include "update/updateplatform.h"

bool UpdatePlatform::isCurrentPlatform(const QString &platform)
{
    const QString name = platform.toUpper().trimmed();
    if (name.isEmpty())
        return false;
    // The maker publishes this program's builds under this one platform name.
    return name == QLatin1String("Q_OS_WIN32");
}
