// Reads a 100 000-marker period-search reply with the client's reader and with a bare
// QXmlStreamReader pass over the same bytes, and prints both times and their ratio.

#include "server/markersearchreader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>

namespace {

QByteArray searchReply(int count)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeStartElement("object");
    xml.writeAttribute("type", "SimpleObjectResponse");
    xml.writeStartElement("child");
    xml.writeAttribute("id", "returnedValue");
    xml.writeStartElement("array");
    const QList<QPair<QString, QString>> fields = {
        {"UIDClean", "int"}, {"vendorId", "int"}, {"tokenShortId", "int"}, {"statusCode", "int"},
        {"unitTypeId", "int"}, {"hash", "string"}, {"unitMeasure", "string"}, {"quantityPerUnit", "float"},
        {"dateOfProduction", "int"}, {"batchNumber", "string"}, {"batchSize", "string"},
        {"numberOfQualityPassport", "string"}, {"numberOfQualityPassportBlank", "string"}, {"expireTime", "int"},
        {"creation_date", "int"}, {"modification_date", "int"}, {"specification", "string"}};
    for (int i = 0; i < count; ++i) {
        xml.writeStartElement("child");
        xml.writeAttribute("id", QString::number(i));
        xml.writeStartElement("object");
        xml.writeAttribute("type", "Marker");
        xml.writeAttribute("referenceid", QString::number(5000000 + i));
        xml.writeStartElement("child");
        xml.writeAttribute("id", "UID");
        xml.writeTextElement("string", QString::number(1000000000000LL + i));
        xml.writeEndElement();
        for (const auto &field : fields) {
            xml.writeStartElement("child");
            xml.writeAttribute("id", field.first);
            xml.writeTextElement(field.second, field.second == "string" ? QStringLiteral("Партия 17") : "1700000000");
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return bytes;
}

template <typename F>
double bestOf(int runs, F f)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int markers = 100000;
    const QByteArray reply = searchReply(markers);

    size_t read = 0;
    const double client = bestOf(5, [&] {
        std::deque<MarkerRecord> records;
        MarkerSearchReader::read(reply, &records);
        read = records.size();
    });
    qint64 tokens = 0;
    const double bare = bestOf(5, [&] {
        QXmlStreamReader xml(reply);
        tokens = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            ++tokens;
        }
    });
    std::printf("search reply: %d markers, %.1f MB, %lld tokens\n", markers, reply.size() / 1e6,
                static_cast<long long>(tokens));
    std::printf("client reader:          %8.1f ms (%zu records)\n", client, read);
    std::printf("bare QXmlStreamReader:  %8.1f ms\n", bare);
    std::printf("ratio client/bare:      %8.2f (goal <= 1.50)\n", client / bare);
    return read == size_t(markers) ? 0 : 1;
}
