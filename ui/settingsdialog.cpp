#include "ui/settingsdialog.h"
#include "ui_settingsdialog.h"

#include "app/appsettings.h"
#include "ui/printerchooser.h"

#include <QListWidgetItem>
#include <QPixmap>
#include <QPrinter>

#include <optional>

namespace
{

void store(const QString &key, const QVariant &value)
{
    AppSettings::instance()->setValue(key, value);
}

QString storedText(const QString &key)
{
    return AppSettings::instance()->value(key).toString();
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::SettingsDialog>())
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Connects the "on_" slots by name: from here on, loading a value into a field writes
    // it back whenever the field ends up with a value other than its initial one.
    ui->setupUi(this);
    for (int row = 0; row < ui->lwSettings->count(); ++row)
        ui->lwSettings->item(row)->setSizeHint(QSize(140, 120));

    AppSettings *settings = AppSettings::instance();
    ui->lbPrinter->setText(storedText(QStringLiteral("PrinterName")));
    ui->leManuf->setText(storedText(QStringLiteral("manuf")));
    ui->leDestroy->setText(signatureText(storedText(QStringLiteral("destroy"))));
    ui->leMakeUp->setText(signatureText(storedText(QStringLiteral("makeup"))));
    ui->leApproved->setText(signatureText(storedText(QStringLiteral("approved"))));
    ui->dsbDepth->setValue(settings->value(QStringLiteral("printerDarkness")).toDouble());

    ui->lbCurrentLimit->setText(QString::number(settings->markersPermitted - settings->markersPrinted));
    ui->lwSettings->setCurrentRow(0);

    ui->dsbHeightPositionOffset->setRange(ui->hSlider->minimum(), ui->hSlider->maximum());
    ui->dsbWidthPositionOffset->setRange(ui->wSlider->minimum(), ui->wSlider->maximum());

    // The print worker treats every type but 1 as the 90x60 label (index 0); the change
    // slot is not connected yet, so showing the type writes nothing.
    ui->cbLabelType->setCurrentIndex(settings->labelType() == 1 ? 1 : 0);
    showLabelTypePicture(ui->cbLabelType->currentIndex());

    connect(ui->dsbHeightPositionOffset, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SettingsDialog::slotDsbHeightPositionOffsetValueChanged);
    connect(ui->dsbWidthPositionOffset, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SettingsDialog::slotDsbWidthPositionOffsetValueChanged);

    readPrintSettings();

    connect(ui->cbLabelType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SettingsDialog::slotLabelTypeIndexChanged);

    // Setting the check state emits no clicked(), so this writes nothing.
    ui->batchNumberCheckBox->setChecked(settings->value(QStringLiteral("batchNumberPrint")).toBool());
}

SettingsDialog::~SettingsDialog() = default;

QPushButton *SettingsDialog::prePrintButton() const
{
    return ui->PrePrintPushButton;
}

QString SettingsDialog::signatureText(const QString &stored)
{
    return stored == QLatin1String("0") ? tr("Фамилия") : stored;
}

void SettingsDialog::setPrinterName(const QString &name)
{
    ui->lbPrinter->setText(name);
}

void SettingsDialog::readPrintSettings()
{
    AppSettings *settings = AppSettings::instance();
    ui->hSlider->setValue(settings->value(QStringLiteral("shiftPositionX")).toInt());
    ui->wSlider->setValue(settings->value(QStringLiteral("shiftPositionY")).toInt());
    ui->dsbDepth->setValue(settings->value(QStringLiteral("printerDarkness")).toDouble());
    ui->sbSpeedPrinting->setValue(settings->value(QStringLiteral("speedPrinting")).toInt());
    ui->sbMinSticker->setValue(settings->value(QStringLiteral("MinPermittedForAlarm")).toInt());
}

void SettingsDialog::setSettingsTitle(int)
{
    const QListWidgetItem *item = ui->lwSettings->currentItem();
    if (!item)
        return;
    ui->lbTitle->setText(item->text());
    ui->lbIcon->setPixmap(item->icon().pixmap(ui->lbIcon->size()));
}

void SettingsDialog::on_changePrinterPushButton_clicked()
{
    // The system's default printer is preselected, not the stored one.
    QPrinter printer(QPrinter::ScreenResolution);
    const std::optional<QString> name = PrinterChooser::instance()->choose(printer, this, tr("Печать этикеток."));
    if (!name)
        return;
    store(QStringLiteral("PrinterName"), *name);
    ui->lbPrinter->setText(*name);
}

void SettingsDialog::on_hSlider_valueChanged(int value)
{
    store(QStringLiteral("shiftPositionX"), value);
    ui->dsbHeightPositionOffset->setValue(value);
    ui->frame->rePaint(value, ui->wSlider->value());
}

void SettingsDialog::on_wSlider_valueChanged(int value)
{
    store(QStringLiteral("shiftPositionY"), value);
    ui->dsbWidthPositionOffset->setValue(value);
    ui->frame->rePaint(ui->hSlider->value(), value);
}

// The spin boxes follow their sliders and set them in turn; the loop ends because a
// widget set to the value it already has emits nothing.
void SettingsDialog::slotDsbHeightPositionOffsetValueChanged(double val)
{
    ui->hSlider->setValue(static_cast<int>(val));
}

void SettingsDialog::slotDsbWidthPositionOffsetValueChanged(double val)
{
    ui->wSlider->setValue(static_cast<int>(val));
}

void SettingsDialog::slotLabelTypeIndexChanged(int index)
{
    AppSettings::instance()->setLabelType(index);
    showLabelTypePicture(index);
}

void SettingsDialog::on_sbMinSticker_valueChanged(int arg)
{
    store(QStringLiteral("MinPermittedForAlarm"), QString::number(arg));
}

void SettingsDialog::on_sbSpeedPrinting_valueChanged(int arg)
{
    store(QStringLiteral("speedPrinting"), QString::number(arg));
}

void SettingsDialog::on_dsbDepth_valueChanged(double arg1)
{
    store(QStringLiteral("printerDarkness"), arg1);
}

void SettingsDialog::on_batchNumberCheckBox_clicked(bool checked)
{
    store(QStringLiteral("batchNumberPrint"), checked);
}

// The line edits store their whole text whenever editing finishes, changed or not.
void SettingsDialog::on_leManuf_editingFinished()
{
    store(QStringLiteral("manuf"), ui->leManuf->text());
}

void SettingsDialog::on_leDestroy_editingFinished()
{
    store(QStringLiteral("destroy"), ui->leDestroy->text());
}

void SettingsDialog::on_leMakeUp_editingFinished()
{
    store(QStringLiteral("makeup"), ui->leMakeUp->text());
}

void SettingsDialog::on_leApproved_editingFinished()
{
    store(QStringLiteral("approved"), ui->leApproved->text());
}

void SettingsDialog::showLabelTypePicture(int index)
{
    const QString path = index == 1 ? QStringLiteral(":/images/im_7669.png") : QStringLiteral(":/images/im_9060.png");
    ui->labelTypePictureLabel->setPixmap(QPixmap(path));
}
