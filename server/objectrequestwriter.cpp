/*
 * Builds the request document in memory with a QXmlStreamWriter that writes into m_buffer. The
 * constructor opens the root object, writes the function name and leaves a paramStruct child with
 * its struct open, so every later start call nests inside that struct. Each startChild,
 * startObject or startArray needs one matching end(); the write...Child helpers pair them
 * themselves. document() closes whatever is still open and returns the bytes.
 */
#include "server/objectrequestwriter.h"

// m_buffer is declared before m_writer, so it is already constructed when the writer takes its
// address here.
ObjectRequestWriter::ObjectRequestWriter(const QString &functionName) : m_writer(&m_buffer)
{
    m_writer.setAutoFormatting(true);
    m_writer.writeStartDocument();
    startObject(QStringLiteral("SimpleObjectRequest"));
    writeStringChild(QStringLiteral("functionName"), functionName);
    startChild(QStringLiteral("paramStruct"));
    // Left open: the caller's children go inside this struct, and document() closes it.
    m_writer.writeStartElement(QStringLiteral("struct"));
}

void ObjectRequestWriter::startChild(const QString &id)
{
    m_writer.writeStartElement(QStringLiteral("child"));
    m_writer.writeAttribute(QStringLiteral("id"), id);
}

void ObjectRequestWriter::startObject(const QString &type)
{
    m_writer.writeStartElement(QStringLiteral("object"));
    m_writer.writeAttribute(QStringLiteral("type"), type);
}

void ObjectRequestWriter::startArray()
{
    m_writer.writeStartElement(QStringLiteral("array"));
}

void ObjectRequestWriter::end()
{
    m_writer.writeEndElement();
}

void ObjectRequestWriter::writeString(const QString &text)
{
    m_writer.writeTextElement(QStringLiteral("string"), text);
}

void ObjectRequestWriter::writeCdata(const QString &text)
{
    m_writer.writeStartElement(QStringLiteral("string"));
    m_writer.writeCDATA(text);
    m_writer.writeEndElement();
}

void ObjectRequestWriter::writeInt(const QString &text)
{
    m_writer.writeTextElement(QStringLiteral("int"), text);
}

void ObjectRequestWriter::writeFloat(const QString &text)
{
    m_writer.writeTextElement(QStringLiteral("float"), text);
}

void ObjectRequestWriter::writeStringChild(const QString &id, const QString &text)
{
    startChild(id);
    writeString(text);
    end();
}

void ObjectRequestWriter::writeCdataChild(const QString &id, const QString &text)
{
    startChild(id);
    writeCdata(text);
    end();
}

void ObjectRequestWriter::writeIntChild(const QString &id, const QString &text)
{
    startChild(id);
    writeInt(text);
    end();
}

void ObjectRequestWriter::writeFloatChild(const QString &id, const QString &text)
{
    startChild(id);
    writeFloat(text);
    end();
}

QByteArray ObjectRequestWriter::document()
{
    m_writer.writeEndDocument(); // closes struct, paramStruct and the root
    return m_buffer;
}
