/*
 * Builds the main window and connects it to the rest of the program. The constructor sets up the
 * form and the status-bar widget, then the markers model with its proxy, filler and selection. It
 * starts the timers and wires the signals of the server client and the local store to the window's
 * slots, then puts the wizard widgets into their start state. The destructor resets the filler
 * before any other member goes. fillServersPool turns the configured host list into servers of the
 * shared pool and picks one of them.
 */
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"
#include "ui_statuswgt.h"

#include "core/appsettings.h"
#include "ui/printingstatusdlg.h"
#include "server/httpclient.h"
#include "server/searchkind.h"
#include "server/server.h"
#include "server/serverspool.h"
#include "store/localdatabase.h"
#include "ui/markersmodel.h"
#include "ui/markersproxymodel.h"
#include "ui/markerstablefiller.h"
#include "ui/markernewmodel.h"
#include "ui/printjobrunner.h"
#include "ui/prompt.h"
#include "ui/settingsdialog.h"
#include "ui/speclinkdialog.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDebug>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIntValidator>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QSslSocket>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::MainWindow>()), m_statusUi(std::make_unique<Ui::statusWgt>())
{
    // m_reportPrintEnabled stays false until a report exists; it is applied to pbPrint further
    // down.
    m_specMode = QStringLiteral("print");
    m_reportPrintEnabled = false;
    m_printingStatusDlg = new PrintingStatusDlg(this);
    // The runner is given the status dialog it reports to, so the dialog is created first.
    m_printRun = std::make_unique<PrintJobRunner>(this, m_printingStatusDlg);

    m_saveCacheTimer = new QTimer(this);
    m_saveCacheTimer->setObjectName(QStringLiteral("saveCacheTimer"));
    connect(m_saveCacheTimer, &QTimer::timeout, this, &MainWindow::saveMarkerCache);

    // Every m_ui widget exists only after setupUi, and setupUi also connects the
    // on_<object>_<signal> slots by name.
    m_ui->setupUi(this);

    applyLook();

    // Made without a parent; addPermanentWidget reparents it to the status bar, which then owns
    // it.
    m_statusWidget = new QWidget;
    m_statusWidget->setObjectName(QStringLiteral("statusWidget"));
    m_statusUi->setupUi(m_statusWidget);
    m_statusUi->progressBar->setValue(0);
    m_statusUi->progressBar->setMinimumWidth(200);
    m_ui->statusBar->addPermanentWidget(m_statusWidget, 0);
    m_statusWidget->hide();
    m_ui->tabWidget->setCurrentIndex(0);

    // Pushes actionExit to the right end of the tool bar.
    auto *toolBarSpacer = new QWidget(this);
    toolBarSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_ui->toolBar->insertWidget(m_ui->actionExit, toolBarSpacer);
    // The tool bar shows only when the debug value is non-zero; a missing value converts to 0 and
    // hides it.
    if (AppSettings::instance()->debugValue(SettingsKeys::kShowToolbar).toInt() == 0)
        m_ui->toolBar->hide();

    m_ui->frameName->hide();
    m_ui->frameUID->hide();
    m_ui->frameStatus->hide();
    m_ui->frameUnit->hide();
    m_ui->framePasp->hide();

    createSearchFilterMenu();

    qDebug().noquote() << QSslSocket::sslLibraryVersionString();

    HttpClient *client = HttpClient::instance();
    LocalDatabase *store = LocalDatabase::instance();

    m_pingTimer = new QTimer(this);
    m_pingTimer->setObjectName(QStringLiteral("pingTimer"));
    connect(m_pingTimer, &QTimer::timeout, client, &HttpClient::ping);
    connect(m_ui->actionAbout, &QAction::triggered, this, &MainWindow::onActionAbout);
    connect(m_ui->actionOptions, &QAction::triggered, this, &MainWindow::onActionOptions);
    // stop() on a timer that never started does nothing: pings and cache saves wait until the
    // timers are started.
    m_pingTimer->stop();
    m_saveCacheTimer->stop();

    const QDate today = QDate::currentDate();
    // On 29 February there is no such day a year back: the widget's own minimum stays.
    const QDate yearBack(today.year() - 1, today.month(), today.day());
    if (yearBack.isValid())
        m_ui->withDateEdit->setMinimumDate(yearBack);
    m_ui->findComboBox->setCurrentIndex(1);
    m_ui->spoilPushButton->setEnabled(false);
    m_ui->productionDateEdit->setDate(today);
    m_ui->specDateEdit->setDate(today);
    m_ui->productionDateEdit->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
    m_ui->withDateEdit->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
    m_ui->toDateEdit->calendarWidget()->setFirstDayOfWeek(Qt::Monday);

    m_specLinkDlg = std::make_unique<specLinkDialog>(nullptr);

    initReportFields();

    // The view shows the proxy, never the model itself. The proxy filters on the product name
    // column, and its dynamic sort filter re-sorts and refilters whenever the model's rows change.
    m_markersModel = std::make_unique<MarkersModel>();
    m_markersProxy = new MarkersProxyModel(this);
    // Before the proxy follows the model: the filler hears of moved rows first.
    m_markersFiller =
        std::make_unique<MarkersTableFiller>(m_markersModel.get(), m_markersProxy, m_ui->markersTableView);
    m_markersProxy->setSourceModel(m_markersModel.get());
    m_markersProxy->setFilterKeyColumn(MarkersModel::ProductNameColumn);
    m_markersProxy->setDynamicSortFilter(true);
    m_ui->markersTableView->setModel(m_markersProxy);
    // Created here with the window as parent, so the selectionChanged connection below is made on
    // the very selection model the view uses.
    m_markersSelection = new QItemSelectionModel(m_markersProxy, this);
    m_ui->markersTableView->setSelectionModel(m_markersSelection);
    // Sizing to contents then measures only a few sections instead of every row of a large result.
    m_ui->markersTableView->verticalHeader()->setResizeContentsPrecision(3);
    m_ui->markersTableView->hideColumn(MarkersModel::MarkerIdColumn);
    m_ui->markersTableView->horizontalHeader()->setResizeContentsPrecision(3);
    m_ui->markersTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without specifications enabled, the specification column and its link button are hidden.
    if (!AppSettings::instance()->value(SettingsKeys::kIsSpecifications).toBool()) {
        m_ui->markersTableView->hideColumn(MarkersModel::SpecificationColumn);
        m_ui->specLinkButton->hide();
    }

    fitMarkersColumns();
    // The sort arrow takes room beside the caption of the column that sorts.
    connect(m_ui->markersTableView->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &MainWindow::makeRoomForSortArrow);

    m_reportModel = std::make_unique<MarkerNewModel>();

    // Run once by hand: the unit-type combo is connected only further down, so nothing has yet
    // matched the dependent fields to its current item.
    onUnitTypesComboChanged();
    onCbUnitTypesValueChanged(m_ui->comboBoxUnitTypes->currentText());

    m_statusTimer = new QTimer(this);
    m_statusTimer->setObjectName(QStringLiteral("statusTimer"));
    connect(m_statusTimer, &QTimer::timeout, this, &MainWindow::updateStatus);
    // Ticks every 1000 ms, which sets how fresh the status line and the company name are.
    m_statusTimer->start(1000);

    // The first item becomes current and reaches on_SpecTypecomboBox_currentIndexChanged(0).
    m_ui->SpecTypecomboBox->addItem(tr("-------"));
    m_ui->SpecTypecomboBox->addItem(tr("Не указывать"));
    m_ui->SpecTypecomboBox->addItem(tr("Выбрать из списка"));
    m_ui->SpecTypecomboBox->addItem(tr("Ввести вручную"));

    connect(client, &HttpClient::serverOffLine, this, &MainWindow::onServerOffLine);
    connect(client, &HttpClient::serverOnLine, this, &MainWindow::onServerOnLine);
    connect(m_ui->comboBoxUnitTypes, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::onUnitTypesComboChanged);
    // pressed, not clicked: the action starts on the mouse press, before the button is released.
    connect(m_ui->printPushButton, &QPushButton::pressed, this, &MainWindow::onPrintPushButtonPressed);
    connect(m_ui->markerSearchPushButton, &QPushButton::pressed, this, &MainWindow::onMarkerSearchPushButtonPressed);
    connect(m_ui->spoilPushButton, &QPushButton::pressed, this, &MainWindow::onSpoilPushButtonPressed);
    connect(m_specLinkDlg.get(), &specLinkDialog::initSpecLink, this, &MainWindow::prepareSpecForLink);
    connect(client, &HttpClient::sendSpecList, this, &MainWindow::getSpecList);
    connect(m_markersSelection, &QItemSelectionModel::selectionChanged, this,
            &MainWindow::onMarkersViewSelectionChanged);
    connect(m_specLinkDlg.get(), &specLinkDialog::returnGroupBox, this, &MainWindow::getGroupBox);
    connect(client, &HttpClient::sendProgress, this, &MainWindow::setProgress);
    connect(client, &HttpClient::markerRecordListFound, this, &MainWindow::onMarkerRecordListFound);
    connect(client, &HttpClient::quarterMarkRecord, this, &MainWindow::onQuarterMarkRecord);
    // Results from the local store and from the server end in the same handler.
    connect(store, &LocalDatabase::markerRecordFound, this, &MainWindow::onMarkerRecordListFound);
    connect(client, &HttpClient::searchFailed, this, &MainWindow::onSearchFailed);
    // textEdited fires only for the operator's edits, so setting the passport text from code
    // leaves the blank field as it is.
    connect(m_ui->qualityPassportLineEdit, &QLineEdit::textEdited, m_ui->qualityPassportBlankLineEdit,
            &QLineEdit::clear);
    // The fill task's end becomes the window's fillingFinished, still from the task's thread.
    connect(
        m_markersFiller.get(), &MarkersTableFiller::allRowsQueued, this,
        [this] { emit fillingFinished(SearchKind::Markers); }, Qt::DirectConnection);
    // Queued: fillingFinished comes from the pool thread, and this makes
    // onSearchingMarkersFinished run later on the window's own thread.
    connect(this, &MainWindow::fillingFinished, this, &MainWindow::onSearchingMarkersFinished, Qt::QueuedConnection);
    // Auto connection: when the filler emits from another thread, the slot runs queued on the GUI
    // thread.
    connect(m_markersFiller.get(), &MarkersTableFiller::queuedRowsWritten, this,
            [this] { onSearchingMarkersFinished(SearchKind::Markers); });
    connect(m_ui->markersTableView, &QTableView::doubleClicked, this, &MainWindow::onMarkersTableViewDblClicked);
    connect(client, &HttpClient::repaintCache, this, &MainWindow::on_repaintCache);

    // The two failures of the server client that the operator must see. Direct: the
    // refused login's box is on screen before the exit that follows it is processed.
    connect(
        client, &HttpClient::loginRefused, this,
        [](const QString &message) { Prompt::warning(nullptr, QStringLiteral("Warning"), message); },
        Qt::DirectConnection);
    connect(client, &HttpClient::unitTypesAccessDenied, this, [] {
        Prompt::critical(nullptr, QStringLiteral("Ошибка!"),
                         QStringLiteral("Невозможно получить список продукции.\nОшибка прав доступа."));
    });

    // Called after the client's signals are connected and before anything sends a request.
    fillServersPool();

    m_ui->withDateEdit->setDate(today);
    m_ui->toDateEdit->setDate(today);
    m_ui->pbPrint->setEnabled(m_reportPrintEnabled);

    connect(client, &HttpClient::myVendorInfoReceived, this, &MainWindow::onHttpClientServerInfoReceived);

    m_ui->leManuf->setText(
        SettingsDialog::manufacturerText(AppSettings::instance()->value(SettingsKeys::kManuf).toString()));

    connect(m_ui->cbUnitMeasureType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::slotCbUnitMeasureTypeCurrentIndexChanged);
    // Called once by hand so the measure-type fields match the combo's first item before it ever
    // changes.
    slotCbUnitMeasureTypeCurrentIndexChanged();
    // The product name travels with the index change; read from the combo itself.
    connect(m_ui->comboBoxUnitTypes, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { onCbUnitTypesValueChanged(m_ui->comboBoxUnitTypes->currentText()); });

    // Expiry accepts 1 to 999 and label quantity 1 to 10000; QIntValidator still lets an empty
    // field stand while the operator types, so the check below must handle empty text.
    m_ui->leExpire->setValidator(new QIntValidator(1, 999, this));
    m_ui->leLabelQuantity->setValidator(new QIntValidator(1, 10000, this));

    // Every input that decides whether printing may start re-runs the same check.
    connect(m_ui->leExpire, &QLineEdit::textChanged, this, &MainWindow::validatePrintButtonEnabled);
    connect(m_ui->leLabelQuantity, &QLineEdit::textChanged, this, &MainWindow::validatePrintButtonEnabled);
    connect(m_ui->SpecTypecomboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::validatePrintButtonEnabled);
    connect(m_ui->SpeclineEdit, &QLineEdit::textChanged, this, &MainWindow::validatePrintButtonEnabled);
    connect(m_ui->cbUnitMeasureType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::validatePrintButtonEnabled);
    connect(m_ui->dsbProductQuantity, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &MainWindow::validatePrintButtonEnabled);
    connect(store, &LocalDatabase::onMarkerPrinted, this, &MainWindow::markerPrinted);
    // A job's end gives the print button back.
    connect(m_printRun.get(), &PrintJobRunner::jobEnded, this, &MainWindow::validatePrintButtonEnabled);
    // One call sets the button for the start values, because nothing above has emitted the signals
    // yet.
    validatePrintButtonEnabled();

    for (QWidget *widget :
         {static_cast<QWidget *>(m_ui->SpeclineEdit), static_cast<QWidget *>(m_ui->comboBoxSpecif),
          static_cast<QWidget *>(m_ui->specDateEdit), static_cast<QWidget *>(m_ui->label_27),
          static_cast<QWidget *>(m_ui->label_15), static_cast<QWidget *>(m_ui->sortLabel),
          static_cast<QWidget *>(m_ui->sortTypeComboBox), static_cast<QWidget *>(m_ui->specDateEditTo),
          static_cast<QWidget *>(m_ui->specDateEditSince), static_cast<QWidget *>(m_ui->specToLabel),
          static_cast<QWidget *>(m_ui->specDateFilterCheckBox)})
        widget->hide();
    m_ui->specDateEditSince->setEnabled(false);
    m_ui->specDateEditTo->setEnabled(false);

    // Run by hand with the current index so the sort controls start in that item's state.
    on_sortTypeComboBox_currentIndexChanged(m_ui->sortTypeComboBox->currentIndex());

    m_ui->mounthComboBox->hide();
    m_ui->yearComboBox->hide();
    // The range edits belong to the kind "За период ..." only; the kind at start is "За сегодня".
    m_ui->dateWgt->hide();

    m_ui->batchNumberLineEdit->setText(AppSettings::instance()->value(SettingsKeys::kBatchNumber).toString());

    m_ui->specNumLabel->hide();
    // setChecked emits stateChanged only when the state really changes; that signal reaches
    // on_DatecheckBox_stateChanged through the connection made by name.
    m_ui->DatecheckBox->setChecked(true);
    // The editable combo's text cannot be typed over: only list entries can be chosen.
    m_ui->comboBoxSpecif->lineEdit()->setReadOnly(true);

    // Run again now that the widgets it depends on are in their start state.
    onUnitTypesComboChanged();

    // Shows page 0 of the stacked widget and runs on_groupComboBox_activated(0).
    emit m_ui->groupComboBox->activated(0);

    // A darkness of 0.0, which is also what a missing setting converts to, is replaced with 25.0.
    if (AppSettings::instance()->value(SettingsKeys::kPrinterDarkness).toDouble() == 0.0)
        AppSettings::instance()->setValue(SettingsKeys::kPrinterDarkness, 25.0);
}

MainWindow::~MainWindow()
{
    // The fill task signals this window when done: the filler waits for it while the window
    // is still whole.
    m_markersFiller.reset();
    // Deleting the child removes it from the window's child list, so QObject cleanup does not
    // delete it a second time.
    delete m_printingStatusDlg;
}

QMenu *MainWindow::createPopupMenu()
{
    return nullptr;
}

void MainWindow::applyLook()
{
    // QStyleFactory::create returns null when the Cleanlooks style is not available; the current
    // style then stays.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Cleanlooks")))
        QApplication::setStyle(style);
    QFile file(QStringLiteral(":/images/style.qss"));
    QString styleSheet;
    // When the resource cannot be read, an empty sheet is set, which clears any application style
    // sheet set before.
    if (file.open(QIODevice::ReadOnly))
        styleSheet = QString::fromUtf8(file.readAll());
    else
        qWarning() << "Unable to open :/style.qss";
    qApp->setStyleSheet(styleSheet);
}

void MainWindow::fillServersPool()
{
    AppSettings *settings = AppSettings::instance();
    // In debug mode the server list comes from the debug settings instead of the ordinary ones.
    const QStringList hosts = settings->debugMode ? settings->debugValue(SettingsKeys::kServers).toStringList()
                                                  : settings->value(SettingsKeys::kServers).toStringList();
    ServersPool *pool = ServersPool::instance();
    // A host listed twice gets two Server objects in the pool.
    for (const QString &host : hosts) {
        auto *server = new Server; // the pool keeps it for the life of the process
        server->setHost(host);
        pool->addServer(server);
    }
    pool->selectRandomServer();
}
