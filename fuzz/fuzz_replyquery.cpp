// The reply queries of the XML object replies (server information, vendor, catalogue,
// publication and status results, search by number), on any bytes.

#include "server/replyquery.h"

#include <QCoreApplication>
#include <QDomElement>

#include <cstddef>
#include <cstdint>

namespace
{
// The common prefix of every query below: the returnedValue child of the reply's top-level object.
const QString kReturned = QStringLiteral("doc($response)/object/child[@id='returnedValue']/");
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The query is built from the raw bytes whether or not they form XML; each call below discards
    // its result, so only a crash counts.
    const ReplyQuery query(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    query.allValues(kReturned + QStringLiteral("object[@type='ServerInfo']/child[@id='supportedAPIVersions']/array/"
                                               "child/string"),
                    QStringLiteral("string"));
    query.firstValue(kReturned + QStringLiteral("object[@type='Vendor']/child[@id='vendorId']"), QStringLiteral("int"));
    query.evaluate(kReturned + QStringLiteral("object[@type='Error']"));
    const QDomElement results = query.selectAll(kReturned + QStringLiteral("array/child/struct/child"));
    // Each selected element's first grandchild goes to childValue; when an element has no element
    // children this passes a null element, which childValue must also take.
    for (QDomElement result = results.firstChildElement(); !result.isNull(); result = result.nextSiblingElement())
        ReplyQuery::childValue(result.firstChildElement().firstChildElement());
    const QDomElement catalogue = query.selectAll(kReturned + QStringLiteral("array"));
    // elementsByTagName searches the whole subtree, so nested objects at any depth reach
    // childValue too.
    const QDomNodeList objects = catalogue.elementsByTagName(QStringLiteral("object"));
    for (int i = 0; i < objects.size(); ++i)
        ReplyQuery::childValue(objects.at(i).firstChildElement());
    return 0;
}
