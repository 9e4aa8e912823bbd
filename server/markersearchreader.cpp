#include "server/markersearchreader.h"

#include <QXmlStreamReader>

namespace {

struct Field {
    QLatin1String id;
    QString MarkerRecord::*member;
};

const Field fields[] = {
    {QLatin1String("UID"), &MarkerRecord::UID},
    {QLatin1String("UIDClean"), &MarkerRecord::UIDClean},
    {QLatin1String("vendorId"), &MarkerRecord::vendorId},
    {QLatin1String("tokenShortId"), &MarkerRecord::tokenShortId},
    {QLatin1String("statusCode"), &MarkerRecord::statusCode},
    {QLatin1String("unitTypeId"), &MarkerRecord::unitTypeId},
    {QLatin1String("hash"), &MarkerRecord::hash},
    {QLatin1String("unitMeasure"), &MarkerRecord::unitMeasure},
    {QLatin1String("quantityPerUnit"), &MarkerRecord::quantityPerUnit},
    {QLatin1String("dateOfProduction"), &MarkerRecord::dateOfProduction},
    {QLatin1String("batchNumber"), &MarkerRecord::batchNumber},
    {QLatin1String("batchSize"), &MarkerRecord::batchSize},
    {QLatin1String("numberOfQualityPassport"), &MarkerRecord::numberOfQualityPassport},
    {QLatin1String("numberOfQualityPassportBlank"), &MarkerRecord::numberOfQualityPassportBlank},
    {QLatin1String("expireTime"), &MarkerRecord::expireTime},
    {QLatin1String("creation_date"), &MarkerRecord::dateOfCreation},
    {QLatin1String("modification_date"), &MarkerRecord::dateOfModification},
    {QLatin1String("specification"), &MarkerRecord::specification},
};

QString MarkerRecord::*fieldOf(const QStringRef &id)
{
    for (const Field &field : fields) {
        if (id == field.id)
            return field.member;
    }
    return nullptr;
}

// At a child's start tag: the text of its value element, whatever white space or comments
// come before it; empty when the child holds no element. Leaves the reader on the child's
// end tag.
QString readChildValue(QXmlStreamReader &xml)
{
    QString value;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            xml.skipCurrentElement(); // anything after the value element, up to the child's end
            break;
        }
        if (token == QXmlStreamReader::EndElement)
            break;
    }
    return value;
}

} // namespace

bool MarkerSearchReader::read(const QByteArray &body, MarkerRecordList *records, QString *error)
{
    static const QLatin1String arrayTag("array"), objectTag("object"), childTag("child"), typeAttribute("type"),
        markerType("Marker"), idAttribute("id"), referenceAttribute("referenceid");

    QXmlStreamReader xml(body);
    int arrayDepth = 0;
    bool inMarker = false;
    MarkerRecord record;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringRef name = xml.name();
            if (inMarker) {
                if (name != childTag) {
                    xml.skipCurrentElement();
                    continue;
                }
                QString MarkerRecord::*member = fieldOf(xml.attributes().value(idAttribute));
                if (member)
                    record.*member = readChildValue(xml);
                else
                    xml.skipCurrentElement();
            } else if (name == arrayTag) {
                ++arrayDepth;
            } else if (arrayDepth > 0 && name == objectTag) {
                const QXmlStreamAttributes attributes = xml.attributes();
                if (attributes.value(typeAttribute) == markerType) {
                    inMarker = true;
                    record = MarkerRecord();
                    record.markerId = attributes.value(referenceAttribute).toString();
                    record.saved = QStringLiteral("1");
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (inMarker) {
                // Values are read whole, so the next end tag inside a marker is its own.
                inMarker = false;
                records->push_back(std::move(record));
            } else if (xml.name() == arrayTag && arrayDepth > 0) {
                --arrayDepth;
            }
        }
    }
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("%1 (line %2, column %3)")
                         .arg(xml.errorString())
                         .arg(xml.lineNumber())
                         .arg(xml.columnNumber());
        return false;
    }
    return true;
}
