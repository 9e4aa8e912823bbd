#include "update/updateplatform.h"

#include <QtGlobal>

QString UpdatePlatform::currentPlatform()
{
    // An installer for another system is no use here: each build takes only its own downloads.
#if defined(Q_OS_WIN32)
    return QStringLiteral("Q_OS_WIN32");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Q_OS_LINUX");
#else
    return QString();
#endif
}

bool UpdatePlatform::isCurrentPlatform(const QString &platform)
{
    const QString name = platform.toUpper().trimmed();
    if (name.isEmpty())
        return false;
    return name == currentPlatform();
}
