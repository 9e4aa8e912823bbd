// zorvik-config: sets keys of the program's config.ini in its work directory (the first entry
// of XDG_CONFIG_DIRS, then Ordel/Zorvik/), through the program's own settings object: a missing
// file is first written with every default and a damaged one repaired, exactly as at the
// program's start, and keys not named stay as they are.
//   zorvik-config KEY=VALUE ...
// A key whose default is a list (Servers) takes its entries separated by commas; a key the
// program does not have is refused, so that a misspelt one is not written unnoticed.
#include "core/appsettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace
{

int fail(const QString &message)
{
    std::fprintf(stderr, "zorvik-config: %s\n", message.toLocal8Bit().constData());
    return 1;
}

bool isListKey(SettingsKey key)
{
    for (const auto &entry : AppSettings::defaults()) {
        if (entry.first == key)
            return entry.second.type() == QVariant::StringList;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty() || arguments.contains(QStringLiteral("--help")) ||
        arguments.contains(QStringLiteral("-h"))) {
        std::printf("Usage: zorvik-config KEY=VALUE ...\n"
                    "Sets keys of config.ini in the program's work directory (%s),\n"
                    "creating the file with the defaults first. A list key (Servers) takes comma-separated "
                    "entries.\n",
                    QFile::encodeName(AppSettings::locateWorkPath()).constData());
        return arguments.isEmpty() ? 2 : 0;
    }

    QList<QPair<SettingsKey, QVariant>> values;
    for (const QString &argument : arguments) {
        const int equals = argument.indexOf(QLatin1Char('='));
        if (equals <= 0)
            return fail(QStringLiteral("'%1' is not KEY=VALUE").arg(argument));
        const std::optional<SettingsKey> key = SettingsKeys::find(argument.left(equals));
        if (!key)
            return fail(QStringLiteral("'%1' is not a key of the program's settings").arg(argument.left(equals)));
        const QString value = argument.mid(equals + 1);
        if (isListKey(*key)) {
            QStringList entries;
            for (const QString &entry : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                entries.append(entry.trimmed());
            values.append({*key, entries});
        } else {
            values.append({*key, value});
        }
    }

    AppSettings *settings = AppSettings::instance();
    const QString path = settings->workPath() + QStringLiteral("config.ini");
    for (const auto &entry : values)
        settings->setValue(entry.first, entry.second);
    settings->sync();
    // Read back the way the program reads the file.
    const QSettings written(path, QSettings::IniFormat);
    for (const auto &entry : values) {
        const QVariant read = written.value(entry.first.name());
        if (read != entry.second && read.toStringList() != entry.second.toStringList())
            return fail(QStringLiteral("cannot write %1 to %2").arg(entry.first.name(), path));
    }
    std::fprintf(stderr, "zorvik-config: wrote %s\n", QFile::encodeName(path).constData());
    return 0;
}
