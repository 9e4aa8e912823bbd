/*
 * Returns the version string that the build defines as ZORVIK_VERSION.
 */
#include "core/programversion.h"

QString programVersion()
{
    return QStringLiteral(ZORVIK_VERSION);
}
