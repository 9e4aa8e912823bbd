#pragma once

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
};
