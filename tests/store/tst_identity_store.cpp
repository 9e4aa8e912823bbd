// Numbering against the local store: a numbering state older than what the store holds (a
// backup put back, the copy made at provisioning) must not hand out printed numbers again.
// The process-wide provider and store, wired the way the program wires them.

#include "core/identityprovider.h"

#include "core/identityfile.h"
#include "store/localdatabase.h"
#include "tests/store/storefixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QFile>
#include <QtTest>

using namespace StoreFixture;

class TestIdentityStore : public QObject
{
    Q_OBJECT

private slots:
    void restoredStateMovesPastPrintedNumbers();
    void unreadableStoreHandsOutNoNumber();
};

void TestIdentityStore::restoredStateMovesPastPrintedNumbers()
{
    openStore(); // range 1000000000000-1000000999999, state at its start
    const QString statePath = TestEnvironment::workPath() + QStringLiteral("identity.state");
    QFile state(statePath);
    QVERIFY(state.open(QIODevice::ReadOnly));
    const QByteArray provisioned = state.readAll();
    state.close();
    QVERIFY(provisioned.contains("next=1000000000000\n"));

    // Printed in an earlier run: numbers of this range, one beyond it and one of another form.
    for (int i = 0; i < 150; ++i) {
        const QString uid = QString::number(1000000000000LL + i);
        putMarker(uid, uid.left(5) + uid.mid(6, 6), kClientId, 1, 0);
    }
    putMarker(QStringLiteral("1000001000005"), QStringLiteral("10000000005"), kClientId, 1, 0);
    putMarker(QStringLiteral("10000000009999"), QStringLiteral("x"), kClientId, 1, 0);

    LogCapture capture;
    QCOMPARE(IdentityProvider::instance()->nextIdentificationNumber(), QStringLiteral("1000000000150"));
    QVERIFY2(capture.contains(QStringLiteral("names 1000000000000 as the next number, but the local store already "
                                             "holds 1000000000149: numbering moves on to 1000000000150")),
             qPrintable(capture.messages().join(QLatin1Char('\n'))));
    QCOMPARE(IdentityProvider::instance()->nextIdentificationNumber(), QStringLiteral("1000000000151"));
    // The reservation on disk is past the printed numbers too.
    QVERIFY(state.open(QIODevice::ReadOnly));
    QVERIFY(state.readAll().contains("next=1000000000250\n"));
}

// When the store cannot be asked, no number goes out rather than a possibly printed one.
void TestIdentityStore::unreadableStoreHandsOutNoNumber()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(TestEnvironment::workPath() + QStringLiteral("identity.ini"), dir.filePath("identity.ini")));
    QFile::setPermissions(dir.filePath("identity.ini"), QFile::ReadOwner | QFile::WriteOwner);
    QString error;
    QVERIFY2(IdentityFile::writeInitialState(dir.path(), &error), qPrintable(error));
    QFile notADatabase(dir.filePath("store.sqlite"));
    QVERIFY(notADatabase.open(QIODevice::WriteOnly));
    notADatabase.write(QByteArray(4096, 'x'));
    notADatabase.close();

    IdentityProvider provider(dir.path());
    const QString path = notADatabase.fileName();
    provider.setStoredNumberLookup([path](qint64 first, qint64 last, qint64 *highest, QString *lookupError) {
        return LocalDatabase::highestStoredNumber(path, first, last, highest, lookupError);
    });
    LogCapture capture;
    QCOMPARE(provider.nextIdentificationNumber(), QString());
    QVERIFY2(capture.contains(QStringLiteral("the local store cannot be checked for printed numbers")),
             qPrintable(capture.messages().join(QLatin1Char('\n'))));
}

ZORVIK_TEST_GUILESS_MAIN(TestIdentityStore)
#include "tst_identity_store.moc"
