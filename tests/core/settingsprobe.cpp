// Builds the settings object once, with the log handler installed, prints what the test
// asks about, and ends at once without any event processing or clean-up, so whatever
// is in config.ini afterwards was written during construction.

#include "core/appsettings.h"
#include "core/logmessagehandler.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace
{

void print(const char *key, const QString &value)
{
    std::printf("%s=%s\n", key, value.toUtf8().constData());
}

QString shown(const QVariant &value)
{
    return value.isNull() ? QStringLiteral("<null>") : value.toStringList().join(QLatin1Char(','));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(logMessageHandler);
    AppSettings *settings = AppSettings::instance();
    print("debugMode", settings->debugMode ? QStringLiteral("1") : QStringLiteral("0"));
    print("printingEnabled", settings->printingEnabled() ? QStringLiteral("1") : QStringLiteral("0"));
    print("debugServers", shown(settings->debugValue(SettingsKeys::kServers)));
    print("debugShowToolbar", shown(settings->debugValue(SettingsKeys::kShowToolbar)));
    std::fflush(stdout);
    std::_Exit(0);
}
