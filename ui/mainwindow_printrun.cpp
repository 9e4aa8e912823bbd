// The print run: confirmation, limits, the store check and the print job, its worker started
// in the job's thread (whose progress and end the window's print slots forward to the job
// runner); the publication tick, the low-limit warning and the test label.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/appsettings.h"
#include "core/identityprovider.h"
#include "ui/printinfodialog.h"
#include "ui/printingstatusdlg.h"
#include "printing/printingworkerclassb.h"
#include "printing/printjob.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "ui/printerchooser.h"
#include "ui/printformrules.h"
#include "ui/printjobrunner.h"
#include "ui/prompt.h"

#include <QDebug>
#include <QThread>

namespace
{

// The warning shared by every action that is refused while a job runs.
QString runningJobText()
{
    return QObject::tr("Идёт печать этикеток.\nДождитесь её окончания или остановите печать.");
}

} // namespace

bool MainWindow::isJobRunning() const
{
    // The job runner's state is the single record of whether a print run or test label is under
    // way.
    return m_printRun->isRunning();
}

void MainWindow::setJobRunning(bool running)
{
    m_printRun->setRunning(running);
}

// Returns true after warning the operator, so a caller can return straight away; it returns false
// silently when nothing runs.
bool MainWindow::refuseWhileJobRuns()
{
    if (!isJobRunning())
        return false;
    Prompt::warning(this, tr("Внимание!"), runningJobText());
    return true;
}

bool MainWindow::refuseWithoutIdentity()
{
    // Without it no number can be had: the run would end with nothing printed and a message
    // about a used-up range, which is not what is wrong.
    IdentityProvider *identity = IdentityProvider::instance();
    // When an identity exists, nothing is shown and the caller goes on.
    if (identity->hasIdentity())
        return false;
    Prompt::critical(this, tr("Ошибка"), identity->problemText());
    return true;
}

// Checks run in a fixed order: running job, identity, unit and quantity, operator confirmation,
// limit or offline question, product, printer, store. Only when every one passes is a print job
// built and started.
void MainWindow::onPrintPushButtonPressed()
{
    if (refuseWhileJobRuns() || refuseWithoutIdentity())
        return;
    // Index 0 is the unchosen unit. A zero quantity is refused together with it, before the button
    // is touched.
    if (m_ui->cbUnitMeasureType->currentIndex() == 0 || m_ui->dsbProductQuantity->value() == 0.0) {
        Prompt::critical(this, tr("Ошибка"), tr("Укажите единицу измерения и количество продукции"));
        return;
    }

    m_ui->printPushButton->setEnabled(false);
    // Every way out below that starts no job gives the button back.
    bool started = false;
    // Its destructor runs on every return from this function. While started is false, it
    // recomputes the button's state instead of leaving it disabled.
    struct ButtonBack {
        MainWindow *window;
        bool *started;
        ~ButtonBack()
        {
            if (!*started)
                window->validatePrintButtonEnabled();
        }
    } buttonBack{this, &started};

    const int labelCount = PrintFormRules::countValue(m_ui->leLabelQuantity->text());
    const QString unitText = m_ui->cbUnitMeasureType->currentText();
    const QString text = PrintFormRules::confirmationText(
        m_ui->comboBoxUnitTypes->currentText(), m_ui->dsbProductQuantity->text(), m_ui->dsbProductQuantity->value(),
        unitText, m_ui->leLabelQuantity->text(), labelCount);
    {
        // Scoped, so the dialog is destroyed before any later prompt opens.
        PrintInfoDialog confirmation(text, this);
        if (confirmation.exec() != QDialog::Accepted)
            return;
    }

    AppSettings *settings = AppSettings::instance();
    if (HttpClient::instance()->serverOnline) {
        // Asks only when this run would go past the limit. For example, permitted 100, printed 95
        // and 10 labels gives -5, so the question appears. Any answer but Yes, including closing
        // it, ends here.
        if (qint64(settings->markersPermitted) - settings->markersPrinted - labelCount < 0 &&
            Prompt::question(this, tr("Внимание!"),
                             tr("Осталось мало разрешенных к печати идентификационных марок!\nВы желаете "
                                "продолжить печать?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
    } else if (Prompt::question(this, tr("Внимание!"),
                                tr("Зорвик - производитель разботает в режиме Offline!\nМарки, напечатанные в режиме "
                                   "Offline, заносятся в локальную БД\nи будут переданы на сервер системы Зорвик после "
                                   "восстановления соединения.\nНевозможно проверить количество разрешенных к печати "
                                   "идентификационных марок!\n\nВы желаете продолжить печать?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        // Offline, the question is always asked, with No as the default.
        return;
    }

    QString productName;
    int unitTypeId = 0;
    // With no product selected, the name stays empty and id 0 is used for the details lookup.
    if (m_ui->comboBoxUnitTypes->currentIndex() >= 0) {
        productName = m_ui->comboBoxUnitTypes->currentText();
        unitTypeId = m_ui->comboBoxUnitTypes->currentData().toInt();
    }
    const QMap<QString, QVariant> details = LocalDatabase::instance()->unitTypeDetails(unitTypeId);

    // These values are saved before the product check below, so they stay saved even when that
    // check refuses the run. The batch size is always stored as "1".
    settings->setValue(SettingsKeys::kBatchNumber, m_ui->batchNumberLineEdit->text());
    settings->setValue(SettingsKeys::kBatchSize, QStringLiteral("1"));
    settings->setValue(SettingsKeys::kNumberOfPassport, m_ui->qualityPassportLineEdit->text());
    settings->setValue(SettingsKeys::kNumberOfPassportBlank, m_ui->qualityPassportBlankLineEdit->text());

    if (productName.isEmpty()) {
        Prompt::warning(nullptr, tr("Внимание!"), tr("Пустые поля. Пожалуйста, заполните все поля!"));
        return;
    }

    // A printer is chosen only when no name is stored yet. Only the chosen name is kept; the local
    // QPrinter goes away. Cancelling ends the run with the button given back.
    if (settings->value(SettingsKeys::kPrinterName).toString().isEmpty()) {
        QPrinter chosen(QPrinter::ScreenResolution);
        const std::optional<QString> name =
            PrinterChooser::instance()->choose(chosen, this, QStringLiteral("Print markers"));
        if (!name)
            return;
        settings->setValue(SettingsKeys::kPrinterName, *name);
    }

    QString storeError;
    // Checked before the progress dialog opens, so a store that cannot take records stops the run
    // while nothing is on screen.
    if (!LocalDatabase::instance()->takesMarkers(&storeError)) {
        Prompt::critical(this, tr("Ошибка"),
                         tr("База данных не принимает записи, печать не начата.\nНапечатанные марки некуда "
                            "сохранить.\n%1")
                             .arg(storeError));
        return;
    }

    m_printingStatusDlg->setRange(0, labelCount);
    m_printingStatusDlg->setValue(0);
    m_printingStatusDlg->setWindowTitle(tr("Печатается на ") + settings->value(SettingsKeys::kPrinterName).toString());
    m_printingStatusDlg->show();

    // Index 1 clears the specification, and 2 takes the listed one. Index 3 builds one from the
    // typed name and a yyyy-MM-dd date, with trailing spaces removed: "Spec A  " becomes "Spec A".
    // Any other index keeps the specification from the previous run.
    switch (m_ui->SpecTypecomboBox->currentIndex()) {
    case 1:
        m_currentSpecification = Specification();
        break;
    case 2:
        m_currentSpecification = listedSpecification();
        break;
    case 3: {
        QString name = m_ui->SpeclineEdit->text();
        // Only spaces are stripped, not tabs or other whitespace.
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        m_currentSpecification =
            Specification(name, m_ui->specDateEdit->date().toString(QStringLiteral("yyyy-MM-dd")), QString(), false);
        break;
    }
    default:
        break;
    }

    PrintFormRules::JobInputs inputs;
    inputs.labelTypeSetting = settings->labelType();
    inputs.companyName = QString::fromUtf8(m_companyName);
    inputs.vendorId = settings->vendorId;
    inputs.clientId = IdentityProvider::instance()->clientId();
    inputs.productName = productName;
    inputs.unitTypeId = unitTypeId;
    inputs.productDetails = details;
    inputs.specification = m_currentSpecification;
    inputs.noProductionDate = m_ui->DatecheckBox->isChecked();
    inputs.productionDate = m_ui->productionDateEdit->date();
    inputs.quantity = m_ui->dsbProductQuantity->value();
    inputs.unitIndex = m_ui->cbUnitMeasureType->currentIndex();
    inputs.unitText = unitText;
    inputs.labelCount = labelCount;
    inputs.batchNumber = m_ui->batchNumberLineEdit->text();
    inputs.qualityPassport = m_ui->qualityPassportLineEdit->text();
    inputs.qualityPassportBlank = m_ui->qualityPassportBlankLineEdit->text();
    // The shelf life is parsed from the field's text in the same way as the label count.
    inputs.shelfLifeMonths = PrintFormRules::countValue(m_ui->leExpire->text());

    // Set before the job starts, so the guard's destructor leaves the button disabled for the
    // running job.
    started = true;
    startPrintThread(PrintFormRules::printJob(inputs));
}

// Creates a thread owned by the window and wires the worker to it and to the progress dialog. It
// then records the run's start, moves the worker across and starts the thread. All connections are
// made before the thread starts, so the worker cannot emit before they exist.
void MainWindow::startJobThread(IPrintingWorker *worker, bool testLabel)
{
    // A child of the window that goes away once finished (the worker with it), so finished
    // jobs leave nothing behind.
    auto *thread = new QThread(this);
    // Holds only the latest thread; quitPrintThread stops whichever thread this points to.
    m_printThread = thread;
    // The job slot runs in the new thread once it starts: doPrePrint for a test label, doPrint for
    // a print run.
    if (testLabel)
        connect(thread, &QThread::started, worker, &IPrintingWorker::doPrePrint);
    else
        connect(thread, &QThread::started, worker, &IPrintingWorker::doPrint);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    // It has run its last event by then.
    connect(thread, &QThread::finished, this, [thread] {
        thread->wait();
        thread->deleteLater();
    });
    // A direct connection calls stopPrinting on the GUI thread at once. A queued call would wait
    // in the worker's thread until its job slot returned, which is too late to stop the run.
    connect(m_printingStatusDlg, &PrintingStatusDlg::stopPrinting, worker, &IPrintingWorker::stopPrinting,
            Qt::DirectConnection);
    // The worker waits in its thread while these run on the GUI thread: every record it
    // sent before is stored by then.
    connect(worker, &IPrintingWorker::setValue, this, &MainWindow::onPrintingDialogSetValue,
            Qt::BlockingQueuedConnection);
    // A test label reports its end only through the parameterless stopped(). A print run uses done
    // and stopped with the list of printed ids.
    if (testLabel) {
        connect(worker, qOverload<>(&IPrintingWorker::stopped), this, qOverload<>(&MainWindow::onPrintingStopped),
                Qt::BlockingQueuedConnection);
    } else {
        connect(worker, &IPrintingWorker::done, this, &MainWindow::onPrintingDone, Qt::BlockingQueuedConnection);
        connect(worker, qOverload<QList<QString>>(&IPrintingWorker::stopped), this,
                qOverload<QList<QString>>(&MainWindow::onPrintingStopped), Qt::BlockingQueuedConnection);
    }
    // Failure is reported the same way for both kinds of job.
    connect(worker, &IPrintingWorker::failed, this, &MainWindow::onPrintingFailed, Qt::BlockingQueuedConnection);

    m_ui->printPushButton->setEnabled(false);
    // The runner learns the label count and job kind before the worker can send its first progress
    // value.
    m_printRun->begin(worker->labelCount, testLabel);
    worker->moveToThread(thread);
    thread->start(QThread::InheritPriority);
}

// Quitting only asks the thread's event loop to end; the worker's job slot is not interrupted.
void MainWindow::quitPrintThread()
{
    // The thread's loop ends once the worker's job slot has returned.
    if (m_printThread)
        m_printThread->quit();
}

void MainWindow::startPrintThread(const PrintJob &job)
{
    startJobThread(job.createWorker(), false);
}

void MainWindow::startPrePrintThread()
{
    // The test label is built from the configured label type and the company name alone; the
    // form's fields are not used.
    startJobThread(
        PrintJob::testLabel(AppSettings::instance()->labelType(), QString::fromUtf8(m_companyName)).createWorker(),
        true);
}

void MainWindow::onPrintingDialogSetValue(int value)
{
    // The worker stays blocked until the runner has handled this value.
    m_printRun->showLabel(value);
}

// Each end handler first asks the thread to quit, then hands the result to the runner. The worker
// is still blocked on this call, so the loop ends once the worker returns from its slot.
void MainWindow::onPrintingDone(QList<QString> uids)
{
    quitPrintThread();
    m_printRun->finishDone(uids);
}

void MainWindow::onPrintingStopped(QList<QString> uids)
{
    quitPrintThread();
    m_printRun->finishStopped(uids);
}

void MainWindow::onPrintingStopped()
{
    quitPrintThread();
    m_printRun->finishTestLabel();
}

void MainWindow::onPrintingFailed(QList<QString> uids, QString error)
{
    // A print run ends here; the test label's stopped() still follows.
    quitPrintThread();
    m_printRun->finishFailed(uids, error);
}

// Each printed record goes to the runner, which stores it.
void MainWindow::markerPrinted(QMap<QString, QString> record)
{
    m_printRun->storeMarker(record);
}

void MainWindow::saveMarkerCache()
{
    // Run on the publication tick; it only asks the client to publish what has been stored.
    HttpClient::instance()->publishMarkers();
}

// Disconnects itself from the vendor-info signal first, so one connection yields a single call.
// The unlinked-markers notice appears only when specifications are on and the server is online;
// otherwise the reason is logged. A separate low-limit warning follows.
void MainWindow::showFewMarkersAlarm()
{
    HttpClient *client = HttpClient::instance();
    disconnect(client, &HttpClient::myVendorInfoReceived, this, &MainWindow::showFewMarkersAlarm);

    AppSettings *settings = AppSettings::instance();
    const qint64 remaining = qint64(settings->markersPermitted) - settings->markersPrinted;
    const bool online = client->serverOnline;
    const bool specifications = settings->value(SettingsKeys::kIsSpecifications).toBool();
    if (specifications && online) {
        countUnlinkedMarkersInfoShow();
    } else {
        qDebug() << "Alarm window wasn't shown.";
        qDebug() << "Is http client online?: " << online;
        qDebug().nospace() << "Is specifications ON?: " << specifications;
    }

    // For example, permitted 1000, printed 950 and an alarm threshold of 100 gives 50 < 100.
    // Online, this shows a limit of 50; offline, it says the limit cannot be checked.
    if (remaining < settings->value(SettingsKeys::kMinPermittedForAlarm).toLongLong()) {
        if (online)
            Prompt::warning(nullptr, tr("Внимание!"),
                            tr("Осталось мало разрешенных к печати идентификационных марок.\nВаш текущий лимит: "
                               "%1\nОбратитесь к оператору системы для увеличения лимита.")
                                .arg(remaining));
        else
            Prompt::warning(nullptr, tr("Внимание!"),
                            tr("Отсутствует соединение с сервером:\nНевозможно проверить количество разрешенных к "
                               "печати марок."));
    }
}

void MainWindow::prePrint()
{
    // One job at a time: a test label asked for while a print run or another test label
    // is under way is refused.
    if (isJobRunning()) {
        Prompt::warning(nullptr, tr("Внимание!"), tr("Идёт печать.\nПробная печать возможна после её окончания."));
        return;
    }
    // A test label needs the company name, since that is what it prints.
    if (QString::fromUtf8(m_companyName).isEmpty()) {
        Prompt::warning(nullptr, tr("Внимание!"), tr("Пустые поля! Пожалуйста, заполните все поля!"));
        return;
    }
    AppSettings *settings = AppSettings::instance();
    if (HttpClient::instance()->serverOnline) {
        // A test label uses one marker, so the question appears only when none are left.
        if (qint64(settings->markersPermitted) - settings->markersPrinted - 1 < 0 &&
            Prompt::question(nullptr, tr("Внимание!"),
                             tr("Превышено количество доступных этикеток!\nВы действительно хотите продолжить?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
    } else if (Prompt::question(nullptr, tr("Внимание!"),
                                tr("Невозможно проверить ограничение маркеров\nввиду отсутствия связи с сервером!\nВы "
                                   "действительно хотите продолжить?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }

    if (settings->value(SettingsKeys::kPrinterName).toString().isEmpty()) {
        const std::optional<QString> name =
            PrinterChooser::instance()->choose(m_printer, this, QStringLiteral("Печать этикеток."));
        if (!name)
            return;
        settings->setValue(SettingsKeys::kPrinterName, *name);
        // An options dialog that is open receives the chosen printer through its connection to
        // this signal.
        emit printerName(*name);
    }

    // The progress range covers the single test label.
    m_printingStatusDlg->setRange(0, 1);
    m_printingStatusDlg->setValue(0);
    m_printingStatusDlg->setWindowTitle(tr("Печатается на ") + settings->value(SettingsKeys::kPrinterName).toString());
    m_printingStatusDlg->show();
    startPrePrintThread();
}
