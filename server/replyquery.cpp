/*
 * The constructor checks the body's shape once and keeps it only when it passes, so an empty
 * m_body stands for every bad reply and makes every query return nothing. evaluate runs an XQuery
 * with the body bound as $response and serialises the selection to text. selectAll parses that
 * text as a DOM, and firstValue and allValues search it by tag name. Each query reads the whole
 * body again.
 */
#include "server/replyquery.h"

#include <QAbstractMessageHandler>
#include <QBuffer>
#include <QDebug>
#include <QDomDocument>
#include <QDomNodeList>
#include <QXmlQuery>
#include <QXmlStreamReader>

namespace
{

// A bad reply is reported by its caller; the query engine's own complaints would only
// repeat it on stderr.
class QuietMessageHandler : public QAbstractMessageHandler
{
protected:
    void handleMessage(QtMsgType, const QString &, const QUrl &, const QSourceLocation &) override {}
};

QDomElement parseWrapped(const QString &xml)
{
    QDomDocument document;
    // Several selected nodes have no common parent; the wrapper makes them one well-formed
    // document. A parse failure gives a null element.
    if (!document.setContent(QStringLiteral("<root>") + xml + QStringLiteral("</root>")))
        return QDomElement();
    return document.documentElement();
}

} // namespace

ReplyQuery::ReplyQuery(const QByteArray &body)
{
    const QString fault = checkShape(body);
    // An empty body also fails the check but is not logged; either way m_body stays empty.
    if (fault.isEmpty())
        m_body = body;
    else if (!body.isEmpty())
        qWarning().noquote() << QStringLiteral("Malformed reply refused: ") + fault;
}

QString ReplyQuery::checkShape(const QByteArray &body, int maxDepth)
{
    QXmlStreamReader xml(body);
    int depth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // Depth counts open elements: with maxDepth 64, the 65th nested start element refuses
            // the reply before the parser reads further.
            if (++depth > maxDepth)
                return QStringLiteral("nested deeper than %1 elements (line %2)").arg(maxDepth).arg(xml.lineNumber());
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
            // Entity declarations could make a short reply expand without bound.
            return QStringLiteral("a document type declaration (line %1)").arg(xml.lineNumber());
        default:
            break;
        }
    }
    if (xml.hasError())
        return QStringLiteral("%1 (line %2, column %3)")
            .arg(xml.errorString())
            .arg(xml.lineNumber())
            .arg(xml.columnNumber());
    return QString();
}

QString ReplyQuery::evaluate(const QString &path) const
{
    if (m_body.isEmpty())
        return QString();
    // QBuffer needs a non-const QByteArray, and m_body is const here, so the body is copied.
    QByteArray body = m_body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly);
    QuietMessageHandler quiet;
    QXmlQuery query;
    query.setMessageHandler(&quiet);
    query.bindVariable(QStringLiteral("response"), &buffer);
    query.setQuery(path);
    QString result;
    if (!query.isValid() || !query.evaluateTo(&result))
        return QString();
    return result.trimmed(); // an empty selection still serialises as a line break
}

QDomElement ReplyQuery::selectAll(const QString &path) const
{
    const QString xml = evaluate(path);
    return xml.isEmpty() ? QDomElement() : parseWrapped(xml);
}

QString ReplyQuery::firstValue(const QString &path, const QString &tag) const
{
    const QDomElement root = selectAll(path);
    if (root.isNull())
        return QString();
    const QDomNodeList found = root.elementsByTagName(tag);
    if (found.isEmpty())
        return QString();
    const QString text = found.at(0).toElement().text();
    // A found element without text gives "" rather than a null string, so a present but empty
    // value stays distinct from a missing one.
    return text.isNull() ? QStringLiteral("") : text;
}

QStringList ReplyQuery::allValues(const QString &path, const QString &tag) const
{
    QStringList values;
    const QDomElement root = selectAll(path);
    if (root.isNull())
        return values;
    const QDomNodeList found = root.elementsByTagName(tag);
    for (int i = 0; i < found.size(); ++i)
        values.append(found.at(i).toElement().text());
    return values;
}

QString ReplyQuery::childValue(const QDomElement &child)
{
    return child.firstChildElement().text();
}
