/*
 * Reads expected output from the test data directory. When the update variable is set, it first
 * overwrites that file with the produced bytes.
 */
#include "tests/support/goldenfile.h"

#include "testenvironment.h"

#include <QFile>
#include <QSaveFile>

QByteArray GoldenFile::read(const QString &relative)
{
    QFile file(TestEnvironment::dataPath(relative));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(file.fileName()));
    return file.readAll();
}

QByteArray GoldenFile::expected(const QString &relative, const QByteArray &actual)
{
    if (qEnvironmentVariableIsSet("ZORVIK_UPDATE_GOLDEN")) {
        QSaveFile file(TestEnvironment::dataPath(relative));
        // QSaveFile replaces the file only on commit, so a failed write leaves the old golden file
        // in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(actual) != actual.size() || !file.commit())
            qFatal("cannot write golden file %s", qPrintable(file.fileName()));
    }
    // Reads the file back even after writing it, so the caller compares against what is actually
    // on disk.
    return read(relative);
}
