#include "server/markersearchreader.h"

#include <QBuffer>
#include <QXmlStreamReader>

namespace
{

// The stream reader with a count of the open elements: a reply nested deeper than the
// protocol ever needs is refused as malformed as soon as it gets there, before it can
// cost time or memory.
class Reader
{
    // Before the stream reader, so that it outlives the reader.
    QBuffer m_bytes;

public:
    // Read through a buffer device, a few kilobytes at a time: given the bytes themselves,
    // the stream reader decodes the whole reply into one string first, twice the size of
    // the bytes (some 200 MB for 100 000 markers) beside them while the records are built.
    explicit Reader(const QByteArray &body)
    {
        m_bytes.setData(body);
        m_bytes.open(QIODevice::ReadOnly);
        xml.setDevice(&m_bytes);
    }

    QXmlStreamReader::TokenType readNext()
    {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++m_depth > MarkerSearchReader::kMaxDepth)
                xml.raiseError(QStringLiteral("nested deeper than %1 elements").arg(MarkerSearchReader::kMaxDepth));
        } else if (token == QXmlStreamReader::EndElement) {
            --m_depth;
        }
        return token;
    }

    // At a start tag: reads up to and including its end tag.
    void skipCurrentElement()
    {
        for (int open = 1; open > 0 && !xml.atEnd();) {
            const QXmlStreamReader::TokenType token = readNext();
            if (token == QXmlStreamReader::StartElement)
                ++open;
            else if (token == QXmlStreamReader::EndElement)
                --open;
        }
    }

    bool atEnd() const { return xml.atEnd(); }
    bool hasError() const { return xml.hasError(); }
    QStringRef name() const { return xml.name(); }
    QStringRef text() const { return xml.text(); }
    QXmlStreamAttributes attributes() const { return xml.attributes(); }

    QXmlStreamReader xml;

private:
    int m_depth = 0;
};

struct Field {
    QLatin1String id;
    QString MarkerRecord::*member;
};

// The fields a search reply carries, under the reply's names.
const Field kFields[] = {
    {MarkerFields::kUID.latin1(), &MarkerRecord::UID},
    {MarkerFields::kUIDClean.latin1(), &MarkerRecord::UIDClean},
    {MarkerFields::kVendorId.latin1(), &MarkerRecord::vendorId},
    {MarkerFields::kTokenShortId.latin1(), &MarkerRecord::tokenShortId},
    {MarkerFields::kStatusCode.latin1(), &MarkerRecord::statusCode},
    {MarkerFields::kUnitTypeId.latin1(), &MarkerRecord::unitTypeId},
    {MarkerFields::kHash.latin1(), &MarkerRecord::hash},
    {MarkerFields::kUnitMeasure.latin1(), &MarkerRecord::unitMeasure},
    {MarkerFields::kQuantityPerUnit.latin1(), &MarkerRecord::quantityPerUnit},
    {MarkerFields::kDateOfProduction.latin1(), &MarkerRecord::dateOfProduction},
    {MarkerFields::kBatchNumber.latin1(), &MarkerRecord::batchNumber},
    {MarkerFields::kBatchSize.latin1(), &MarkerRecord::batchSize},
    {MarkerFields::kNumberOfQualityPassport.latin1(), &MarkerRecord::numberOfQualityPassport},
    {MarkerFields::kNumberOfQualityPassportBlank.latin1(), &MarkerRecord::numberOfQualityPassportBlank},
    {MarkerFields::kExpireTime.latin1(), &MarkerRecord::expireTime},
    {MarkerFields::kServerDateOfCreation.latin1(), &MarkerRecord::dateOfCreation},
    {MarkerFields::kServerDateOfModification.latin1(), &MarkerRecord::dateOfModification},
    {MarkerFields::kSpecification.latin1(), &MarkerRecord::specification},
};

const int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));

// Replies list a marker's children in the same order every time, so the field after the
// last one found is tried first; any other order still finds its field, a little slower.
QString MarkerRecord::*fieldOf(const QStringRef &id, int *next)
{
    for (int tried = 0; tried < kFieldCount; ++tried) {
        const int i = (*next + tried) % kFieldCount;
        if (id == kFields[i].id) {
            *next = (i + 1) % kFieldCount;
            return kFields[i].member;
        }
    }
    return nullptr;
}

// At a value element's start tag: its text, that of nested elements included (comments
// and processing instructions left out). Leaves the reader on the value's end tag. The
// usual value is one piece of text, which is copied once, at its final size; when it is
// the same text as `previous` (the field of the marker before), that string is shared
// instead: most fields repeat from marker to marker, and a large reply then costs a
// fraction of the allocations and memory.
QString readValueText(Reader &xml, const QString &previous)
{
    QString text;
    for (int depth = 1;;) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (text.isNull()) {
                // A tight copy: QStringRef::toString() would share the reader's whole text
                // buffer (and its spare capacity) when the text fills it.
                const QStringRef piece = xml.text();
                if (!piece.isEmpty())
                    text = piece == previous ? previous : QString(piece.unicode(), piece.size());
            } else {
                text += xml.text();
            }
            break;
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            if (--depth == 0)
                return text;
            break;
        case QXmlStreamReader::Invalid:
            return text;
        default:
            break;
        }
    }
}

// At a child's start tag: the text of its value element, whatever white space or comments
// come before it; empty when the child holds no element. Leaves the reader on the child's
// end tag.
QString readChildValue(Reader &xml, const QString &previous)
{
    QString value;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            value = readValueText(xml, previous);
            xml.skipCurrentElement(); // anything after the value element, up to the child's end
            break;
        }
        if (token == QXmlStreamReader::EndElement)
            break;
    }
    return value;
}

// At the start tag of a Marker object: fills `record` from its children and leaves the
// reader on the object's end tag (or on the fault that cut it off). `previous` is the
// marker read before it.
void readMarker(Reader &xml, MarkerRecord *record, const MarkerRecord &previous)
{
    static const QLatin1String childTag("child"), idAttribute("id");
    int next = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement)
            return; // values are read whole, so the next end tag inside a marker is its own
        if (token != QXmlStreamReader::StartElement)
            continue;
        QString MarkerRecord::*member = nullptr;
        if (xml.name() == childTag)
            member = fieldOf(xml.attributes().value(idAttribute), &next);
        if (member)
            record->*member = readChildValue(xml, previous.*member);
        else
            xml.skipCurrentElement();
    }
}

} // namespace

bool MarkerSearchReader::read(const QByteArray &body, MarkerRecordList *records, QString *error)
{
    static const QLatin1String arrayTag("array"), objectTag("object"), typeAttribute("type"), markerType("Marker"),
        referenceAttribute("referenceid");

    // Every marker the server returns has been accepted by it; the text is shared by all of them.
    const QString accepted = SendingState::text(SendingState::Saved::Accepted);

    Reader xml(body);
    int arrayDepth = 0;
    MarkerRecord previous;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringRef name = xml.name();
            if (name == arrayTag) {
                ++arrayDepth;
            } else if (arrayDepth > 0 && name == objectTag) {
                const QXmlStreamAttributes attributes = xml.attributes();
                if (attributes.value(typeAttribute) == markerType) {
                    MarkerRecord record;
                    record.markerId = attributes.value(referenceAttribute).toString();
                    record.saved = accepted;
                    readMarker(xml, &record, previous);
                    if (xml.hasError())
                        break;
                    previous = record;
                    records->push_back(std::move(record));
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (arrayDepth > 0 && xml.name() == arrayTag)
                --arrayDepth;
        }
    }
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("%1 (line %2, column %3)")
                         .arg(xml.xml.errorString())
                         .arg(xml.xml.lineNumber())
                         .arg(xml.xml.columnNumber());
        return false;
    }
    return true;
}

bool MarkerSearchReader::isOfVendor(const QString &vendorIdText, int vendorId)
{
    bool ok = false;
    const qint64 value = vendorIdText.trimmed().toLongLong(&ok);
    return ok && value == vendorId;
}

QStringList MarkerSearchReader::removeOtherVendors(MarkerRecordList *records, int vendorId)
{
    QStringList removed;
    MarkerRecordList kept;
    for (MarkerRecord &record : *records) {
        if (isOfVendor(record.vendorId, vendorId))
            kept.push_back(std::move(record));
        else
            removed.append(record.UID);
    }
    records->swap(kept);
    return removed;
}
