#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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

    // Whether `vendorIdText` (a record's vendorId) names the vendor `vendorId`. A missing or
    // unreadable value names no vendor.
    static bool isOfVendor(const QString &vendorIdText, int vendorId);
    // Removes from `records` every marker that is not of the vendor `vendorId`: a server's
    // answer must never show another vendor's marker as ours. Returns the UIDs removed, in
    // reply order; the others keep their order.
    static QStringList removeOtherVendors(MarkerRecordList *records, int vendorId);
};
