#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>

// Travels with an XML request as its originating object and tells the reply handler
// what the request was about: `value` the status code of a status request (plus 1000
// for queued changes), `uids` the identification numbers the request carried, so that
// a reply can act on those and on no others.
//
// Threads: GUI thread only.
class SessionObject : public QObject
{
    Q_OBJECT

public:
    explicit SessionObject(QObject *parent = nullptr);

    QVariant data() const;

    QVariant value;
    QStringList uids;
};
