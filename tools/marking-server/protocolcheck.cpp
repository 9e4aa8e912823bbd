/*
 * Checks requests against the protocol and returns the first violation found as a message that
 * names its place, or an empty string when none is found. objectFrame checks the HTTP side of an
 * XML call: path shape, method, content type, form escapes, field order and field values.
 * objectDocument checks the parsed request object: the declaration, the general grammar, the
 * SimpleObjectRequest frame, that the function belongs to the path's manager, and then that
 * function's parameters, including that vendor and client ids match the Peer. restCall does the
 * same for REST routes, from method and content type down to the JSON bodies. Each check is
 * chained through `problem`: a later step runs only while `problem` is empty, so the message names
 * the earliest failure in the order the code checks.
 */
#include "tools/marking-server/protocolcheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace ProtocolCheck
{
namespace
{

using ObjectDocument::Node;

// How a scalar member must be written; scalar() maps Cdata and Plain to `string`, Integer to `int`
// and Decimal to `float`.
enum class Text {
    Cdata,   // a `string` written as a CDATA section
    Plain,   // a `string` written as plain text
    Integer, // an `int`: a decimal integer
    Decimal, // a `float`: a decimal number
};

// One expected member of an object. The list of rules fixes the member ids, their order and how
// each value is written.
struct Rule {
    const char *id;
    Text text;
    bool required; // the value must not be empty
};

// The members of a published Marker, in the order they are sent.
const QList<Rule> kPublishedMarker = {
    {"UID", Text::Cdata, true},
    {"UIDClean", Text::Cdata, true},
    {"vendorId", Text::Integer, true},
    {"tokenShortId", Text::Integer, true},
    {"statusCode", Text::Integer, true},
    {"unitTypeId", Text::Integer, true},
    {"hash", Text::Cdata, false}, // empty for the markers the program prints
    {"unitMeasure", Text::Cdata, false},
    {"quantityPerUnit", Text::Decimal, true},
    {"dateOfProduction", Text::Integer, true},
    {"batchNumber", Text::Cdata, false},
    {"batchSize", Text::Cdata, false},
    {"numberOfQualityPassport", Text::Cdata, false},
    {"specification", Text::Cdata, false},
    {"numberOfQualityPassportBlank", Text::Cdata, false},
    {"expireTime", Text::Integer, true},
    {"markerString", Text::Cdata, true},
};

// updateStatus markers carry their UID as plain text, unlike the CDATA UID of a published marker.
const QList<Rule> kStatusMarker = {{"UID", Text::Plain, true}, {"statusCode", Text::Integer, true}};
// The two bounds of a `_search_intRange` object, in this order, both required integers.
const QList<Rule> kIntRange = {{"moreOrEqual", Text::Integer, true}, {"lessOrEqual", Text::Integer, true}};

// memberOrder demands exactly these six fields in this order, with no others and no repeats.
const QStringList kFormOrder = {QStringLiteral("signature"),  QStringLiteral("authblock"),
                                QStringLiteral("requestobj"), QStringLiteral("clientzone"),
                                QStringLiteral("clienttime"), QStringLiteral("authencryption")};

// Builds paths such as "markerList/0/hash"; an empty `where` gives the bare id, so top-level paths
// carry no leading '/'.
QString join(const QString &where, const QString &id)
{
    return where.isEmpty() ? id : where + QLatin1Char('/') + id;
}

QStringList idsOf(const Node &node)
{
    QStringList ids;
    for (const ObjectDocument::Member &m : node.members)
        ids.append(m.id);
    return ids;
}

QStringList idsOf(const QList<Rule> &rules)
{
    QStringList ids;
    for (const Rule &rule : rules)
        ids.append(QString::fromLatin1(rule.id));
    return ids;
}

// Why the member ids `got` are not exactly `expected` in that order.
QString memberOrder(const QString &where, const QStringList &got, const QStringList &expected)
{
    if (got == expected)
        return {};
    for (const QString &id : expected) {
        if (!got.contains(id))
            return QStringLiteral("%1: member \"%2\" missing").arg(where, id);
    }
    for (const QString &id : got) {
        if (!expected.contains(id))
            return QStringLiteral("%1: unexpected member \"%2\"").arg(where, id);
        if (got.count(id) > 1)
            return QStringLiteral("%1: member \"%2\" more than once").arg(where, id);
    }
    return QStringLiteral("%1: members in the order %2 instead of %3")
        .arg(where, got.join(QLatin1Char(',')), expected.join(QLatin1Char(',')));
}

// The grammar every value follows, wherever it stands.
QString grammar(const Node &node, const QString &where)
{
    if (node.isScalar()) {
        if (node.tag == QLatin1String("boolean"))
            return QStringLiteral("%1: <boolean> is no value element of requests").arg(where);
        return {};
    }
    if (node.strayText)
        return QStringLiteral("%1: text between the members of <%2>").arg(where, node.tag);
    if (node.tag == QLatin1String("object") && (!node.hasType || node.type.isEmpty()))
        return QStringLiteral("%1: <object> without a type").arg(where);
    const bool array = node.tag == QLatin1String("array");
    for (int i = 0; i < int(node.members.size()); ++i) {
        const ObjectDocument::Member &m = node.members.at(i);
        if (array && m.id != QString::number(i))
            return QStringLiteral("%1: array item %2 has the id \"%3\"").arg(where).arg(i).arg(m.id);
        if (m.id.isEmpty())
            return QStringLiteral("%1: member with an empty id").arg(where);
        const QString problem = grammar(m.value, join(where, m.id));
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

// A null node reports the member as missing. The object type is compared only when one is given.
QString container(const Node *node, const QString &where, const char *tag, const QString &type = QString())
{
    if (!node)
        return QStringLiteral("%1: missing").arg(where);
    if (node->tag != QLatin1String(tag))
        return QStringLiteral("%1: <%2> instead of <%3>").arg(where, node->tag, QLatin1String(tag));
    if (!type.isEmpty() && node->type != type)
        return QStringLiteral("%1: object of type \"%2\" instead of \"%3\"").arg(where, node->type, type);
    return {};
}

// Integers take only optional '-' and digits. Decimals also allow a fraction and an exponent, so
// "1.5" and "-2e3" pass while ".5" and "1." do not.
QString scalar(const Node &node, const QString &where, Text text, bool required)
{
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"));
    const char *tag = text == Text::Integer ? "int" : text == Text::Decimal ? "float" : "string";
    if (node.tag != QLatin1String(tag))
        return QStringLiteral("%1: <%2> instead of <%3>").arg(where, node.tag, QLatin1String(tag));
    // A Cdata rule needs a CDATA section and no plain text at all, so whitespace around the
    // section already fails. Because this test runs before the empty test, an empty
    // <string></string> fails for an optional Cdata member too.
    if (text == Text::Cdata && (!node.cdata || node.plain))
        return QStringLiteral("%1: the string is not one CDATA section").arg(where);
    if (text != Text::Cdata && node.cdata)
        return QStringLiteral("%1: CDATA where plain text belongs").arg(where);
    if (node.text.isEmpty())
        return required ? QStringLiteral("%1: empty").arg(where) : QString();
    if ((text == Text::Integer && !integer.match(node.text).hasMatch()) ||
        (text == Text::Decimal && !decimal.match(node.text).hasMatch()))
        return QStringLiteral("%1: \"%2\" is not a number for <%3>").arg(where, node.text, QLatin1String(tag));
    return {};
}

// An object holding exactly `rules`, in order.
QString members(const Node &node, const QString &where, const QList<Rule> &rules)
{
    QString problem = memberOrder(where, idsOf(node), idsOf(rules));
    for (int i = 0; problem.isEmpty() && i < rules.size(); ++i)
        problem = scalar(node.members.at(i).value, join(where, node.members.at(i).id), rules.at(i).text,
                         rules.at(i).required);
    return problem;
}

// Compares text, so "01" fails for vendor 1.
QString vendorIs(const Node &value, const QString &where, const Peer &peer)
{
    if (value.text != QString::number(peer.vendorId))
        return QStringLiteral("%1: vendor %2 instead of this client's vendor %3")
            .arg(where, value.text)
            .arg(peer.vendorId);
    return {};
}

// A workstation publishes only the markers it printed itself: their tokenShortId is the client
// whose authblock signed the request (the only client this server lets in).
QString clientIs(const Node &value, const QString &where, const Peer &peer)
{
    if (value.text != peer.clientId)
        return QStringLiteral("%1: client %2 instead of %3, who signed the request")
            .arg(where, value.text, peer.clientId);
    return {};
}

// paramStruct/markerList: an array of Marker objects, each checked by `item`.
template <typename Check> QString markerList(const Node &params, int limit, Check item)
{
    QString problem = memberOrder(QStringLiteral("paramStruct"), idsOf(params), {QStringLiteral("markerList")});
    if (problem.isEmpty())
        problem = container(params.member(QStringLiteral("markerList")), QStringLiteral("markerList"), "array");
    if (!problem.isEmpty())
        return problem;
    // container() has already confirmed that this member exists.
    const Node &list = *params.member(QStringLiteral("markerList"));
    if (limit > 0 && int(list.members.size()) > limit)
        return QStringLiteral("markerList: %1 markers, more than %2").arg(list.members.size()).arg(limit);
    for (const ObjectDocument::Member &m : list.members) {
        const QString where = QStringLiteral("markerList/") + m.id;
        problem = container(&m.value, where, "object", QStringLiteral("Marker"));
        if (problem.isEmpty())
            problem = item(m.value, where);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

// Marker must hold creation_date and then vendorId, each a `_search_intRange`. Both bounds of
// vendorId must equal the client's own vendor, so a range spanning several vendors is refused. The
// loop keeps going but does nothing once a problem is set.
QString periodSearch(const Node &marker, const Peer &peer)
{
    QString problem = memberOrder(QStringLiteral("Marker"), idsOf(marker),
                                  {QStringLiteral("creation_date"), QStringLiteral("vendorId")});
    for (const char *id : {"creation_date", "vendorId"}) {
        const QString where = QStringLiteral("Marker/") + QLatin1String(id);
        if (problem.isEmpty())
            problem = container(marker.member(QLatin1String(id)), where, "object", QStringLiteral("_search_intRange"));
        if (problem.isEmpty())
            problem = members(*marker.member(QLatin1String(id)), where, kIntRange);
    }
    if (!problem.isEmpty())
        return problem;
    const Node &vendor = *marker.member(QStringLiteral("vendorId"));
    // Index 0 is moreOrEqual and index 1 is lessOrEqual, as members() has just confirmed.
    problem = vendorIs(vendor.members.at(0).value, QStringLiteral("Marker/vendorId/moreOrEqual"), peer);
    return problem.isEmpty() ? vendorIs(vendor.members.at(1).value, QStringLiteral("Marker/vendorId/lessOrEqual"), peer)
                             : problem;
}

// The UID form: Marker/UID is a `_search_string` holding a single plain, non-empty `str`.
QString uidSearch(const Node &marker)
{
    QString problem = container(marker.member(QStringLiteral("UID")), QStringLiteral("Marker/UID"), "object",
                                QStringLiteral("_search_string"));
    return problem.isEmpty() ? members(*marker.member(QStringLiteral("UID")), QStringLiteral("Marker/UID"),
                                       {{"str", Text::Plain, true}})
                             : problem;
}

// The first three functions take an empty paramStruct. A published marker is checked for structure
// first, then for vendor, then for client.
QString parameters(const QString &function, const Node &params, const Peer &peer)
{
    if (function == QLatin1String("getServerInfo") || function == QLatin1String("getMyVendor") ||
        function == QLatin1String("getUnitTypesList"))
        return memberOrder(QStringLiteral("paramStruct"), idsOf(params), {});
    if (function == QLatin1String("publishMarker")) {
        return markerList(params, kMaxPublishedMarkers, [&peer](const Node &marker, const QString &where) {
            QString problem = members(marker, where, kPublishedMarker);
            if (problem.isEmpty())
                problem = vendorIs(*marker.member(QStringLiteral("vendorId")), where + "/vendorId", peer);
            if (problem.isEmpty())
                problem = clientIs(*marker.member(QStringLiteral("tokenShortId")), where + "/tokenShortId", peer);
            return problem;
        });
    }
    if (function == QLatin1String("updateStatus")) {
        return markerList(
            params, 0, [](const Node &marker, const QString &where) { return members(marker, where, kStatusMarker); });
    }
    // searchMarker and quarterMarksReport
    QString problem = memberOrder(QStringLiteral("paramStruct"), idsOf(params), {QStringLiteral("Marker")});
    if (problem.isEmpty())
        problem = container(params.member(QStringLiteral("Marker")), QStringLiteral("Marker"), "object",
                            QStringLiteral("Marker"));
    if (!problem.isEmpty())
        return problem;
    const Node &marker = *params.member(QStringLiteral("Marker"));
    // The UID form applies only to searchMarker with a Marker holding exactly UID. A
    // quarterMarksReport written that way falls through to periodSearch and fails there.
    if (function == QLatin1String("searchMarker") && idsOf(marker) == QStringList{QStringLiteral("UID")})
        return uidSearch(marker);
    return periodSearch(marker, peer);
}

// An unknown function yields an empty name, which never equals a manager taken from the path.
QString managerOf(const QString &function)
{
    if (function == QLatin1String("getServerInfo"))
        return QStringLiteral("ServerManager");
    if (function == QLatin1String("getMyVendor"))
        return QStringLiteral("VendorManager");
    if (function == QLatin1String("getUnitTypesList"))
        return QStringLiteral("UnitTypeManager");
    if (function == QLatin1String("publishMarker") || function == QLatin1String("updateStatus") ||
        function == QLatin1String("searchMarker") || function == QLatin1String("quarterMarksReport"))
        return QStringLiteral("MarkerManager");
    return {};
}

// Drops any parameters and lowercases: "Application/JSON; charset=UTF-8" gives "application/json".
// A missing header gives an empty result.
QByteArray mediaType(const MarkingServer::JournalEntry &entry)
{
    return entry.headers.value("content-type").split(';').first().trimmed().toLower();
}

// The JSON object of a body, or why there is none.
QString jsonObject(const MarkingServer::JournalEntry &entry, QJsonObject *object)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(entry.rawBody, &error);
    if (document.isNull())
        return QStringLiteral("body: not JSON: %1").arg(error.errorString());
    if (!document.isObject())
        return QStringLiteral("body: not a JSON object");
    *object = document.object();
    return {};
}

// Both lists are sorted, so memberOrder can only report a missing or an unexpected member, never
// an order.
QString jsonMembers(const QJsonObject &object, const QString &where, const QStringList &expected)
{
    QStringList got = object.keys();
    QStringList sorted = expected;
    std::sort(got.begin(), got.end());
    std::sort(sorted.begin(), sorted.end());
    // JSON members have no order; only the set counts.
    return memberOrder(where, got, sorted);
}

// The member must be a JSON string; a number, null or a missing member fails. `required` also
// refuses "".
QString jsonText(const QJsonObject &object, const QString &where, const QString &name, bool required)
{
    const QJsonValue value = object.value(name);
    if (!value.isString())
        return QStringLiteral("%1/%2: not a text").arg(where, name);
    if (required && value.toString().isEmpty())
        return QStringLiteral("%1/%2: empty").arg(where, name);
    return {};
}

// The login body holds exactly login, password and type, all non-empty text, with type "token".
QString loginBody(const QJsonObject &body)
{
    QString problem = jsonMembers(body, QStringLiteral("body"),
                                  {QStringLiteral("login"), QStringLiteral("password"), QStringLiteral("type")});
    for (const char *name : {"login", "password", "type"}) {
        if (problem.isEmpty())
            problem = jsonText(body, QStringLiteral("body"), QLatin1String(name), true);
    }
    if (problem.isEmpty() && body.value(QStringLiteral("type")).toString() != QLatin1String("token"))
        problem =
            QStringLiteral("body/type: \"%1\" instead of \"token\"").arg(body.value(QStringLiteral("type")).toString());
    return problem;
}

// Checks in order: the member set, prod_id equal to the client id, metadata_type equal to the
// string "SPECIFICATION", metadata with specification, ref and date (only ref may be empty), and
// uid as an array of 1 to kMaxLinkedUids non-empty strings.
QString linkPacket(const QJsonObject &packet, const Peer &peer)
{
    const QString where = QStringLiteral("body");
    QString problem = jsonMembers(packet, where,
                                  {QStringLiteral("prod_id"), QStringLiteral("metadata_type"),
                                   QStringLiteral("metadata"), QStringLiteral("uid")});
    if (problem.isEmpty())
        problem = jsonText(packet, where, QStringLiteral("prod_id"), true);
    if (problem.isEmpty() && packet.value(QStringLiteral("prod_id")).toString() != peer.clientId)
        problem = QStringLiteral("body/prod_id: \"%1\" is not this client")
                      .arg(packet.value(QStringLiteral("prod_id")).toString());
    if (problem.isEmpty() &&
        packet.value(QStringLiteral("metadata_type")) != QJsonValue(QStringLiteral("SPECIFICATION")))
        problem = QStringLiteral("body/metadata_type: not \"SPECIFICATION\"");
    if (!problem.isEmpty())
        return problem;
    if (!packet.value(QStringLiteral("metadata")).isObject())
        return QStringLiteral("body/metadata: not an object");
    const QJsonObject metadata = packet.value(QStringLiteral("metadata")).toObject();
    problem = jsonMembers(metadata, QStringLiteral("body/metadata"),
                          {QStringLiteral("specification"), QStringLiteral("ref"), QStringLiteral("date")});
    if (problem.isEmpty())
        problem = jsonText(metadata, QStringLiteral("body/metadata"), QStringLiteral("specification"), true);
    if (problem.isEmpty())
        problem = jsonText(metadata, QStringLiteral("body/metadata"), QStringLiteral("ref"), false);
    if (problem.isEmpty())
        problem = jsonText(metadata, QStringLiteral("body/metadata"), QStringLiteral("date"), true);
    if (!problem.isEmpty())
        return problem;
    if (!packet.value(QStringLiteral("uid")).isArray())
        return QStringLiteral("body/uid: not an array");
    const QJsonArray uids = packet.value(QStringLiteral("uid")).toArray();
    if (uids.isEmpty() || uids.size() > kMaxLinkedUids)
        return QStringLiteral("body/uid: %1 numbers, not 1 to %2").arg(uids.size()).arg(kMaxLinkedUids);
    for (int i = 0; i < uids.size(); ++i) {
        if (!uids.at(i).isString() || uids.at(i).toString().isEmpty())
            return QStringLiteral("body/uid/%1: not a number as text").arg(i);
    }
    return {};
}

} // namespace

QString objectFrame(const MarkingServer::JournalEntry &entry)
{
    // Only counts slashes: "/1.0/0.2/MarkerManager/" has four and ends with '/'. The segments
    // themselves are not compared here.
    if (!entry.path.endsWith(QLatin1Char('/')) || entry.path.count(QLatin1Char('/')) != 4)
        return QStringLiteral("path \"%1\" is not /1.0/0.2/<Manager>/").arg(entry.path);
    if (entry.method != QLatin1String("POST"))
        return QStringLiteral("method %1 instead of POST").arg(entry.method);
    if (mediaType(entry) != "application/x-www-form-urlencoded")
        return QStringLiteral("content type \"%1\" instead of a form")
            .arg(QString::fromLatin1(entry.headers.value("content-type")));
    // Runs on the raw body, before decoding: "50%" or "%zz" contains a '%' that is not followed by
    // two hex digits.
    static const QRegularExpression brokenEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (QString::fromLatin1(entry.rawBody).contains(brokenEscape))
        return QStringLiteral("form: a '%' that starts no escape");
    QString problem = memberOrder(QStringLiteral("form"), entry.formOrder, kFormOrder);
    if (!problem.isEmpty())
        return problem;
    if (entry.form.value(QStringLiteral("signature")) != QLatin1String("simpleObjects"))
        return QStringLiteral("form/signature: \"%1\"").arg(entry.form.value(QStringLiteral("signature")));
    if (entry.form.value(QStringLiteral("authencryption")) != QLatin1String("disabled"))
        return QStringLiteral("form/authencryption: \"%1\"").arg(entry.form.value(QStringLiteral("authencryption")));
    // Accepts whole hours from 0 to 14 without leading zeros: "UTC+3" passes, "UTC+03" and
    // "UTC+15" do not.
    static const QRegularExpression zone(QStringLiteral("^UTC[+-]([0-9]|1[0-4])$"));
    if (!zone.match(entry.form.value(QStringLiteral("clientzone"))).hasMatch())
        return QStringLiteral("form/clientzone: \"%1\" is not UTC+N or UTC-N")
            .arg(entry.form.value(QStringLiteral("clientzone")));
    static const QRegularExpression time(QStringLiteral("^[0-9a-f]{8}$"));
    if (!time.match(entry.form.value(QStringLiteral("clienttime"))).hasMatch())
        return QStringLiteral("form/clienttime: \"%1\" is not eight lowercase hex digits")
            .arg(entry.form.value(QStringLiteral("clienttime")));
    if (entry.form.value(QStringLiteral("authblock")).isEmpty())
        return QStringLiteral("form/authblock: empty");
    return {};
}

// A document without a declaration leaves version and encoding empty and fails here. The encoding
// name is compared without regard to case.
QString objectDocument(const QString &manager, const ObjectDocument::Document &document, const Peer &peer)
{
    if (document.version != QLatin1String("1.0") ||
        document.encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("requestobj: declaration version \"%1\" encoding \"%2\" instead of 1.0, UTF-8")
            .arg(document.version, document.encoding);
    const Node &root = document.root;
    QString problem = container(&root, QStringLiteral("requestobj"), "object", QStringLiteral("SimpleObjectRequest"));
    // The grammar runs over the whole tree first, so a structural error anywhere is reported
    // before any member rule.
    if (problem.isEmpty())
        problem = grammar(root, QString());
    if (problem.isEmpty())
        problem = memberOrder(QStringLiteral("requestobj"), idsOf(root),
                              {QStringLiteral("functionName"), QStringLiteral("paramStruct")});
    if (problem.isEmpty())
        problem =
            scalar(*root.member(QStringLiteral("functionName")), QStringLiteral("functionName"), Text::Plain, true);
    if (problem.isEmpty())
        problem = container(root.member(QStringLiteral("paramStruct")), QStringLiteral("paramStruct"), "struct");
    if (!problem.isEmpty())
        return problem;
    const QString function = root.member(QStringLiteral("functionName"))->text;
    // Both a known function sent under the wrong manager and an unknown function end here.
    if (managerOf(function) != manager)
        return QStringLiteral("no function \"%1\" under %2").arg(function, manager);
    return parameters(function, *root.member(QStringLiteral("paramStruct")), peer);
}

QString restCall(const MarkingServer::JournalEntry &entry, const Peer &peer)
{
    const QString &route = entry.route;
    // login and the two link packets are POSTs with JSON bodies. volume and statistic are GETs
    // that must still declare application/json. The other GETs must carry no content type at all.
    const bool login = route == QLatin1String("/api/v1/auth/login");
    const bool packet =
        route == QLatin1String("/api/v1/markers/metadata") || route == QLatin1String("/api/v1/markers/metadata/update");
    const bool json = login || packet || route == QLatin1String("/api/v1/volume") ||
                      route == QLatin1String("/api/v1/markers/metadata/statistic");
    const QLatin1String method(login || packet ? "POST" : "GET");
    if (entry.method != method)
        return QStringLiteral("method %1 instead of %2").arg(entry.method, method);
    if (json && mediaType(entry) != "application/json")
        return QStringLiteral("content type \"%1\" instead of application/json")
            .arg(QString::fromLatin1(entry.headers.value("content-type")));
    if (!json && entry.headers.contains("content-type"))
        return QStringLiteral("content type \"%1\" on a call without one")
            .arg(QString::fromLatin1(entry.headers.value("content-type")));
    if (login && entry.headers.contains("authorization"))
        return QStringLiteral("the login carries an Authorization header");
    // Every GET route stops here, and its body must be empty.
    if (!login && !packet) {
        return entry.rawBody.isEmpty() ? QString()
                                       : QStringLiteral("a body of %1 bytes on a GET").arg(entry.rawBody.size());
    }
    QJsonObject body;
    const QString problem = jsonObject(entry, &body);
    if (!problem.isEmpty())
        return problem;
    return login ? loginBody(body) : linkPacket(body, peer);
}

} // namespace ProtocolCheck
