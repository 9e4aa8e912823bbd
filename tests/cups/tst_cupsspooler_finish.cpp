// The CUPS raw spooler when the scheduler goes away in the middle of a job. A real scheduler
// cannot be made to fail at an exact step, so a small stand-in answers on a unix socket: it
// creates the job, takes the document, and then drops the connection at a chosen point.

#include "platform/cupsspooler.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QtTest>

#include <cups/cups.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

namespace
{

const QByteArray kQueueName = "ZORVIK_LABEL";
// Job id returned in the Create-Job answer; the test expects the later Cancel-Job to carry this
// id.
constexpr int kCreatedJobId = 7;
// Operation codes are compared with bytes 2 and 3 of each IPP request body and recorded in
// m_operations in the order they arrive.
constexpr quint16 kOpCreateJob = 0x0005;
constexpr quint16 kOpSendDocument = 0x0006;
constexpr quint16 kOpCancelJob = 0x0008;

// Speaks just enough HTTP/IPP for libcups's look-up of the queue, one Create-Job, one
// Send-Document and one Cancel-Job.
class FailingScheduler
{
public:
    enum class DropPoint {
        AfterDocument,  // reads every byte of the document, then closes without an answer
        DuringDocument, // closes as soon as the document request begins
    };

    // The serve thread starts only when socket, bind and listen all succeed, and isListening
    // reports that result; qstrncpy cuts a path longer than sun_path and keeps the terminator.
    FailingScheduler(const QString &path, DropPoint drop) : m_drop(drop)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
        m_listening = m_listener >= 0 &&
                      ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                      ::listen(m_listener, 4) == 0;
        if (m_listening)
            m_thread = std::thread([this] { serve(); });
    }

    // shutdown makes the blocked accept fail, so serve returns; joining before close keeps the
    // thread from using a closed descriptor.
    ~FailingScheduler()
    {
        ::shutdown(m_listener, SHUT_RDWR); // wakes the accept
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    bool isListening() const { return m_listening; }
    // Each accessor locks m_mutex because the serve thread writes these fields while the test
    // thread reads them.
    QByteArray document() const
    {
        QMutexLocker locker(&m_mutex);
        return m_document;
    }
    QList<quint16> operations() const
    {
        QMutexLocker locker(&m_mutex);
        return m_operations;
    }
    int cancelledJob() const
    {
        QMutexLocker locker(&m_mutex);
        return m_cancelledJob;
    }

private:
    // Handles one connection at a time, taking requests until handleRequest returns false, then
    // closes it and accepts the next. The Cancel-Job that follows a drop comes in on a new
    // connection this way. The loop ends when accept fails after the destructor's shutdown.
    void serve()
    {
        for (;;) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            while (handleRequest(connection)) {
            }
            ::close(connection);
        }
    }

    // One request on the connection; false when the connection is to be closed.
    bool handleRequest(int connection)
    {
        // Reads the header one byte at a time so that no byte of the body is consumed past the
        // blank line.
        QByteArray head;
        while (!head.endsWith("\r\n\r\n")) {
            char c;
            if (::read(connection, &c, 1) != 1)
                return false;
            head.append(c);
        }
        const QByteArray lower = head.toLower();
        const bool chunked = lower.contains("transfer-encoding: chunked");
        // A client that sent Expect waits for this interim answer before it sends the body.
        if (lower.contains("expect: 100-continue"))
            writeAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");

        // With DuringDocument, the chunked request that follows a Create-Job is taken as the
        // document. It is recorded as Send-Document and closed with the body unread, so the
        // client's remaining writes of the large document fail.
        if (chunked && m_drop == DropPoint::DuringDocument && m_operations.contains(kOpCreateJob)) {
            QMutexLocker locker(&m_mutex);
            m_operations.append(kOpSendDocument);
            return false;
        }

        QByteArray body;
        if (chunked) {
            if (!readChunked(connection, &body))
                return false;
        } else {
            // Example: for "content-length: 42\r\n", at + 15 skips the 15-character field name and
            // the text up to the CR trims to 42. Without the header the length is 0, and the empty
            // body then fails the size check below.
            const int at = lower.indexOf("content-length:");
            const int length = at < 0 ? 0 : lower.mid(at + 15, lower.indexOf('\r', at) - at - 15).trimmed().toInt();
            if (!readExactly(connection, length, &body))
                return false;
        }
        // Nine bytes are the eight-byte header (version, operation, request id) plus at least one
        // tag byte.
        if (body.size() < 9)
            return false;

        const quint16 operation = quint16((quint8(body[2]) << 8) | quint8(body[3]));
        // The request id is echoed in the answer so that libcups can match the answer to its
        // request.
        const QByteArray requestId = body.mid(4, 4);
        // The lock is held only while recording; each branch unlocks before writing, so the
        // accessors never wait on a socket write.
        QMutexLocker locker(&m_mutex);
        switch (operation) {
        case kOpCreateJob:
            m_operations.append(operation);
            locker.unlock();
            return writeAll(connection, answer(requestId, Answer::Job));
        // Returning false closes the connection after the whole document has been read and without
        // an answer; this is the AfterDocument drop.
        case kOpSendDocument:
            m_operations.append(operation);
            m_document = documentData(body);
            return false; // the answer never comes
        case kOpCancelJob:
            m_operations.append(operation);
            m_cancelledJob = jobIdOf(body);
            locker.unlock();
            return writeAll(connection, answer(requestId, Answer::Plain));
        default: // the queue's attributes, which libcups asks for before it creates a job
            locker.unlock();
            return writeAll(connection, answer(requestId, Answer::Printer));
        }
    }

    // Encodes a tag byte, a two-byte big-endian name length, the name, a two-byte value length and
    // the value. Example: "job-id" with a four-byte integer gives 1 + 2 + 6 + 2 + 4 = 15 bytes.
    static QByteArray attribute(char tag, const QByteArray &name, const QByteArray &value)
    {
        QByteArray bytes(1, tag);
        bytes += char(name.size() >> 8);
        bytes += char(name.size() & 0xff);
        bytes += name;
        bytes += char(value.size() >> 8);
        bytes += char(value.size() & 0xff);
        bytes += value;
        return bytes;
    }

    // Big-endian four bytes; for example, 7 becomes 00 00 00 07.
    static QByteArray integer(int value)
    {
        const char bytes[4] = {char(value >> 24), char((value >> 16) & 0xff), char((value >> 8) & 0xff),
                               char(value & 0xff)};
        return QByteArray(bytes, 4);
    }

    enum class Answer { Plain, Job, Printer };

    // Builds an eight-byte header ending in the echoed request id, then the charset and language
    // attributes. Job adds the job id and state, Printer adds the queue's name, URI, state and
    // acceptance, and Plain adds nothing more. An end byte closes the attributes, and the result
    // is wrapped in an HTTP 200 whose Content-Length counts only the IPP bytes.
    static QByteArray answer(const QByteArray &requestId, Answer kind)
    {
        QByteArray ipp = QByteArray("\x02\x00\x00\x00", 4) + requestId;
        ipp += '\x01';
        ipp += attribute('\x47', "attributes-charset", "utf-8");
        ipp += attribute('\x48', "attributes-natural-language", "en");
        if (kind == Answer::Job) {
            ipp += '\x02';
            ipp += attribute('\x21', "job-id", integer(kCreatedJobId));
            ipp += attribute('\x23', "job-state", integer(IPP_JSTATE_PENDING));
        } else if (kind == Answer::Printer) {
            ipp += '\x04';
            ipp += attribute('\x42', "printer-name", kQueueName);
            ipp += attribute('\x45', "printer-uri-supported", "ipp://localhost/printers/" + kQueueName);
            ipp += attribute('\x23', "printer-state", integer(IPP_PSTATE_IDLE));
            ipp += attribute('\x22', "printer-is-accepting-jobs", QByteArray(1, '\x01'));
        }
        ipp += '\x03';
        return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " + QByteArray::number(ipp.size()) +
               "\r\n\r\n" + ipp;
    }

    // Walks the attribute groups of an IPP request; `visit` sees every (name, value).
    template <typename Visit> static int skipAttributes(const QByteArray &body, Visit visit)
    {
        // Starts past the eight-byte header. A 0x03 tag returns the offset just after it, which is
        // where document data begins. Other tags below 0x10 are single bytes that are skipped, and
        // all higher tags are followed by a name and a value. Without an end tag the result is the
        // body size.
        int at = 8;
        while (at < body.size()) {
            const quint8 tag = quint8(body[at++]);
            if (tag == 0x03)
                return at;
            if (tag < 0x10)
                continue;
            const int nameLength = (quint8(body[at]) << 8) | quint8(body[at + 1]);
            const QByteArray name = body.mid(at + 2, nameLength);
            at += 2 + nameLength;
            const int valueLength = (quint8(body[at]) << 8) | quint8(body[at + 1]);
            visit(name, body.mid(at + 2, valueLength));
            at += 2 + valueLength;
        }
        return int(body.size());
    }

    // Everything after the end of the attributes; this is empty when there is no end tag.
    static QByteArray documentData(const QByteArray &body)
    {
        return body.mid(skipAttributes(body, [](const QByteArray &, const QByteArray &) {}));
    }

    // Gives -1 unless a job-id attribute with a four-byte value is present; if several are
    // present, the last one wins.
    static int jobIdOf(const QByteArray &body)
    {
        int id = -1;
        skipAttributes(body, [&id](const QByteArray &name, const QByteArray &value) {
            if (name == "job-id" && value.size() == 4)
                id = (quint8(value[0]) << 24) | (quint8(value[1]) << 16) | (quint8(value[2]) << 8) | quint8(value[3]);
        });
        return id;
    }

    // Loops because read may return fewer bytes than asked for. It fails on end of file or error,
    // and it appends only once every byte has arrived, so `into` is unchanged on failure.
    static bool readExactly(int connection, int length, QByteArray *into)
    {
        QByteArray bytes(length, Qt::Uninitialized);
        for (int done = 0; done < length;) {
            const ssize_t got = ::read(connection, bytes.data() + done, size_t(length - done));
            if (got <= 0)
                return false;
            done += int(got);
        }
        into->append(bytes);
        return true;
    }

    static bool readLine(int connection, QByteArray *line)
    {
        line->clear();
        while (!line->endsWith("\r\n")) {
            char c;
            if (::read(connection, &c, 1) != 1)
                return false;
            line->append(c);
        }
        return true;
    }

    // Each size line is hexadecimal; for example, "1a\r\n" means 26 bytes followed by a CRLF. A
    // size of 0 ends the body, and the empty line after it is read before returning. A size line
    // that does not parse as hexadecimal fails.
    static bool readChunked(int connection, QByteArray *body)
    {
        for (;;) {
            QByteArray line;
            if (!readLine(connection, &line))
                return false;
            bool ok = false;
            const int size = line.trimmed().toInt(&ok, 16);
            if (!ok)
                return false;
            if (size == 0)
                return readLine(connection, &line);
            QByteArray crlf;
            if (!readExactly(connection, size, body) || !readExactly(connection, 2, &crlf))
                return false;
        }
    }

    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE. The
    // result is true only when one call sends every byte.
    static bool writeAll(int connection, const QByteArray &bytes)
    {
        return ::send(connection, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    const DropPoint m_drop;
    int m_listener = -1;
    bool m_listening = false;
    std::thread m_thread;
    // Guards m_document, m_operations and m_cancelledJob between the serve thread and the test
    // thread.
    mutable QMutex m_mutex;
    QByteArray m_document;
    QList<quint16> m_operations;
    // Stays -1 until a Cancel-Job with a readable job-id arrives.
    int m_cancelledJob = -1;
};

} // namespace

// Needed so that QFETCH can carry these enum types in the data columns.
Q_DECLARE_METATYPE(FailingScheduler::DropPoint)
Q_DECLARE_METATYPE(RawSpooler::Outcome)

class TestCupsSpoolerFinish : public QObject
{
    Q_OBJECT

private slots:
    void droppedConnection_data();
    void droppedConnection();
};

void TestCupsSpoolerFinish::droppedConnection_data()
{
    QTest::addColumn<FailingScheduler::DropPoint>("drop");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<RawSpooler::Outcome>("outcome");

    // Every byte reached the scheduler, only its answer is missing: the label may well exist.
    QTest::newRow("after the document") << FailingScheduler::DropPoint::AfterDocument
                                        << QByteArray("^XA^FDlast words^FS^XZ")
                                        << RawSpooler::Outcome::SentButFinishFailed;
    // Far more than the socket holds, so the write itself must fail: no label.
    QTest::newRow("during the document") << FailingScheduler::DropPoint::DuringDocument
                                         << QByteArray(8 * 1024 * 1024, 'Z') << RawSpooler::Outcome::NotSubmitted;
}

void TestCupsSpoolerFinish::droppedConnection()
{
    QFETCH(FailingScheduler::DropPoint, drop);
    QFETCH(QByteArray, document);
    QFETCH(RawSpooler::Outcome, outcome);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString socket = dir.filePath(QStringLiteral("cups.sock"));
    FailingScheduler scheduler(socket, drop);
    QVERIFY(scheduler.isListening());
    // A server name that is a path makes libcups connect over that unix socket.
    cupsSetServer(QFile::encodeName(socket).constData());

    const RawSpooler::Result result =
        CupsSpooler().submit(QString::fromLatin1(kQueueName), QStringLiteral("LABEL"), document);

    QVERIFY2(result.outcome == outcome,
             qPrintable(QStringLiteral("outcome %1 (%2)").arg(int(result.outcome)).arg(result.error)));
    QVERIFY(!result.error.isEmpty());
    QVERIFY2(!result.error.contains(QLatin1String("successful")), qPrintable(result.error));
    QVERIFY(!result.submitted());
    if (outcome == RawSpooler::Outcome::SentButFinishFailed)
        QCOMPARE(scheduler.document(), document);
    // Either way the job is withdrawn, so a half-taken document cannot print later.
    QTRY_COMPARE(scheduler.cancelledJob(), kCreatedJobId);
    // The exact order is expected: one create, one document attempt, then one cancel.
    QCOMPARE(scheduler.operations(), (QList<quint16>{kOpCreateJob, kOpSendDocument, kOpCancelJob}));
}

ZORVIK_TEST_GUILESS_MAIN(TestCupsSpoolerFinish)
#include "tst_cupsspooler_finish.moc"
