#pragma once

#include <QDialog>

// The confirmation before a print run: the label format in use, the summary of the run
// (rich text made by the caller) and the buttons "Печать" and "Отмена". GUI thread only.
class PrintInfoDialog : public QDialog
{
    Q_OBJECT

public:
    PrintInfoDialog(const QString &text, QWidget *parent = nullptr);

public slots:
    void onOkBtnClicked();
    void onDeclineBtnClicked();
};
