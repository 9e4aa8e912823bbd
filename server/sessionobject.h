#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariant>

// Travels with an XML request as its originating object and tells the reply handler
// what the request was about: `value` the status code of a status request (plus
// kQueuedChangeOffset for queued changes), `uids` the identification numbers the request carried, so that
// a reply can act on those and on no others.
//
// Threads: GUI thread only.
class SessionObject : public QObject
{
    Q_OBJECT

public:
    explicit SessionObject(QObject *parent = nullptr);

    QVariant data() const;

    // Added to the status of a status request that sends changes queued in the store.
    static constexpr int kQueuedChangeOffset = 1000;

    QVariant value;
    QStringList uids;
    // Set by the sender of a request with a large answer (a period search): the body of a 2xx
    // reply is moved into `received` as it arrives, rather than left in the reply's buffer
    // and copied out whole at the end, which held it twice (100 MB each for 100 000 markers).
    // The reply handler reads what is left in the reply behind it.
    bool readsAsItArrives = false;
    QByteArray received;
};
