// The URL-opener seam: a recording opener takes the place of the desktop's only while it
// lives, so no test can leave a destroyed opener installed for the next one.
#include "ui/urlopener.h"
#include "tests/support/recordingurlopener.h"
#include "tests/support/testenvironment.h"

#include <QtTest>

class TestUrlOpener : public QObject
{
    Q_OBJECT

private slots:
    void recordingOpenerStandsInOnlyWhileItLives()
    {
        UrlOpener *desktop = UrlOpener::instance();
        QVERIFY(desktop);
        {
            RecordingUrlOpener recorder;
            QCOMPARE(UrlOpener::instance(), &recorder);
            QVERIFY(UrlOpener::instance()->openUrl(QUrl(QStringLiteral("https://example.org/a"))));
            recorder.setSucceeds(false);
            QVERIFY(!UrlOpener::instance()->openUrl(QUrl(QStringLiteral("https://example.org/b"))));
            QCOMPARE(recorder.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/a")),
                                                   QUrl(QStringLiteral("https://example.org/b"))}));
        }
        QCOMPARE(UrlOpener::instance(), desktop);
    }
};

ZORVIK_TEST_GUILESS_MAIN(TestUrlOpener)
#include "tst_urlopener.moc"
