/*
 * Holds a request's context for its reply; data() returns value as it is.
 */
#include "server/sessionobject.h"

SessionObject::SessionObject(QObject *parent) : QObject(parent) {}

QVariant SessionObject::data() const
{
    return value;
}
