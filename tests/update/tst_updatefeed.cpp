// The update check against a real HTTPS responder on loopback: every feed error with its
// exact message, the items that are skipped without a word, what an offer is made of (the
// download for this platform only), the https-only rule for the feed and its redirects
// (limit, loops, no way down to http), a feed too large or endless and one that does not end
// in time, a check that replaces a hanging one, and start-up's check from the settings.
#include "testbed/httpconnection.h"
#include "testbed/httpstestserver.h"
#include "tests/support/modalscript.h"
#include "updatefixture.h"

#include "core/appsettings.h"
#include "update/availableupdate.h"
#include "update/updatechecker.h"
#include "update/updatewindow.h"

#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using namespace UpdateFixture;

namespace
{

// Expects one error box of the check with exactly `message`.
void expectError(ScriptedPrompt &prompt, const QString &message)
{
    // Each call adds one expected box. A test that makes no such call expects no box at all, which
    // silentCheckShowsNoErrors relies on.
    prompt.expect(QStringLiteral("Error"))
        .informativeText(message)
        .title(QStringLiteral("Error"))
        .icon(QMessageBox::Critical)
        .buttons(QMessageBox::Ok)
        .parent(nullptr);
}

// A script that expects the update window and closes it with "Напомнить позже".
void remindLaterIn(ModalScript &script, QString *offered = nullptr)
{
    // The label text is copied out before the window is closed, because the window is gone once
    // runCheck returns.
    script.then<UpdateWindow>([offered](UpdateWindow *window) {
        if (offered)
            *offered = window->findChild<QLabel *>(QStringLiteral("wouldYouLikeToDownloadLabel"))->text();
        window->findChild<QPushButton *>(QStringLiteral("remindMeLaterButton"))->click();
    });
}

} // namespace

class TestUpdateFeed : public QObject
{
    Q_OBJECT

private:
    HttpsTestServer m_server;
    std::unique_ptr<LogCapture> m_logCapture; // after QtTest's own handler, which it passes lines on to
    UpdateChecker *m_checker = nullptr;
    // Saved once in initTestCase, so init can undo the shorter timeouts that some tests set.
    int m_feedTimeout = 0; // the checker's own

    void clearSkippedVersion()
    {
        // Empties the per-user native settings under the organisation and application names passed
        // here, where itemsSkippedWithoutAWord stores the skipped version. It runs in init, so a
        // version skipped in one row does not hide the offer in the next.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ordel"), QStringLiteral("Zorvik"))
            .clear();
    }

private slots:
    void initTestCase()
    {
        prepareApplication();
        // PassOn::Yes lets captured lines still reach QtTest's output, so they show when a test
        // fails.
        m_logCapture = std::make_unique<LogCapture>(LogCapture::PassOn::Yes);
        QVERIFY(m_server.listen());
        m_checker = UpdateChecker::instance();
        m_checker->setReleaseNotesTimeout(2000);
        m_feedTimeout = m_checker->feedTimeout();
        // Served for the whole test case, because every offer that opens the window fetches the
        // notes.
        m_server.serve(kNotesPath, "<p>notes</p>", "text/html");
    }

    void init()
    {
        clearSkippedVersion();
        m_logCapture->clear();
        // Only this test's requests are left to compare, for example in itemsSkippedWithoutAWord
        // and the redirect tests.
        m_server.requests.clear();
        m_checker->setFeedURL(m_server.url(kFeedPath).toString());
        m_checker->setFeedTimeout(m_feedTimeout);
    }

    void feedErrorsAreShownWithTheirMessages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");

        // All enclosure rows share this message, whichever attribute is wrong or missing.
        const QString enclosure = QStringLiteral("Feed error: invalid \"enclosure\" with the download link");
        const QString notesLink = QStringLiteral("Feed error: invalid \"release notes\" link");

        QTest::newRow("enclosure without platform")
            << feed("<item><link>https://ordel.example/</link>"
                    "<enclosure url=\"https://d.example/z.exe\" feed:version=\"0.7.0\"/></item>")
            << enclosure;
        QTest::newRow("enclosure for another platform")
            << feed("<item><link>https://ordel.example/</link><enclosure url=\"https://d.example/z.exe\" "
                    "feed:version=\"0.7.0\" zorvik:platform=\"Q_OS_MAC\"/></item>")
            << enclosure;
        // An installer for another system is no download for this one.
        QTest::newRow("enclosure for Windows only")
            << feed("<item><link>https://ordel.example/</link><enclosure url=\"https://d.example/z.exe\" "
                    "feed:version=\"0.7.0\" zorvik:platform=\"Q_OS_WIN32\"/></item>")
            << enclosure;
        QTest::newRow("enclosure without address")
            << feed("<item><link>https://ordel.example/</link>"
                    "<enclosure feed:version=\"0.7.0\" zorvik:platform=\"Q_OS_LINUX\"/></item>")
            << enclosure;
        QTest::newRow("enclosure without version")
            << feed("<item><link>https://ordel.example/</link>"
                    "<enclosure url=\"https://d.example/z.exe\" zorvik:platform=\"Q_OS_LINUX\"/></item>")
            << enclosure;
        // Whatever the browser is handed must be a web address.
        QTest::newRow("download link to a local file") << feed(item("0.7.0", "file:///usr/bin/xterm")) << enclosure;
        QTest::newRow("download link running script") << feed(item("0.7.0", "javascript:alert(1)")) << enclosure;
        QTest::newRow("download link without host") << feed(item("0.7.0", "https:///z.exe")) << enclosure;
        QTest::newRow("no release notes link at all")
            << feed("<item><enclosure url=\"https://d.example/z.exe\" feed:version=\"0.7.0\" "
                    "zorvik:platform=\"Q_OS_LINUX\"/></item>")
            << QStringLiteral("Feed error: \"release notes\" link is empty");
        // An unusable item link gives the notes-link message, not the enclosure one.
        QTest::newRow("item link of another scheme")
            << feed("<item><link>ftp://ordel.example/</link><enclosure url=\"https://d.example/z.exe\" "
                    "feed:version=\"0.7.0\" zorvik:platform=\"Q_OS_LINUX\"/></item>")
            << notesLink;
        // An upper-case scheme in the notes link is refused, even though the enclosure is valid.
        QTest::newRow("scheme in capitals")
            << feed("<item><feed:releaseNotesLink>HTTPS://ordel.example/n.html</feed:releaseNotesLink>"
                    "<enclosure url=\"https://d.example/z.exe\" feed:version=\"0.7.0\" "
                    "zorvik:platform=\"Q_OS_LINUX\"/></item>")
            << notesLink;
        QTest::newRow("malformed document")
            << QByteArray("<?xml version=\"1.0\"?>\n<rss>\n<channel>\n</item>\n</rss>\n")
            << QStringLiteral("Feed parsing failed: 4 Opening and ending tag mismatch..");
    }

    void feedErrorsAreShownWithTheirMessages()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        m_server.serve(kFeedPath, body);
        m_checker->setFeedURL(m_server.url(kFeedPath).toString());
        // Comparing pointers shows that a failed check leaves the previous offer in place.
        AvailableUpdate *before = m_checker->proposedUpdate();

        ModalScript script;
        ScriptedPrompt prompt;
        expectError(prompt, message);
        QVERIFY(runCheck(script));
        QCOMPARE(m_checker->proposedUpdate(), before);
    }

    void downloadErrorIsShown()
    {
        ModalScript script;
        ScriptedPrompt prompt;
        const QUrl missing = m_server.url(QStringLiteral("/software/missing.xml"));
        // The message quotes the whole address of the missing feed, as the transfer reported it.
        expectError(prompt, QStringLiteral("Не удалось загрузить: Error transferring %1 - server replied: Not Found.")
                                .arg(missing.toString()));
        m_checker->setFeedURL(missing.toString());
        QVERIFY(runCheck(script));
    }

    void silentCheckShowsNoErrors()
    {
        m_checker->setFeedURL(m_server.url(QStringLiteral("/software/missing.xml")).toString());
        ModalScript script;
        ScriptedPrompt prompt; // expects no box
        // A silent check shows no box, but its error is still written to the log.
        QVERIFY(runCheck(script, true));
        QVERIFY(m_logCapture->contains(QStringLiteral("Не удалось загрузить: ")));
    }

    void itemsSkippedWithoutAWord_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("skippedSetting");
        QTest::addColumn<QString>("logged"); // empty: nothing to wait for in the log

        // The running version 0.6.15 itself is not an update.
        QTest::newRow("running version") << feed(item("0.6.15")) << QString()
                                         << QStringLiteral(
                                                "Version '0.6.15' is ignored, too old or something like that.");
        QTest::newRow("older version") << feed(item("0.6.9")) << QString()
                                       << QStringLiteral("Version '0.6.9' is ignored");
        // The skipped version is put in the settings before the check, so the same feed that would
        // otherwise offer 0.7.0 brings nothing.
        QTest::newRow("version the user skipped")
            << feed(item("0.7.0")) << QStringLiteral("0.7.0") << QStringLiteral("Version '0.7.0' is ignored");
        // Only the first item is read: it is the newest release.
        QTest::newRow("newer only in the second item")
            << feed(item("0.6.15") + item("0.9.0")) << QString() << QStringLiteral("Version '0.6.15' is ignored");
        // Cut to 300 bytes, the XML never closes. No log line is waited for; only the absence of
        // any box is checked.
        QTest::newRow("truncated feed") << feed(item("0.7.0")).left(300) << QString() << QString();
        const QByteArray ordinary = feed(item("0.6.15"));
        QTest::newRow("feed of the largest size read")
            << feed(item("0.6.15") + QByteArray(int(UpdateChecker::kMaxFeedBytes) - ordinary.size(), ' ')) << QString()
            << QStringLiteral("Version '0.6.15' is ignored");
        QTest::newRow("feed without items") << feed(QByteArray()) << QString() << QString();
    }

    void itemsSkippedWithoutAWord()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, skippedSetting);
        QFETCH(QString, logged);
        if (!skippedSetting.isEmpty()) {
            // Writes the key under its SettingsKeys name, in the same native store that
            // clearSkippedVersion empties.
            QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ordel"), QStringLiteral("Zorvik"))
                .setValue(SettingsKeys::kLatestSkippedVersion.name(), skippedSetting);
        }
        m_server.serve(kFeedPath, body);
        AvailableUpdate *before = m_checker->proposedUpdate();

        ModalScript script; // no steps: any box or window is unexpected
        QVERIFY(runCheck(script));
        // Only the feed was requested: without an offer, the notes are never fetched.
        QCOMPARE(m_server.requests, QStringList{kFeedPath});
        if (!logged.isEmpty())
            QVERIFY(m_logCapture->contains(logged));
        QCOMPARE(m_checker->proposedUpdate(), before);
    }

    void offerIsMadeOfTheFirstItem_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("notesLink");

        QTest::newRow("full item") << feed(item("0.7.0")) << QStringLiteral("0.7.0")
                                   << QStringLiteral("https://downloads.ordel.example/zorvik.tar.gz")
                                   << QStringLiteral("https://ordel.example/notes.html");
        // Without a notes link, the item link is used. Blanks around every value are trimmed, the
        // platform is matched in any case, and http is accepted for these links.
        QTest::newRow("item link instead of notes link, platform in lower case with blanks")
            << feed("<item><title>x</title><link> http://ordel.example/r </link>"
                    "<enclosure url=\" http://d.example/z.tar.gz \" feed:version=\" 0.6.16 \" "
                    "zorvik:platform=\" q_os_linux \"/></item>")
            << QStringLiteral("0.6.16") << QStringLiteral("http://d.example/z.tar.gz")
            << QStringLiteral("http://ordel.example/r");
        // zorvik:version wins over feed:version on the same enclosure. Of the two Linux enclosures
        // the later one is taken, and the Mac one is ignored despite its higher version.
        QTest::newRow("own version attribute wins, last enclosure for the platform wins")
            << feed("<item><link>https://ordel.example/</link>"
                    "<enclosure url=\"https://d.example/a.tar.gz\" feed:version=\"0.7.0\" "
                    "zorvik:platform=\"Q_OS_LINUX\"/>"
                    "<enclosure url=\"https://d.example/b.tar.gz\" feed:version=\"0.7.1\" zorvik:version=\"0.8.0\" "
                    "zorvik:platform=\"Q_OS_LINUX\"/>"
                    "<enclosure url=\"https://d.example/mac.dmg\" feed:version=\"0.9.0\" "
                    "zorvik:platform=\"Q_OS_MAC\"/>"
                    "</item>")
            << QStringLiteral("0.8.0") << QStringLiteral("https://d.example/b.tar.gz")
            << QStringLiteral("https://ordel.example/");
        // The maker's feed offers each build its own download: the Windows one is not ours.
        QTest::newRow("Linux download beside the Windows one")
            << feed("<item><link>https://ordel.example/</link>"
                    "<enclosure url=\"https://d.example/z.tar.gz\" feed:version=\"0.7.0\" "
                    "zorvik:platform=\"Q_OS_LINUX\"/>"
                    "<enclosure url=\"https://d.example/z-setup.exe\" feed:version=\"0.7.0\" "
                    "zorvik:platform=\"Q_OS_WIN32\"/>"
                    "</item>")
            << QStringLiteral("0.7.0") << QStringLiteral("https://d.example/z.tar.gz")
            << QStringLiteral("https://ordel.example/");
    }

    void offerIsMadeOfTheFirstItem()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(QString, notesLink);
        m_server.serve(kFeedPath, body);

        ModalScript script;
        QString offered;
        remindLaterIn(script, &offered);
        QVERIFY(runCheck(script));
        // The version appears in the window's sentence exactly as the offer holds it.
        QVERIFY2(offered.contains(QStringLiteral(" %1 теперь доступен").arg(version)), qPrintable(offered));

        AvailableUpdate *update = m_checker->proposedUpdate();
        QVERIFY(update);
        QCOMPARE(update->getEnclosureVersion(), version);
        QCOMPARE(update->getEnclosureUrl(), QUrl(url));
        QCOMPARE(update->getReleaseNotesLink(), QUrl(notesLink));
        // The platform is kept as written in the feed, so it is trimmed and upper-cased before it
        // is compared.
        QCOMPARE(update->getEnclosurePlatform().trimmed().toUpper(), QStringLiteral("Q_OS_LINUX"));
    }

    void redirectIsFollowedAndRemembered()
    {
        const QString oldPath = QStringLiteral("/old/Appcast.xml");
        // The relative Location is resolved to the feed path, and the 301 makes the checker keep
        // the new address.
        m_server.redirect(oldPath, kFeedPath, 301); // relative: resolved against the feed address
        m_server.serve(kFeedPath, feed(item("0.6.15")));
        m_checker->setFeedURL(m_server.url(oldPath).toString());

        ModalScript script;
        QVERIFY(runCheck(script));
        QCOMPARE(m_server.requests, (QStringList{oldPath, kFeedPath}));
        QVERIFY(m_logCapture->contains(QStringLiteral("Version '0.6.15' is ignored")));
        // feedAddress now holds the address after the move, which the second check below uses.
        QCOMPARE(m_checker->feedAddress(), m_server.url(kFeedPath));

        // The next check goes straight to where the feed moved.
        m_server.requests.clear();
        ModalScript again;
        QVERIFY(runCheck(again));
        QCOMPARE(m_server.requests, QStringList{kFeedPath});
    }

    void redirectLoopStopsAfterTenRedirects()
    {
        // Two paths that redirect to each other, so following them never ends on its own.
        m_server.redirect(QStringLiteral("/loop/a"), QStringLiteral("/loop/b"));
        m_server.redirect(QStringLiteral("/loop/b"), QStringLiteral("/loop/a"));
        m_checker->setFeedURL(m_server.url(QStringLiteral("/loop/a")).toString());

        ModalScript script;
        ScriptedPrompt prompt;
        expectError(prompt, QStringLiteral("Не удалось загрузить: больше 10 перенаправлений подряд."));
        QVERIFY(runCheck(script));
        // The first request plus one for each redirect followed. With the 10 that the message
        // names, that is 11 requests, and the eleventh redirect is refused without another
        // request.
        QCOMPARE(m_server.requests.size(), 1 + UpdateChecker::kMaxRedirects);
    }

    void tenRedirectsAreStillFollowed()
    {
        // /hop/0 to /hop/(kMaxRedirects-1) each point to the next hop, and the last hop points to
        // the feed. Starting at /hop/1 therefore takes exactly kMaxRedirects redirects: with 10,
        // /hop/1 to /hop/10 and then the feed, 11 requests in all.
        for (int i = 0; i < UpdateChecker::kMaxRedirects; ++i)
            m_server.redirect(QStringLiteral("/hop/%1").arg(i), QStringLiteral("/hop/%1").arg(i + 1));
        m_server.redirect(QStringLiteral("/hop/%1").arg(UpdateChecker::kMaxRedirects), kFeedPath);
        m_server.serve(kFeedPath, feed(item("0.6.15")));
        m_checker->setFeedURL(m_server.url(QStringLiteral("/hop/1")).toString());

        ModalScript script;
        QVERIFY(runCheck(script));
        QCOMPARE(m_server.requests.size(), 1 + UpdateChecker::kMaxRedirects);
        QCOMPARE(m_server.requests.last(), kFeedPath);
        QVERIFY(m_logCapture->contains(QStringLiteral("Version '0.6.15' is ignored")));
    }

    void redirectToPlainHttpIsRefused()
    {
        HttpsTestServer plain(HttpsTestServer::Transport::Plain);
        QVERIFY(plain.listen());
        plain.serve(kFeedPath, feed(item("0.7.0")));
        const QString downPath = QStringLiteral("/down/Appcast.xml");
        // An absolute http address on the plain server, so only the drop from https to http can be
        // refused.
        m_server.redirect(downPath, plain.url(kFeedPath).toString());
        m_checker->setFeedURL(m_server.url(downPath).toString());

        ModalScript script;
        ScriptedPrompt prompt;
        expectError(prompt, QStringLiteral("Не удалось загрузить: перенаправление на незащищённый адрес %1 отклонено.")
                                .arg(plain.url(kFeedPath).toString()));
        QVERIFY(runCheck(script));
        // The plain server was never contacted, and the stored feed address did not move to it.
        QVERIFY(plain.requests.isEmpty());
        QCOMPARE(m_checker->feedAddress(), m_server.url(downPath));
    }

    void plainHttpFeedIsNeverFetched()
    {
        HttpsTestServer plain(HttpsTestServer::Transport::Plain);
        QVERIFY(plain.listen());
        m_checker->setFeedURL(plain.url(kFeedPath).toString());
        // The call returns false at once and no check is running. processEvents gives any queued
        // request the chance to go out before the server is checked for it.
        QVERIFY(!m_checker->CheckForUpdatesNotSilent());
        QVERIFY(!m_checker->isChecking());
        QCoreApplication::processEvents();
        QVERIFY(plain.requests.isEmpty());
    }

    void untrustedServerIsAnError()
    {
        // The feed's server must prove who it is: certificate errors are never ignored here.
        HttpsTestServer stranger(HttpsTestServer::Transport::UntrustedTls);
        QVERIFY(stranger.listen());
        stranger.serve(kFeedPath, feed(item("0.7.0")));
        m_checker->setFeedURL(stranger.url(kFeedPath).toString());

        ModalScript script;
        ScriptedPrompt prompt;
        expectError(prompt, QStringLiteral("Не удалось загрузить: SSL handshake failed."));
        QVERIFY(runCheck(script));
        // The handshake fails before any HTTP request is read, so the stranger records nothing.
        QVERIFY(stranger.requests.isEmpty());
    }

    void feedTooLargeEndsTheCheck_data()
    {
        QTest::addColumn<bool>("endless");
        QTest::newRow("one byte over the largest size") << false;
        QTest::newRow("endless body") << true;
    }

    void feedTooLargeEndsTheCheck()
    {
        QFETCH(bool, endless);
        // A newer version at the start: nothing of a feed that is too large is looked at.
        const QByteArray start = feed(item("0.7.0"));
        HttpsTestServer streaming;
        if (endless) {
            // start is declared before streaming, so it outlives the handler that captures it by
            // reference.
            streaming.setRequestHandler([&start](HttpConnection *connection, const HttpRequest &) {
                connection->replyEndless(200, "application/xml", start, "<!-- and more -->\n");
            });
            QVERIFY(streaming.listen());
            m_checker->setFeedURL(streaming.url(kFeedPath).toString());
        } else {
            // One byte more than kMaxFeedBytes.
            m_server.serve(kFeedPath, start + QByteArray(int(UpdateChecker::kMaxFeedBytes) - start.size() + 1, ' '));
        }

        ModalScript script;
        ScriptedPrompt prompt;
        expectError(prompt, QStringLiteral("Не удалось загрузить: лента обновлений больше 1024 КБ."));
        QVERIFY(runCheck(script));
        QVERIFY(m_logCapture->contains(QStringLiteral("Update check: Не удалось загрузить: лента обновлений больше")));
    }

    void feedThatDoesNotEndInTimeEndsTheCheck_data()
    {
        QTest::addColumn<bool>("trickling");
        QTest::newRow("no answer") << false;
        QTest::newRow("endless body, slowly") << true;
    }

    void feedThatDoesNotEndInTimeEndsTheCheck()
    {
        QFETCH(bool, trickling);
        HttpsTestServer streaming;
        if (trickling) {
            streaming.setRequestHandler([](HttpConnection *connection, const HttpRequest &) {
                // An unfinished feed of 100 bytes that keeps trickling, so it never ends; only the
                // checker's own timeout stops it.
                connection->replyEndless(200, "application/xml", feed(QByteArray()).left(100), " ", 2000);
            });
            QVERIFY(streaming.listen());
            m_checker->setFeedURL(streaming.url(kFeedPath).toString());
        } else {
            m_server.hold(QStringLiteral("/held/Appcast.xml"));
            m_checker->setFeedURL(m_server.url(QStringLiteral("/held/Appcast.xml")).toString());
        }
        // 300 ms keeps the test short; m_feedTimeout is restored before the follow-up check below.
        m_checker->setFeedTimeout(300);

        ModalScript script;
        ScriptedPrompt prompt;
        expectError(prompt, QStringLiteral("Не удалось загрузить: лента обновлений не загрузилась за 1 с."));
        QVERIFY(runCheck(script));
        QVERIFY(m_logCapture->contains(QStringLiteral("Update check: Не удалось загрузить: лента обновлений не")));

        // The next check goes on as usual.
        m_checker->setFeedTimeout(m_feedTimeout);
        // The same checker must work normally after the timeout, with nothing left over from the
        // dropped download.
        m_server.serve(kFeedPath, feed(item("0.6.15")));
        m_checker->setFeedURL(m_server.url(kFeedPath).toString());
        ModalScript again;
        QVERIFY(runCheck(again));
        QVERIFY(m_logCapture->contains(QStringLiteral("Version '0.6.15' is ignored")));
    }

    void newCheckReplacesAHangingOne()
    {
        const QString slowPath = QStringLiteral("/slow/Appcast.xml");
        m_server.hold(slowPath);
        m_server.serve(kFeedPath, feed(item("0.7.0")));
        m_checker->setFeedURL(m_server.url(slowPath).toString());
        // Waiting for the held request to reach the server makes sure the first check really hangs
        // before the second one starts.
        QSignalSpy received(&m_server, &HttpsTestServer::requestReceived);
        QVERIFY(m_checker->CheckForUpdatesNotSilent());
        QTRY_COMPARE(received.count(), 1);
        QVERIFY(m_checker->isChecking());

        // The hanging download is dropped without an error; the new one offers its version.
        m_checker->setFeedURL(m_server.url(kFeedPath).toString());
        ModalScript script;
        QString offered;
        remindLaterIn(script, &offered);
        // runCheck starts a second check while the first one still waits on the held path. Only
        // one window, with the new offer, is expected.
        QVERIFY(runCheck(script));
        QVERIFY(offered.contains(QStringLiteral(" 0.7.0 теперь доступен")));
    }

    void startUpCheckReadsTheAddressFromTheSettings()
    {
        // With no address in the settings, the start-up check does not begin, and it logs why.
        AppSettings::instance()->setValue(SettingsKeys::kUpdateFeedUrl, QString());
        QVERIFY(!m_checker->checkForUpdatesAtStartup());
        QVERIFY(m_logCapture->contains(QStringLiteral("No update feed address")));
        QVERIFY(!m_checker->isChecking());

        m_server.serve(kFeedPath, feed(item("0.6.15")));
        AppSettings::instance()->setValue(SettingsKeys::kUpdateFeedUrl, m_server.url(kFeedPath).toString());
        ModalScript script;
        QVERIFY(m_checker->checkForUpdatesAtStartup());
        // QTRY is used because the start-up check runs outside runCheck; it goes on through the
        // event loop until the log line appears.
        QTRY_VERIFY(m_logCapture->contains(QStringLiteral("Version '0.6.15' is ignored")));
        QTRY_VERIFY(!m_checker->isChecking());
        // Cleared, so the setting does not start an update check later in this run.
        AppSettings::instance()->setValue(SettingsKeys::kUpdateFeedUrl, QString());
    }
};

ZORVIK_TEST_MAIN(TestUpdateFeed)
#include "tst_updatefeed.moc"
