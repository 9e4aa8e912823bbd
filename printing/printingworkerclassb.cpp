#include "printing/printingworkerclassb.h"

#include "core/appsettings.h"
#include "core/identityprovider.h"
#include "printing/labeldocument.h"
#include "printing/qrrecord.h"
#include "printing/rawoutput.h"
#include "printing/zplhex.h"
#include "store/localdatabase.h"
#include "store/quantitytext.h"

#include <QDateTime>

PrintingWorkerClassB::PrintingWorkerClassB(const PrintJob &job, QObject *parent)
    : IPrintingWorker(job, parent), m_layout(LabelDocument::layoutForType(job.labelType)),
      m_companyName(job.companyName), m_store(LocalDatabase::instance())
{
}

// The codec argument is always CP1251; the field-hex helpers encode through that code page.
IPrintingWorker::LabelResult PrintingWorkerClassB::printLabel(QTextCodec *, bool real)
{
    AppSettings *settings = AppSettings::instance();

    const QString number =
        real ? IdentityProvider::instance()->nextIdentificationNumber() : QStringLiteral("0000000000000");
    if (!LabelDocument::isIdentificationNumber(number))
        return {LabelOutcome::NoNumber, tr("Нет свободного идентификационного номера.")};

    QrRecord qr = QrRecord::testLabel();
    if (real) {
        bool ok = false;
        const qint64 productionCode = m_job.unitTypeId.toLongLong(&ok, 10);
        if (!ok)
            return {LabelOutcome::InvalidProduct, tr("Неверный код продукции: %1").arg(m_job.unitTypeId)};
        qr = QrRecord::forLabel(number.toULongLong(), productionCode, m_job.productionDate, m_job.quantity,
                                m_job.unitMeasureCode);
    }
    const QString payload = qr.toBase64();
    if (real && settings->debugMode)
        dumpMarkerCode(payload.toLatin1());

    // The small label has room for less; the cut holds for the rest of the job.
    if (m_job.labelType == 1) {
        m_companyName.truncate(24);
        m_batchNumber.truncate(11);
    }

    LabelDocument document;
    document.labelType = m_job.labelType;
    document.layout = m_layout;
    document.shiftX = m_shiftPositionX;
    document.shiftY = m_shiftPositionY;
    document.speedPrinting = m_speedPrinting;
    document.printerDarkness = m_printerDarkness;
    document.fontName = m_productNameFontName;
    document.batchNumberPrint = settings->value(SettingsKeys::kBatchNumberPrint).toBool();
    document.batchNumber = m_batchNumber;
    document.companyName = m_companyName;
    document.number = number;
    document.payload = payload;
    if (real) {
        document.productNameHex = m_job.productNameHex;
        document.quantityText = quantityText(m_job.quantity);
        document.unitText = m_job.unitMeasureText;
    } else {
        document.productNameHex = zplHexEscapeCp1251(QStringLiteral("Название компонента"));
        document.quantityText = QStringLiteral("0");
        document.unitText = QStringLiteral("шт.");
    }

    RawSpooler::Result sent;
    sent.outcome = RawSpooler::Outcome::Submitted;
    if (!settings->debugMode || settings->printingEnabled()) {
        const QString printerName = settings->value(SettingsKeys::kPrinterName).toString();
        sent = sendRawDataToPrinter(printerName, document.toZpl());
    }
    // A label that never reached the printer does not exist: no record, no number.
    if (!sent.mayExist())
        return {LabelOutcome::NotSubmitted, tr("Этикетка не отправлена на принтер: %1").arg(sent.error)};

    if (real) {
        using namespace MarkerFields;
        QMap<QString, QString> record = m_job.record;
        record.insert(kUID.name(), number);
        record.insert(kUIDClean.name(), LabelDocument::uidClean(number));
        // Every printed record carries the specification's key, empty when the run has none.
        record.insert(kSpecName.name(), m_job.record.value(kSpecName.name()));
        record.insert(kDateOfCreation.name(), QString::number(QDateTime::currentMSecsSinceEpoch() / 1000));
        record.insert(kMarkerString.name(), payload);
        record.insert(kHash.name(), QString());
        record.insert(kQuantityPerUnit.name(), quantityText(m_job.quantity));
        record.insert(kUnitMeasure.name(), m_job.unitMeasureText);
        emit m_store->onMarkerPrinted(record);
        printedUids.append(number);
    }
    if (!sent.submitted())
        return {LabelOutcome::MayExist,
                tr("Задание печати не завершено, этикетка могла быть напечатана: %1").arg(sent.error)};
    return {};
}
