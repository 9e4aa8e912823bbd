#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

#include <memory>

namespace Ui
{
class MarkersInfoDialog;
}

// "Информация об идентификационной марке": the details of one marker as the local store
// and the marking server know them. The main window creates one per double-click, feeds it
// both answers through updateMarkerInfo (the local one first) and then runs it modally.
//
// A dialog belongs to one identification number: a record of another marker, as another
// lookup may hand out while this one waits, is ignored. An empty record is a source's
// answer that it does not know the marker.
//
// GUI thread only.
class MarkersInfoDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MarkersInfoDialog(const QString &uid, QWidget *parent = nullptr);
    ~MarkersInfoDialog() override;

    // The identification number whose records this dialog takes.
    QString uid() const { return m_uid; }

    // Shelf life in whole months of 30 days for `expireTime` in seconds; "0" for none.
    static QString shelfLifeMonths(const QString &expireTime);
    // "dd.MM.yyyy" of `dateOfProduction` in Unix seconds, local time; "Не указана" for 0,
    // empty or not a number.
    static QString productionDate(const QString &dateOfProduction);
    // A stored quantity ("1234.5") as the operator reads numbers, in the default locale
    // ("1 234,5" in Russian); text that is no number as it stands.
    static QString quantityShown(const QString &quantityPerUnit);

public slots:
    // `source` 0: the marking server; any other value: the local store. Fields filled from
    // the local store are never overwritten by the server's answer.
    void updateMarkerInfo(QMap<QString, QString> record, int source);

private:
    const std::unique_ptr<Ui::MarkersInfoDialog> m_ui;
    const QString m_uid;
};
