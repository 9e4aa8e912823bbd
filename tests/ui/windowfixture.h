#pragma once

#include "core/appsettings.h"
#include "store/localdatabase.h"
#include "tests/store/storefixture.h"
#include "tests/support/requirechild.h"

#include <QAction>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtTest>

// Shared set-up of the main-window tests: this workstation's identity (company "Test"),
// the store on a fresh file, and no marking server unless a test puts one in the pool.
namespace WindowFixture
{

inline void prepare()
{
    StoreFixture::openStore();
    AppSettings::instance()->setValue(SettingsKeys::kServers, QStringList());
}

// The window's child `name`; a missing one fails the test with its name.
template <typename T = QWidget> T *child(const QObject &window, const QString &name)
{
    return requireChild<T>(window, name);
}

inline QTimer *timer(const QObject &window, const char *name)
{
    return child<QTimer>(window, QString::fromLatin1(name));
}

} // namespace WindowFixture
