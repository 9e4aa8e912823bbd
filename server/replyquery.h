#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QString>
#include <QStringList>

// Reads values out of an XML object reply: an XPath over the reply (bound as
// $response) selects nodes, whose XML text is then read as a DOM. Paths start with
// "doc($response)/object/child[@id='returnedValue']/".
//
// A reply that is not well-formed gives no values, and so does one nested deeper than
// `kMaxDepth` elements: the protocol never needs more than a few levels, while the query
// engine and the DOM recurse per level and a deep enough reply would exhaust the stack or
// the memory before it is read. Plain value, any one thread.
class ReplyQuery
{
public:
    static constexpr int kMaxDepth = 64;

    explicit ReplyQuery(const QByteArray &body);

    // False for a reply that is not well-formed or nests deeper than kMaxDepth elements;
    // such a reply gives no values.
    bool isReadable() const { return !m_body.isEmpty(); }
    // The check behind isReadable: empty when `body` is well-formed and no deeper than
    // `maxDepth`, otherwise what is wrong. Reads the body once, without recursion.
    static QString checkShape(const QByteArray &body, int maxDepth = kMaxDepth);

    // The XML text of the nodes the path selects; empty when none or on a bad reply.
    QString evaluate(const QString &path) const;
    // The selected nodes wrapped in one <root> element (several nodes stay readable).
    QDomElement selectAll(const QString &path) const;
    // The text of the first `tag` element among the selected nodes; null when there is none.
    QString firstValue(const QString &path, const QString &tag) const;
    // The text of every `tag` element among the selected nodes, in document order.
    QStringList allValues(const QString &path, const QString &tag) const;

    // The text of the value element of a <child>: its first child element (white space
    // and comments before it are skipped), CDATA included.
    static QString childValue(const QDomElement &child);

private:
    QByteArray m_body;
};
