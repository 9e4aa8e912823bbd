#pragma once

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

// The process-wide message handler (install with qInstallMessageHandler): every message
// goes to standard output as UTF-8 and, when the setting logEnabled is on, is appended
// with a time stamp to "log.txt" in the work directory, which starts afresh once it has
// reached 1000000 bytes. The type and context are not written. A symbolic link in the
// log's place is never followed: the log is then not written, and standard error says so
// once.
//
// Threads: callable from any thread; whole lines never interleave in either output.
// It never builds the settings object: a message logged while that object is being
// built reaches standard output only.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
