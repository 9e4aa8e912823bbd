#pragma once

#include "tools/marking-server/markingserver.h"
#include "tools/marking-server/objectdocument.h"

#include <QString>

// The rules of the marking server's two protocols, as a strict server applies them to what a
// client sends. Each check answers why a request breaks them (the first thing found, with the
// place in the request), or an empty text when it follows them.
//
// XML object protocol: POST to "/1.0/0.2/<Manager>/" as "application/x-www-form-urlencoded"
// with exactly the fields signature, authblock, requestobj, clientzone, clienttime,
// authencryption in that order; clientzone "UTC+N" or "UTC-N" (N 0..14), clienttime eight
// lowercase hex digits. The request object: an XML declaration (1.0, UTF-8), the root `object`
// "SimpleObjectRequest" with `functionName` then `paramStruct`; every member a `child` with an
// `id`, array ids "0", "1", ... in order, every `object` typed, no stray text. The parameters of
// each function, member by member in order, with their value elements, `int` and `float` texts
// that are numbers, strings as CDATA or as plain text as each member is written, the required
// values present, the vendor's own id where one is named, the client's own id as the
// tokenShortId of every published marker, at most 300 markers a publication.
//
// REST: the method, the content type ("application/json" where the call has one, no header
// where it has none), no body on a GET, no Authorization on the login, the JSON bodies member
// by member: the login {login, password, type "token"}, the link packets {prod_id = the client,
// metadata_type "SPECIFICATION", metadata {specification, ref, date}, uid: 1..100 texts}.
//
// Plain functions, any thread.
namespace ProtocolCheck
{

// What the server knows of its one client.
struct Peer {
    QString clientId;
    int vendorId = 0;
};

// The frame of an XML object request: path, content type, form fields and their values.
QString objectFrame(const MarkingServer::JournalEntry &entry);

// The request document sent to `manager`.
QString objectDocument(const QString &manager, const ObjectDocument::Document &document, const Peer &peer);

// A call of one of the REST routes (entry.route).
QString restCall(const MarkingServer::JournalEntry &entry, const Peer &peer);

// The largest publication and link packet a client may send.
constexpr int kMaxPublishedMarkers = 300;
constexpr int kMaxLinkedUids = 100;

} // namespace ProtocolCheck
