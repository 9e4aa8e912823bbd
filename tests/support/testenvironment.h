#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QtTest>

// Each test process runs in folders of its own: XDG_CONFIG_DIRS (and so the work
// directory), XDG_CONFIG_HOME, HOME and TMPDIR point below one fresh temporary
// folder, removed at exit. Call before anything reads settings or paths.
namespace TestEnvironment
{

// Makes the folders and sets the variables; returns the root folder. Idempotent.
QString isolate();

// The program's work directory inside the isolated tree, with a trailing '/'.
QString workPath();

// The environment of a child process whose folders lie under `root` as this process's lie under
// its own: XDG_CONFIG_DIRS, XDG_CONFIG_HOME, HOME and TMPDIR point into `root`, made here; every
// other variable is this process's.
QProcessEnvironment childEnvironment(const QString &root);

// The program's work directory of a child process started with childEnvironment(root), with a
// trailing '/'.
QString workPathUnder(const QString &root);

// A folder of test fixtures under tests/data.
QString dataPath(const QString &relative);

// Waits for the next day when less than `seconds` of this one are left, so that a test that
// looks for today's markers does not straddle midnight.
void clearOfMidnight(int seconds);

} // namespace TestEnvironment

#define ZORVIK_TEST_MAIN(TestObject)                                                                                   \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        TestEnvironment::isolate();                                                                                    \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

#define ZORVIK_TEST_GUILESS_MAIN(TestObject)                                                                           \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        TestEnvironment::isolate();                                                                                    \
        QCoreApplication app(argc, argv);                                                                              \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
