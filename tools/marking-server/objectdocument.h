#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <vector>

// Reading and writing the documents of the XML object protocol: `object` (with a `type`),
// `struct` and `array` hold `child` elements with an `id`, each holding one value element;
// `string`, `int`, `float` hold text.
namespace ObjectDocument
{

struct Member;

// One value element as it stood in the document, with what a strict reader wants to see:
// the order of the members, how the text was written and anything stray around it.
struct Node {
    QString tag;                 // "object", "struct", "array", "string", "int", "float", "boolean"
    QString type;                // an object's `type` attribute
    bool hasType = false;        // the `type` attribute was there
    QString text;                // a scalar's text, CDATA sections joined
    bool cdata = false;          // a scalar held a CDATA section
    bool plain = false;          // a scalar held text outside CDATA sections
    bool strayText = false;      // a container held text between its members
    std::vector<Member> members; // a container's `child` elements in document order

    bool isScalar() const;
    const Node *member(const QString &id) const; // the first member of that id, or null
    QVariant toVariant() const;
};

struct Member {
    QString id;
    Node value;
};

// The whole request document: the root `object` and its declaration.
struct Document {
    Node root;
    QString version;  // of the XML declaration; empty without one
    QString encoding; // likewise
};

// Reads a request document into its tree. False with `error` set when it cannot be read as one:
// not well-formed, the root is no `object`, an element where none belongs, a member that is not
// a `child` with an `id` holding exactly one value element.
bool parse(const QByteArray &xml, Document *document, QString *error);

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
