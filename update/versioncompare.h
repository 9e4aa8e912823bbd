#pragma once

#include <QByteArray>
#include <QString>

// Segment-wise comparison of two version texts, read as 8-bit strings.
//
// A version splits into segments: a run of decimal digits (a number), a run of other
// characters that are neither digits nor separators (text), and single separators (".",
// white space, ASCII punctuation). Segments are compared pairwise from the start: numbers by
// value, text byte by byte, separators are all equal; between classes text is older than a
// separator, a separator older than a number. When one version runs out first, the first
// extra segment of the longer one decides: text makes it older, anything else newer.
//
// Plain code with no state; any thread.
class VersionCompare
{
public:
    // -1 when `a` is older than `b`, 0 when they are equal, 1 when `a` is newer.
    static int compare(const QByteArray &a, const QByteArray &b);
    static int compare(const QString &a, const QString &b);
};
