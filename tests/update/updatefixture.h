#pragma once

#include "testbed/httpstestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/modalscript.h"
#include "tests/support/progresswait.h"
#include "tests/support/testenvironment.h"
#include "update/updatechecker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QtTest>

#include <tuple>

// What the update tests share: the application's names as start-up sets them, the test CA
// trusted through "ca.pem" of the work directory (before the checker is first made), a feed
// document around given items, and the program's log lines as they are written.
namespace UpdateFixture
{

// Call from initTestCase (it verifies).
inline void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Ordel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("ordel.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Zorvik"));
    QDir().mkpath(TestEnvironment::workPath());
    const QString ca = TestEnvironment::workPath() + QStringLiteral("ca.pem");
    QFile::remove(ca);
    QVERIFY(QFile::copy(TestEnvironment::dataPath(QStringLiteral("tls/ca.pem")), ca));
}

inline const QString kFeedPath = QStringLiteral("/software/Appcast.xml");
inline const QString kNotesPath = QStringLiteral("/software/RelNotes.html");

// The platform name of the enclosures meant for this program: the tests run on Linux.
inline const QByteArray kPlatform = "Q_OS_LINUX";

// An appcast around `items`.
inline QByteArray feed(const QByteArray &items)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<rss version=\"2.0\" xmlns:feed=\"urn:test:appcast\" xmlns:zorvik=\"urn:test:zorvik\">\n"
                             "<channel>\n<title>Зорвик: обновления</title>\n<link>https://ordel.example/</link>\n") +
           items + QByteArrayLiteral("</channel>\n</rss>\n");
}

// One item offering `version` for this program's platform at `url`.
inline QByteArray item(const QByteArray &version,
                       const QByteArray &url = "https://downloads.ordel.example/zorvik.tar.gz")
{
    return "<item>\n<title>Зорвик " + version +
           "</title>\n<feed:releaseNotesLink>https://ordel.example/notes.html</feed:releaseNotesLink>\n"
           "<pubDate>Mon, 07 Dec 2026 10:00:00 +0300</pubDate>\n"
           "<enclosure url=\"" +
           url + "\" feed:version=\"" + version + "\" zorvik:platform=\"" + kPlatform +
           "\" length=\"1048576\" type=\"application/gzip\"/>\n</item>\n";
}

// Runs a check and lets the script drive whatever it opens; true when the check is over and
// every step ran (the script fails the test by itself on anything unexpected).
inline bool runCheck(ModalScript &script, bool silent = false)
{
    UpdateChecker *checker = UpdateChecker::instance();
    if (!checker->CheckForUpdates(silent))
        return false;
    // Bounded by the time without a step (a download ending, a dialog driven), not the whole
    // check, which a busy machine stretches.
    const bool ended = ProgressWait::until(
        [&]() {
            return script.failed() ||
                   (!checker->isChecking() && script.finished() && !QApplication::activeModalWidget());
        },
        [&]() {
            return std::make_tuple(checker->isChecking(), script.pending().size(),
                                   static_cast<void *>(QApplication::activeModalWidget()));
        });
    if (!ended) {
        qWarning() << "the check did not end: downloading" << checker->isChecking() << "steps done" << script.finished()
                   << "modal" << QApplication::activeModalWidget();
        return false;
    }
    return !script.failed();
}

} // namespace UpdateFixture
