// Keep-awake where there is no system bus at all (its address points nowhere): one log line, nothing else.

#include "platform/keepawake.h"

#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

class TestKeepAwakeNoBus : public QObject
{
    Q_OBJECT

private slots:
    void noBusLogsOnce();
};

void TestKeepAwakeNoBus::noBusLogsOnce()
{
    QCOMPARE(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"), QByteArray("unix:path=/nonexistent"));
    QStringList loggedMessages;
    {
        LogCapture log;
        KeepAwake keepAwake;
        QCOMPARE(keepAwake.state(), KeepAwake::State::Unavailable);
        QCOMPARE(keepAwake.fileDescriptor(), -1);
        // Nothing is left pending that could log later.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        loggedMessages = log.messages();
    }
    QCOMPARE(loggedMessages.size(), 1);
    QVERIFY2(loggedMessages.first().startsWith(QLatin1String("Keep-awake")), qPrintable(loggedMessages.first()));
}

ZORVIK_TEST_GUILESS_MAIN(TestKeepAwakeNoBus)
#include "tst_keepawake_nobus.moc"
