/*
 * Reads one expected printer output from the printing fixture data as raw bytes, and stops the
 * whole test program with qFatal when the file cannot be opened.
 */
#pragma once

#include "tests/support/testenvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// A byte-for-byte expected output under tests/data/printing.
inline QByteArray readGoldenFile(const QString &name)
{
    QFile file(TestEnvironment::dataPath(QStringLiteral("printing/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}
