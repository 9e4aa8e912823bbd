// The streaming reader of marker-search replies, on any bytes.

#include "server/markersearchreader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MarkerRecordList records;
    QString error;
    const bool ok = MarkerSearchReader::read(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)),
                                             &records, &error);
    // A reply is either read or refused with a reason.
    if (ok == error.isEmpty())
        return 0;
    __builtin_trap();
}
