// The whole offer against the project's marking-server double, which serves the maker's feed
// and release notes: start-up's check from the settings finds 0.7.0, the window shows its
// notes, and OK hands this platform's download link to the browser.
#include "tests/support/modalscript.h"
#include "updatefixture.h"

#include "core/appsettings.h"
#include "tools/marking-server/markingserver.h"
#include "tests/support/recordingurlopener.h"
#include "tests/support/testenvironment.h"
#include "update/updateconfirmdialog.h"
#include "update/updatechecker.h"
#include "update/updatewindow.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

using namespace UpdateFixture;

class TestUpdateFromMarkingServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }

    void startUpOffersTheServedReleaseAndOpensItsLink()
    {
        MarkingServer server;
        QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        const QString base = QStringLiteral("https://%1/software/").arg(server.hostPort());
        AppSettings::instance()->setValue(SettingsKeys::kUpdateFeedUrl, base + QStringLiteral("Appcast.xml"));

        RecordingUrlOpener browser;
        QString offer, notes;
        ModalScript script;
        script
            .then<UpdateWindow>([&](UpdateWindow *window) {
                offer = window->findChild<QLabel *>(QStringLiteral("wouldYouLikeToDownloadLabel"))->text();
                notes = window->findChild<QTextBrowser *>(QStringLiteral("releaseNotesTextBrowser"))->toPlainText();
                window->findChild<QPushButton *>(QStringLiteral("installUpdateButton"))->click();
            })
            .then<UpdateConfirmDialog>([](UpdateConfirmDialog *dialog) {
                dialog->findChild<QDialogButtonBox *>(QStringLiteral("confirmButtonBox"))
                    ->button(QDialogButtonBox::Ok)
                    ->click();
            });

        UpdateChecker *checker = UpdateChecker::instance();
        QVERIFY(checker->checkForUpdatesAtStartup());
        // Bounded by the time without a step (a download ending, a dialog driven), not the whole check.
        QVERIFY(ProgressWait::until(
            [&] { return !checker->isChecking() && script.finished() && !QApplication::activeModalWidget(); },
            [&] {
                return std::make_tuple(checker->isChecking(), script.pending().size(),
                                       static_cast<void *>(QApplication::activeModalWidget()));
            }));

        QVERIFY2(offer.contains(QStringLiteral("0.7.0 теперь доступен")), qPrintable(offer));
        QVERIFY2(notes.contains(QStringLiteral("Быстрее сохраняются напечатанные марки.")), qPrintable(notes));
        // This build's download, not the Windows installer beside it.
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(base + QStringLiteral("zorvik-0.7.0-linux-x86_64.tar.gz"))});
    }
};

ZORVIK_TEST_MAIN(TestUpdateFromMarkingServer)
#include "tst_updatefrommarkingserver.moc"
