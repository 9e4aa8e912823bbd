#pragma once

#include <QString>

// The program's version ("0.6.15"), as the build's project version gives it: the one place the
// application object, the about box and the update check take it from.
QString programVersion();
