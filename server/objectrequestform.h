#pragma once

#include <QByteArray>
#include <QString>

// The form body of an XML object request (application/x-www-form-urlencoded): the fields
// signature, authblock, requestobj, clientzone, clienttime and authencryption in that order,
// every key and value percent-encoded from its UTF-8 bytes (all but letters, digits and
// "-._~"), so that "&", "=", "+", "%" or any non-ASCII text inside a value reaches the server
// exactly as meant. The document ends at its first NUL byte, if it has one.
//
// The request document is up to a few megabytes per publication: it is encoded straight from
// its bytes into one buffer reserved up front, with no text conversion on the way. Plain
// function of its inputs; any thread.
class ObjectRequestForm
{
public:
    // `clientZone` in its wire form ("UTC%2B3"), which is decoded and then encoded again as
    // the form's value; `clientTime` in seconds since the epoch, sent as eight hex digits of
    // its low 32 bits.
    static QByteArray encode(const QString &authBlock, const QByteArray &document, const QString &clientZone,
                             qint64 clientTime);

    // Appends `bytes` percent-encoded to `out`. Bytes that are not valid UTF-8 go as U+FFFD
    // (EF BF BD), the way a text conversion would have sent them.
    static void appendEncoded(QByteArray *out, const char *bytes, int size);
};
