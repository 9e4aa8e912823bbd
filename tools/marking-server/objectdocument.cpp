#include "objectdocument.h"

#include <QXmlStreamReader>

namespace ObjectDocument {
namespace {

QVariant readChild(QXmlStreamReader &reader);

// The reader stands on the start tag of a value element.
QVariant readValue(QXmlStreamReader &reader)
{
    const QStringRef tag = reader.name();
    if (tag == QLatin1String("string") || tag == QLatin1String("int") || tag == QLatin1String("float")
        || tag == QLatin1String("boolean"))
        return reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (tag == QLatin1String("array")) {
        QVariantList list;
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("child")) {
                reader.raiseError(QStringLiteral("array item is not a child element"));
                return {};
            }
            if (reader.attributes().value(QLatin1String("id")) != QString::number(list.size())) {
                reader.raiseError(QStringLiteral("array child %1 has the id \"%2\"")
                                      .arg(list.size())
                                      .arg(reader.attributes().value(QLatin1String("id"))));
                return {};
            }
            list.append(readChild(reader));
        }
        return list;
    }
    if (tag == QLatin1String("object") || tag == QLatin1String("struct")) {
        QVariantMap map;
        if (tag == QLatin1String("object"))
            map.insert(QStringLiteral("@type"), reader.attributes().value(QLatin1String("type")).toString());
        while (reader.readNextStartElement()) {
            const QString id = reader.attributes().value(QLatin1String("id")).toString();
            if (reader.name() != QLatin1String("child") || id.isEmpty()) {
                reader.raiseError(QStringLiteral("member is not a child element with an id"));
                return {};
            }
            map.insert(id, readChild(reader));
        }
        return map;
    }
    reader.raiseError(QStringLiteral("unknown value element <%1>").arg(tag));
    return {};
}

// The reader stands on the start tag of a `child`; it holds exactly one value element.
QVariant readChild(QXmlStreamReader &reader)
{
    QVariant value;
    bool seen = false;
    while (reader.readNextStartElement()) {
        if (seen) {
            reader.raiseError(QStringLiteral("child holds more than one value"));
            return {};
        }
        value = readValue(reader);
        seen = true;
    }
    if (!seen && !reader.hasError())
        reader.raiseError(QStringLiteral("child without a value"));
    return value;
}

} // namespace

bool parse(const QByteArray &xml, QVariantMap *root, QString *error)
{
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("object")) {
        *error = reader.hasError() ? reader.errorString() : QStringLiteral("the root is not an object");
        return false;
    }
    const QVariant value = readValue(reader);
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    if (reader.hasError()) {
        *error = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        return false;
    }
    *root = value.toMap();
    return true;
}

ReplyWriter::ReplyWriter(const QString &functionName, bool indented) : m_writer(&m_bytes)
{
    m_writer.setAutoFormatting(indented);
    m_writer.writeStartDocument();
    startObject(QStringLiteral("SimpleObjectResponse"));
    childValue(QStringLiteral("functionName"), QStringLiteral("string"), functionName);
    startChild(QStringLiteral("returnedValue"));
}

QByteArray ReplyWriter::finish()
{
    m_writer.writeEndDocument();
    return m_bytes;
}

void ReplyWriter::startChild(const QString &id)
{
    m_writer.writeStartElement(QStringLiteral("child"));
    m_writer.writeAttribute(QStringLiteral("id"), id);
}

void ReplyWriter::startObject(const QString &type)
{
    m_writer.writeStartElement(QStringLiteral("object"));
    m_writer.writeAttribute(QStringLiteral("type"), type);
}

void ReplyWriter::startArray()
{
    m_writer.writeStartElement(QStringLiteral("array"));
}

void ReplyWriter::startStruct()
{
    m_writer.writeStartElement(QStringLiteral("struct"));
}

void ReplyWriter::end()
{
    m_writer.writeEndElement();
}

void ReplyWriter::value(const QString &tag, const QString &text)
{
    m_writer.writeTextElement(tag, text);
}

void ReplyWriter::childValue(const QString &id, const QString &tag, const QString &text)
{
    startChild(id);
    value(tag, text);
    end();
}

} // namespace ObjectDocument
