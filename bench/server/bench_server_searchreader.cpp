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
    const char *id;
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
    const ReplyField fields[] = {{"UIDClean", "int", Varies::PerMarker},
                                 {"vendorId", "int", Varies::Never},
                                 {"tokenShortId", "int", Varies::Never},
                                 {"statusCode", "int", Varies::Never},
                                 {"unitTypeId", "int", Varies::Never},
                                 {"hash", "string", Varies::PerMarker},
                                 {"unitMeasure", "string", Varies::Never},
                                 {"quantityPerUnit", "float", Varies::Never},
                                 {"dateOfProduction", "int", Varies::PerBatch},
                                 {"batchNumber", "string", Varies::PerBatch},
                                 {"batchSize", "string", Varies::PerBatch},
                                 {"numberOfQualityPassport", "string", Varies::PerBatch},
                                 {"numberOfQualityPassportBlank", "string", Varies::PerBatch},
                                 {"expireTime", "int", Varies::Never},
                                 {"creation_date", "int", Varies::PerMarker},
                                 {"modification_date", "int", Varies::PerMarker},
                                 {"specification", "string", Varies::PerBatch}};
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
        for (const ReplyField &field : fields) {
            xml.writeStartElement("child");
            xml.writeAttribute("id", QLatin1String(field.id));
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
