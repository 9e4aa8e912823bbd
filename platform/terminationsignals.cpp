/*
 * Installs handlers for SIGTERM, SIGINT and SIGHUP that only write the signal number as one byte
 * into a non-blocking pipe. A notifier on the pipe's read end calls readSignal on the GUI thread,
 * which emits terminationRequested and then keeps asking the application to quit. The pipe is
 * file-level state shared by the handler and the object, and the destructor restores default
 * handling before closing it.
 */
#include "platform/terminationsignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{

int s_pipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // The pipe is non-blocking, so when it is full the byte is dropped instead of blocking inside
    // the handler.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qDebug() << "Termination signals are not handled: no pipe";
        return;
    }
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Defaults go back before the pipe closes, so no late signal writes to a closed or reused
    // descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
    delete m_notifier;
    for (int &fd : s_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int TerminationSignals::received() const
{
    return m_received;
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    // Drains every queued byte and keeps the last, so of two quick signals the later one is
    // reported.
    while (::read(s_pipe[0], &byte, 1) == 1)
        m_received = byte;
    // A wake-up with nothing read leaves the count at 0, and nothing happens.
    if (m_received == 0)
        return;
    qDebug() << "Signal" << m_received << "received, closing";
    emit terminationRequested(m_received);
    quitWhenLoopRuns();
}

void TerminationSignals::quitWhenLoopRuns()
{
    // QCoreApplication::quit ends only the loops running now; one asked for during start-up
    // (inside a nested request) would be lost, so it is asked for again until the
    // program's own loop has run and ended.
    QCoreApplication::quit();
    QTimer::singleShot(100, this, &TerminationSignals::quitWhenLoopRuns);
}
