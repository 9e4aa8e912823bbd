// The specification group of the print tab and the linking of printed markers, off-line
// against the real store file: the list by date and by number, on the print tab and in the
// link dialog, with the date filter; the fields of each specification type; the group
// hidden when specifications are off; closing a specification; linking the selected
// markers (from the list, a name holding a bracket, typed by hand) and the links refused;
// every way the link dialog ends hands the group back to the print tab, once.
#include "tests/ui/specificationsfixture.h"
#include "tests/ui/printrunfixture.h"
#include "tests/support/scriptedprompt.h"
#include "tests/support/testenvironment.h"

#include <QCheckBox>
#include <QCompleter>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>

using namespace SpecificationsFixture;
using WindowFixture::child;

namespace
{

// %1 is filled with the number of selected markers through arg().
const QString kLinkQuestion = QStringLiteral("Выбранные идентификационные марки (%1 шт.)\nбудут связанны с выбранной "
                                             "спецификацией.\nПродолжить?");
const QString kCloseQuestion = QStringLiteral("Действительно Вы хотите закрыть спецификацию?");
// prepareMarkers stores these three markers. The tests select some of them, and the rest show what
// stays untouched.
const QStringList kUids = {QStringLiteral("1000010000001"), QStringLiteral("1000010000002"),
                           QStringLiteral("1000010000003")};

QComboBox *combo(const QObject &parent, const QString &name)
{
    // Searches recursively and gives nullptr if there is no such combo. The same lookup therefore
    // works on the window or on the link dialog, whichever holds the group at the time.
    return parent.findChild<QComboBox *>(name);
}

// The widgets of the group that the specification type shows or hides.
const QStringList kGroupWidgets = {
    QStringLiteral("sortLabel"),         QStringLiteral("sortTypeComboBox"),
    QStringLiteral("comboBoxSpecif"),    QStringLiteral("specDateEdit"),
    QStringLiteral("SpeclineEdit"),      QStringLiteral("label_15"),
    QStringLiteral("label_27"),          QStringLiteral("specDateFilterCheckBox"),
    QStringLiteral("specDateEditSince"), QStringLiteral("specDateEditTo"),
    QStringLiteral("specToLabel"),       QStringLiteral("closeSpecButton"),
};

QStringList shownOf(const QObject &window, const QStringList &names)
{
    // Uses isHidden rather than isVisible, so the result reflects explicit show and hide even when
    // the window was never shown. The names keep their order in the list given.
    QStringList shown;
    for (const QString &name : names)
        if (!child(window, name)->isHidden())
            shown << name;
    return shown;
}

void expectLinkQuestion(ScriptedPrompt &prompt, MainWindow &window, int count, QMessageBox::StandardButton answer)
{
    // The link question has the main window as parent and no default button. The close question in
    // closing() differs on both points.
    prompt.expect(kLinkQuestion.arg(count))
        .title(QStringLiteral("Внимание!"))
        .icon(QMessageBox::Question)
        .buttons(QMessageBox::Yes | QMessageBox::No)
        .defaultButton(QMessageBox::NoButton)
        .parent(&window)
        .answer(answer);
}

// Markers already published (the link button takes no unsent ones) and found by the search.
void prepareMarkers(MainWindow &window, const QStringList &selected)
{
    storeMarkers(kUids);
    // Every stored marker is marked as sent, so the link button accepts them.
    QVERIFY(StoreFixture::exec(QStringLiteral("UPDATE markers SET saved = 1")));
    // Runs the search and selects the rows of the given UIDs in the markers view.
    findAndSelect(window, selected);
}

} // namespace

class TestSpecifications : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WindowFixture::prepare();
        // Registered so that a signal argument of type QLayoutItem* can be recorded by QSignalSpy,
        // which needs the type known to the meta-type system.
        qRegisterMetaType<QLayoutItem *>("QLayoutItem*");
    }
    void init()
    {
        // Each test starts from empty tables refilled with the fixture's specifications, so a
        // close or link from an earlier test does not carry over.
        StoreFixture::clearTables();
        storeSpecifications();
    }
    void cleanup()
    {
        // A link dialog left open by a failed or unfinished test is hidden, so the next test
        // starts without it on screen.
        if (specLinkDialog *dialog = linkDialog())
            dialog->hide();
    }

    void listBySortModeAndFilter_data();
    void listBySortModeAndFilter();
    void fieldsOfEachType();
    void switchedOffHidesGroupAndHints();
    void nothingKnownOffersTypingOnly();
    void closing_data();
    void closing();
    void linking_data();
    void linking();
    void linkRefused_data();
    void linkRefused();
    void everyEndOfTheDialogReturnsGroupOnce_data();
    void everyEndOfTheDialogReturnsGroupOnce();
    void printedMarkersCarryTheListedSpecification_data();
    void printedMarkersCarryTheListedSpecification();
};

void TestSpecifications::listBySortModeAndFilter_data()
{
    QTest::addColumn<int>("sortIndex");
    QTest::addColumn<bool>("linkDialog");
    // An invalid date leaves the date-filter check box untouched.
    QTest::addColumn<QDate>("since"); // invalid: no filter
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("expected");

    // B is the closed specification. D holds a bracket in its name and is stored with a time of
    // day.
    const QString a = QStringLiteral("A(2021-03-01)"), b = QStringLiteral("B(2021-05-19)"),
                  c = QStringLiteral("C(2020-12-31)"), d = kBracketName + QStringLiteral("(2019-07-07)");
    // Ordered by date, newest first. The closed B is left out on the print tab.
    QTest::newRow("date, print tab") << 0 << false << QDate() << QDate() << QStringList{a, c, d};
    // The link dialog lists the closed B too, in its date place.
    QTest::newRow("date, link dialog") << 0 << true << QDate() << QDate() << QStringList{b, a, c, d};
    QTest::newRow("number, print tab") << 1 << false << QDate() << QDate() << QStringList{a, c, d};
    // Ordered by name, with B included only in the link dialog.
    QTest::newRow("number, link dialog") << 1 << true << QDate() << QDate() << QStringList{a, b, c, d};
    // Both ends of the filter count.
    QTest::newRow("date, print tab, 2021-01-01 to 2021-03-01")
        << 0 << false << QDate(2021, 1, 1) << QDate(2021, 3, 1) << QStringList{a};
    // C on the lower end and B on the upper end are both kept.
    QTest::newRow("number, link dialog, 2020-12-31 to 2021-05-19")
        << 1 << true << QDate(2020, 12, 31) << QDate(2021, 5, 19) << QStringList{a, b, c};
    // A date with a time counts by its day.
    QTest::newRow("date, print tab, 2019-07-07 to 2020-12-30")
        << 0 << false << QDate(2019, 7, 7) << QDate(2020, 12, 30) << QStringList{d};
}

void TestSpecifications::listBySortModeAndFilter()
{
    QFETCH(int, sortIndex);
    QFETCH(bool, linkDialog);
    QFETCH(QDate, since);
    QFETCH(QDate, to);
    auto window = openWindow();

    // The filter's range spans the known specifications, the closed one included.
    auto *sinceEdit = child<QDateEdit>(*window, QStringLiteral("specDateEditSince"));
    auto *toEdit = child<QDateEdit>(*window, QStringLiteral("specDateEditTo"));
    // Before any filtering, the range runs from the oldest specification (D) to the newest (the
    // closed B).
    QCOMPARE(sinceEdit->date(), QDate(2019, 7, 7));
    QCOMPARE(toEdit->date(), QDate(2021, 5, 19));
    // The date edits stay disabled until the filter check box is ticked.
    QVERIFY(!sinceEdit->isEnabled());

    QObject *group = window.get();
    if (linkDialog) {
        // The link dialog opens only with a selected, sent marker.
        prepareMarkers(*window, kUids.mid(0, 1));
        group = openLinkDialog(*window);
        QVERIFY(group);
    } else {
        // On the print tab the list mode, index 2, has to be chosen. The link dialog is expected
        // to open already on it, as the next check confirms for both.
        combo(*window, QStringLiteral("SpecTypecomboBox"))->setCurrentIndex(2);
    }
    QCOMPARE(combo(*group, QStringLiteral("SpecTypecomboBox"))->currentIndex(), 2);
    combo(*group, QStringLiteral("sortTypeComboBox"))->setCurrentIndex(sortIndex);
    if (since.isValid()) {
        group->findChild<QCheckBox *>(QStringLiteral("specDateFilterCheckBox"))->setChecked(true);
        QVERIFY(sinceEdit->isEnabled() && toEdit->isEnabled());
        sinceEdit->setDate(since);
        toEdit->setDate(to);
    }
    // Compared with the "expected" column of the current row.
    QTEST(items(combo(*group, QStringLiteral("comboBoxSpecif"))), "expected");

    // The chosen entry's name and day fill the fields.
    const QStringList expected = items(combo(*group, QStringLiteral("comboBoxSpecif")));
    QVERIFY(!expected.isEmpty());
    auto *name = group->findChild<QLineEdit *>(QStringLiteral("SpeclineEdit"));
    // The name is the entry text up to its last '(' only, so a name with a bracket of its own is
    // kept whole. For example, "A(2021-03-01)" is cut to "A(", which is compared with "A" plus
    // "(".
    QCOMPARE(name->text() + QLatin1Char('('),
             expected.first().left(expected.first().lastIndexOf(QLatin1Char('(')) + 1));
    QVERIFY(name->isReadOnly());
}

void TestSpecifications::fieldsOfEachType()
{
    auto window = openWindow();
    QComboBox *type = combo(*window, QStringLiteral("SpecTypecomboBox"));
    auto *chooseHint = child<QLabel>(*window, QStringLiteral("chooseSpecLabel"));
    auto *name = child<QLineEdit>(*window, QStringLiteral("SpeclineEdit"));
    auto *date = child<QDateEdit>(*window, QStringLiteral("specDateEdit"));
    auto *filter = child<QCheckBox>(*window, QStringLiteral("specDateFilterCheckBox"));
    // On opening, index 0 is current: the choose hint shows and none of the group's widgets do.
    QCOMPARE(type->currentIndex(), 0);
    QVERIFY(!chooseHint->isHidden());
    QCOMPARE(shownOf(*window, kGroupWidgets), QStringList());

    // List mode shows every group widget and fills the fields from the first entry, A, with its
    // day.
    type->setCurrentIndex(2);
    QVERIFY(chooseHint->isHidden());
    QCOMPARE(shownOf(*window, kGroupWidgets), kGroupWidgets);
    QCOMPARE(name->text(), QStringLiteral("A"));
    QCOMPARE(date->date(), QDate(2021, 3, 1));
    QVERIFY(name->isReadOnly() && date->isReadOnly());
    // A name holding a bracket comes whole into the field.
    combo(*window, QStringLiteral("comboBoxSpecif"))->setCurrentIndex(2);
    QCOMPARE(name->text(), kBracketName);
    QCOMPARE(date->date(), QDate(2019, 7, 7));
    // Ticked here so that switching to typing by hand can be seen to untick it, as checked further
    // down.
    filter->setChecked(true);

    // By hand: the newest name and today, both editable; the completer offers every name.
    type->setCurrentIndex(3);
    // Typing by hand shows only the name and date fields with their two labels.
    QCOMPARE(shownOf(*window, kGroupWidgets),
             (QStringList{QStringLiteral("specDateEdit"), QStringLiteral("SpeclineEdit"), QStringLiteral("label_15"),
                          QStringLiteral("label_27")}));
    // The newest name is B even though B is closed.
    QCOMPARE(name->text(), QStringLiteral("B"));
    QCOMPARE(date->date(), QDate::currentDate());
    QVERIFY(!name->isReadOnly() && !date->isReadOnly());
    QVERIFY(!filter->isChecked());
    QCompleter *completer = name->completer();
    QVERIFY(completer);
    // The completer finds the bracket-named specification by the beginning of its name.
    completer->setCompletionPrefix(QStringLiteral("доп"));
    QCOMPARE(completer->currentCompletion(), kBracketName);

    // No name: the hint, and no closing.
    name->clear();
    // An emptied name shows the number hint.
    QVERIFY(!child(*window, QStringLiteral("specNumLabel"))->isHidden());

    // Index 1 hides the whole group together with both hints.
    type->setCurrentIndex(1);
    QCOMPARE(shownOf(*window, kGroupWidgets), QStringList());
    QVERIFY(chooseHint->isHidden());
    QVERIFY(child(*window, QStringLiteral("specNumLabel"))->isHidden());
}

void TestSpecifications::switchedOffHidesGroupAndHints()
{
    AppSettings::instance()->setValue(SettingsKeys::kIsSpecifications, false);
    MainWindow window;
    // The flag is set before showing, so the window opens with the group hidden.
    window.setSpecificationsFlag(QStringLiteral("false"));
    window.show();
    QCOMPARE(window.specificationsFlag(), QStringLiteral("false"));
    QVERIFY(!child(window, QStringLiteral("groupBox"))->isVisible());
    QVERIFY(!child(window, QStringLiteral("chooseSpecLabel"))->isVisible());
    QVERIFY(!child(window, QStringLiteral("specNumLabel"))->isVisible());
    // With specifications off, the type is set to 1, so no choice is needed for printing.
    QCOMPARE(combo(window, QStringLiteral("SpecTypecomboBox"))->currentIndex(), 1);

    // Switched on: the group shows, waiting for a choice.
    auto on = openWindow();
    on->show();
    QVERIFY(child(*on, QStringLiteral("groupBox"))->isVisible());
    QVERIFY(child(*on, QStringLiteral("chooseSpecLabel"))->isVisible());
    QCOMPARE(combo(*on, QStringLiteral("SpecTypecomboBox"))->currentIndex(), 0);
}

void TestSpecifications::nothingKnownOffersTypingOnly()
{
    QVERIFY(StoreFixture::exec(QStringLiteral("DELETE FROM specifications")));
    auto window = openWindow();
    QComboBox *type = combo(*window, QStringLiteral("SpecTypecomboBox"));
    auto *model = qobject_cast<QStandardItemModel *>(type->model());
    QVERIFY(model);
    // With no specifications stored, the list mode entry, item 2, is disabled and only typing by
    // hand, item 3, stays enabled.
    QVERIFY(!model->item(2)->isEnabled());
    QVERIFY(model->item(3)->isEnabled());

    prepareMarkers(*window, kUids.mid(0, 1));
    QVERIFY(openLinkDialog(*window));
    // The combo found on the window is the same one the dialog now holds. With items 0, 1 and 2
    // unavailable there, it lands on 3.
    QCOMPARE(type->currentIndex(), 3);
}

void TestSpecifications::closing_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("name");
    // The date text exactly as stored. D is stored with its time, so the close query matches on
    // that full text.
    QTest::addColumn<QString>("date");
    // When the question is declined, the isClosed flag stays 0 and the list is unchanged.
    QTest::newRow("declined") << "C(2020-12-31)" << false << "C"
                              << "2020-12-31";
    QTest::newRow("C") << "C(2020-12-31)" << true << "C"
                       << "2020-12-31";
    QTest::newRow("a name with a bracket")
        << kBracketName + QStringLiteral("(2019-07-07)") << true << kBracketName << "2019-07-07T10:00:00";
}

void TestSpecifications::closing()
{
    QFETCH(QString, item);
    QFETCH(bool, yes);
    QFETCH(QString, name);
    QFETCH(QString, date);
    auto window = openWindow();
    combo(*window, QStringLiteral("SpecTypecomboBox"))->setCurrentIndex(2);
    QComboBox *list = combo(*window, QStringLiteral("comboBoxSpecif"));
    list->setCurrentIndex(list->findText(item));
    // Snapshot of the list before closing, for working out what it should hold afterwards.
    const QStringList before = items(list);

    ScriptedPrompt prompt;
    prompt.expect(kCloseQuestion)
        .title(QStringLiteral("Внимание!"))
        .icon(QMessageBox::Question)
        .buttons(QMessageBox::Yes | QMessageBox::No)
        .defaultButton(QMessageBox::No)
        .parent(nullptr)
        .answer(yes ? QMessageBox::Yes : QMessageBox::No);
    child<QPushButton>(*window, QStringLiteral("closeSpecButton"))->click();
    QVERIFY(prompt.allShown());

    // The flag is read by name and by the stored date text, so only the specification chosen in
    // this row is checked.
    const QString closedFlag =
        StoreFixture::scalar(QStringLiteral("SELECT isClosed FROM specifications WHERE specification = ? AND date = ?"),
                             {name, date})
            .toString();
    QStringList after = before;
    // Only a confirmed close removes the entry, and only that entry.
    if (yes)
        after.removeOne(item);
    QCOMPARE(closedFlag, yes ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(items(list), after);
    // Gone in the link dialog too, where closed ones are listed, until the next start.
    prepareMarkers(*window, kUids.mid(0, 1));
    specLinkDialog *dialog = openLinkDialog(*window);
    QVERIFY(dialog);
    // `list` is the same combo, now inside the dialog. The just-closed entry is present there only
    // when the close was declined, while B, closed beforehand, is listed.
    QCOMPARE(items(list).contains(item), !yes);
    QVERIFY(items(list).contains(QStringLiteral("B(2021-05-19)")));
}

void TestSpecifications::linking_data()
{
    QTest::addColumn<QString>("item"); // empty: typed by hand
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("date");
    // The reference stored with the link. A typed specification has none.
    QTest::addColumn<QString>("ref");
    QTest::newRow("from the list") << "A(2021-03-01)" << QString() << "A"
                                   << "2021-03-01"
                                   << "ref-A";
    // The closed B can still be linked from the dialog's list.
    QTest::newRow("closed, from the list") << "B(2021-05-19)" << QString() << "B"
                                           << "2021-05-19"
                                           << "ref-B";
    QTest::newRow("a name with a bracket")
        << kBracketName + QStringLiteral("(2019-07-07)") << QString() << kBracketName << "2019-07-07T10:00:00"
        << "ref-D";
    // The trailing space stays in the stored name; nothing is trimmed.
    QTest::newRow("typed, kept as typed") << QString() << "Новая 1 "
                                          << "Новая 1 "
                                          << "2022-02-02" << QString();
}

void TestSpecifications::linking()
{
    QFETCH(QString, item);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(QString, date);
    QFETCH(QString, ref);
    auto window = openWindow();
    // The first and third markers are selected, leaving the second to show that unselected rows
    // are untouched.
    const QStringList selected = {kUids.at(0), kUids.at(2)};
    prepareMarkers(*window, selected);

    specLinkDialog *dialog = openLinkDialog(*window);
    QVERIFY(dialog);
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Укажите спецификацию, с которой хотите связать выбранные марки"));
    // The group is lent to the dialog; "-------" and "Не указывать" cannot be chosen there.
    QCOMPARE(window->findChild<QWidget *>(QStringLiteral("groupBox")), nullptr);
    QComboBox *type = combo(*dialog, QStringLiteral("SpecTypecomboBox"));
    auto *typeModel = qobject_cast<QStandardItemModel *>(type->model());
    QVERIFY(!typeModel->item(0)->isEnabled() && !typeModel->item(1)->isEnabled());
    // Closing a specification is not offered inside the link dialog.
    QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("closeSpecButton"))->isHidden());
    if (item.isEmpty()) {
        type->setCurrentIndex(3);
        dialog->findChild<QLineEdit *>(QStringLiteral("SpeclineEdit"))->setText(typed);
        // The date column is ISO text, parsed as such for the date edit.
        dialog->findChild<QDateEdit *>(QStringLiteral("specDateEdit"))->setDate(QDate::fromString(date, Qt::ISODate));
    } else {
        QComboBox *list = combo(*dialog, QStringLiteral("comboBoxSpecif"));
        list->setCurrentIndex(list->findText(item));
        QVERIFY(list->currentIndex() >= 0);
    }

    ScriptedPrompt prompt;
    // The question's count is the two selected markers.
    expectLinkQuestion(prompt, *window, 2, QMessageBox::Yes);
    dialog->findChild<QPushButton *>(QStringLiteral("specLinkOKbutton"))->click();
    QVERIFY(prompt.allShown());

    // The store: each selected marker names the specification, and its link waits for upload
    // as an update; the other marker is untouched. Off-line nothing was sent.
    QCOMPARE(StoreFixture::rows(QStringLiteral("SELECT UID, specification FROM markers ORDER BY UID")),
             (QList<QStringList>{{kUids.at(0), name}, {kUids.at(1), QStringLiteral("<NULL>")}, {kUids.at(2), name}}));
    // The spec_cache rows carry the name, the stored date text and the reference from the store.
    // Status 1 here contrasts with the 0 given to markers linked while printing.
    QCOMPARE(
        StoreFixture::rows(QStringLiteral("SELECT UID, specification, date, ref, status FROM spec_cache ORDER BY UID")),
        (QList<QStringList>{{kUids.at(0), name, date, ref, QStringLiteral("1")},
                            {kUids.at(2), name, date, ref, QStringLiteral("1")}}));
    // The view shows it, nothing stays selected, the dialog is gone and the group is back,
    // set for printing without a specification.
    auto *view = child<QTableView>(*window, QStringLiteral("markersTableView"));
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        // A row should show the name only if its UID was among the selected ones.
        const bool linked = selected.contains(view->model()->index(row, MarkersModel::UidColumn).data().toString());
        QCOMPARE(view->model()->index(row, MarkersModel::SpecificationColumn).data().toString(),
                 linked ? name : QString());
    }
    QVERIFY(!view->selectionModel()->hasSelection());
    QVERIFY(!dialog->isVisible());
    QVERIFY(groupOnPrintTab(*window));
    // Handed back, the type returns to index 1 and items 0 and 1 are enabled again.
    QCOMPARE(type->currentIndex(), 1);
    QVERIFY(typeModel->item(0)->isEnabled() && typeModel->item(1)->isEnabled());
    // Back on the print tab, the closed B is dropped from the list again.
    QVERIFY(!items(combo(*window, QStringLiteral("comboBoxSpecif"))).contains(QStringLiteral("B(2021-05-19)")));
}

void TestSpecifications::linkRefused_data()
{
    QTest::addColumn<bool>("select");
    // A null string keeps list mode. A non-null string, even of spaces, switches to typing and is
    // entered.
    QTest::addColumn<QString>("typed"); // null: the first entry of the list
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("answer");
    QTest::newRow("nothing selected") << false << QString() << "Ни одна марка не выбрана." << int(QMessageBox::Ok);
    QTest::newRow("declined") << true << QString() << kLinkQuestion.arg(1) << int(QMessageBox::No);
    // A name of spaces alone is refused like an empty one.
    QTest::newRow("blank name") << true << "   "
                                << "Не указан номер спецификации.\nМарки не связаны со спецификацией."
                                << int(QMessageBox::Ok);
}

void TestSpecifications::linkRefused()
{
    QFETCH(bool, select);
    QFETCH(QString, typed);
    QFETCH(QString, box);
    QFETCH(int, answer);
    auto window = openWindow();
    prepareMarkers(*window, kUids.mid(0, 1));
    specLinkDialog *dialog = openLinkDialog(*window);
    QVERIFY(dialog);
    if (!typed.isNull()) {
        combo(*dialog, QStringLiteral("SpecTypecomboBox"))->setCurrentIndex(3);
        dialog->findChild<QLineEdit *>(QStringLiteral("SpeclineEdit"))->setText(typed);
    }
    auto *view = child<QTableView>(*window, QStringLiteral("markersTableView"));
    // The selection is cleared only after the dialog has opened, because opening needs a selected
    // marker.
    if (!select)
        view->clearSelection();

    ScriptedPrompt prompt;
    // Only the text, title, parent and answer are checked for these boxes.
    prompt.expect(box)
        .title(QStringLiteral("Внимание!"))
        .parent(window.get())
        .answer(QMessageBox::StandardButton(answer));
    auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("specLinkOKbutton"));
    // The OK button stays enabled; the refusal comes only from the click.
    QVERIFY(ok->isEnabled());
    ok->click();
    QVERIFY(prompt.allShown());

    // A refusal stores nothing, in either table.
    QCOMPARE(
        StoreFixture::scalar(QStringLiteral("SELECT count(*) FROM markers WHERE specification IS NOT NULL")).toInt(),
        0);
    QCOMPARE(StoreFixture::scalar(QStringLiteral("SELECT count(*) FROM spec_cache")).toInt(), 0);
    // Even a refused link clears the selection and hands the group back.
    QVERIFY(!view->selectionModel()->hasSelection());
    QVERIFY(groupOnPrintTab(*window));
}

void TestSpecifications::everyEndOfTheDialogReturnsGroupOnce_data()
{
    QTest::addColumn<QString>("way");
    // Five ways of ending the dialog, each run as its own row.
    for (const char *way : {"Esc", "close", "reject", "cancel button", "OK"})
        QTest::newRow(way) << QString::fromLatin1(way);
}

void TestSpecifications::everyEndOfTheDialogReturnsGroupOnce()
{
    QFETCH(QString, way);
    auto window = openWindow();
    prepareMarkers(*window, kUids.mid(0, 1));
    // A second round shows that the dialog can be opened again and hands the group back again.
    for (int round = 1; round <= 2; ++round) {
        specLinkDialog *dialog = openLinkDialog(*window);
        QVERIFY(dialog);
        QVERIFY(!groupOnPrintTab(*window));
        // A new spy each round, so the count covers that round only.
        QSignalSpy returned(dialog, &specLinkDialog::returnGroupBox);
        // Declared for every way so that its scope spans the click. Only the OK way expects a
        // question.
        ScriptedPrompt prompt;
        if (way == QLatin1String("Esc")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (way == QLatin1String("close")) {
            dialog->close();
        } else if (way == QLatin1String("reject")) {
            dialog->reject();
        } else if (way == QLatin1String("cancel button")) {
            dialog->findChild<QPushButton *>(QStringLiteral("specLinkNotOKbutton"))->click();
        } else {
            // Declining the link question also ends the dialog.
            expectLinkQuestion(prompt, *window, 1, QMessageBox::No);
            dialog->findChild<QPushButton *>(QStringLiteral("specLinkOKbutton"))->click();
        }
        QVERIFY(!dialog->isVisible());
        // Exactly one hand-back per ending, whichever way was taken.
        QCOMPARE(returned.count(), 1);
        QVERIFY(groupOnPrintTab(*window));
        QCOMPARE(combo(*window, QStringLiteral("SpecTypecomboBox"))->currentIndex(), 1);
        // Back in print mode: the closed specification is no longer listed.
        QVERIFY(!items(combo(*window, QStringLiteral("comboBoxSpecif"))).contains(QStringLiteral("B(2021-05-19)")));
        // Closing what is already closed hands nothing back a second time.
        dialog->close();
        QCOMPARE(returned.count(), 1);
        // Once more, with the row selected again.
        findAndSelect(*window, kUids.mid(0, 1));
    }
}

void TestSpecifications::printedMarkersCarryTheListedSpecification_data()
{
    QTest::addColumn<int>("sortIndex");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("ref");
    QTest::newRow("by date") << 0 << "C(2020-12-31)"
                             << "C"
                             << "2020-12-31"
                             << "ref-C";
    QTest::newRow("by number, a name with a bracket")
        << 1 << kBracketName + QStringLiteral("(2019-07-07)") << kBracketName << "2019-07-07T10:00:00"
        << "ref-D";
}

void TestSpecifications::printedMarkersCarryTheListedSpecification()
{
    QFETCH(int, sortIndex);
    QFETCH(QString, item);
    QFETCH(QString, name);
    QFETCH(QString, date);
    QFETCH(QString, ref);
    PrintRunFixture::prepareStore();
    // A printer name must be set for printing to start.
    AppSettings::instance()->setValue(SettingsKeys::kPrinterName, QStringLiteral("Этикетки"));
    // With the server marked online and 100 markers permitted against 0 printed, the limit does
    // not stop the run.
    HttpClient::instance()->serverOnline = true;
    AppSettings::instance()->markersPermitted = 100;
    AppSettings::instance()->markersPrinted = 0;
    // Records the print jobs instead of sending them to a printer.
    RecordingSpooler spooler;
    auto window = openWindow();
    window->show();
    // The form asks for 2 markers, so two marker rows are expected below.
    PrintRunFixture::fillForm(*window, QStringLiteral("2"));
    combo(*window, QStringLiteral("SpecTypecomboBox"))->setCurrentIndex(2);
    // The sort mode is set before the entry is picked, and the entry is then found by its text, so
    // the same name is chosen in either order.
    combo(*window, QStringLiteral("sortTypeComboBox"))->setCurrentIndex(sortIndex);
    QComboBox *list = combo(*window, QStringLiteral("comboBoxSpecif"));
    list->setCurrentIndex(list->findText(item));
    QVERIFY(PrintRunFixture::printButton(*window)->isEnabled());

    // Answers the modal windows shown during the print run.
    ModalScript script;
    PrintRunFixture::pressPrint(*window, script);
    QVERIFY(PrintRunFixture::jobEnded(*window));

    // Each printed marker names the specification; its link waits for upload as a new one.
    QCOMPARE(StoreFixture::rows(QStringLiteral("SELECT specification FROM markers")),
             (QList<QStringList>{{name}, {name}}));
    // Both printed markers carry the same name, stored date text and reference. Status 0 here
    // contrasts with the 1 given by linking afterwards.
    QCOMPARE(StoreFixture::rows(QStringLiteral("SELECT specification, date, ref, status FROM spec_cache")),
             (QList<QStringList>{{name, date, ref, QStringLiteral("0")}, {name, date, ref, QStringLiteral("0")}}));
}

ZORVIK_TEST_MAIN(TestSpecifications)
#include "tst_specifications.moc"
