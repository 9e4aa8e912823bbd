// The update window and the confirmation dialog, driven as a user would: what the window
// shows (versions, release notes, an empty pane when the notes are slow or missing, a message
// when they are larger than the cap or never end, read no further than the cap), links
// of the notes (only web addresses open), a version too long to show whole, OK handing the
// download link to the browser through the URL opener, a browser that fails, Cancel,
// "Напомнить позже", the title-bar close, and Escape followed by another install.
#include "testbed/httpstestserver.h"
#include "tests/support/modalscript.h"
#include "updatefixture.h"

#include "tests/support/recordingurlopener.h"
#include "tests/support/requirechild.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"
#include "update/availableupdate.h"
#include "update/updateconfirmdialog.h"
#include "update/updatechecker.h"
#include "update/updatewindow.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextBlock>
#include <QtTest>

#include <algorithm>

using namespace UpdateFixture;

namespace
{

// Every test's offer uses this address through offer(), and the recording opener must receive
// exactly this after OK.
const QString kDownloadLink = QStringLiteral("https://downloads.ordel.example/zorvik-0.7.0.exe");

void click(QWidget *window, const char *name)
{
    requireChild<QPushButton>(window, name)->click();
}

// Clicks the given standard button in the confirmation dialog's button box, looked up by the box's
// object name.
void press(UpdateConfirmDialog *dialog, QDialogButtonBox::StandardButton which)
{
    requireChild<QDialogButtonBox>(dialog, "confirmButtonBox")->button(which)->click();
}

// Saves a picture of `widget` when ZORVIK_SCREENSHOT_DIR names a folder (for looking at the
// dialogs by eye; the tests never need it).
void screenshot(QWidget *widget, const QString &name)
{
    // When the variable is unset or empty, nothing is saved and the tests run the same.
    const QString folder = qEnvironmentVariable("ZORVIK_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The most that a loopback TCP connection holds between the two programs: the largest receive
// and send buffers the kernel sizes for itself (tcp_rmem and tcp_wmem, their third field).
// -1 when they cannot be read.
qint64 loopbackInFlightLimit()
{
    // The result is the sum of the two third fields. For example, tcp_rmem "4096 131072 6291456"
    // and tcp_wmem "4096 16384 4194304" give 10485760.
    qint64 total = 0;
    for (const char *name : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
        QFile file(QString::fromLatin1(name));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        // simplified() turns tabs and the trailing newline into single spaces, so split yields the
        // three fields. With fewer fields, value(2) is empty, ok stays false and the result is -1.
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        bool ok = false;
        total += fields.value(2).toLongLong(&ok);
        if (!ok)
            return -1;
    }
    return total;
}

// What the test server writes ahead of its socket and the client reads ahead of the window,
// with the TLS records around it, stays well below this.
constexpr qint64 kQtBuffersLimit = 2 * 1024 * 1024;

// The anchors of a rich text, as (address, shown text).
QList<QPair<QString, QString>> anchorsOf(const QString &html)
{
    // QTextDocument parses the HTML the way a rich-text label would, and walking every fragment of
    // every block collects all anchors in order. The callers can therefore check both how many
    // anchors there are and what each one holds.
    QTextDocument document;
    document.setHtml(html);
    QList<QPair<QString, QString>> anchors;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor())
                anchors.append({fragment.charFormat().anchorHref(), fragment.text()});
        }
    }
    return anchors;
}

} // namespace

class TestUpdateDialogs : public QObject
{
    Q_OBJECT

private:
    // One server serves the whole test case; init puts the notes and the ordinary offer back
    // before each test, because tests change both.
    HttpsTestServer m_server;
    UpdateChecker *m_checker = nullptr;

    // Serves a one-item feed on the feed path, so the next check offers `version` with `url` as
    // its download.
    void offer(const QByteArray &version, const QByteArray &url = kDownloadLink.toUtf8())
    {
        m_server.serve(kFeedPath, feed(item(version, url)));
    }

private slots:
    void initTestCase()
    {
        prepareApplication();
        QVERIFY(m_server.listen());
        m_checker = UpdateChecker::instance();
        // The checker is a process-wide instance, so its state carries over from one test to the
        // next; init sets the address and timeout again each time.
        m_checker->setFeedURL(m_server.url(kFeedPath).toString());
    }

    void init()
    {
        // releaseNotesOverTheCapLeaveAMessage points the checker at a server of its own, and this
        // puts it back.
        m_checker->setFeedURL(m_server.url(kFeedPath).toString());
        // slowReleaseNotesLeaveThePaneEmpty lowers this to 300 ms; every other test gets 5000 ms
        // again here.
        m_checker->setReleaseNotesTimeout(5000);
        m_server.serve(kNotesPath, QStringLiteral("<h2>Что нового</h2><p>Быстрее печать.</p>").toUtf8(), "text/html");
        // 0.7.0 is newer than the 0.6.15 that the expected texts name as installed, so every check
        // shows the update window.
        offer("0.7.0");
    }

    void windowShowsTheOfferAndItsNotes()
    {
        // Created before the check, so every URL handed to the opener during it is recorded here.
        RecordingUrlOpener browser;
        QString title, heading, offerText, notes, notesTitle;
        bool installIsDefault = false;
        ModalScript script;
        // The texts are copied out inside the step and compared after runCheck. A failing QCOMPARE
        // inside the lambda would return only from the lambda, and the window would then never be
        // closed.
        script.then<UpdateWindow>([&](UpdateWindow *window) {
            screenshot(window, QStringLiteral("updatewindow"));
            title = window->windowTitle();
            heading = requireChild<QLabel>(window, "newVersionIsAvailableLabel")->text();
            offerText = requireChild<QLabel>(window, "wouldYouLikeToDownloadLabel")->text();
            notesTitle = requireChild<QGroupBox>(window, "groupBox")->title();
            notes = requireChild<QTextBrowser>(window, "releaseNotesTextBrowser")->toPlainText();
            installIsDefault = requireChild<QPushButton>(window, "installUpdateButton")->isDefault();
            click(window, "remindMeLaterButton");
        });
        QVERIFY(runCheck(script));

        QCOMPARE(title, QStringLiteral("Обновление программного обеспечения"));
        QCOMPARE(heading, QStringLiteral("Доступна новая версия Зорвик!"));
        QCOMPARE(offerText, QStringLiteral("Зорвик 0.7.0 теперь доступен. У вас установлена версия 0.6.15. "
                                           "Желаете загрузить обновление сейчас?"));
        QCOMPARE(notesTitle, QStringLiteral("Примечания к выпуску:"));
        // The h2 and the p of the served notes become two lines of plain text.
        QCOMPARE(notes, QStringLiteral("Что нового\nБыстрее печать."));
        QVERIFY(installIsDefault);
        // The notes are fetched from the server as soon as the window shows, before any button is
        // pressed.
        QVERIFY(m_server.requests.contains(kNotesPath));
        // "Напомнить позже" closes the window without handing anything to the opener.
        QVERIFY(browser.opened.isEmpty());
    }

    void okOpensTheDownloadLinkAndClosesBoth()
    {
        RecordingUrlOpener browser;
        QString confirmTitle, linkText;
        ModalScript script;
        script.then<UpdateWindow>([](UpdateWindow *window) { click(window, "installUpdateButton"); })
            .then<UpdateConfirmDialog>([&](UpdateConfirmDialog *dialog) {
                screenshot(dialog, QStringLiteral("updateconfirmdialog"));
                confirmTitle = dialog->windowTitle();
                linkText = requireChild<QLabel>(dialog, "updateFileLinkLabel")->text();
                press(dialog, QDialogButtonBox::Ok);
            });
        QVERIFY(runCheck(script));

        QCOMPARE(confirmTitle, QStringLiteral("Software Update"));
        // Exactly one anchor, whose address and shown text are both the download link.
        QCOMPARE(anchorsOf(linkText), (QList<QPair<QString, QString>>{{kDownloadLink, kDownloadLink}}));
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(kDownloadLink)});
    }

    void failedBrowserKeepsBothOpenWithAnError()
    {
        RecordingUrlOpener browser;
        // The opener reports failure to the checker, which must then show the error box expected
        // below.
        browser.setSucceeds(false);
        ScriptedPrompt prompt;
        prompt.expect(QStringLiteral("Error"))
            .informativeText(
                QStringLiteral("Не удалось открыть эту ссылку в браузере. Пожалуйста, сделайте это вручную."))
            .title(QStringLiteral("Error"))
            .icon(QMessageBox::Critical)
            .parent(nullptr);
        bool bothStillOpen = false;
        ModalScript script;
        script.then<UpdateWindow>([](UpdateWindow *window) { click(window, "installUpdateButton"); })
            .then<UpdateConfirmDialog>([](UpdateConfirmDialog *dialog) { press(dialog, QDialogButtonBox::Ok); })
            .then<UpdateConfirmDialog>([&](UpdateConfirmDialog *dialog) {
                const QWidgetList windows = QApplication::topLevelWidgets();
                bothStillOpen = dialog->isVisible() && std::any_of(windows.begin(), windows.end(), [](QWidget *w) {
                                    return qobject_cast<UpdateWindow *>(w) && w->isVisible();
                                });
                // Cancel leads back to the update window, and the last step closes it so the check
                // can finish.
                press(dialog, QDialogButtonBox::Cancel);
            })
            .then<UpdateWindow>([](UpdateWindow *window) { click(window, "remindMeLaterButton"); });
        // Shown even in a silent check: the user asked for it.
        QVERIFY(runCheck(script, true));

        QVERIFY(prompt.allShown());
        QVERIFY(bothStillOpen);
        // Even though it failed, the opener was asked for the download link exactly once.
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(kDownloadLink)});
    }

    void cancelGoesBackToTheUpdateWindow()
    {
        RecordingUrlOpener browser;
        ModalScript script;
        script.then<UpdateWindow>([](UpdateWindow *window) { click(window, "installUpdateButton"); })
            .then<UpdateConfirmDialog>([](UpdateConfirmDialog *dialog) { press(dialog, QDialogButtonBox::Cancel); })
            .then<UpdateWindow>([](UpdateWindow *window) { click(window, "remindMeLaterButton"); });
        QVERIFY(runCheck(script));
        // Cancel on the confirmation dialog hands nothing to the opener.
        QVERIFY(browser.opened.isEmpty());
    }

    void escapeThenInstallAgain()
    {
        RecordingUrlOpener browser;
        ModalScript script;
        // Escape must work like Cancel: the window comes back, and a second install still reaches
        // the opener exactly once.
        script.then<UpdateWindow>([](UpdateWindow *window) { click(window, "installUpdateButton"); })
            .then<UpdateConfirmDialog>([](UpdateConfirmDialog *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); })
            .then<UpdateWindow>([](UpdateWindow *window) { click(window, "installUpdateButton"); })
            .then<UpdateConfirmDialog>([](UpdateConfirmDialog *dialog) { press(dialog, QDialogButtonBox::Ok); });
        QVERIFY(runCheck(script));
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(kDownloadLink)});
    }

    void escapeOnTheWindowThenANewOffer()
    {
        // The window goes without its close handler; the next offer must not touch it.
        {
            ModalScript script;
            // Escape closes the window, and then the title-bar close; the third check shows that a
            // fresh window still works after both.
            script.then<UpdateWindow>([](UpdateWindow *window) { QTest::keyClick(window, Qt::Key_Escape); });
            QVERIFY(runCheck(script));
        }
        {
            ModalScript script;
            script.then<UpdateWindow>([](UpdateWindow *window) { window->close(); }); // the title-bar button
            QVERIFY(runCheck(script));
        }
        {
            ModalScript script;
            script.then<UpdateWindow>([](UpdateWindow *window) { click(window, "remindMeLaterButton"); });
            QVERIFY(runCheck(script));
        }
    }

    void releaseNotesLinksOpenOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("href");
        // The leading slash is resolved below with m_server.url, because the port is known only at
        // run time.
        QTest::addColumn<QString>("opened"); // empty: nothing opens; "/…": that path on the notes' server

        QTest::newRow("https") << QStringLiteral("https://ordel.example/news.html")
                               << QStringLiteral("https://ordel.example/news.html");
        QTest::newRow("http") << QStringLiteral("http://ordel.example/news.html")
                              << QStringLiteral("http://ordel.example/news.html");
        // The relative href is resolved against the notes' own address, so the opener gets
        // /software/news.html on this server.
        QTest::newRow("relative to the notes") << QStringLiteral("news.html") << QStringLiteral("/software/news.html");
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QString();
        QTest::newRow("local file") << QStringLiteral("file:///usr/bin/xterm") << QString();
        QTest::newRow("network share") << QStringLiteral("smb://fileserver/share/run.exe") << QString();
        // A web scheme alone is not enough: an empty host is refused as well.
        QTest::newRow("web scheme without host") << QStringLiteral("https:///news.html") << QString();
    }

    void releaseNotesLinksOpenOnlyWebAddresses()
    {
        QFETCH(QString, href);
        QFETCH(QString, opened);
        // toHtmlEscaped puts the href into the attribute unchanged, whatever characters it holds.
        m_server.serve(
            kNotesPath,
            QStringLiteral("<p>Подробнее: <a href=\"%1\">по ссылке</a>.</p>").arg(href.toHtmlEscaped()).toUtf8(),
            "text/html");
        RecordingUrlOpener browser;
        ModalScript script;
        script.then<UpdateWindow>([](UpdateWindow *window) {
            // The link as the keyboard reaches it: Tab to it, Enter on it.
            auto *notes = requireChild<QTextBrowser>(window, "releaseNotesTextBrowser");
            notes->setFocus();
            // Using the keyboard means no coordinates of the rendered link are needed.
            QTest::keyClick(notes, Qt::Key_Tab);
            QTest::keyClick(notes, Qt::Key_Return);
            click(window, "remindMeLaterButton");
        });
        QVERIFY(runCheck(script));

        QList<QUrl> expected;
        // When the expected value is empty, the list stays empty, so the opener must have received
        // nothing at all.
        if (opened.startsWith(QLatin1Char('/')))
            expected << m_server.url(opened);
        else if (!opened.isEmpty())
            expected << QUrl(opened);
        QCOMPARE(browser.opened, expected);
    }

    void longVersionKeepsTheWindowsSize_data()
    {
        QTest::addColumn<QByteArray>("version");
        // "0.7.0-" has 6 characters, so the version is exactly 10000 bytes with no place to break.
        // The second row is "0.7.0" plus 5000 copies of " a", which is 10005 bytes with a space
        // between every word.
        QTest::newRow("one long word") << QByteArray("0.7.0-" + QByteArray(10000 - 6, 'a'));
        QTest::newRow("many words") << QByteArray("0.7.0" + QByteArray(" a").repeated(5000));
    }

    void longVersionKeepsTheWindowsSize()
    {
        QFETCH(QByteArray, version);
        // Records the window's size and whether both buttons are visible and lie wholly inside the
        // window. The offer text is read only when a pointer is given.
        const auto look = [](UpdateWindow *window, QSize *size, bool *buttonsInside, QString *offerText) {
            *size = window->size();
            *buttonsInside = true;
            for (const char *name : {"remindMeLaterButton", "installUpdateButton"}) {
                auto *button = requireChild<QPushButton>(window, name);
                // mapTo gives the button's top-left corner in window coordinates, so the rectangle
                // can be compared directly with window->rect().
                const QRect area(button->mapTo(window, QPoint(0, 0)), button->size());
                *buttonsInside = *buttonsInside && button->isVisible() && window->rect().contains(area);
            }
            if (offerText)
                *offerText = requireChild<QLabel>(window, "wouldYouLikeToDownloadLabel")->text();
        };

        QSize ordinarySize, longSize;
        bool ordinaryButtonsInside = false, longButtonsInside = false;
        QString offerText;
        {
            ModalScript script;
            script.then<UpdateWindow>([&](UpdateWindow *window) {
                // The first check uses init's ordinary 0.7.0 offer, and its size is what the long
                // version must keep.
                look(window, &ordinarySize, &ordinaryButtonsInside, nullptr);
                click(window, "remindMeLaterButton");
            });
            QVERIFY(runCheck(script));
        }
        // The feed is swapped between the two checks, so the second window differs only in its
        // version.
        offer(version);
        {
            ModalScript script;
            script.then<UpdateWindow>([&](UpdateWindow *window) {
                screenshot(window, QStringLiteral("updatewindow-longversion-%1").arg(QTest::currentDataTag()));
                look(window, &longSize, &longButtonsInside, &offerText);
                click(window, "remindMeLaterButton");
            });
            QVERIFY(runCheck(script));
        }

        QVERIFY(ordinaryButtonsInside);
        QCOMPARE(longSize, ordinarySize);
        QVERIFY(longButtonsInside);
        // The version is shown cut short, the rest of the sentence whole.
        QVERIFY2(offerText.startsWith(QStringLiteral("Зорвик ") + QString::fromLatin1(version.left(20))),
                 qPrintable(offerText));
        QVERIFY2(offerText.size() < 200, qPrintable(offerText));
        QVERIFY(offerText.endsWith(QStringLiteral(" теперь доступен. У вас установлена версия 0.6.15. "
                                                  "Желаете загрузить обновление сейчас?")));
        // The offer itself keeps the whole version.
        QCOMPARE(m_checker->proposedUpdate()->getEnclosureVersion(), QString::fromLatin1(version));
    }

    void slowReleaseNotesLeaveThePaneEmpty()
    {
        // The notes request is never answered, and the 300 ms timeout lets the window show without
        // waiting out init's 5000 ms.
        m_server.hold(kNotesPath);
        m_checker->setReleaseNotesTimeout(300);
        // A sentinel, so a step that never ran cannot pass for an empty pane.
        QString notes = QStringLiteral("not looked at");
        ModalScript script;
        script.then<UpdateWindow>([&](UpdateWindow *window) {
            notes = requireChild<QTextBrowser>(window, "releaseNotesTextBrowser")->toPlainText();
            click(window, "remindMeLaterButton");
        });
        QVERIFY(runCheck(script));
        QCOMPARE(notes, QString());
    }

    void missingReleaseNotesLeaveThePaneEmpty()
    {
        // The 404 error page's body must not end up in the pane.
        m_server.fail(kNotesPath, 404);
        QString notes = QStringLiteral("not looked at");
        ModalScript script;
        script.then<UpdateWindow>([&](UpdateWindow *window) {
            notes = requireChild<QTextBrowser>(window, "releaseNotesTextBrowser")->toPlainText();
            click(window, "remindMeLaterButton");
        });
        QVERIFY(runCheck(script));
        QCOMPARE(notes, QString());
    }

    void releaseNotesOverTheCapLeaveAMessage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("shown");
        // "whole" serves exactly cap bytes, "over" serves cap + 1 bytes with a Content-Length, and
        // "endless" streams a body with no length.
        QTest::newRow("exactly the largest size") << "whole" << true;
        QTest::newRow("one byte over, length announced") << "over" << false;
        QTest::newRow("endless body") << "endless" << false;
    }

    void releaseNotesOverTheCapLeaveAMessage()
    {
        QFETCH(QString, how);
        QFETCH(bool, shown);
        const qint64 cap = UpdateChecker::kMaxReleaseNotesBytes;
        const QByteArray start = QStringLiteral("<h2>Что нового</h2><p>Быстрее печать.</p>").toUtf8();

        // The notes come from the feed's server: one of its own for this test, whose page of
        // notes may never end.
        HttpsTestServer server;
        server.serve(kFeedPath, feed(item("0.7.0")));
        // Spaces pad the body to cap - start.size() + start.size() = cap bytes when the notes are
        // to be shown, and to one byte more otherwise.
        server.serve(kNotesPath, start + QByteArray(int(cap - start.size() + (shown ? 0 : 1)), ' '), "text/html");
        qint64 notesBytesSent = 0;
        // Declared after notesBytesSent, so it is destroyed first. That ends the bytesSent
        // connection before the counter it adds to goes out of scope.
        QObject notesCounter; // goes before the count does
        server.setRequestHandler([&](HttpConnection *connection, const HttpRequest &request) {
            const QString path = QString::fromLatin1(request.target);
            // Only the endless row's notes get a streamed reply; the feed and the other rows are
            // answered from the routes served above.
            if (how == QLatin1String("endless") && path == kNotesPath) {
                connect(connection, &HttpConnection::bytesSent, &notesCounter,
                        [&](qint64 bytes) { notesBytesSent += bytes; });
                connection->replyEndless(200, "text/html", start, "<p>И ещё.</p>\n");
                return;
            }
            const HttpsTestServer::File file = server.file(path, server.hostPort());
            connection->reply(file.status, file.contentType, file.body);
        });
        QVERIFY(server.listen());
        // init points the checker back at m_server before the next test.
        m_checker->setFeedURL(server.url(kFeedPath).toString());

        QString notes = QStringLiteral("not looked at");
        ModalScript script;
        script.then<UpdateWindow>([&](UpdateWindow *window) {
            if (!shown)
                screenshot(window, QStringLiteral("updatewindow-notes-too-large"));
            // The pane is read inside the step, while the window still exists.
            notes = requireChild<QTextBrowser>(window, "releaseNotesTextBrowser")->toPlainText();
            click(window, "remindMeLaterButton");
        });
        QVERIFY(runCheck(script));

        if (shown) {
            QCOMPARE(notes.trimmed(), QStringLiteral("Что нового\nБыстрее печать."));
            return;
        }
        // When the notes are too large, the pane holds this message instead of the notes.
        QCOMPARE(notes, QStringLiteral("Не удалось загрузить: примечания к выпуску больше 1024 КБ."));
        if (how == QLatin1String("endless")) {
            // Reading stopped at the cap: the server got out no more than the cap and what the
            // connection holds on its way (the kernel's socket buffers at both ends, Qt's own
            // buffers), nowhere near a page without end.
            const qint64 inFlight = loopbackInFlightLimit();
            QVERIFY2(inFlight > 0, "the kernel's TCP buffer limits cannot be read");
            // Sending more than the cap shows that the stream really went past it. The upper bound
            // below shows that reading stopped near the cap.
            QVERIFY(notesBytesSent > cap);
            QVERIFY2(notesBytesSent < cap + inFlight + kQtBuffersLimit,
                     qPrintable(QStringLiteral("%1 bytes sent, cap %2, in flight at most %3")
                                    .arg(notesBytesSent)
                                    .arg(cap)
                                    .arg(inFlight + kQtBuffersLimit)));
        }
    }

    void feedTextsCannotAddMarkup()
    {
        // A version and a download link that try to close the attribute and add markup.
        m_server.serve(kFeedPath,
                       feed("<item><link>https://ordel.example/</link><enclosure "
                            "url=\"https://d.example/a&quot;onclick=&quot;x&lt;b&gt;big&lt;/"
                            "b&gt;.exe?v=&amp;lt;b&amp;gt;1&amp;amp;2\" "
                            "feed:version=\"0.7.0&lt;b&gt;bold&lt;/b&gt;\" zorvik:platform=\"Q_OS_LINUX\"/></item>"));
        RecordingUrlOpener browser;
        QString offerText, linkHtml;
        Qt::TextFormat offerFormat = Qt::AutoText;
        ModalScript script;
        script
            .then<UpdateWindow>([&](UpdateWindow *window) {
                screenshot(window, QStringLiteral("updatewindow-markup"));
                auto *label = requireChild<QLabel>(window, "wouldYouLikeToDownloadLabel");
                offerText = label->text();
                offerFormat = label->textFormat();
                click(window, "installUpdateButton");
            })
            .then<UpdateConfirmDialog>([&](UpdateConfirmDialog *dialog) {
                screenshot(dialog, QStringLiteral("updateconfirmdialog-longlink"));
                linkHtml = requireChild<QLabel>(dialog, "updateFileLinkLabel")->text();
                press(dialog, QDialogButtonBox::Ok);
            });
        QVERIFY(runCheck(script));

        QVERIFY(offerText.contains(QStringLiteral("Зорвик 0.7.0<b>bold</b> теперь доступен")));
        // The label is plain text, so the decoded <b> appears as characters rather than as
        // formatting.
        QCOMPARE(offerFormat, Qt::PlainText);

        const QUrl link = m_checker->proposedUpdate()->getEnclosureUrl();
        const auto anchors = anchorsOf(linkHtml);
        QCOMPARE(anchors.size(), 1);
        // The href is the encoded form of the link, in which a double quote becomes %22 and cannot
        // close the attribute. The shown text is the display form.
        QCOMPARE(anchors.first().first, QString::fromLatin1(link.toEncoded()));
        QCOMPARE(anchors.first().second, link.toDisplayString());
        QVERIFY(!linkHtml.contains(QStringLiteral("onclick=\"")));
        QVERIFY(!linkHtml.contains(QStringLiteral("<b>")));
        // The opener gets the parsed link itself, not anything rebuilt from the label's HTML.
        QCOMPARE(browser.opened, QList<QUrl>{link});
    }
};

ZORVIK_TEST_MAIN(TestUpdateDialogs)
#include "tst_updatedialogs.moc"
