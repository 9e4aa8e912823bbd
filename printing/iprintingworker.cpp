#include "printing/iprintingworker.h"

#include "core/appsettings.h"
#include "printing/labeldocument.h"
#include "printing/qrrecord.h"

#include <QDebug>
#include <QMetaType>
#include <QTextCodec>

IPrintingWorker::IPrintingWorker(QObject *parent) : QObject(parent)
{
    // The records and the number lists cross to the GUI thread through queued
    // connections, which need the types registered under the names the signals use.
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<QList<QString>>("QList<QString>");
}

IPrintingWorker::~IPrintingWorker() = default;

namespace
{

// A setting that becomes a printer-command operand, in the form the label writes it; a
// setting the label cannot use is logged once per job.
QString commandOperand(SettingsKey key, QString (*operand)(const QString &, bool *))
{
    const QString setting = AppSettings::instance()->value(key).toString();
    bool usable = true;
    const QString text = operand(setting, &usable);
    if (!usable)
        qWarning().noquote() << QStringLiteral("Setting %1 \"%2\" is not usable on a label, \"%3\" is printed")
                                    .arg(key.name(), setting, text);
    return text;
}

} // namespace

void IPrintingWorker::loadSettings()
{
    AppSettings *settings = AppSettings::instance();
    shiftPositionX = settings->value(SettingsKeys::kShiftPositionX).toInt();
    shiftPositionY = settings->value(SettingsKeys::kShiftPositionY).toInt();
    batchNumber = settings->value(SettingsKeys::kBatchNumber).toString();
    printerDarkness = commandOperand(SettingsKeys::kPrinterDarkness, LabelDocument::darknessOperand);
    speedPrinting = commandOperand(SettingsKeys::kSpeedPrinting, LabelDocument::speedOperand);
    // Of the layout keys only the font is used: it is the font of every text line.
    productNameFontName = commandOperand(SettingsKeys::kProductNameFontName, LabelDocument::fontOperand);
}

void IPrintingWorker::doPrint()
{
    printedUids.clear();
    QTextCodec *codec = QTextCodec::codecForName("CP1251");
    loadSettings();

    // Checked once, before any number is taken: a bad product id would spend a number on
    // every label and print nothing.
    bool productOk = false;
    unitTypeId.toLongLong(&productOk, 10);
    if (!productOk) {
        emit failed(printedUids, tr("Неверный код продукции: %1").arg(unitTypeId));
        return;
    }

    for (int i = 0; i < labelCount; ++i) {
        if (stopRequested()) {
            emit stopped(printedUids);
            return;
        }
        emit setValue(i);
        const LabelResult result = printLabel(codec, true);
        if (result.outcome != LabelOutcome::Printed) {
            emit failed(printedUids, result.error);
            return;
        }
    }
    if (stopRequested())
        emit stopped(printedUids);
    else
        emit done(printedUids);
}

void IPrintingWorker::doPrePrint()
{
    loadSettings();
    emit setValue(0);
    const LabelResult result = printLabel(QTextCodec::codecForName("CP1251"), false);
    if (result.outcome != LabelOutcome::Printed)
        emit failed(QList<QString>(), result.error);
    emit stopped();
}

void IPrintingWorker::stopPrinting()
{
    stop.storeRelease(1);
}

void IPrintingWorker::dumpMarkerCode(const QByteArray &base64)
{
    const QByteArray raw = QByteArray::fromBase64(base64);
    const std::optional<QrRecord> record = QrRecord::fromBytes(raw);
    const QString frame(46, QLatin1Char('='));
    QString text = frame + QLatin1Char('\n');
    text += QStringLiteral("Base 64 String: ") + QString::fromLatin1(base64) + QLatin1Char('\n');
    text += QStringLiteral("Hex Raw String: ") + QString::fromLatin1(raw.toHex()) + QLatin1Char('\n');
    if (record) {
        const auto field = [&raw](int from, int width) { return QString::fromLatin1(raw.mid(from, width).toHex()); };
        text += QStringLiteral("UID %1 = %2\n").arg(field(0, 6)).arg(record->identificationNumber);
        text += QStringLiteral("Production Code %1 = %2\n").arg(field(6, 2)).arg(record->productionCode);
        text += QStringLiteral("Production Date %1 = %2 (%3)\n")
                    .arg(field(8, 2))
                    .arg(record->productionDay)
                    .arg(QrRecord::epoch().addDays(record->productionDay).toString(Qt::ISODate));
        text += QStringLiteral("Product Quantity %1 = %2\n").arg(field(10, 4)).arg(double(record->quantity));
        text += QStringLiteral("Unit measure code %1 = %2\n").arg(field(14, 1)).arg(record->unitCode);
    }
    text += frame;
    qDebug().noquote() << text;
}
