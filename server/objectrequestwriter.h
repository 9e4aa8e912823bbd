#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>

// Writes the request document of the XML object protocol: the root object of type
// "SimpleObjectRequest" with the function name and the parameter struct, whose
// children the caller adds between construction and document().
//
//   ObjectRequestWriter w("updateStatus");
//   w.startChild("markerList"); w.startArray(); ... w.end(); w.end();
//   QByteArray xml = w.document();
//
// Plain value, any thread.
class ObjectRequestWriter
{
public:
    explicit ObjectRequestWriter(const QString &functionName);

    void startChild(const QString &id);
    void startObject(const QString &type);
    void startArray();
    // Closes the innermost child, object or array.
    void end();

    void writeString(const QString &text);
    // A string as a CDATA section; "]]>" inside the text is split across sections.
    void writeCdata(const QString &text);
    void writeInt(const QString &text);
    void writeFloat(const QString &text);

    // A child holding one value element.
    void writeStringChild(const QString &id, const QString &text);
    void writeCdataChild(const QString &id, const QString &text);
    void writeIntChild(const QString &id, const QString &text);
    void writeFloatChild(const QString &id, const QString &text);

    // Closes the struct and the root and returns the document (UTF-8 with declaration).
    QByteArray document();

private:
    QByteArray m_buffer;
    QXmlStreamWriter m_writer;
};
