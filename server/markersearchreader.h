#pragma once

#include <QByteArray>
#include <QString>

#include "store/markerrecord.h"

// Reads the markers of a period-search reply in one streaming pass: every object of type
// "Marker" inside an "array" becomes one record (saved "1"), in reply order. Large replies
// (a quarter of markers) are read without building a tree.
//
// Plain function object, any thread.
class MarkerSearchReader
{
public:
    // Deeper nesting than this is refused as malformed: the protocol needs a few levels.
    static constexpr int kMaxDepth = 64;

    // Appends the markers of `body` to `records`. False, with `error` set, when the reply is
    // not well-formed (cut off, garbage) or nests deeper than kMaxDepth elements; `records`
    // then holds what came before the fault and the caller should drop it.
    static bool read(const QByteArray &body, MarkerRecordList *records, QString *error = nullptr);
};
