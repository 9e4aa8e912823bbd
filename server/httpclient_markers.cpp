// Marker publication, status updates and searches of HttpClient.

#include "server/httpclient.h"

#include "core/appsettings.h"
#include "platform/freedmemory.h"
#include "server/markersearchreader.h"
#include "server/objectrequestwriter.h"
#include "server/publicationresult.h"
#include "server/replyquery.h"
#include "server/sessionobject.h"
#include "store/localdatabase.h"

#include <QDebug>
#include <QDomElement>
#include <QMutexLocker>
#include <QSet>
#include <QThreadPool>

using namespace MarkerFields;

namespace
{

// Builds the MarkerManager requests that publish markers, change their status and search them, and
// turns each reply into changes of LocalDatabase and into signals. Each request carries a
// SessionObject as its originating object. The matching *Finished handler takes it back with
// takeSession, and uses the UIDs and value it holds to limit what the reply may change.
// Publication is held back by publishReplyReceived and riseFlag while a reply is awaited. A period
// search stamps its session with a generation from m_searchGeneration; the pool task that stores a
// result drops it once a later search has been sent, and m_searchStoreMutex keeps two stores from
// interleaving.
const QString kResultsPath =
    QStringLiteral("doc($response)/object/child[@id='returnedValue']/array/child/struct/child");
const QString kMarkerManager = QStringLiteral("MarkerManager");

// success and reason stay null until their child is found. A marker whose reply has neither keeps
// both null and still yields an entry.
struct MarkerResult {
    QString uid;
    QString success;
    QString reason;
};

// The per-marker results of a publication or status reply, in document order.
QList<MarkerResult> readMarkerResults(const QByteArray &body)
{
    // Each element under the selected path is one marker's result: its id attribute is the UID,
    // and its first child element, when it is an object, holds child elements whose id attribute
    // names success or reason.
    QList<MarkerResult> results;
    const QDomElement root = ReplyQuery(body).selectAll(kResultsPath);
    for (QDomElement result = root.firstChildElement(); !result.isNull(); result = result.nextSiblingElement()) {
        MarkerResult entry;
        entry.uid = result.attribute(QStringLiteral("id"));
        const QDomElement object = result.firstChildElement();
        if (object.tagName() == QLatin1String("object")) {
            for (QDomElement child = object.firstChildElement(QStringLiteral("child")); !child.isNull();
                 child = child.nextSiblingElement(QStringLiteral("child"))) {
                const QString id = child.attribute(QStringLiteral("id"));
                // The isNull tests keep the first child with each id, so a duplicate later in the
                // same object is ignored. Values are trimmed, so padding around the text does not
                // change what isTrue or PublicationResult see.
                if (id == QLatin1String("success") && entry.success.isNull())
                    entry.success = ReplyQuery::childValue(child).trimmed();
                else if (id == QLatin1String("reason") && entry.reason.isNull())
                    entry.reason = ReplyQuery::childValue(child).trimmed();
            }
        }
        // An entry is appended even when no object element was found, with empty success and
        // reason, so the caller decides what such a marker gets.
        results.append(entry);
    }
    return results;
}

// Takes the request's session object back from a reply and deletes it.
std::unique_ptr<SessionObject> takeSession(QNetworkReply *reply)
{
    // qobject_cast yields null when the request carried no SessionObject, as for the UID search,
    // which passes nullptr. Callers therefore test the pointer before reading it. The returned
    // unique_ptr deletes the session when the caller's scope ends, on every return path.
    return std::unique_ptr<SessionObject>(qobject_cast<SessionObject *>(reply->request().originatingObject()));
}

// Leaves out of a search answer the markers of other vendors than this workstation's, with a
// log line naming them: a server that answers more than was asked must not have another
// vendor's markers shown, counted or spoiled as ours.
void removeOtherVendors(MarkerRecordList *records, const QString &label)
{
    // At most 20 UIDs are named in the log line. For example, 25 removed markers log the first 20,
    // followed by ", ...".
    constexpr int kNamedInLog = 20;
    const int vendorId = AppSettings::instance()->vendorId;
    const QStringList removed = MarkerSearchReader::removeOtherVendors(records, vendorId);
    if (removed.isEmpty())
        return;
    QString line = QStringLiteral("%1: %2 marker(s) not of vendor %3 left out: %4")
                       .arg(label)
                       .arg(removed.size())
                       .arg(vendorId)
                       .arg(removed.mid(0, kNamedInLog).join(QStringLiteral(", ")));
    if (removed.size() > kNamedInLog)
        line += QStringLiteral(", ...");
    qWarning().noquote() << line;
}

bool isTrue(const QString &text)
{
    // The comparison is case-insensitive, so "TRUE" and "True" count as true. An empty or any
    // other text counts as false.
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- publication ----------------------------------------------------------------------

void HttpClient::publishMarkers()
{
    // Specification links are uploaded whenever the cache holds any, even when no marker is
    // waiting to be published.
    LocalDatabase *store = LocalDatabase::instance();
    if (store->specCacheCount() > 0)
        uploadSpecificationLinks();
    const int vendorId = AppSettings::instance()->vendorId;
    // With nothing unsent or no vendor id (0 or below), markerCacheSaved is still emitted, so
    // whatever waits on it learns that the round has ended.
    if (store->unsentMarkersCount() < 1 || vendorId <= 0) {
        emit markerCacheSaved();
        return;
    }
    // One publication at a time, unless the last reply is overdue.
    if (!publishReplyReceived && !riseFlag)
        return;

    // The array children are numbered by position, while the reply names each result by UID. Each
    // UID sent is recorded in the session, so the reply handler can change only these markers.
    const QList<QMap<QString, QString>> markers = store->unsentMarkers();
    ObjectRequestWriter writer(QStringLiteral("publishMarker"));
    writer.startChild(QStringLiteral("markerList"));
    writer.startArray();
    auto session = std::make_unique<SessionObject>();
    for (int i = 0; i < markers.size(); ++i) {
        const QMap<QString, QString> &marker = markers.at(i);
        const auto field = [&](MarkerField key) { return marker.value(key.name()); };
        writer.startChild(QString::number(i));
        writer.startObject(QStringLiteral("Marker"));
        writer.writeCdataChild(kUID.name(), field(kUID));
        writer.writeCdataChild(kUIDClean.name(), field(kUIDClean));
        // The vendor id comes from the settings, not from the marker's stored fields.
        writer.writeIntChild(kVendorId.name(), QString::number(vendorId));
        writer.writeIntChild(kTokenShortId.name(), field(kTokenShortId));
        writer.writeIntChild(kStatusCode.name(), field(kStatusCode));
        writer.writeIntChild(kUnitTypeId.name(), field(kUnitTypeId));
        writer.writeCdataChild(kHash.name(), field(kHash));
        writer.writeCdataChild(kUnitMeasure.name(), field(kUnitMeasure));
        writer.writeFloatChild(kQuantityPerUnit.name(), field(kQuantityPerUnit));
        writer.writeIntChild(kDateOfProduction.name(), field(kDateOfProduction));
        writer.writeCdataChild(kBatchNumber.name(), field(kBatchNumber));
        writer.writeCdataChild(kBatchSize.name(), field(kBatchSize));
        writer.writeCdataChild(kNumberOfQualityPassport.name(), field(kNumberOfQualityPassport));
        writer.writeCdataChild(kSpecification.name(), field(kSpecification));
        writer.writeCdataChild(kNumberOfQualityPassportBlank.name(), field(kNumberOfQualityPassportBlank));
        writer.writeIntChild(kExpireTime.name(), field(kExpireTime));
        writer.writeCdataChild(kMarkerString.name(), field(kMarkerString));
        // The two ends close the Marker object and its numbered child. The two ends after the loop
        // close the array and markerList.
        writer.end();
        writer.end();
        session->uids.append(field(kUID));
    }
    writer.end();
    writer.end();
    const QByteArray document = writer.document();

    // From here on, further calls return before building a request, until publishReplyReceived or
    // riseFlag is set again.
    publishReplyReceived = false;
    riseFlag = false;
    // The guard runs from the moment the request goes out, so a reply that never comes
    // cannot hold publication up for longer than the guard.
    publishTimer.start();
    // Ownership passes with the request. When nothing was sent, the session is deleted here and
    // the flag and timer are reset, so the next call may publish at once.
    SessionObject *origin = session.release(); // deleted by the reply handler
    if (!sendObjectRequest(kMarkerManager, QStringLiteral("publishMarker"), document, origin)) {
        delete origin;
        publishReplyReceived = true;
        publishTimer.stop();
    }
}

void HttpClient::saveMarkerCacheFinished(QNetworkReply *reply)
{
    // The session is taken before anything else, so it is freed on the failure path too. A failed
    // reply changes no marker but still emits markerCacheSaved.
    const std::unique_ptr<SessionObject> session = takeSession(reply);
    if (!isAnswer(reply)) {
        logReplyError(QStringLiteral("save markers cache"), reply);
        emit markerCacheSaved();
        return;
    }
    // Only the markers of this very request may change; anything else in the reply is ignored.
    const QSet<QString> batch = session ? QSet<QString>(session->uids.cbegin(), session->uids.cend()) : QSet<QString>();
    LocalDatabase *store = LocalDatabase::instance();
    const QList<MarkerResult> results = readMarkerResults(reply->readAll());
    for (const MarkerResult &result : results) {
        if (!batch.contains(result.uid)) {
            qWarning().noquote() << "Publication result for a marker that was not sent:" << result.uid;
            continue;
        }
        // PublicationResult::action maps the success and reason texts to one action. With None the
        // marker is left as it was in the store.
        switch (PublicationResult::action(result.success, result.reason)) {
        case PublicationResult::Action::MarkSent:
            store->markSaved(result.uid);
            emit repaintCache(result.uid);
            break;
        case PublicationResult::Action::MarkSentWithError:
            store->markSaved(result.uid);
            store->setStatusCode({result.uid}, MarkerStatus::Error);
            break;
        case PublicationResult::Action::MarkSentSpoiled:
            store->markSaved(result.uid);
            store->markSpoiled({result.uid});
            break;
        case PublicationResult::Action::None:
            break;
        }
    }
    emit markerCacheSaved();
}

// ---- status changes -------------------------------------------------------------------

void HttpClient::saveUpdatedMarkers()
{
    LocalDatabase *store = LocalDatabase::instance();
    // Printed and spoiled markers go in two separate requests, one per status. Both are flagged as
    // queued changes, so a failed reply leaves them queued in the store.
    const QStringList printed = store->uidsToUpdate(MarkerStatus::Printed);
    if (!printed.isEmpty())
        updateMarkersStatus(printed, MarkerStatus::Printed, true);
    const QStringList spoiled = store->uidsToUpdate(MarkerStatus::Spoiled);
    if (!spoiled.isEmpty())
        updateMarkersStatus(spoiled, MarkerStatus::Spoiled, true);
}

void HttpClient::updateMarkersStatus(const QList<QString> &uids, MarkerStatus status, bool isUpdate)
{
    ObjectRequestWriter writer(QStringLiteral("updateStatus"));
    writer.startChild(QStringLiteral("markerList"));
    writer.startArray();
    for (int i = 0; i < uids.size(); ++i) {
        writer.startChild(QString::number(i));
        writer.startObject(QStringLiteral("Marker"));
        writer.writeStringChild(kUID.name(), uids.at(i));
        writer.writeIntChild(kStatusCode.name(), markerStatusText(status));
        writer.end();
        writer.end();
    }
    writer.end();
    writer.end();

    auto *session = new SessionObject; // deleted by the reply handler
    const int code = static_cast<int>(status);
    // One integer carries both the status and whether the change was queued. For example, a queued
    // change of status code c is stored as c + kQueuedChangeOffset, and the handler subtracts the
    // offset back. This relies on every status code being below the offset.
    session->value = isUpdate ? code + SessionObject::kQueuedChangeOffset : code;
    session->uids = uids;
    if (!sendObjectRequest(kMarkerManager, QStringLiteral("updateStatus"), writer.document(), session)) {
        delete session;
        // Not sent: a direct change waits in the store like one made off-line.
        if (!isUpdate)
            LocalDatabase::instance()->setStatusNeedUpdate(uids, status);
    }
}

void HttpClient::updateMarkersStatusFinished(QNetworkReply *reply)
{
    const std::unique_ptr<SessionObject> session = takeSession(reply);
    // Without a session, the value 0 reads as a direct change of status code 0 with no UIDs, so
    // nothing is queued or marked.
    const int value = session ? session->data().toInt() : 0;
    const QStringList sent = session ? session->uids : QStringList();
    const bool isUpdate = value >= SessionObject::kQueuedChangeOffset;
    const auto status = static_cast<MarkerStatus>(isUpdate ? value - SessionObject::kQueuedChangeOffset : value);
    LocalDatabase *store = LocalDatabase::instance();

    if (!isAnswer(reply)) {
        logReplyError(QStringLiteral("update marker status"), reply);
        // Queued changes stay queued by themselves; a direct one is queued now, not lost.
        if (!isUpdate && !sent.isEmpty())
            store->setStatusNeedUpdate(sent, status);
        return;
    }

    const QSet<QString> batch(sent.cbegin(), sent.cend());
    QList<QString> confirmed;
    const QList<MarkerResult> results = readMarkerResults(reply->readAll());
    for (const MarkerResult &result : results) {
        // Only UIDs of this request whose success is true are confirmed, each at most once, even
        // when the reply lists one twice.
        if (batch.contains(result.uid) && isTrue(result.success) && !confirmed.contains(result.uid))
            confirmed.append(result.uid);
    }
    // Only a confirmed spoiling changes the store here. Other statuses are only announced through
    // markerStatusUpdated.
    if (status == MarkerStatus::Spoiled)
        store->markSpoiled(confirmed);
    // For a direct change, whatever the server did not confirm is queued for a later update. For
    // example, sending A, B and C with only A and B confirmed queues C. Queued changes are left as
    // they are.
    if (!isUpdate) {
        QStringList unconfirmed;
        for (const QString &uid : sent) {
            if (!confirmed.contains(uid))
                unconfirmed.append(uid);
        }
        if (!unconfirmed.isEmpty())
            store->setStatusNeedUpdate(unconfirmed, status);
    }
    emit markerStatusUpdated(confirmed, status, isUpdate);
}

// ---- searches -------------------------------------------------------------------------

void HttpClient::searchMarkersByDate(int from, int to, int mode)
{
    emit sendProgress(QStringLiteral("Отправка запроса"), 20);
    // SearchKind::Markers selects the marker search; any other mode sends the quarterly report
    // request.
    const QString function =
        mode == SearchKind::Markers ? QStringLiteral("searchMarker") : QStringLiteral("quarterMarksReport");
    const QString vendorId = QString::number(AppSettings::instance()->vendorId);

    ObjectRequestWriter writer(function);
    writer.startChild(QStringLiteral("Marker"));
    writer.startObject(QStringLiteral("Marker"));
    writer.startChild(kServerDateOfCreation.name());
    writer.startObject(QStringLiteral("_search_intRange"));
    writer.writeIntChild(QStringLiteral("moreOrEqual"), QString::number(from));
    writer.writeIntChild(QStringLiteral("lessOrEqual"), QString::number(to));
    writer.end();
    writer.end();
    writer.startChild(kVendorId.name());
    writer.startObject(QStringLiteral("_search_intRange"));
    // Equal bounds restrict the search to this workstation's vendor. The reply is still filtered
    // by removeOtherVendors, because the server may answer more than was asked.
    writer.writeIntChild(QStringLiteral("moreOrEqual"), vendorId);
    writer.writeIntChild(QStringLiteral("lessOrEqual"), vendorId);
    writer.end();
    writer.end();
    writer.end();
    writer.end();

    emit sendProgress(QStringLiteral("Ожидание ответа"), 40);
    // The reply is stored for this search's period, and only if no later search was sent.
    auto *session = new SessionObject; // deleted by the reply handler
    // The generation is incremented atomically, and the new value marks this search as the latest.
    // The session records searchFrom and searchTo, the members rather than the from and to sent;
    // the local unsent markers appended to the result are later selected by that period.
    session->value = QVariantList{m_searchGeneration.fetchAndAddOrdered(1) + 1, searchFrom, searchTo};
    // The reply's bytes are gathered into the session's received buffer while they arrive, rather
    // than all at the end.
    session->readsAsItArrives = true;
    if (!sendObjectRequest(kMarkerManager, function, writer.document(), session)) {
        delete session;
        emit searchFailed(mode);
    }
}

// Report replies are parsed and emitted here, on this thread. Marker-search replies go to a pool
// task through storeSearchResult.
void HttpClient::searchMarkersByDateFinished(QNetworkReply *reply, int mode)
{
    const std::unique_ptr<SessionObject> session = takeSession(reply);
    emit sendProgress(QStringLiteral("Разбор полученных данных"), 60);
    if (!isAnswer(reply)) {
        logReplyError(QStringLiteral("search markers"), reply);
        emit searchFailed(mode);
        return;
    }
    // Read here, on the reply's own thread; the pool task gets the bytes. Most of them were
    // taken as they arrived.
    QByteArray body;
    if (session)
        body = std::move(session->received);
    body += reply->readAll();
    if (mode == SearchKind::Markers) {
        const QVariantList request = session ? session->data().toList() : QVariantList();
        // Without a session, the current generation and period members are used, so the result is
        // stored unless a later search is sent before the task runs.
        const int generation = request.value(0, m_searchGeneration.loadAcquire()).toInt();
        const qint64 from = request.value(1, searchFrom).toLongLong();
        const qint64 to = request.value(2, searchTo).toLongLong();
        // The bytes move on to the task, which alone holds them then and drops them once read.
        QThreadPool::globalInstance()->start([this, body = std::move(body), generation, from, to]() mutable {
            storeSearchResult(std::move(body), generation, from, to);
        });
        return;
    }
    MarkerRecordList records;
    QString error;
    // The report is read on this thread, and its records travel in the quarterMarkRecord signal
    // rather than into the store.
    if (!MarkerSearchReader::read(body, &records, &error)) {
        qWarning().noquote() << "Unreadable report reply:" << error;
        emit searchFailed(mode);
        return;
    }
    removeOtherVendors(&records, QStringLiteral("Report reply"));
    emit sendProgress(QStringLiteral("Сортировка"), 80);
    emit quarterMarkRecord(records);
}

// On a pool thread.
void HttpClient::storeSearchResult(QByteArray body, int generation, qint64 from, qint64 to)
{
    MarkerRecordList records;
    QString error;
    // What the reply took while it arrived is free again by now, on the network threads' heaps
    // where the records cannot reuse it: back to the system before they are built.
    FreedMemory::returnToSystem();
    const bool readable = MarkerSearchReader::read(body, &records, &error);
    // The reply's bytes are dropped as soon as they are parsed, before the records are filtered
    // and stored.
    body = QByteArray();
    if (!readable) {
        qWarning().noquote() << "Unreadable search reply:" << error;
        emit searchFailed(SearchKind::Markers);
        return;
    }
    removeOtherVendors(&records, QStringLiteral("Search reply"));
    emit sendProgress(QStringLiteral("Сортировка"), 80);

    // One result at a time: the server's markers, then the local unsent ones behind them.
    QMutexLocker storing(&m_searchStoreMutex);
    // The check is made under the lock. A stale task that waited for it is therefore discarded,
    // even after a newer result was stored.
    if (generation != m_searchGeneration.loadAcquire())
        return; // a later search has been sent; its reply fills the result
    LocalDatabase *store = LocalDatabase::instance();
    {
        // The swap puts the new records in place, and the previous result goes into the local
        // list, which is freed on return.
        auto found = store->foundMarkers.lock();
        found->swap(records);
    }
    // The server's records stand; the on-line flag may have dropped meanwhile, and the
    // local search would then replace them and announce its own result as well.
    store->appendUnsentMarkersByDate(from, to);
    emit markerRecordListFound();
}

void HttpClient::searchMarkerByUID(const QString &uid)
{
    // The request searches the UID field with a _search_string condition holding the given UID.
    ObjectRequestWriter writer(QStringLiteral("searchMarker"));
    writer.startChild(QStringLiteral("Marker"));
    writer.startObject(QStringLiteral("Marker"));
    writer.startChild(kUID.name());
    writer.startObject(QStringLiteral("_search_string"));
    writer.writeStringChild(QStringLiteral("str"), uid);
    writer.end();
    writer.end();
    writer.end();
    writer.end();
    // When nothing could be sent, an empty record is emitted at once, just as for a marker that
    // was not found.
    if (!sendObjectRequest(kMarkerManager, QStringLiteral("searchMarkerByUID"), writer.document(), nullptr))
        emit markerRecordFoundByUID(QMap<QString, QString>(), 0);
}

void HttpClient::searchMarkersByUIDFinished(QNetworkReply *reply)
{
    // markerId to specification: what a search reply carries of a marker.
    static const QStringList keys = markerFieldNames().mid(0, 19);
    QMap<QString, QString> record;
    if (!isAnswer(reply)) {
        logReplyError(QStringLiteral("search marker by UID"), reply);
    } else {
        const QDomElement root = ReplyQuery(reply->readAll())
                                     .selectAll(QStringLiteral("doc($response)/object/child[@id='returnedValue']/"
                                                               "array/child/object[@type='Marker']"));
        const QDomElement marker = root.firstChildElement(QStringLiteral("object"));
        if (!marker.isNull()) {
            // All 19 keys are preset to empty. The record thus always has the same set of fields,
            // and only children with one of these ids are filled.
            for (const QString &key : keys)
                record.insert(key, QStringLiteral(""));
            for (QDomElement child = marker.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
                if (!child.hasAttribute(QStringLiteral("id")))
                    continue;
                QString id = child.attribute(QStringLiteral("id"));
                // The protocol's date names are renamed to the local field names. Children already
                // carrying the local names are skipped, so they cannot overwrite the translated
                // dates.
                if (id == kServerDateOfCreation.latin1())
                    id = kDateOfCreation.name();
                else if (id == kServerDateOfModification.latin1())
                    id = kDateOfModification.name();
                else if (id == kDateOfCreation.latin1() || id == kDateOfModification.latin1())
                    continue; // only the protocol's names count
                if (record.contains(id))
                    record.insert(id, ReplyQuery::childValue(child));
            }
        }
    }
    const int vendorId = AppSettings::instance()->vendorId;
    // The record is non-empty only when a marker was found. One of another vendor is cleared, so
    // receivers see it as not found.
    if (!record.isEmpty() && !MarkerSearchReader::isOfVendor(record.value(kVendorId.name()), vendorId)) {
        qWarning().noquote() << QStringLiteral("Search by UID reply: marker %1 not of vendor %2 left out")
                                    .arg(record.value(kUID.name()))
                                    .arg(vendorId);
        record.clear();
    }
    emit markerRecordFoundByUID(record, 0);
}
