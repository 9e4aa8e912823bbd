#include "ui/mainwindow.h"
#include "ui_mainwindow.h"
#include "ui_statuswgt.h"

#include "app/appsettings.h"
#include "printing/printingstatusdlg.h"
#include "server/httpclient.h"
#include "server/server.h"
#include "server/serverspool.h"
#include "store/localdatabase.h"
#include "ui/markersmodel.h"
#include "ui/markernewmodel.h"
#include "ui/prompt.h"
#include "ui/speclinkdialog.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDebug>
#include <QFile>
#include <QHeaderView>
#include <QIntValidator>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QSslSocket>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()), statusUi(std::make_unique<Ui::statusWgt>())
{
    specMode = QStringLiteral("print");
    reportPrintEnabled = false;
    printingStatusDlg = new PrintingStatusDlg(this);

    saveCacheTimer = new QTimer(this);
    saveCacheTimer->setObjectName(QStringLiteral("saveCacheTimer"));
    connect(saveCacheTimer, &QTimer::timeout, this, &MainWindow::saveMarkerCache);

    ui->setupUi(this);

    applyLook();

    statusWidget = new QWidget;
    statusWidget->setObjectName(QStringLiteral("statusWidget"));
    statusUi->setupUi(statusWidget);
    statusUi->progressBar->setValue(0);
    statusUi->progressBar->setMinimumWidth(200);
    ui->statusBar->addPermanentWidget(statusWidget, 0);
    statusWidget->hide();
    ui->tabWidget->setCurrentIndex(0);

    // Pushes actionExit to the right end of the tool bar.
    auto *toolBarSpacer = new QWidget(this);
    toolBarSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->toolBar->insertWidget(ui->actionExit, toolBarSpacer);
    if (AppSettings::instance()->debugValue(QStringLiteral("ShowToolbar")).toInt() == 0)
        ui->toolBar->hide();

    ui->frameName->hide();
    ui->frameUID->hide();
    ui->frameStatus->hide();
    ui->frameUnit->hide();
    ui->framePasp->hide();

    createSearchFilterMenu();

    qDebug().noquote() << QSslSocket::sslLibraryVersionString();

    HttpClient *client = HttpClient::instance();
    LocalDatabase *store = LocalDatabase::instance();

    pingTimer = new QTimer(this);
    pingTimer->setObjectName(QStringLiteral("pingTimer"));
    connect(pingTimer, &QTimer::timeout, client, &HttpClient::ping);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::onActionAbout);
    connect(ui->actionOptions, &QAction::triggered, this, &MainWindow::onActionOptions);
    pingTimer->stop();
    saveCacheTimer->stop();

    const QDate today = QDate::currentDate();
    // On 29 February there is no such day a year back: the widget's own minimum stays.
    const QDate yearBack(today.year() - 1, today.month(), today.day());
    if (yearBack.isValid())
        ui->withDateEdit->setMinimumDate(yearBack);
    ui->findComboBox->setCurrentIndex(1);
    ui->spoilPushButton->setEnabled(false);
    ui->productionDateEdit->setDate(today);
    ui->specDateEdit->setDate(today);
    ui->productionDateEdit->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
    ui->withDateEdit->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
    ui->toDateEdit->calendarWidget()->setFirstDayOfWeek(Qt::Monday);

    specLinkDlg = std::make_unique<specLinkDialog>(nullptr);

    initReportFields();

    markersModel = std::make_unique<MarkersModel>();
    markersProxy = new QSortFilterProxyModel(this);
    markersProxy->setSourceModel(markersModel.get());
    markersProxy->setFilterKeyColumn(2);
    markersProxy->setDynamicSortFilter(true);
    ui->markersTableView->setModel(markersProxy);
    markersSelection = new QItemSelectionModel(markersProxy, this);
    ui->markersTableView->setSelectionModel(markersSelection);
    ui->markersTableView->verticalHeader()->setResizeContentsPrecision(3);
    ui->markersTableView->hideColumn(0);
    ui->markersTableView->horizontalHeader()->setResizeContentsPrecision(3);
    ui->markersTableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    ui->markersTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A column whose caption is wider than the default section gets room for it; the
    // product column takes what is left.
    QHeaderView *header = ui->markersTableView->horizontalHeader();
    const int captionMargin = 4 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int column = 0; column < header->count(); ++column) {
        int width = 0;
        const QStringList lines = markersModel->headerData(column, Qt::Horizontal).toString().split(QLatin1Char('\n'));
        for (const QString &line : lines)
            width = qMax(width, header->fontMetrics().horizontalAdvance(line) + captionMargin);
        if (column != 2 && width > header->defaultSectionSize())
            header->resizeSection(column, width);
    }

    if (!AppSettings::instance()->value(QStringLiteral("isSpecifications")).toBool()) {
        ui->markersTableView->hideColumn(8);
        ui->specLinkButton->hide();
    }

    reportModel = std::make_unique<MarkerNewModel>();

    onUnitTypesComboChanged();
    onCbUnitTypesValueChanged(ui->comboBoxUnitTypes->currentText());

    statusTimer = new QTimer(this);
    statusTimer->setObjectName(QStringLiteral("statusTimer"));
    connect(statusTimer, &QTimer::timeout, this, &MainWindow::updateStatus);
    statusTimer->start(1000);

    // The first item becomes current and reaches on_SpecTypecomboBox_currentIndexChanged(0).
    ui->SpecTypecomboBox->addItem(tr("-------"));
    ui->SpecTypecomboBox->addItem(tr("Не указывать"));
    ui->SpecTypecomboBox->addItem(tr("Выбрать из списка"));
    ui->SpecTypecomboBox->addItem(tr("Ввести вручную"));

    connect(client, &HttpClient::serverOffLine, this, &MainWindow::onServerOffLine);
    connect(client, &HttpClient::serverOnLine, this, &MainWindow::onServerOnLine);
    connect(ui->comboBoxUnitTypes, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::onUnitTypesComboChanged);
    connect(ui->printPushButton, &QPushButton::pressed, this, &MainWindow::onPrintPushButtonPressed);
    connect(ui->markerSearchPushButton, &QPushButton::pressed, this, &MainWindow::onMarkerSearchPushButtonPressed);
    connect(ui->spoilPushButton, &QPushButton::pressed, this, &MainWindow::onSpoilPushButtonPressed);
    connect(specLinkDlg.get(), &specLinkDialog::initSpecLink, this, &MainWindow::prepareSpecForLink);
    connect(client, &HttpClient::sendSpecList, this, &MainWindow::getSpecList);
    connect(markersSelection, &QItemSelectionModel::selectionChanged, this, &MainWindow::onMarkersViewSelectionChanged);
    connect(specLinkDlg.get(), &specLinkDialog::returnGroupBox, this, &MainWindow::getGroupBox);
    connect(client, &HttpClient::sendProgress, this, &MainWindow::setProgress);
    connect(client, &HttpClient::markerRecordListFound, this, &MainWindow::onMarkerRecordListFound);
    connect(client, &HttpClient::quarterMarkRecord, this, &MainWindow::onQuarterMarkRecord);
    connect(store, &LocalDatabase::markerRecordFound, this, &MainWindow::onMarkerRecordListFound);
    connect(client, &HttpClient::searchFailed, this, &MainWindow::onSearchFailed);
    connect(ui->qualityPassportLineEdit, &QLineEdit::textEdited, ui->qualityPassportBlankLineEdit, &QLineEdit::clear);
    connect(this, &MainWindow::fillingFinished, this, &MainWindow::onSearchingMarkersFinished, Qt::QueuedConnection);
    connect(ui->markersTableView, &QTableView::doubleClicked, this, &MainWindow::onMarkersTableViewDblClicked);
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

    fillServersPool();

    ui->withDateEdit->setDate(today);
    ui->toDateEdit->setDate(today);
    ui->pbPrint->setEnabled(reportPrintEnabled);

    connect(client, &HttpClient::myVendorInfoReceived, this, &MainWindow::onHttpClientServerInfoReceived);

    ui->leManuf->setText(AppSettings::instance()->value(QStringLiteral("manuf")).toString());

    connect(ui->cbUnitMeasureType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::slotCbUnitMeasureTypeCurrentIndexChanged);
    slotCbUnitMeasureTypeCurrentIndexChanged();
    // The product name travels with the index change; read from the combo itself.
    connect(ui->comboBoxUnitTypes, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { onCbUnitTypesValueChanged(ui->comboBoxUnitTypes->currentText()); });

    ui->leExpire->setValidator(new QIntValidator(1, 999, this));
    ui->leLabelQuantity->setValidator(new QIntValidator(1, 10000, this));

    connect(ui->leExpire, &QLineEdit::textChanged, this, &MainWindow::validatePrintButtonEnabled);
    connect(ui->leLabelQuantity, &QLineEdit::textChanged, this, &MainWindow::validatePrintButtonEnabled);
    connect(ui->SpecTypecomboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::validatePrintButtonEnabled);
    connect(ui->SpeclineEdit, &QLineEdit::textChanged, this, &MainWindow::validatePrintButtonEnabled);
    connect(ui->cbUnitMeasureType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::validatePrintButtonEnabled);
    connect(ui->dsbProductQuantity, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &MainWindow::validatePrintButtonEnabled);
    connect(store, &LocalDatabase::onMarkerPrinted, this, &MainWindow::markerPrinted);
    validatePrintButtonEnabled();

    for (QWidget *widget : {static_cast<QWidget *>(ui->SpeclineEdit), static_cast<QWidget *>(ui->comboBoxSpecif),
                            static_cast<QWidget *>(ui->specDateEdit), static_cast<QWidget *>(ui->label_27),
                            static_cast<QWidget *>(ui->label_15), static_cast<QWidget *>(ui->sortLabel),
                            static_cast<QWidget *>(ui->sortTypeComboBox), static_cast<QWidget *>(ui->specDateEditTo),
                            static_cast<QWidget *>(ui->specDateEditSince), static_cast<QWidget *>(ui->specToLabel),
                            static_cast<QWidget *>(ui->specDateFilterCheckBox)})
        widget->hide();
    ui->specDateEditSince->setEnabled(false);
    ui->specDateEditTo->setEnabled(false);

    on_sortTypeComboBox_currentIndexChanged(ui->sortTypeComboBox->currentIndex());

    ui->mounthComboBox->hide();
    ui->yearComboBox->hide();
    // The range edits belong to the kind "За период ..." only; the kind at start is "За сегодня".
    ui->dateWgt->hide();

    ui->batchNumberLineEdit->setText(AppSettings::instance()->value(QStringLiteral("batchNumber")).toString());

    ui->specNumLabel->hide();
    ui->DatecheckBox->setChecked(true);
    ui->comboBoxSpecif->lineEdit()->setReadOnly(true);

    onUnitTypesComboChanged();

    // Shows page 0 of the stacked widget and runs on_groupComboBox_activated(0).
    emit ui->groupComboBox->activated(0);

    if (AppSettings::instance()->value(QStringLiteral("printerDarkness")).toDouble() == 0.0)
        AppSettings::instance()->setValue(QStringLiteral("printerDarkness"), 25.0);
}

MainWindow::~MainWindow()
{
    // The fill task posts its rows to this window and signals it when done.
    m_fillTask.waitForFinished();
    delete printingStatusDlg;
}

QMenu *MainWindow::createPopupMenu()
{
    return nullptr;
}

void MainWindow::applyLook()
{
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Cleanlooks")))
        QApplication::setStyle(style);
    QFile file(QStringLiteral(":/images/style.qss"));
    QString styleSheet;
    if (file.open(QIODevice::ReadOnly))
        styleSheet = QString::fromUtf8(file.readAll());
    else
        qWarning() << "Unable to open :/style.qss";
    qApp->setStyleSheet(styleSheet);
}

void MainWindow::fillServersPool()
{
    AppSettings *settings = AppSettings::instance();
    const QStringList hosts = settings->debugMode ? settings->debugValue(QStringLiteral("Servers")).toStringList()
                                                  : settings->value(QStringLiteral("Servers")).toStringList();
    ServersPool *pool = ServersPool::instance();
    for (const QString &host : hosts) {
        auto *server = new Server; // the pool keeps it for the life of the process
        server->m_host = host;
        pool->addServer(server);
    }
    pool->selectRandomServer();
}
