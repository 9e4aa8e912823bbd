#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <QXmlStreamWriter>

// Reading and writing the documents of the XML object protocol: `object` (with a `type`),
// `struct` and `array` hold `child` elements with an `id`, each holding one value element;
// `string`, `int`, `float` hold text.
namespace ObjectDocument {

// The root `object` of a request as a map: objects and structs become maps (an object's type
// under "@type"), arrays lists in child order, scalar values their exact text (CDATA sections
// joined). False with `error` set when the document does not follow the grammar.
bool parse(const QByteArray &xml, QVariantMap *root, QString *error);

// Writes a reply: the declaration, `object` "SimpleObjectResponse", the `functionName` child and
// the open `child` "returnedValue"; finish() closes them and hands back the bytes.
class ReplyWriter
{
public:
    ReplyWriter(const QString &functionName, bool indented);
    QByteArray finish();

    void startChild(const QString &id);
    void startObject(const QString &type);
    void startArray();
    void startStruct();
    void end(); // closes the innermost open element
    void value(const QString &tag, const QString &text);
    void childValue(const QString &id, const QString &tag, const QString &text);
    QXmlStreamWriter &writer() { return m_writer; }

private:
    QByteArray m_bytes;
    QXmlStreamWriter m_writer;
};

} // namespace ObjectDocument
