#pragma once

#include <QByteArray>
#include <QString>

// Golden files: what leaves the program byte for byte (labels, requests), kept under tests/data.
// Run a test with ZORVIK_UPDATE_GOLDEN set to rewrite its golden files from what it produced,
// after a change that is meant to alter the output; review the difference before committing.
namespace GoldenFile
{

// The golden file `relative` (to tests/data), as bytes; a missing file ends the test process.
QByteArray read(const QString &relative);

// The golden file `relative` to compare `actual` with; with ZORVIK_UPDATE_GOLDEN set, `actual`
// is written there first.
QByteArray expected(const QString &relative, const QByteArray &actual);

} // namespace GoldenFile
