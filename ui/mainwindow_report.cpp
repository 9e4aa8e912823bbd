// The quarterly report tab.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/appsettings.h"
#include "server/httpclient.h"
#include "server/searchkind.h"
#include "store/localdatabase.h"
#include "ui/markernewmodel.h"
#include "ui/printerchooser.h"
#include "ui/prompt.h"
#include "ui/quarterreport.h"
#include "ui/reportprintout.h"
#include "ui/searchperiod.h"
#include "ui/settingsdialog.h"

#include <QApplication>
#include <QDate>
#include <QPrinter>

namespace
{

// A signature field shows "Фамилия" until a name is set.
QString signatureName(SettingsKey key)
{
    // Only the stored text "0" is replaced with the placeholder; any other value, including an
    // empty one, is shown as it is.
    const QString value = AppSettings::instance()->value(key).toString();
    return value == QLatin1String("0") ? QStringLiteral("Фамилия") : value;
}

// Always returns seven texts, with an empty one for each missing cell, so createQuarterMarksReport
// can read positions 0 to 6 of any row.
QStringList rowTexts(const QStandardItemModel &model, int row)
{
    QStringList texts;
    for (int column = 0; column < 7; ++column)
        texts.append(model.item(row, column) ? model.item(row, column)->text() : QString());
    return texts;
}

} // namespace

void MainWindow::initReportFields()
{
    // The report's lines break between words only. By default a table wider than the box is laid
    // out again breaking its cells' words anywhere; now it keeps its words whole and the box
    // scrolls sideways.
    m_ui->textEdit->setWordWrapMode(QTextOption::WordWrap);

    // Fills both year combos from the current year down to 2017, newest first, so index 0 is this
    // year.
    const QDate today = QDate::currentDate();
    m_ui->cbYear->clear();
    m_ui->yearComboBox->clear();
    for (int year = today.year(); year >= 2017; --year) {
        m_ui->cbYear->addItem(QString::number(year));
        m_ui->yearComboBox->addItem(QString::number(year));
    }
    // The month combo's index is zero-based: March selects index 2.
    m_ui->mounthComboBox->setCurrentIndex(today.month() - 1);

    m_ui->leDestroy->setText(signatureName(SettingsKeys::kDestroy));
    m_ui->leCreate->setText(signatureName(SettingsKeys::kMakeup));
    m_ui->leSets->setText(signatureName(SettingsKeys::kApproved));
    m_ui->leManuf->setText(
        SettingsDialog::manufacturerText(AppSettings::instance()->value(SettingsKeys::kManuf).toString()));

    // Selects the current quarter and sets the report bounds from it straight away, since changing
    // the index from code does not emit activated.
    const int quarter = SearchPeriod::quarterOfMonth(today.month());
    m_ui->cbQuart->setCurrentIndex(quarter);
    on_cbQuart_activated(quarter);
}

void MainWindow::on_cbQuart_activated(int index)
{
    // When no bounds come back for the year and quarter, the previous bounds stay.
    if (const auto bounds = SearchPeriod::quarter(m_ui->cbYear->currentText().toInt(), index)) {
        m_reportFrom = bounds->first;
        m_reportTo = bounds->second;
    }
}

// Clears the previous results, recomputes the quarter's bounds from the combos, and, when online,
// asks the server for that period. The results arrive through onQuarterMarkRecord. The print
// button is enabled only after a request that did not fail.
void MainWindow::on_pbReport_clicked()
{
    setCursor(Qt::WaitCursor);
    m_reportCountedUids.clear();
    m_reportModel->setRowCount(0);

    static const QStringList quarters = {QStringLiteral("I"), QStringLiteral("II"), QStringLiteral("III"),
                                         QStringLiteral("IV")};
    // "III квартал" becomes "III", which gives index 2. A text not in the list gives -1.
    QString quarter = m_ui->cbQuart->currentText();
    quarter.remove(QStringLiteral(" квартал"));
    on_cbQuart_activated(quarters.indexOf(quarter));

    const QString format = QStringLiteral("yyyy-MM-ddThh:mm:ss");
    // Bounds that do not match this format give invalid date-times.
    const QDateTime from = QDateTime::fromString(m_reportFrom, format);
    const QDateTime to = QDateTime::fromString(m_reportTo, format);

    HttpClient *client = HttpClient::instance();
    if (client->serverOnline) {
        // A second press while the request waits would start a second report into the same rows.
        m_ui->pbReport->setEnabled(false);
        m_reportFailed = false;
        // m_reportFailed is read right after this call returns. Whatever reports a failure must
        // therefore set it before the call ends.
        client->searchMarkersByDate(int(from.toSecsSinceEpoch()), int(to.toSecsSinceEpoch()),
                                    SearchKind::QuarterReport);
        m_ui->pbReport->setEnabled(true);
        if (m_reportFailed) {
            // The previous quarter's report must not stay on screen as if it were this one.
            m_reportModel->setRowCount(0);
            m_ui->textEdit->clear();
            m_reportPrintEnabled = false;
            unsetCursor();
            Prompt::critical(this, tr("Внимание!"),
                             tr("Сервер не ответил на запрос отчёта.\nФормирование отчёта невозможно."));
        } else {
            m_reportPrintEnabled = true;
        }
    } else {
        unsetCursor();
        Prompt::critical(this, tr("Внимание!"), tr("Отсутствует связь с сервером.\nФормирование отчета невозможно."));
        m_reportPrintEnabled = false;
    }
    updatePbPrintReportStatus();
    unsetCursor();
    // Lets pending events, such as the cursor change and button state, be processed now.
    QApplication::processEvents();
}

// Copies the shared product names under the lock, then lets QuarterReport group the records. Each
// grouped row becomes seven cells in the report table. The counted ids are kept for later.
void MainWindow::onQuarterMarkRecord(MarkerRecordList records)
{
    QMap<int, QString> productNames;
    {
        auto names = LocalDatabase::instance()->unitTypeNames.lock();
        productNames = *names;
    }
    QuarterReport report;
    for (const MarkerRecord &record : records)
        report.add(record, productNames.value(record.unitTypeId.toInt()));
    m_reportCountedUids = report.countedUids();
    for (const QuarterReport::Row &row : report.rows()) {
        QList<QStandardItem *> items;
        for (const QString &text :
             {row.printDate, row.productName, row.batchNumber, row.qualityPassport, row.qualityPassportBlank,
              QString::number(row.printed), QString::number(row.rejected)})
            items.append(new QStandardItem(text));
        m_reportModel->appendRow(items);
    }
    onSearchingMarkersFinished(SearchKind::QuarterReport);
}

// Builds the printable report from the table's current cell texts, not from the records. Counts
// that do not parse become 0.
void MainWindow::createQuarterMarksReport()
{
    QList<QuarterReport::Row> rows;
    for (int r = 0; r < m_reportModel->rowCount(); ++r) {
        const QStringList texts = rowTexts(*m_reportModel, r);
        rows.append({texts.at(0), texts.at(1), texts.at(2), texts.at(3), texts.at(4), texts.at(5).toInt(),
                     texts.at(6).toInt()});
    }
    QuarterReport::Fields fields;
    fields.date = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    // When no manufacturer is filled in, the company name is used.
    fields.producer = m_ui->leManuf->text().isEmpty() ? QString::fromUtf8(m_companyName) : m_ui->leManuf->text();
    fields.quarter = m_ui->cbQuart->currentText().remove(QStringLiteral(" квартал"));
    fields.year = m_ui->cbYear->currentText();
    fields.spoiledLabels = m_ui->sbIM->value();
    fields.destroyedBy = m_ui->leDestroy->text();
    fields.madeBy = m_ui->leCreate->text();
    fields.approvedBy = m_ui->leSets->text();
    m_ui->textEdit->setHtml(QuarterReport::html(fields, rows));
}

void MainWindow::on_pbPrint_clicked()
{
    // Full page at high resolution. The page range can always be chosen, and the selection can be
    // chosen only when text is selected.
    QPrinter reportPrinter(QPrinter::HighResolution);
    reportPrinter.setFullPage(true);
    reportPrinter.setPrintRange(QPrinter::AllPages);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintPageRange;
    if (m_ui->textEdit->textCursor().hasSelection())
        options |= QAbstractPrintDialog::PrintSelection;
    // The text edit prints the selection alone when the operator chose it, else the whole report.
    if (PrinterChooser::instance()->choose(reportPrinter, this, QStringLiteral("Printer"), options))
        ReportPrintout(*m_ui->textEdit, reportPrinter).print();
}

void MainWindow::updatePbPrintReportStatus()
{
    // The report's print button follows the result of the last report request.
    m_ui->pbPrint->setEnabled(m_reportPrintEnabled);
}
