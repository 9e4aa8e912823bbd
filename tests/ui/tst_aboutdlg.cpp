// The about dialog's texts and its help-site link, and the documentation page address;
// links go to the recording URL opener instead of a browser.
#include "ui/aboutdlg.h"

#include "tests/support/recordingurlopener.h"
#include "tests/support/testenvironment.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>

// Each case builds its own dialog; no state is shared between cases.
class TestAboutDlg : public QObject
{
    Q_OBJECT

private slots:
    void showsNameVersionAndSite();
    void siteLinkOpensThroughTheOpener();
    void documentationPageOfThisVersion();
};

void TestAboutDlg::showsNameVersionAndSite()
{
    AboutDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("О программе"));
    // The title bar must show no context-help "?" button.
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(dialog.findChild<QLabel *>("labelProgramName")->text(), QStringLiteral("Зорвик-производитель"));
    QCOMPARE(dialog.findChild<QLabel *>("labelVersion")->text(), QStringLiteral("Версия программы: 0.6.15"));
    // The host comes from siteHost(), so the expected text follows whatever host it returns, used
    // both as the href and as the visible text.
    const QString site = AboutDlg::siteHost();
    QCOMPARE(dialog.findChild<QLabel *>("labelSite")->text(),
             QStringLiteral("Сайт поддержки: <a href='https://%1/'>%1</a>").arg(site));
    QCOMPARE(dialog.findChild<QDialogButtonBox *>("buttonBox")->standardButtons(), QDialogButtonBox::Ok);
}

void TestAboutDlg::siteLinkOpensThroughTheOpener()
{
    // The opener is made before the dialog so that it records the link when it is followed.
    RecordingUrlOpener opener;
    AboutDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *label = dialog.findChild<QLabel *>("labelSite");
    // The label must not open links itself; only then can the recording opener see the URL.
    QVERIFY(!label->openExternalLinks());

    // Reach the link with the keyboard and follow it.
    label->setFocus();
    QTRY_VERIFY(label->hasFocus());
    // Tab moves focus from the label onto its link and Return follows it; exactly one site address
    // must then be recorded.
    QTest::keyClick(label, Qt::Key_Tab);
    QTest::keyClick(label, Qt::Key_Return);
    QCOMPARE(opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://%1/").arg(AboutDlg::siteHost()))});
}

void TestAboutDlg::documentationPageOfThisVersion()
{
    RecordingUrlOpener opener;
    opener.setSucceeds(false); // no browser: nothing is reported
    AboutDlg::openDocumentation();
    // One attempt is recorded even though it fails. The URL carries platform=windows and the same
    // version the dialog shows, 0.6.15.
    QCOMPARE(opener.opened.size(), 1);
    QCOMPARE(opener.opened.first().toString(),
             QStringLiteral("https://%1/software/getdoc.php?platform=windows&version=0.6.15")
                 .arg(AboutDlg::webServerHost()));
}

// The GUI main is used because the dialog must be shown and become active.
ZORVIK_TEST_MAIN(TestAboutDlg)
#include "tst_aboutdlg.moc"
