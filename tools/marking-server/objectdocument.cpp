/*
 * Parses request documents of the XML object protocol into a Node tree, and writes reply documents
 * straight into a byte array. parse() skips the prolog, keeping the declaration's version and
 * encoding, and requires an `object` root. readValue and readChild then recurse into each other:
 * containers accept only `child` elements with an id, each holding exactly one value element, and
 * scalars gather their text while noting whether it came as CDATA or as plain text.
 * Node::toVariant flattens the tree into maps and lists. ReplyWriter keeps a stack of open element
 * names and two flags; these decide whether a pending start tag is closed with '>' or collapsed to
 * '/>', and whether a closing tag gets its own indented line.
 */
#include "tools/marking-server/objectdocument.h"

#include <QXmlStreamReader>

namespace ObjectDocument
{
namespace
{

// "boolean" counts as a scalar here, so the parser accepts it; the protocol check is what refuses
// it in requests.
bool isScalarTag(QStringRef tag)
{
    return tag == QLatin1String("string") || tag == QLatin1String("int") || tag == QLatin1String("float") ||
           tag == QLatin1String("boolean");
}

// Declared ahead because readValue and readChild call each other for nested containers.
bool readChild(QXmlStreamReader &reader, Node *value);

// The reader stands on the start tag of a value element.
bool readValue(QXmlStreamReader &reader, Node *node)
{
    node->tag = reader.name().toString();
    // Every Characters token is appended, so text split across CDATA sections and plain runs is
    // joined: "<string>a<![CDATA[b]]></string>" gives text "ab" with both cdata and plain set.
    if (isScalarTag(reader.name())) {
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::Characters:
                node->text += reader.text();
                (reader.isCDATA() ? node->cdata : node->plain) = true;
                break;
            // A scalar holds text only; any nested element fails the whole parse.
            case QXmlStreamReader::StartElement:
                reader.raiseError(QStringLiteral("<%1> inside <%2>").arg(reader.name(), node->tag));
                return false;
            case QXmlStreamReader::EndElement:
                return true;
            default:
                break;
            }
        }
        return false;
    }
    const bool object = reader.name() == QLatin1String("object");
    if (!object && reader.name() != QLatin1String("struct") && reader.name() != QLatin1String("array")) {
        reader.raiseError(QStringLiteral("unknown value element <%1>").arg(reader.name()));
        return false;
    }
    // hasType is kept apart from type so that a missing attribute and `type=""` can be told apart
    // later.
    if (object) {
        node->hasType = reader.attributes().hasAttribute(QLatin1String("type"));
        node->type = reader.attributes().value(QLatin1String("type")).toString();
    }
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::Characters:
            // Whitespace between children is only layout. Any other text sets strayText, and the
            // flag stays set once it is set.
            node->strayText = node->strayText || !reader.isWhitespace();
            break;
        case QXmlStreamReader::StartElement: {
            // Comments and processing instructions fall to the default case and are skipped. Every
            // start element here must be a `child` carrying an `id`.
            if (reader.name() != QLatin1String("child") || !reader.attributes().hasAttribute(QLatin1String("id"))) {
                reader.raiseError(QStringLiteral("<%1> holds <%2> instead of a child with an id")
                                      .arg(node->tag, reader.name().toString()));
                return false;
            }
            Member member;
            member.id = reader.attributes().value(QLatin1String("id")).toString();
            if (!readChild(reader, &member.value))
                return false;
            node->members.push_back(std::move(member));
            break;
        }
        case QXmlStreamReader::EndElement:
            return true;
        default:
            break;
        }
    }
    return false;
}

// The reader stands on the start tag of a `child`; it holds exactly one value element.
bool readChild(QXmlStreamReader &reader, Node *value)
{
    bool seen = false;
    // readNextStartElement returns false at the child's own end tag or on an error, which leaves
    // the caller's loop standing on </child>.
    while (reader.readNextStartElement()) {
        if (seen) {
            reader.raiseError(QStringLiteral("child holds more than one value"));
            return false;
        }
        if (!readValue(reader, value))
            return false;
        seen = true;
    }
    // The hasError test keeps an earlier, more specific error from being replaced by this message.
    if (!seen && !reader.hasError())
        reader.raiseError(QStringLiteral("child without a value"));
    return !reader.hasError();
}

} // namespace

// The same tag set as isScalarTag, applied to the stored tag string.
bool Node::isScalar() const
{
    return tag == QLatin1String("string") || tag == QLatin1String("int") || tag == QLatin1String("float") ||
           tag == QLatin1String("boolean");
}

// A linear scan that returns the first match, so a later duplicate id is never seen through this
// call.
const Node *Node::member(const QString &id) const
{
    for (const Member &m : members) {
        if (m.id == id)
            return &m.value;
    }
    return nullptr;
}

QVariant Node::toVariant() const
{
    // Every scalar becomes its QString text whatever its tag, so an `int` 42 comes back as "42".
    if (isScalar())
        return text;
    if (tag == QLatin1String("array")) {
        QVariantList list;
        for (const Member &m : members)
            list.append(m.value.toVariant());
        return list;
    }
    // "@type" is inserted before the members, so a member whose id is "@type" replaces it.
    QVariantMap map;
    if (tag == QLatin1String("object"))
        map.insert(QStringLiteral("@type"), type);
    for (auto it = members.crbegin(); it != members.crend(); ++it) // the first of an id wins
        map.insert(it->id, it->value.toVariant());
    return map;
}

bool parse(const QByteArray &xml, Document *document, QString *error)
{
    QXmlStreamReader reader(xml);
    *document = Document();
    // The loop stops at the first start element. Without an XML declaration, version and encoding
    // stay empty.
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) {
        if (reader.tokenType() == QXmlStreamReader::StartDocument) {
            document->version = reader.documentVersion().toString();
            document->encoding = reader.documentEncoding().toString();
        }
    }
    if (reader.tokenType() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("object")) {
        *error = reader.hasError() ? reader.errorString() : QStringLiteral("the root is not an object");
        return false;
    }
    // The result is not used: a failure leaves an error on the reader, and that error is checked
    // below.
    readValue(reader, &document->root);
    // Reading on to the end makes the reader report anything after the root, such as a second
    // top-level element.
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    if (reader.hasError()) {
        *error = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        return false;
    }
    return true;
}

bool parse(const QByteArray &xml, QVariantMap *root, QString *error)
{
    Document document;
    if (!parse(xml, &document, error))
        return false;
    *root = document.root.toVariant().toMap();
    return true;
}

namespace
{

// Escapes text into out. In attributes, double quotes, newlines and tabs are written as references
// too, because an XML parser would otherwise normalize the whitespace into blanks.
void appendEscaped(QByteArray &out, const QString &text, bool attribute)
{
    // Most values are plain ASCII: copy them straight in, without a UTF-8 copy or escaping.
    bool ascii = true;
    bool plain = true;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        ascii = ascii && u < 0x80;
        // Control characters below 0x20 (tab, newline, CR among them) and the four characters & <
        // > " all force the slow path.
        plain = plain && u < 0x80 && u != '&' && u != '<' && u != '>' && u != '"' && u >= 0x20;
    }
    if (plain) {
        const int old = out.size();
        out.resize(old + text.size());
        char *to = out.data() + old;
        for (const QChar c : text)
            *to++ = char(c.unicode());
        return;
    }
    // ASCII text is walked QChar by QChar. Other text is walked as UTF-8 bytes; multi-byte
    // sequences hold no bytes below 0x80, so the switch only ever rewrites ASCII characters.
    const QByteArray utf8 = ascii ? QByteArray() : text.toUtf8();
    const int size = ascii ? text.size() : utf8.size();
    for (int i = 0; i < size; ++i) {
        const char c = ascii ? char(text.at(i).unicode()) : utf8.at(i);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            attribute ? out += "&quot;" : out += c;
            break;
        case '\n':
            attribute ? out += "&#10;" : out += c;
            break;
        // A CR is escaped everywhere, since XML parsers turn a literal CR into a newline.
        case '\r':
            out += "&#13;";
            break;
        case '\t':
            attribute ? out += "&#9;" : out += c;
            break;
        default:
            out += c;
        }
    }
}

} // namespace

// After construction two elements stay open, the root object and the returnedValue child, so the
// caller writes the returned value directly.
ReplyWriter::ReplyWriter(const QString &functionName, bool indented) : m_indented(indented)
{
    m_bytes.reserve(4096);
    m_bytes += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    startObject(QStringLiteral("SimpleObjectResponse"));
    childValue(QStringLiteral("functionName"), "string", functionName);
    startChild(QStringLiteral("returnedValue"));
}

// Closes every element still open, so callers need not end returnedValue or the root themselves.
QByteArray ReplyWriter::finish()
{
    while (!m_open.isEmpty())
        end();
    if (m_indented)
        m_bytes += '\n';
    return m_bytes;
}

void ReplyWriter::newLine(int depth)
{
    if (!m_indented)
        return;
    m_bytes += '\n';
    m_bytes.append(depth * 4, ' ');
}

// The '>' of the previous start tag is written only now, once it is known that content follows.
// The new tag is left open so that attribute() can append to it. The name pointer is stored until
// end(), and every call here passes a string literal.
void ReplyWriter::start(const char *name)
{
    if (m_startOpen)
        m_bytes += '>';
    newLine(m_open.size());
    m_bytes += '<';
    m_bytes += name;
    m_open.append(name);
    m_startOpen = true;
    m_hadChildren = false;
}

// Valid only while the start tag is still open, that is, before any value, start or end follows
// it.
void ReplyWriter::attribute(const char *name, const QString &value)
{
    m_bytes += ' ';
    m_bytes += name;
    m_bytes += "=\"";
    appendEscaped(m_bytes, value, true);
    m_bytes += '"';
}

void ReplyWriter::startChild(const QString &id)
{
    start("child");
    attribute("id", id);
}

void ReplyWriter::startObject(const QString &type)
{
    start("object");
    attribute("type", type);
}

void ReplyWriter::startArray()
{
    start("array");
}

void ReplyWriter::startStruct()
{
    start("struct");
}

// An element whose start tag never got its '>' had no content and is written self-closing:
// startArray(); end() gives "<array/>".
void ReplyWriter::end()
{
    const char *name = m_open.takeLast();
    if (m_startOpen) {
        m_bytes += "/>";
    } else {
        if (m_hadChildren)
            newLine(m_open.size());
        m_bytes += "</";
        m_bytes += name;
        m_bytes += '>';
    }
    m_startOpen = false;
    m_hadChildren = true; // the parent now holds an element
}

// Writes a complete scalar element in one go without pushing it onto m_open, so it needs no end().
void ReplyWriter::value(const char *tag, const QString &text)
{
    if (m_startOpen)
        m_bytes += '>';
    m_startOpen = false;
    newLine(m_open.size());
    m_bytes += '<';
    m_bytes += tag;
    m_bytes += '>';
    appendEscaped(m_bytes, text, false);
    m_bytes += "</";
    m_bytes += tag;
    m_bytes += '>';
    m_hadChildren = true;
}

// childValue("success", "string", "true") writes <child
// id="success"><string>true</string></child>.
void ReplyWriter::childValue(const QString &id, const char *tag, const QString &text)
{
    startChild(id);
    value(tag, text);
    end();
}

} // namespace ObjectDocument
