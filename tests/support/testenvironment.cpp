/*
 * Gives each test process its own folder tree. isolate() makes one root with mkdtemp, creates a
 * subfolder for each kFolders pair and points that variable at it, then registers removeRoot to
 * delete the tree at exit. The root is kept in a function-local static, so later calls and
 * workPath() reuse the same folder. childEnvironment() repeats the same mapping under another root
 * for a child process and leaves this process's variables alone. clearOfMidnight() only sleeps
 * past the day's end when too little of the day is left.
 */
#include "tests/support/testenvironment.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QThread>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

// An empty value means isolate() has not run yet, and both isolate() and removeRoot test for that.
QString &rootFolder()
{
    static QString root;
    return root;
}

// The variables that place the program's folders, and their folder under the root.
const struct {
    const char *variable;
    const char *folder;
} kFolders[] = {{"XDG_CONFIG_DIRS", "xdg"}, {"XDG_CONFIG_HOME", "config"}, {"HOME", "home"}, {"TMPDIR", "tmp"}};

// Does nothing before isolate() has run. A non-empty keep variable leaves the tree on disk after
// exit.
void removeRoot()
{
    if (!rootFolder().isEmpty() && qEnvironmentVariableIsEmpty("ZORVIK_KEEP_TEST_FOLDERS"))
        QDir(rootFolder()).removeRecursively();
}

} // namespace

// Returning the stored root makes repeated calls cheap and keeps one root per process, so the
// atexit handler is registered only once.
QString TestEnvironment::isolate()
{
    if (!rootFolder().isEmpty())
        return rootFolder();

    // The parent TMPDIR may itself be an isolated folder (a test that starts a child process).
    std::string pattern =
        (qEnvironmentVariableIsEmpty("TMPDIR") ? std::string("/tmp") : qEnvironmentVariable("TMPDIR").toStdString()) +
        "/zorvik-test-XXXXXX";
    // mkdtemp rewrites the six X's in place, which is why the pattern is a mutable std::string; it
    // returns null on failure.
    char *made = mkdtemp(pattern.data());
    if (!made)
        qFatal("cannot create the test folder under %s", pattern.c_str());
    rootFolder() = QString::fromLocal8Bit(made);

    const QDir root(rootFolder());
    // Each pair maps a variable to a subfolder, e.g. HOME becomes <root>/home.
    for (const auto &entry : kFolders) {
        root.mkpath(QLatin1String(entry.folder));
        qputenv(entry.variable, QFile::encodeName(root.filePath(QLatin1String(entry.folder))));
    }
    std::atexit(removeRoot);
    return rootFolder();
}

QString TestEnvironment::workPath()
{
    return workPathUnder(isolate());
}

QProcessEnvironment TestEnvironment::childEnvironment(const QString &root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QDir folder(root);
    for (const auto &entry : kFolders) {
        folder.mkpath(QLatin1String(entry.folder));
        environment.insert(QLatin1String(entry.variable), folder.filePath(QLatin1String(entry.folder)));
    }
    return environment;
}

// Only builds the path and creates nothing; it lies under the xdg folder that XDG_CONFIG_DIRS
// points at.
QString TestEnvironment::workPathUnder(const QString &root)
{
    return QDir(root).filePath(QStringLiteral("xdg/Ordel/Zorvik/"));
}

QString TestEnvironment::dataPath(const QString &relative)
{
    return QDir(QStringLiteral(ZORVIK_TEST_DATA_DIR)).filePath(relative);
}

// At 23:59:50 with seconds = 30, left is 10000 ms, less than 30000, so the call sleeps 10.1 s; the
// extra 100 ms lands past midnight.
void TestEnvironment::clearOfMidnight(int seconds)
{
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 left = now.msecsTo(QDateTime(now.date().addDays(1), QTime(0, 0)));
    if (left < qint64(seconds) * 1000)
        QThread::msleep(static_cast<unsigned long>(left) + 100);
}
