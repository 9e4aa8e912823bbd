#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <QVector>

// Reading and writing the documents of the XML object protocol: `object` (with a `type`),
// `struct` and `array` hold `child` elements with an `id`, each holding one value element;
// `string`, `int`, `float` hold text.
namespace ObjectDocument
{

// The root `object` of a request as a map: objects and structs become maps (an object's type
// under "@type"), arrays lists in child order, scalar values their exact text (CDATA sections
// joined). False with `error` set when the document does not follow the grammar.
bool parse(const QByteArray &xml, QVariantMap *root, QString *error);

// Writes a reply: the declaration, `object` "SimpleObjectResponse", the `functionName` child and
// the open `child` "returnedValue"; finish() closes them and hands back the bytes. A writer of
// its own rather than QXmlStreamWriter: search replies run to a hundred megabytes, and this one
// is several times faster. Indented output has the layout of QXmlStreamWriter's auto-formatting.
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
    void value(const char *tag, const QString &text);
    void childValue(const QString &id, const char *tag, const QString &text);
    void attribute(const char *name, const QString &value); // right after a start

private:
    void start(const char *name);
    void newLine(int depth);

    QByteArray m_bytes;
    QVector<const char *> m_open;
    bool m_indented;
    bool m_startOpen = false;   // the last start tag still lacks its '>'
    bool m_hadChildren = false; // the innermost open element holds elements
};

} // namespace ObjectDocument
