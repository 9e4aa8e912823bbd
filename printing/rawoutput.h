#pragma once

#include <QByteArray>
#include <QString>

#include "platform/rawspooler.h"

// Hands one label document to the printer queue `printerName` as one raw job named
// "LABEL", bytes unchanged. The result says whether the label was submitted, not
// submitted, or fully sent with a failed finish (the label may exist then).
// Any thread: the spooler in use must be safe to call from the print thread.
RawSpooler::Result sendRawDataToPrinter(const QString &printerName, const QByteArray &data);
