// The quantity per unit from one print to the server: the label's quantity line, the
// printed record, the stored marker and the published marker all state the value that
// the label's QR record holds. A real label job, the real store file and a publication
// over HTTPS to the marking-server double.

#include "printingfixture.h"
#include "recordingspooler.h"

#include "printing/printingworkerclassb.h"
#include "printing/printjob.h"
#include "printing/qrrecord.h"
#include "printing/zplhex.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/server/serverfixture.h"
#include "tests/store/storefixture.h"

using PrintingFixture::Job;

class TestLabelQuantity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCopyStatesTheQrQuantity_data();
    void everyCopyStatesTheQrQuantity();

private:
    RecordingSpooler m_spooler;
    std::unique_ptr<MarkingServer> m_server;
    HttpClient *m_client = nullptr;
};

void TestLabelQuantity::initTestCase()
{
    m_client = ServerFixture::startTrustingClient();
    m_server = ServerFixture::startServer();
    QVERIFY(LocalDatabase::instance()->testConnection());
    AppSettings::instance()->setValue(SettingsKeys::kPrinterName, QStringLiteral("label-printer"));
}

void TestLabelQuantity::everyCopyStatesTheQrQuantity_data()
{
    QTest::addColumn<double>("quantity");
    QTest::addColumn<QString>("text");
    QTest::newRow("fraction") << 1.5 << "1.5";
    QTest::newRow("whole") << 12.0 << "12";
    QTest::newRow("below one") << 0.5 << "0.5";
    QTest::newRow("seven digits") << 1234.567 << "1234.567";
    QTest::newRow("million") << 1e6 << "1000000";
    QTest::newRow("thousandth") << 0.001 << "0.001";
    QTest::newRow("beyond single precision") << 999999.999 << "1000000";
}

void TestLabelQuantity::everyCopyStatesTheQrQuantity()
{
    QFETCH(double, quantity);
    QFETCH(QString, text);
    ServerFixture::usePool({m_server.get()});
    StoreFixture::clearTables();
    m_spooler.clear();

    PrintJob printJob;
    printJob.labelCount = 1;
    printJob.unitTypeId = QStringLiteral("7");
    printJob.productionDate = QDate(2024, 3, 1);
    printJob.quantity = quantity;
    printJob.unitMeasureCode = 3;
    printJob.unitMeasureText = QStringLiteral("кг");
    printJob.companyName = QStringLiteral("Test");
    printJob.productNameHex = zplHexEscapeCp1251(QStringLiteral("Кабель"));
    printJob.record = printedRecord(QString());
    Job job = PrintingFixture::startJob(printJob.createWorker());
    QVERIFY(job.finish());
    QCOMPARE(job.trace->uids.size(), 1);
    const QString uid = job.trace->uids.first();

    // The QR record holds single precision; the text reads back as exactly that value.
    const QMap<QString, QString> record = job.trace->records.first();
    const std::optional<QrRecord> qr =
        QrRecord::fromBytes(QByteArray::fromBase64(record.value(MarkerFields::kMarkerString.name()).toLatin1()));
    QVERIFY(qr);
    QCOMPARE(text.toFloat(), qr->quantity);

    // The label's quantity line.
    const QByteArray zpl = m_spooler.jobs().constLast().data;
    const QByteArray line = "^FH^FD" + zplHexEscapeCp1251(text + QStringLiteral(" кг")).toLatin1() + "^FS^FO0,60";
    QVERIFY2(zpl.contains(line), zpl.constData());

    // The printed record and the stored marker.
    QCOMPARE(record.value(MarkerFields::kQuantityPerUnit.name()), text);
    QCOMPARE(StoreFixture::scalar("SELECT quantityPerUnit FROM markers WHERE UID = ?", {uid}).toDouble(),
             text.toDouble());
    const QList<QMap<QString, QString>> unsent = LocalDatabase::instance()->unsentMarkers();
    QCOMPARE(unsent.size(), 1);
    QCOMPARE(unsent.first().value(MarkerFields::kQuantityPerUnit.name()), text);

    // The publication request.
    m_client->publishMarkers();
    const QList<MarkingServer::JournalEntry> entries = m_server->journal(QStringLiteral("MarkerManager/publishMarker"));
    QVERIFY(!entries.isEmpty());
    const QVariantList sent =
        entries.constLast().requestObject.value("paramStruct").toMap().value("markerList").toList();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().toMap().value("UID").toString(), uid);
    QCOMPARE(sent.first().toMap().value("quantityPerUnit").toString(), text);
    QVERIFY(m_server->hasMarker(uid));
    QVERIFY(LocalDatabase::instance()->unsentMarkers().isEmpty());
}

ZORVIK_TEST_GUILESS_MAIN(TestLabelQuantity)
#include "tst_labelquantity.moc"
