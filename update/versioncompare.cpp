#include "update/versioncompare.h"

#include <QVector>

namespace
{

enum class SegmentClass {
    // Ordered from older to newer for segments of different classes.
    Text,
    Separator,
    Number,
};

struct Segment {
    SegmentClass kind;
    QByteArray text;
};

SegmentClass classOf(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return SegmentClass::Number;
    // Punctuation and white space of the C locale, written out so that the process locale
    // cannot change what a separator is; bytes outside ASCII are text.
    static const QByteArray separators = QByteArrayLiteral(" \t\n\v\f\r!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    if (c < 0x80 && separators.contains(char(c)))
        return SegmentClass::Separator;
    return SegmentClass::Text;
}

QVector<Segment> split(const QByteArray &version)
{
    QVector<Segment> segments;
    for (const char c : version) {
        const SegmentClass kind = classOf(static_cast<unsigned char>(c));
        if (kind != SegmentClass::Separator && !segments.isEmpty() && segments.last().kind == kind)
            segments.last().text.append(c);
        else
            segments.append({kind, QByteArray(1, c)});
    }
    return segments;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Compares two runs of digits by value, however long they are: without leading zeros the
// longer run is the larger number, runs of the same length compare digit by digit.
int compareNumbers(const QByteArray &a, const QByteArray &b)
{
    auto significant = [](const QByteArray &digits) {
        int start = 0;
        while (start < digits.size() - 1 && digits.at(start) == '0')
            ++start;
        return digits.mid(start);
    };
    const QByteArray x = significant(a);
    const QByteArray y = significant(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return sign(qstrcmp(x, y));
}

int compareSegments(const Segment &a, const Segment &b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    switch (a.kind) {
    case SegmentClass::Number:
        return compareNumbers(a.text, b.text);
    case SegmentClass::Text:
        // Byte by byte as unsigned values; a prefix is the smaller.
        return sign(qstrcmp(a.text, b.text));
    case SegmentClass::Separator:
        return 0;
    }
    return 0;
}

} // namespace

int VersionCompare::compare(const QByteArray &a, const QByteArray &b)
{
    const QVector<Segment> left = split(a);
    const QVector<Segment> right = split(b);
    const int common = qMin(left.size(), right.size());
    for (int i = 0; i < common; ++i) {
        if (const int order = compareSegments(left.at(i), right.at(i)))
            return order;
    }
    if (left.size() == right.size())
        return 0;
    // The longer version is older when its first extra segment is text (1.0b before 1.0),
    // newer when it is a number or a separator (1.0.1 after 1.0).
    const bool leftLonger = left.size() > right.size();
    const Segment &extra = leftLonger ? left.at(common) : right.at(common);
    const bool longerIsNewer = extra.kind != SegmentClass::Text;
    return (leftLonger == longerIsNewer) ? 1 : -1;
}

int VersionCompare::compare(const QString &a, const QString &b)
{
    return compare(a.toUtf8(), b.toUtf8());
}
