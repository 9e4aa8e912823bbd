#pragma once

#include "store/markerrecord.h"
#include "testbed/capturingprinter.h"
#include "testbed/privatecupsd.h"
#include "tools/marking-server/markingserver.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <optional>

// The whole program against the marking-server double and a private CUPS queue, as the
// end-to-end tests and the fault drills run it. The program runs as a child process (the test
// driver tests/e2e/programdriver.cpp over the real start-up) in folders of its own; the double,
// the scheduler and the capturing label printer run in the test.
//
// Thread: the test's GUI thread, like the double.
namespace E2E
{

extern const QString kQueueName;

// The label printer: a private scheduler with one raw queue whose device is a capturing listener.
struct LabelQueue {
    PrivateCupsd cupsd;
    CapturingPrinter printer;
    // Starts both and adds the queue; false with the reason in `error`.
    bool start(QString *error);
    // Waits until the scheduler holds no job; false when none comes out for a long while.
    bool waitUntilDrained();
};

// The double with this workstation as its client, a product "Сыр" (id 17) of vendor 1 and its
// units of measure.
std::unique_ptr<MarkingServer> startDouble();

// One workstation: the program's folders, its identity and trust in the double's CA, its
// settings file, and its database read back.
class Workstation
{
public:
    QString workPath() const;
    QProcessEnvironment environment() const;

    // Identity, trust and a whole settings file pointing at the double and the label queue, with
    // every interval at one second.
    void provision(const MarkingServer &server);
    // Sets these settings in config.ini (the program must not be running).
    void writeSettings(const QVariantMap &values) const;

    // The stored markers: UID -> column -> value, for UID, markerString, statusCode, saved, needUpdate.
    QMap<QString, QMap<QString, QString>> markers() const;
    // The UIDs of the stored markers; only of those in this sending state when one is given.
    QSet<QString> markerUids(std::optional<SendingState::Saved> saved = std::nullopt) const;
    // Waits until exactly `count` stored markers are accepted by the server; false when that
    // number stays the same for a long while.
    bool waitForAccepted(int count) const;

private:
    QTemporaryDir m_dir;
};

// The program under test, driven through the driver's line protocol.
class Program
{
public:
    explicit Program(const Workstation &workstation);
    ~Program();

    // Starts the program with these driver options and waits for "@ready".
    bool start(const QStringList &options = QStringList());
    void send(const QString &command);

    // Waits for the first event not yet taken that is `prefix` or starts with `prefix` and a blank,
    // and takes it; returns its text after the prefix and the blank, or a null string when the
    // program told and logged nothing for `idleMs` or ended (the log is then in failureText()).
    QString take(const QString &prefix, int idleMs = 60000);
    // Every "@box" seen so far: "TITLE\tTEXT" (then "\tINFORMATIVE TEXT" when the box has one)
    // with real line breaks.
    QStringList boxes() const;
    // "@error" lines and the program's end, for failure messages.
    QString failureText() const;
    QString log() const { return m_log; }

    // SIGKILL, waiting for the end.
    void kill();
    // SIGTERM; the exit code, or -1000 when it did not end normally in time.
    int stop();

    QProcess process;

private:
    void readEvents();

    const Workstation &m_workstation;
    QByteArray m_pendingErr;
    QStringList m_events;
    QList<bool> m_taken; // per event
    QString m_log;
};

// The UIDs that publishMarker requests carried which the double answered (hung or dropped
// requests left out), with how often each came.
QMap<QString, int> answeredPublications(const MarkingServer &server);

} // namespace E2E
