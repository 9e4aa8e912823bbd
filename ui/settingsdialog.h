#pragma once

#include <QDialog>

#include <memory>

class QPushButton;

namespace Ui
{
class SettingsDialog;
}

// The settings of the labels, the printer, the limit warning and the report signatures.
// There is no apply or cancel step: every field writes its key as soon as it changes, and
// the values loaded into the fields go through the same handlers, so a stored value
// outside a field's range is written back as the field shows it.
//
// GUI thread only. The main window connects the test-print button to its test label and
// its printer choice to setPrinterName while the dialog runs.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // The "Пробная печать" button, for the main window to connect to its test label.
    QPushButton *prePrintButton() const;

    // A report signature as the fields show it: the stored "0" means no name yet.
    static QString signatureText(const QString &stored);
    // The report's manufacturer field for a stored `manuf`: "0" stands for no name.
    static QString manufacturerText(const QString &stored);

public slots:
    void setPrinterName(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void setSettingsTitle(int row);
    void on_changePrinterPushButton_clicked();
    void on_hSlider_valueChanged(int value);
    void on_wSlider_valueChanged(int value);
    void slotDsbHeightPositionOffsetValueChanged(double val);
    void slotDsbWidthPositionOffsetValueChanged(double val);
    void slotLabelTypeIndexChanged(int index);
    // Connected by name to valueChanged(int): the key gets the spin box's text.
    void on_sbMinSticker_valueChanged(int arg);
    void on_sbSpeedPrinting_valueChanged(int arg);
    void on_dsbDepth_valueChanged(double arg1);
    void on_batchNumberCheckBox_clicked(bool checked);
    void on_leManuf_editingFinished();
    void on_leDestroy_editingFinished();
    void on_leMakeUp_editingFinished();
    void on_leApproved_editingFinished();

private:
    void readPrintSettings();
    void elidePrinterName();
    void showLabelTypePicture(int index);

    const std::unique_ptr<Ui::SettingsDialog> m_ui;
};
