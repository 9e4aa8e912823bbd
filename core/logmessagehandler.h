#pragma once

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

// The process-wide message handler (install with qInstallMessageHandler): every message
// goes to standard output as UTF-8 and, when the setting logEnabled is on, is appended
// with a time stamp to "log.txt" in the work directory, which starts afresh once it has
// reached 1000000 bytes. The type and context are not written. The log is written only to
// a regular file with no other name: a symbolic link, a hard link, a FIFO, a directory or
// anything else in its place is neither followed nor waited for nor changed; the log is
// then not written, and standard error says so once (once more if it is refused again
// after it has been written in between).
//
// Threads: callable from any thread; whole lines never interleave in either output.
// It never builds the settings object: a message logged while that object is being
// built reaches standard output only.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
