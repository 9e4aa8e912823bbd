/*
 * Builds and sends one label per printLabel call. It takes the next identification number (all
 * zeros for a test label), packs the QR record, fills a LabelDocument from the worker's members
 * and settings, and submits its ZPL as one raw job. Only when the spooler says the label may exist
 * does a real label write the shared record map, notify the store and add its number to
 * printedUids. setLabelType copies the type's layout into homeX, homeY and qrMagnification, and
 * every document then carries those values.
 */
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

PrintingWorkerClassB::PrintingWorkerClassB(QObject *parent, int type)
    : IPrintingWorker(parent), m_store(LocalDatabase::instance())
{
    setLabelType(type);
}

void PrintingWorkerClassB::setLabelType(int type)
{
    labelType = type;
    const LabelDocument::Layout layout = LabelDocument::layoutForType(type);
    homeX = layout.homeX;
    homeY = layout.homeY;
    qrMagnification = layout.qrMagnification;
}

// The codec argument is always CP1251; the field-hex helpers encode through that code page.
IPrintingWorker::LabelResult PrintingWorkerClassB::printLabel(QTextCodec *, bool real)
{
    AppSettings *settings = AppSettings::instance();

    // Thirteen zeros pass isIdentificationNumber, so only a real label can end with NoNumber.
    const QString number =
        real ? IdentityProvider::instance()->nextIdentificationNumber() : QStringLiteral("0000000000000");
    if (!LabelDocument::isIdentificationNumber(number))
        return {LabelOutcome::NoNumber, tr("Нет свободного идентификационного номера.")};

    QrRecord qr = QrRecord::testLabel();
    if (real) {
        bool ok = false;
        // Base 10 only: an empty or non-decimal id such as "12a" stops the label before anything
        // is sent.
        const qint64 productionCode = unitTypeId.toLongLong(&ok, 10);
        if (!ok)
            return {LabelOutcome::InvalidProduct, tr("Неверный код продукции: %1").arg(unitTypeId)};
        qr = QrRecord::forLabel(number.toULongLong(), productionCode, productionDate, quantity, unitMeasureCode);
    }
    const QString payload = qr.toBase64();
    if (real && settings->debugMode)
        dumpMarkerCode(payload.toLatin1());

    // The small label has room for less; the cut holds for the rest of the job.
    if (labelType == 1) {
        companyName.truncate(24);
        batchNumber.truncate(11);
    }

    LabelDocument document;
    document.labelType = labelType;
    document.layout = LabelDocument::Layout{homeX, homeY, qrMagnification};
    document.shiftX = shiftPositionX;
    document.shiftY = shiftPositionY;
    document.speedPrinting = speedPrinting;
    document.printerDarkness = printerDarkness;
    document.fontName = productNameFontName;
    document.batchNumberPrint = settings->value(SettingsKeys::kBatchNumberPrint).toBool();
    document.batchNumber = batchNumber;
    document.companyName = companyName;
    document.number = number;
    document.payload = payload;
    if (real) {
        document.quantityText = quantityText(quantity);
        document.unitText = unitMeasureText;
    } else {
        // The test label prints its own product line (kept in the member), quantity and unit.
        productNameHex = zplHexEscapeCp1251(QStringLiteral("Название компонента"));
        document.quantityText = QStringLiteral("0");
        document.unitText = QStringLiteral("шт.");
    }
    document.productNameHex = productNameHex;

    // Starts as Submitted, so in debug mode with printing off the label counts as sent without
    // reaching any printer.
    RawSpooler::Result sent;
    sent.outcome = RawSpooler::Outcome::Submitted;
    if (!settings->debugMode || settings->printingEnabled()) {
        const QString printerName = settings->value(SettingsKeys::kPrinterName).toString();
        sent = sendRawDataToPrinter(printerName, document.toZpl());
    }
    // A label that never reached the printer does not exist: no record, no number.
    if (!sent.mayExist())
        return {LabelOutcome::NotSubmitted, tr("Этикетка не отправлена на принтер: %1").arg(sent.error)};

    // Runs before the check for a full submission, so a job that was sent but not finished still
    // gets a record and spends its number.
    if (real) {
        using namespace MarkerFields;
        // The one record of the job: each label writes these keys over the last label's.
        record.insert(kUID.name(), number);
        record.insert(kUIDClean.name(), LabelDocument::uidClean(number));
        record.insert(kSpecName.name(), specName);
        // Whole seconds since the Unix epoch; 5500 ms becomes "5".
        record.insert(kDateOfCreation.name(), QString::number(QDateTime::currentMSecsSinceEpoch() / 1000));
        record.insert(kMarkerString.name(), payload);
        record.insert(kHash.name(), QString());
        record.insert(kQuantityPerUnit.name(), quantityText(quantity));
        record.insert(kUnitMeasure.name(), unitMeasureText);
        emit m_store->onMarkerPrinted(record);
        printedUids.append(number);
    }
    // Reached when the spooler took the data but the job's finish failed.
    if (!sent.submitted())
        return {LabelOutcome::MayExist,
                tr("Задание печати не завершено, этикетка могла быть напечатана: %1").arg(sent.error)};
    return {};
}
