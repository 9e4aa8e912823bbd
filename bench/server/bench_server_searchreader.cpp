// Reads a 100 000-marker period-search reply with the client's reader and with a bare
// QXmlStreamReader pass over the same bytes, and prints both times and their ratio.
// Both passes run over the very same buffer, one warm-up round each, then alternate for
// several rounds; the medians are compared. Each pass is timed by the wall clock and by the
// CPU time of its thread: on a busy machine the wall clock also counts the time the thread
// waited for a core, so the CPU-time ratio is the steadier figure. Freeing the records the
// reader built is the caller's business and stays outside the timed region. Optional
// arguments: the number of markers (a small reply is handy under a profiler), the rounds.

#include "server/markersearchreader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <utility>
#include <vector>

namespace
{

// How a field's value changes along a quarter's reply.
enum class Varies { PerMarker, PerBatch, Never };

struct ReplyField {
    MarkerField id;
    const char *type;
    Varies varies;
};

// Values change the way they do in a real quarter: some with every marker, some with each
// production batch (400 markers here), the rest not at all.
QString fieldValue(const ReplyField &field, int i)
{
    const bool text = qstrcmp(field.type, "string") == 0;
    switch (field.varies) {
    case Varies::PerMarker:
        return text ? QString::number(0x9e3779b97f4a7c15ULL * quint64(i + 1), 16) : QString::number(1700000000 + i);
    case Varies::PerBatch:
        return text ? QStringLiteral("Партия %1").arg(i / 400) : QString::number(1690000000 + 86400 * (i / 400));
    case Varies::Never:
        break;
    }
    return text ? QStringLiteral("шт") : QStringLiteral("17");
}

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
    using namespace MarkerFields;
    const ReplyField fields[] = {{kUIDClean, "int", Varies::PerMarker},
                                 {kVendorId, "int", Varies::Never},
                                 {kTokenShortId, "int", Varies::Never},
                                 {kStatusCode, "int", Varies::Never},
                                 {kUnitTypeId, "int", Varies::Never},
                                 {kHash, "string", Varies::PerMarker},
                                 {kUnitMeasure, "string", Varies::Never},
                                 {kQuantityPerUnit, "float", Varies::Never},
                                 {kDateOfProduction, "int", Varies::PerBatch},
                                 {kBatchNumber, "string", Varies::PerBatch},
                                 {kBatchSize, "string", Varies::PerBatch},
                                 {kNumberOfQualityPassport, "string", Varies::PerBatch},
                                 {kNumberOfQualityPassportBlank, "string", Varies::PerBatch},
                                 {kExpireTime, "int", Varies::Never},
                                 {kServerDateOfCreation, "int", Varies::PerMarker},
                                 {kServerDateOfModification, "int", Varies::PerMarker},
                                 {kSpecification, "string", Varies::PerBatch}};
    for (int i = 0; i < count; ++i) {
        xml.writeStartElement("child");
        xml.writeAttribute("id", QString::number(i));
        xml.writeStartElement("object");
        xml.writeAttribute("type", "Marker");
        xml.writeAttribute("referenceid", QString::number(5000000 + i));
        xml.writeStartElement("child");
        xml.writeAttribute("id", kUID.latin1());
        xml.writeTextElement("string", QString::number(1000000000000LL + i));
        xml.writeEndElement();
        for (const ReplyField &field : fields) {
            xml.writeStartElement("child");
            xml.writeAttribute("id", field.id.latin1());
            xml.writeTextElement(QLatin1String(field.type), fieldValue(field, i));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return bytes;
}

struct Clocks {
    QElapsedTimer wall;
    double cpu0 = 0;

    static double threadCpuMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    void start()
    {
        cpu0 = threadCpuMs();
        wall.start();
    }
    // Wall and CPU milliseconds since start().
    std::pair<double, double> elapsed() const { return {wall.nsecsElapsed() / 1e6, threadCpuMs() - cpu0}; }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int markers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const QByteArray reply = searchReply(markers);

    size_t read = 0;
    bool ok = true;
    const auto clientPass = [&] {
        MarkerRecordList records;
        Clocks clocks;
        clocks.start();
        ok = MarkerSearchReader::read(reply, &records) && ok;
        const auto ms = clocks.elapsed();
        read = records.size();
        return ms; // the records are freed after the clocks stopped
    };
    qint64 tokens = 0;
    const auto barePass = [&] {
        Clocks clocks;
        clocks.start();
        QXmlStreamReader xml(reply);
        tokens = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            ++tokens;
        }
        const auto ms = clocks.elapsed();
        ok = !xml.hasError() && ok;
        return ms;
    };

    clientPass(); // warm-up: page in the reply, grow the heap
    barePass();
    std::vector<double> clientWall, clientCpu, bareWall, bareCpu;
    for (int i = 0; i < rounds; ++i) {
        const auto client = clientPass();
        clientWall.push_back(client.first);
        clientCpu.push_back(client.second);
        const auto bare = barePass();
        bareWall.push_back(bare.first);
        bareCpu.push_back(bare.second);
    }
    std::printf("search reply: %d markers, %.1f MB, %lld tokens, %d rounds (medians)\n", markers, reply.size() / 1e6,
                static_cast<long long>(tokens), rounds);
    std::printf("                        wall ms    CPU ms\n");
    std::printf("client reader:         %8.1f  %8.1f (%zu records)\n", median(clientWall), median(clientCpu), read);
    std::printf("bare QXmlStreamReader: %8.1f  %8.1f\n", median(bareWall), median(bareCpu));
    std::printf("ratio client/bare:     %8.2f  %8.2f (goal <= 1.50)\n", median(clientWall) / median(bareWall),
                median(clientCpu) / median(bareCpu));
    return ok && read == size_t(markers) ? 0 : 1;
}
