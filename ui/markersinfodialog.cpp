/*
 * Fills the marker-information dialog from records keyed by field name, one from each source, and
 * turns the stored seconds and quantity into the text the operator reads. On construction, the
 * settings decide whether the source indicators and the specification field show. Each record
 * colours its source's indicator, or shows the not-found message when empty; only the first record
 * to put a number in the box writes the fields, unless it comes from the local store.
 */
#include "ui/markersinfodialog.h"
#include "ui_markersinfodialog.h"

#include "core/appsettings.h"
#include "core/identityprovider.h"
#include "store/localdatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>

namespace
{

// An indicator whose source has the marker; until then the program's style sheet gives it
// its look.
const QString kFoundStyle = QStringLiteral("background-color: rgb(0, 170, 127)");

} // namespace

MarkersInfoDialog::MarkersInfoDialog(const QString &uid, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::MarkersInfoDialog>()), m_uid(uid)
{
    m_ui->setupUi(this);
    AppSettings *settings = AppSettings::instance();
    // The two source indicators appear only when the history-colour setting is exactly 1.
    const bool showSources = settings->value(SettingsKeys::kHistorycolor).toInt() == 1;
    m_ui->localStatus->setVisible(showSources);
    m_ui->storageStatus->setVisible(showSources);
    const bool specifications = settings->value(SettingsKeys::kIsSpecifications).toBool();
    m_ui->specInfoLabel->setVisible(specifications);
    m_ui->specInfoLineEdit->setVisible(specifications);
    m_ui->lbIcon->hide();
    m_ui->lbMessage->hide();
}

MarkersInfoDialog::~MarkersInfoDialog() = default;

QString MarkersInfoDialog::shelfLifeMonths(const QString &expireTime)
{
    // Text that is not a number gives 0, and the division truncates: 7 776 000 seconds are 90
    // days, "3"; 89 days give "2".
    const qulonglong seconds = expireTime.toULongLong();
    return QString::number(seconds / 60 / 60 / 24 / 30);
}

QString MarkersInfoDialog::productionDate(const QString &dateOfProduction)
{
    const qulonglong seconds = dateOfProduction.toULongLong();
    if (seconds == 0)
        return QStringLiteral("Не указана");
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::LocalTime).toString(QStringLiteral("dd.MM.yyyy"));
}

QString MarkersInfoDialog::quantityShown(const QString &quantityPerUnit)
{
    // Stored and sent quantities are written in the C form; only the shown one is Russian.
    bool ok = false;
    // Read in the C locale, so a point is the decimal separator whatever the operator's locale;
    // the shortest form drops trailing zeros, so "2.50" becomes "2,5" in Russian.
    const double quantity = QLocale::c().toDouble(quantityPerUnit, &ok);
    if (!ok)
        return quantityPerUnit;
    return QLocale().toString(quantity, 'f', QLocale::FloatingPointShortest);
}

void MarkersInfoDialog::updateMarkerInfo(QMap<QString, QString> record, int source)
{
    using namespace MarkerFields;
    const QString uid = record.value(kUID.name());
    if (!uid.isEmpty() && uid != m_uid)
        return; // another dialog's marker

    // Source 0 colours the storage indicator, any other the local one; an empty number shows the
    // not-found icon and message instead.
    if (!uid.isEmpty()) {
        (source == 0 ? m_ui->storageStatus : m_ui->localStatus)->setStyleSheet(kFoundStyle);
    } else {
        m_ui->lbIcon->show();
        m_ui->lbMessage->show();
    }
    // The local answer comes first; once it has put a number in the box, the server's answer
    // changes only its indicator. An empty local answer leaves the box empty, so the server's
    // answer still fills the fields.
    if (!m_ui->UIDLineEdit->text().isEmpty() && source == 0)
        return;

    const auto field = [&record](MarkerField key) { return record.value(key.name()); };
    m_ui->batchSizeLineEdit->hide();
    m_ui->label_12->hide();
    m_ui->UIDLineEdit->setText(uid);
    // Zero-filled, so the buffer holds a terminated string before the call.
    char companyName[65] = {};
    IdentityProvider::instance()->companyName(companyName);
    m_ui->vendorLineEdit->setText(QString::fromUtf8(companyName));
    m_ui->unitTypeLineEdit->setText(LocalDatabase::instance()->unitTypeName(field(kUnitTypeId)));
    m_ui->quantityPerUnitLineEdit->setText(quantityShown(field(kQuantityPerUnit)) + QLatin1Char(' ') +
                                           field(kUnitMeasure));
    m_ui->dateOfProductionLineEdit->setText(productionDate(field(kDateOfProduction)));
    m_ui->batchNumberLineEdit->setText(field(kBatchNumber));
    m_ui->batchSizeLineEdit->setText(field(kBatchSize) + QLatin1Char(' ') + field(kUnitMeasure));
    m_ui->numberOfQualityPassportLineEdit->setText(field(kNumberOfQualityPassport));
    m_ui->numberOfQualityPassportBlankLineEdit->setText(field(kNumberOfQualityPassportBlank));
    m_ui->expireTimeLineEdit->setText(shelfLifeMonths(field(kExpireTime)));
    qDebug().noquote() << field(kSpecification);
    m_ui->specInfoLineEdit->setText(field(kSpecification));
}
