// The program's start as the operator meets it: the real executable, started several times
// against a prepared work directory, off-line (its server entry a loopback port nothing
// listens on) and on-line (against the marking-server double, which runs in a thread of this
// process; no update feed), each time from the process's start to its main window being on
// screen, which the program logs ("Main window on screen") when the window is first exposed.
// The program runs on a private Xvfb screen when one can be started, on the offscreen
// platform otherwise; the output says which. One start of each kind comes first and is not
// counted: it creates the database.
//
//   bench_startup [--runs N] [--dir FOLDER]

#include "bench/support/benchworkdir.h"
#include "bench/support/threadeddouble.h"
#include "testbed/workstationfiles.h"
#include "core/appsettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

const QString kClientId = QStringLiteral("700123");
constexpr int kStartTimeoutMs = 60000;

int intArgument(int argc, char *argv[], const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QByteArray(argv[i + 1]).toInt();
    }
    return fallback;
}

// A loopback port nothing listens on: the server-information request fails at once.
QString closedServer()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
}

// A private X screen: Xvfb picks a free display itself and writes its number to the
// descriptor given with -displayfd (here its standard output), so that two benchmarks or
// tests never take the same display.
class PrivateScreen
{
public:
    bool start()
    {
        m_process.setProgram(QStringLiteral("Xvfb"));
        m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        QByteArray line;
        QElapsedTimer waited;
        waited.start();
        while (!line.contains('\n') && waited.elapsed() < 10000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(500);
            line += m_process.readAllStandardOutput();
        }
        bool ok = false;
        const int display = line.trimmed().toInt(&ok);
        if (!ok)
            return false;
        m_display = QStringLiteral(":%1").arg(display);
        return true;
    }

    ~PrivateScreen()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// One start of the program: milliseconds from the process's start to its window on screen,
// -1 when it did not get there.
double timeOneStart(const QProcessEnvironment &environment)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    double shownMs = -1;
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(ZORVIK_EXECUTABLE), QStringList());
    if (!program.waitForStarted(10000))
        return -1;
    while (shownMs < 0 && clock.elapsed() < kStartTimeoutMs && program.state() == QProcess::Running) {
        if (program.waitForReadyRead(100)) {
            output += program.readAll();
            if (output.contains("Main window on screen"))
                shownMs = clock.nsecsElapsed() / 1e6;
        }
    }
    if (shownMs < 0)
        std::fprintf(stderr, "the program did not show its window; its output:\n%s\n", output.constData());
    // SIGTERM ends it normally.
    program.terminate();
    if (!program.waitForFinished(15000)) {
        program.kill();
        program.waitForFinished();
    }
    return shownMs;
}

// Prints the figures of `runs` counted starts, after one that is not; false when a start
// failed.
bool measure(const char *label, const QProcessEnvironment &environment, int runs)
{
    if (timeOneStart(environment) < 0)
        return false;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = timeOneStart(environment);
        if (ms < 0)
            return false;
        times.push_back(ms);
    }
    std::printf("  per start (ms)                 ");
    for (double ms : times)
        std::printf(" %.0f", ms);
    std::printf("\n");
    std::sort(times.begin(), times.end());
    std::printf("%s start to shown window: %.0f ms median, %.0f ms worst\n", label, times[times.size() / 2],
                times.back());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchWorkDir workDir(argc, argv);
    QCoreApplication app(argc, argv);
    const int runs = std::max(1, intArgument(argc, argv, "--runs", 7));
    if (!workDir.writeIdentity(kClientId))
        return 1;
    QFile::remove(workDir.workPath() + QStringLiteral("ca.pem"));
    if (!QFile::copy(MarkingServer::caCertificatePath(), workDir.workPath() + QStringLiteral("ca.pem")))
        return 1;

    // The program's environment: this process's folders (BenchWorkDir set them), and the
    // program's own choices where a user's setting would otherwise stand.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    PrivateScreen screen;
    if (screen.start()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), screen.display());
        std::printf("%d starts of each kind on a private Xvfb screen (%s)\n", runs, qPrintable(screen.display()));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        std::printf("%d starts of each kind on the offscreen platform (Xvfb could not be started)\n", runs);
    }
    std::fflush(stdout);

    // The double answers while this thread waits on the program.
    const ThreadedDouble server(kClientId);
    const QString hostPort = server.hostPort();

    bool ok = !hostPort.isEmpty();
    if (ok) {
        WorkstationFiles::writeSettings(
            workDir.workPath(),
            {{SettingsKeys::kServers.name(), QStringList{closedServer()}}, {SettingsKeys::kIsOnline.name(), true}});
        ok = measure("off-line", environment, runs);
    }
    if (ok) {
        WorkstationFiles::writeSettings(workDir.workPath(), {{SettingsKeys::kServers.name(), QStringList{hostPort}},
                                                             {SettingsKeys::kIsOnline.name(), true},
                                                             {SettingsKeys::kUpdateFeedUrl.name(), QString()}});
        ok = measure("on-line", environment, runs);
    }

    return ok ? 0 : 1;
}
