// The capturing printer writing to a folder, as the run command's label printer does: each job
// whole in the next label-NNNN.zpl after the files already there, an empty connection nothing.

#include "testbed/capturingprinter.h"
#include "tests/support/testenvironment.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>

namespace
{

// Sends one job as the CUPS socket backend does: connect, write, half-close, and wait until the
// printer closes its side (it has read the whole job by then, and writes it just after).
bool sendJob(quint16 port, const QByteArray &job)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(5000))
        return false;
    if (socket.write(job) != job.size())
        return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(5000))
            return false;
    }
    ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    return socket.waitForDisconnected(5000);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

class TestCapturingPrinter : public QObject
{
    Q_OBJECT

private slots:
    void jobsLandInNumberedFilesAfterTheOnesThere();
};

void TestCapturingPrinter::jobsLandInNumberedFilesAfterTheOnesThere()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const char *name : {"label-0007.zpl", "label-x.zpl", "notes.txt"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QMutex mutex;
    QStringList reports;
    CapturingPrinter printer;
    printer.writeJobsTo(QDir(folder.path()), [&](const QString &message, bool failed) {
        QMutexLocker locker(&mutex);
        reports.append((failed ? QStringLiteral("failed: ") : QString()) + message);
    });
    QVERIFY2(printer.start(), qPrintable(printer.errorString()));

    const QByteArray first = "^XA^FO50,50^FDfirst^FS^XZ\n";
    const QByteArray second = QByteArray(200000, 'z'); // more than one read
    QVERIFY(sendJob(printer.port(), first));
    QVERIFY(sendJob(printer.port(), QByteArray()));
    QVERIFY(sendJob(printer.port(), second));
    const auto reportCount = [&] {
        QMutexLocker locker(&mutex);
        return reports.size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(reportCount(), 3, 10000);

    QCOMPARE(contents(folder.filePath(QStringLiteral("label-0008.zpl"))), first);
    QCOMPARE(contents(folder.filePath(QStringLiteral("label-0009.zpl"))), second);
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("label-0010.zpl"))));
    QCOMPARE(printer.jobCount(), 0);
    QMutexLocker locker(&mutex);
    QCOMPARE(reports,
             (QStringList{folder.filePath(QStringLiteral("label-0008.zpl")) + QStringLiteral(" (26 bytes)"),
                          QStringLiteral("empty connection, nothing written"),
                          folder.filePath(QStringLiteral("label-0009.zpl")) + QStringLiteral(" (200000 bytes)")}));
}

ZORVIK_TEST_GUILESS_MAIN(TestCapturingPrinter)
#include "tst_capturingprinter.moc"
