#pragma once

#include "core/appsettings.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "tests/ui/windowfixture.h"
#include "ui/mainwindow.h"
#include "ui/markersmodel.h"
#include "ui/speclinkdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <memory>

// Shared set-up of the specification tests: three specifications in the real store (A of
// 2021-03-01, B of 2021-05-19 and closed, C of 2020-12-31) and a fourth whose name holds a
// bracket and whose date a time; the window opened as the program entry opens it with
// specifications switched on; printed markers found by the print-history search.
namespace SpecificationsFixture
{

inline const QString kBracketName = QStringLiteral("Спец. (доп.)");

inline void storeSpecifications()
{
    const QList<QVariantList> rows = {
        {QStringLiteral("A"), QStringLiteral("2021-03-01"), QStringLiteral("ref-A"), 0},
        {QStringLiteral("B"), QStringLiteral("2021-05-19"), QStringLiteral("ref-B"), 1},
        {QStringLiteral("C"), QStringLiteral("2020-12-31"), QStringLiteral("ref-C"), 0},
        {kBracketName, QStringLiteral("2019-07-07T10:00:00"), QStringLiteral("ref-D"), 0},
    };
    for (const QVariantList &row : rows)
        QVERIFY(StoreFixture::exec(
            QStringLiteral("INSERT INTO specifications (specification, date, ref, isClosed) VALUES (?, ?, ?, ?)"),
            row));
}

// Off-line, with specifications on: the lists come from the store.
inline std::unique_ptr<MainWindow> openWindow()
{
    AppSettings::instance()->setValue(SettingsKeys::kIsSpecifications, true);
    AppSettings::instance()->setValue(SettingsKeys::kIsOnline, false);
    auto window = std::make_unique<MainWindow>();
    window->setSpecificationsFlag(QStringLiteral("true"));
    window->initSpecifications();
    window->reloadSpecifications(QStringLiteral("date"), QStringLiteral("print"));
    return window;
}

inline QStringList items(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Markers printed today on this workstation, unsent.
inline void storeMarkers(const QStringList &uids)
{
    const qint64 created = StoreFixture::createdToday();
    for (const QString &uid : uids)
        QVERIFY(LocalDatabase::instance()->insertMarker(printedRecord(uid, created)));
}

// Runs the print-history search ("За сегодня", off-line: the local store) and selects the
// rows whose number is in `selected`.
inline void findAndSelect(MainWindow &window, const QStringList &selected)
{
    window.show();
    HttpClient::instance()->serverOnline = false;
    auto *button = WindowFixture::child<QPushButton>(window, QStringLiteral("markerSearchPushButton"));
    button->click();
    QTRY_VERIFY(button->isEnabled());
    auto *view = WindowFixture::child<QTableView>(window, QStringLiteral("markersTableView"));
    QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (selected.contains(model->index(row, MarkersModel::UidColumn).data().toString()))
            view->selectionModel()->select(model->index(row, MarkersModel::UidColumn),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QCOMPARE(view->selectionModel()->selectedRows(MarkersModel::UidColumn).size(), selected.size());
}

// The link dialog, once the button has opened it.
inline specLinkDialog *linkDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<specLinkDialog *>(widget))
            return dialog;
    return nullptr;
}

inline specLinkDialog *openLinkDialog(MainWindow &window)
{
    WindowFixture::child<QPushButton>(window, QStringLiteral("specLinkButton"))->click();
    specLinkDialog *dialog = linkDialog();
    if (dialog && !dialog->isVisible())
        qWarning("the link dialog is not shown");
    return dialog;
}

// The specification group sits in the print tab's grid where the form puts it.
inline bool groupOnPrintTab(MainWindow &window)
{
    auto *group = window.findChild<QGroupBox *>(QStringLiteral("groupBox"));
    auto *tab = window.findChild<QWidget *>(QStringLiteral("tabPrint"));
    auto *grid = window.findChild<QGridLayout *>(QStringLiteral("gridLayout_24"));
    if (!group || !tab || !grid || group->parentWidget() != tab)
        return false;
    const int index = grid->indexOf(group);
    if (index < 0)
        return false;
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return row == 0 && column == 1 && rowSpan == 2 && columnSpan == 1;
}

} // namespace SpecificationsFixture
