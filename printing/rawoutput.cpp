/*
 * Passes the document to the process-wide spooler as a job named LABEL.
 */
#include "printing/rawoutput.h"

RawSpooler::Result sendRawDataToPrinter(const QString &printerName, const QByteArray &data)
{
    return RawSpooler::instance()->submit(printerName, QStringLiteral("LABEL"), data);
}
