#include "tests/support/testenvironment.h"

#include <QByteArray>
#include <QDir>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

QString &rootFolder()
{
    static QString root;
    return root;
}

void removeRoot()
{
    if (!rootFolder().isEmpty() && qEnvironmentVariableIsEmpty("ZORVIK_KEEP_TEST_FOLDERS"))
        QDir(rootFolder()).removeRecursively();
}

} // namespace

QString TestEnvironment::isolate()
{
    if (!rootFolder().isEmpty())
        return rootFolder();

    // The parent TMPDIR may itself be an isolated folder (a test that starts a child process).
    std::string pattern =
        (qEnvironmentVariableIsEmpty("TMPDIR") ? std::string("/tmp") : qEnvironmentVariable("TMPDIR").toStdString()) +
        "/zorvik-test-XXXXXX";
    char *made = mkdtemp(pattern.data());
    if (!made)
        qFatal("cannot create the test folder under %s", pattern.c_str());
    rootFolder() = QString::fromLocal8Bit(made);

    const QDir root(rootFolder());
    for (const char *sub : {"xdg", "config", "home", "tmp"})
        root.mkpath(QLatin1String(sub));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root.filePath("xdg")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
    qputenv("HOME", QFile::encodeName(root.filePath("home")));
    qputenv("TMPDIR", QFile::encodeName(root.filePath("tmp")));
    std::atexit(removeRoot);
    return rootFolder();
}

QString TestEnvironment::workPath()
{
    return QDir(isolate()).filePath(QStringLiteral("xdg/Ordel/Zorvik/"));
}

QString TestEnvironment::dataPath(const QString &relative)
{
    return QDir(QStringLiteral(ZORVIK_TEST_DATA_DIR)).filePath(relative);
}
