// The marker search view of the print-history tab.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"
#include "ui_statuswgt.h"

#include "platform/freedmemory.h"
#include "server/httpclient.h"
#include "server/searchkind.h"
#include "store/localdatabase.h"
#include "ui/markerrow.h"
#include "ui/markersmodel.h"
#include "ui/markersproxymodel.h"
#include "ui/markerstablefiller.h"
#include "ui/prompt.h"
#include "ui/searchperiod.h"

#include <QDebug>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QThreadPool>

void MainWindow::createSearchFilterMenu()
{
    m_filterFrames.clear();
    auto *menu = new QMenu(m_ui->pbFineSettings);
    m_acDateOnly = new QAction(tr("Только фильтр по дате"), m_ui->pbFineSettings);
    m_acByName = new QAction(tr("Фильтр по названию"), m_ui->pbFineSettings);
    m_acByUid = new QAction(tr("Фильтр по идентифицкационному номеру"), m_ui->pbFineSettings);
    m_acByBatch = new QAction(tr("Фильтр по номеру партии"), m_ui->pbFineSettings);
    m_acByPassport = new QAction(tr("Фильтр по номеру паспорта качества"), m_ui->pbFineSettings);
    m_acByStatus = new QAction(tr("Фильтр по статусу"), m_ui->pbFineSettings);
    const QList<QAction *> actions = {m_acDateOnly, m_acByName, m_acByUid, m_acByBatch, m_acByPassport, m_acByStatus};
    for (QAction *action : actions)
        action->setCheckable(true);
    m_acDateOnly->setChecked(true);
    m_ui->pbFineSettings->setToolTip(m_acDateOnly->text());
    m_filterFrames.insert(m_acByName, m_ui->frameName);
    m_filterFrames.insert(m_acByUid, m_ui->frameUID);
    m_filterFrames.insert(m_acByBatch, m_ui->frameUnit);
    m_filterFrames.insert(m_acByPassport, m_ui->framePasp);
    m_filterFrames.insert(m_acByStatus, m_ui->frameStatus);
    menu->addActions(actions);
    m_ui->pbFineSettings->setMenu(menu);
    for (QAction *action : actions)
        connect(action, &QAction::triggered, this, &MainWindow::setClear);
}

void MainWindow::setClear(bool checked)
{
    Q_UNUSED(checked)
    auto *chosen = qobject_cast<QAction *>(sender());
    for (QAction *action : {m_acDateOnly, m_acByName, m_acByUid, m_acByBatch, m_acByPassport, m_acByStatus})
        action->setChecked(false);
    m_ui->searchLineEdit->clear();
    m_ui->searchUIDLineEdit->clear();
    m_ui->leUnit->clear();
    m_ui->lePasp->clear();
    m_ui->searchStatusComboBox->setCurrentIndex(0);
    for (QFrame *frame : qAsConst(m_filterFrames))
        frame->hide();
    if (!chosen || chosen == m_acDateOnly) {
        m_acDateOnly->setChecked(true);
        m_ui->pbFineSettings->setToolTip(m_acDateOnly->text());
        return;
    }
    if (QFrame *frame = m_filterFrames.value(chosen))
        frame->show();
    chosen->setChecked(true);
    m_ui->pbFineSettings->setToolTip(chosen->text());
}

void MainWindow::on_findComboBox_activated(int index)
{
    m_ui->dateWgt->setVisible(index == 3);
    m_ui->mounthComboBox->setVisible(index == 2);
    m_ui->yearComboBox->setVisible(index == 0 || index == 2);
}

void MainWindow::on_groupComboBox_activated(int index)
{
    Q_UNUSED(index)
    m_statusUi->lbCount->setText(QString::number(m_markersProxy ? m_markersProxy->rowCount() : 0));
    onMarkersViewSelectionChanged(QItemSelection(), QItemSelection());
}

void MainWindow::setProgress(const QString &text, int value)
{
    m_statusUi->label_2->setText(text);
    m_statusUi->progressBar->setValue(value);
}

void MainWindow::onMarkerSearchPushButtonPressed()
{
    setCursor(Qt::WaitCursor);
    m_statusUi->lbCount->setText(QStringLiteral("0"));
    m_ui->markerSearchPushButton->setEnabled(false);

    // The old rows go at once, in one removal the proxy and the view follow; the end of the
    // search sorts and filters once.
    m_markersProxy->setDynamicSortFilter(false);
    m_markersModel->setRowCount(0);
    // The old rows' memory goes back to the system, or it stays resident beside the next
    // result, which is read on other threads and cannot reuse it. Off the GUI thread: with
    // 100 000 rows this takes tens of milliseconds.
    QThreadPool::globalInstance()->start(&FreedMemory::returnToSystem);

    const int year = m_ui->yearComboBox->currentText().toInt();
    switch (m_ui->findComboBox->currentIndex()) {
    case 0: {
        const SearchPeriod period = SearchPeriod::year(year);
        m_searchFrom = period.from;
        m_searchTo = period.to;
        qDebug().noquote() << m_searchFrom.toString(Qt::ISODate) + QStringLiteral("::") +
                                  m_searchTo.toString(Qt::ISODate);
        break;
    }
    case 1: {
        const SearchPeriod period = SearchPeriod::today(QDateTime::currentDateTime());
        m_searchFrom = period.from;
        m_searchTo = period.to;
        break;
    }
    case 2: {
        const SearchPeriod period = SearchPeriod::month(year, m_ui->mounthComboBox->currentIndex() + 1);
        m_searchFrom = period.from;
        m_searchTo = period.to;
        break;
    }
    case 3: {
        const SearchPeriod period = SearchPeriod::range(m_ui->withDateEdit->date(), m_ui->toDateEdit->date());
        m_searchFrom = period.from;
        m_searchTo = period.to;
        break;
    }
    default:
        break;
    }
    m_markersProxy->setFilterFixedString(QString());

    const qint64 from = m_searchFrom.toSecsSinceEpoch();
    const qint64 to = m_searchTo.toSecsSinceEpoch();
    m_markersFiller->awaitResult();
    HttpClient *client = HttpClient::instance();
    if (client->serverOnline) {
        client->searchFrom = int(from);
        client->searchTo = int(to);
        client->searchMarkersByDate(int(from), int(to), SearchKind::Markers);
    } else {
        LocalDatabase::instance()->searchMarkersByDate(from, to);
    }
}

void MainWindow::onMarkerRecordListFound()
{
    // Only the first result of the search under way counts: the server's reply and a local
    // search can both answer when the on-line state changes between them.
    if (!m_markersFiller->takeAwaitedResult())
        return;
    setProgress(tr("Распределение"), 80);
    m_markersFiller->fill();
    // Nothing is painted while the rows come in; the end of the search (endSearch) paints.
    m_ui->markersTableView->setUpdatesEnabled(false);
}

void MainWindow::fillMarkersTable(QList<QPair<int, int>> ranges)
{
    m_markersFiller->fillRanges(ranges);
}

void MainWindow::TableFillPart(int row, int end)
{
    m_markersFiller->fillPart(row, end);
}

void MainWindow::onSearchingMarkersFinished(int kind)
{
    // Rows still on their way to the table: the last of them ends the search.
    if (kind == SearchKind::Markers && !m_markersFiller->finish())
        return;
    setProgress(tr("Готово"), 100);
    if (kind == SearchKind::Markers) {
        endSearch();
    } else if (kind == SearchKind::QuarterReport) {
        createQuarterMarksReport();
        unsetCursor();
    }
}

void MainWindow::endSearch()
{
    applySearchFilter();
    fitMarkersColumns();
    m_ui->markersTableView->setUpdatesEnabled(true);
    m_ui->markersTableView->viewport()->update();
    m_ui->markerSearchPushButton->setEnabled(true);
    m_statusUi->lbCount->setText(QString::number(m_markersProxy->rowCount()));
    unsetCursor();
}

void MainWindow::makeRoomForSortArrow(int column)
{
    // Taken from the product name, down to its caption, so that the columns still fit the view
    // side by side.
    QTableView *table = m_ui->markersTableView;
    const int missing = markersCaptionWidth(column) - table->columnWidth(column);
    if (missing <= 0 || column == MarkersModel::ProductNameColumn)
        return;
    table->setColumnWidth(column, table->columnWidth(column) + missing);
    const int product = table->columnWidth(MarkersModel::ProductNameColumn);
    table->setColumnWidth(MarkersModel::ProductNameColumn,
                          qMax(markersCaptionWidth(MarkersModel::ProductNameColumn), product - missing));
}

int MainWindow::markersCaptionWidth(int column) const
{
    QHeaderView *header = m_ui->markersTableView->horizontalHeader();
    // Measured bold: the header draws its captions so while rows are selected. The sorted
    // column's caption also makes room for the sort arrow beside it.
    QFont captionFont = header->font();
    captionFont.setBold(true);
    const QFontMetrics captionMetrics(captionFont);
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    int width = 0;
    const QStringList lines = m_markersModel->headerData(column, Qt::Horizontal).toString().split(QLatin1Char('\n'));
    for (const QString &line : lines)
        width = qMax(width, captionMetrics.horizontalAdvance(line));
    width += 2 * headerMargin;
    if (header->isSortIndicatorShown() && column == header->sortIndicatorSection())
        width += header->sizeHint().height() / 2 + 2 * headerMargin;
    return width;
}

int MainWindow::markersOrdinaryNameWidth() const
{
    // An ordinary product name runs to some thirty characters; thirty-two middling letters leave
    // room for the wide ones. Each side of a cell keeps a margin, and the grid line takes one more.
    const QTableView *table = m_ui->markersTableView;
    const int textMargin = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    return table->fontMetrics().horizontalAdvance(QString(32, QChar(0x43E))) + textMargin + (table->showGrid() ? 1 : 0);
}

int MainWindow::markersNumberWidth() const
{
    // A whole number beside the unsent icon, measured as the view's items measure themselves:
    // the view samples a few rows only, and the rows with the icon may not be among them.
    const QTableView *table = m_ui->markersTableView;
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.font = table->font();
    option.fontMetrics = table->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    option.text = QString(13, QLatin1Char('0'));
    option.decorationSize = table->iconSize();
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    const QSize size = table->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), table);
    return size.width() + (table->showGrid() ? 1 : 0);
}

void MainWindow::fitMarkersColumns()
{
    QTableView *table = m_ui->markersTableView;
    QHeaderView *header = table->horizontalHeader();
    QStyle *style = table->style();
    // No other column takes more than an ordinary product name, so one long batch or passport
    // text does not push the name out of sight.
    const int ordinaryWidth = markersOrdinaryNameWidth();

    // Every status whole, whichever rows the view samples: the status texts are few.
    const int textMargin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    int statusWidth = 0;
    for (const auto &[code, saved] :
         {std::pair("0", "0"), std::pair("0", "1"), std::pair("1", "1"), std::pair("99", "1")})
        statusWidth = qMax(statusWidth, table->fontMetrics().horizontalAdvance(
                                            MarkerRow::statusText(QLatin1String(code), QLatin1String(saved))));
    statusWidth += textMargin + (table->showGrid() ? 1 : 0);

    int others = 0;
    for (int column = 0; column < header->count(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        if (column == MarkersModel::ProductNameColumn || table->isColumnHidden(column))
            continue;
        // The view samples a few rows only (the header's precision), so this stays quick.
        const int contents = static_cast<QAbstractItemView *>(table)->sizeHintForColumn(column);
        const int caption = markersCaptionWidth(column);
        int width = qMax(caption, qMin(contents, qMax(caption, ordinaryWidth)));
        if (column == MarkersModel::UidColumn)
            width = qMax(width, markersNumberWidth());
        if (column == MarkersModel::StatusColumn)
            width = qMax(width, statusWidth);
        header->resizeSection(column, width);
        others += width;
    }
    // What is left of the view, less the vertical scroll bar when the rows need one (it may not
    // be on screen yet right after the rows came). The product column takes all of it: where
    // that is less than a name needs, the name is cut rather than the other columns pushed out
    // of sight behind a sideways scroll bar; only its caption stays whole.
    int room = table->viewport()->width();
    if (!table->verticalScrollBar()->isVisible() && table->verticalHeader()->length() > table->viewport()->height())
        room -= style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table->verticalScrollBar());
    const int product = qMax(markersCaptionWidth(MarkersModel::ProductNameColumn), room - others);
    header->resizeSection(MarkersModel::ProductNameColumn, product);
}

void MainWindow::onSearchFailed(int mode)
{
    if (mode == SearchKind::QuarterReport) {
        m_reportFailed = true;
        return;
    }
    if (mode != SearchKind::Markers || !m_markersFiller->takeAwaitedResult())
        return;
    setProgress(tr("Ошибка поиска"), 0);
    endSearch();
    Prompt::warning(this, tr("Внимание!"), tr("Сервер не ответил на запрос поиска.\nПовторите поиск позже."));
}

void MainWindow::applySearchFilter()
{
    // The filter is set before the filled model is attached again, so that the rows are
    // filtered and sorted once rather than once per setting.
    m_markersProxy->setDynamicSortFilter(true);
    const QList<QPair<QFrame *, QString>> frames = {
        {m_ui->frameUID, m_ui->searchUIDLineEdit->text()},
        {m_ui->frameName, m_ui->searchLineEdit->text()},
        {m_ui->frameStatus, m_ui->searchStatusComboBox->currentText()},
        {m_ui->frameUnit, m_ui->leUnit->text()},
        {m_ui->framePasp, m_ui->lePasp->text()},
    };
    const int keyColumns[] = {MarkersModel::UidColumn, MarkersModel::ProductNameColumn, MarkersModel::StatusColumn,
                              MarkersModel::BatchNumberColumn, MarkersModel::QualityPassportColumn};
    m_markersProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    for (int i = 0; i < frames.size(); ++i) {
        if (frames.at(i).first->isHidden())
            continue;
        m_markersProxy->setFilterKeyColumn(keyColumns[i]);
        m_markersProxy->setFilterFixedString(frames.at(i).second);
    }
    m_markersFiller->attachModel();
}
