#include "ui/settingsdialog.h"
#include "ui_settingsdialog.h"

#include "core/appsettings.h"
#include "ui/printerchooser.h"

#include <QEvent>
#include <QListWidgetItem>
#include <QPixmap>
#include <QPrinter>

#include <optional>

namespace
{

void store(SettingsKey key, const QVariant &value)
{
    AppSettings::instance()->setValue(key, value);
}

QString storedText(SettingsKey key)
{
    return AppSettings::instance()->value(key).toString();
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::SettingsDialog>())
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Connects the "on_" slots by name: from here on, loading a value into a field writes
    // it back whenever the field ends up with a value other than its initial one.
    m_ui->setupUi(this);
    for (int row = 0; row < m_ui->lwSettings->count(); ++row)
        m_ui->lwSettings->item(row)->setSizeHint(QSize(140, 120));

    AppSettings *settings = AppSettings::instance();
    setPrinterName(storedText(SettingsKeys::kPrinterName));
    m_ui->lbPrinter->installEventFilter(this);
    m_ui->leManuf->setText(storedText(SettingsKeys::kManuf));
    m_ui->leDestroy->setText(signatureText(storedText(SettingsKeys::kDestroy)));
    m_ui->leMakeUp->setText(signatureText(storedText(SettingsKeys::kMakeup)));
    m_ui->leApproved->setText(signatureText(storedText(SettingsKeys::kApproved)));
    // A long name reads from its beginning, not from where setText leaves the cursor.
    for (QLineEdit *edit : {m_ui->leManuf, m_ui->leDestroy, m_ui->leMakeUp, m_ui->leApproved})
        edit->setCursorPosition(0);
    m_ui->dsbDepth->setValue(settings->value(SettingsKeys::kPrinterDarkness).toDouble());

    m_ui->lbCurrentLimit->setText(QString::number(settings->markersPermitted - settings->markersPrinted));
    m_ui->lwSettings->setCurrentRow(0);

    m_ui->dsbHeightPositionOffset->setRange(m_ui->hSlider->minimum(), m_ui->hSlider->maximum());
    m_ui->dsbWidthPositionOffset->setRange(m_ui->wSlider->minimum(), m_ui->wSlider->maximum());

    // The print worker treats every type but 1 as the 90x60 label (index 0); the change
    // slot is not connected yet, so showing the type writes nothing.
    m_ui->cbLabelType->setCurrentIndex(settings->labelType() == 1 ? 1 : 0);
    showLabelTypePicture(m_ui->cbLabelType->currentIndex());

    connect(m_ui->dsbHeightPositionOffset, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SettingsDialog::slotDsbHeightPositionOffsetValueChanged);
    connect(m_ui->dsbWidthPositionOffset, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SettingsDialog::slotDsbWidthPositionOffsetValueChanged);

    readPrintSettings();

    connect(m_ui->cbLabelType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SettingsDialog::slotLabelTypeIndexChanged);

    // Setting the check state emits no clicked(), so this writes nothing.
    m_ui->batchNumberCheckBox->setChecked(settings->value(SettingsKeys::kBatchNumberPrint).toBool());
}

SettingsDialog::~SettingsDialog() = default;

QPushButton *SettingsDialog::prePrintButton() const
{
    return m_ui->PrePrintPushButton;
}

QString SettingsDialog::signatureText(const QString &stored)
{
    return stored == QLatin1String("0") ? tr("Фамилия") : stored;
}

QString SettingsDialog::manufacturerText(const QString &stored)
{
    return stored == QLatin1String("0") ? QString() : stored;
}

void SettingsDialog::setPrinterName(const QString &name)
{
    // The label takes the room the row has and no more, so a long queue name cannot widen
    // the dialog; the whole name is in the tool tip, and a name too long for the row ends
    // in an ellipsis once the label is laid out.
    m_ui->lbPrinter->setToolTip(name);
    m_ui->lbPrinter->setText(name);
    if (m_ui->lbPrinter->isVisible())
        elidePrinterName();
}

void SettingsDialog::elidePrinterName()
{
    QLabel *label = m_ui->lbPrinter;
    label->setText(label->fontMetrics().elidedText(label->toolTip(), Qt::ElideRight, label->contentsRect().width()));
}

bool SettingsDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->lbPrinter && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        elidePrinterName();
    return QDialog::eventFilter(watched, event);
}

void SettingsDialog::readPrintSettings()
{
    AppSettings *settings = AppSettings::instance();
    m_ui->hSlider->setValue(settings->value(SettingsKeys::kShiftPositionX).toInt());
    m_ui->wSlider->setValue(settings->value(SettingsKeys::kShiftPositionY).toInt());
    m_ui->dsbDepth->setValue(settings->value(SettingsKeys::kPrinterDarkness).toDouble());
    m_ui->sbSpeedPrinting->setValue(settings->value(SettingsKeys::kSpeedPrinting).toInt());
    m_ui->sbMinSticker->setValue(settings->value(SettingsKeys::kMinPermittedForAlarm).toInt());
}

void SettingsDialog::setSettingsTitle(int)
{
    const QListWidgetItem *item = m_ui->lwSettings->currentItem();
    if (!item)
        return;
    m_ui->lbTitle->setText(item->text());
    m_ui->lbIcon->setPixmap(item->icon().pixmap(m_ui->lbIcon->size()));
}

void SettingsDialog::on_changePrinterPushButton_clicked()
{
    // The system's default printer is preselected, not the stored one.
    QPrinter printer(QPrinter::ScreenResolution);
    const std::optional<QString> name = PrinterChooser::instance()->choose(printer, this, tr("Печать этикеток."));
    if (!name)
        return;
    store(SettingsKeys::kPrinterName, *name);
    setPrinterName(*name);
}

void SettingsDialog::on_hSlider_valueChanged(int value)
{
    store(SettingsKeys::kShiftPositionX, value);
    m_ui->dsbHeightPositionOffset->setValue(value);
    m_ui->frame->rePaint(value, m_ui->wSlider->value());
}

void SettingsDialog::on_wSlider_valueChanged(int value)
{
    store(SettingsKeys::kShiftPositionY, value);
    m_ui->dsbWidthPositionOffset->setValue(value);
    m_ui->frame->rePaint(m_ui->hSlider->value(), value);
}

// The spin boxes follow their sliders and set them in turn; the loop ends because a
// widget set to the value it already has emits nothing.
void SettingsDialog::slotDsbHeightPositionOffsetValueChanged(double val)
{
    m_ui->hSlider->setValue(static_cast<int>(val));
}

void SettingsDialog::slotDsbWidthPositionOffsetValueChanged(double val)
{
    m_ui->wSlider->setValue(static_cast<int>(val));
}

void SettingsDialog::slotLabelTypeIndexChanged(int index)
{
    AppSettings::instance()->setLabelType(index);
    showLabelTypePicture(index);
}

void SettingsDialog::on_sbMinSticker_valueChanged(int arg)
{
    store(SettingsKeys::kMinPermittedForAlarm, QString::number(arg));
}

void SettingsDialog::on_sbSpeedPrinting_valueChanged(int arg)
{
    store(SettingsKeys::kSpeedPrinting, QString::number(arg));
}

void SettingsDialog::on_dsbDepth_valueChanged(double arg1)
{
    store(SettingsKeys::kPrinterDarkness, arg1);
}

void SettingsDialog::on_batchNumberCheckBox_clicked(bool checked)
{
    store(SettingsKeys::kBatchNumberPrint, checked);
}

// The line edits store their whole text whenever editing finishes, changed or not.
void SettingsDialog::on_leManuf_editingFinished()
{
    store(SettingsKeys::kManuf, m_ui->leManuf->text());
}

void SettingsDialog::on_leDestroy_editingFinished()
{
    store(SettingsKeys::kDestroy, m_ui->leDestroy->text());
}

void SettingsDialog::on_leMakeUp_editingFinished()
{
    store(SettingsKeys::kMakeup, m_ui->leMakeUp->text());
}

void SettingsDialog::on_leApproved_editingFinished()
{
    store(SettingsKeys::kApproved, m_ui->leApproved->text());
}

void SettingsDialog::showLabelTypePicture(int index)
{
    const QString path = index == 1 ? QStringLiteral(":/images/im_7669.png") : QStringLiteral(":/images/im_9060.png");
    m_ui->labelTypePictureLabel->setPixmap(QPixmap(path));
}
