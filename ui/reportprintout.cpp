#include "ui/reportprintout.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QList>
#include <QPagedPaintDevice>
#include <QPrinter>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <vector>

namespace
{

// Below half its size a table's text would be hard to read: a table that does not fit even then
// runs past the right margin, its words still whole.
constexpr qreal kSmallestScale = 0.5;
constexpr int kFitAttempts = 6;

// The resolution the print gives the page's margins in: the screen's.
qreal marginDpi()
{
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchX());
    return 100;
}

// `format` with its text size, or the document's where it sets none, times `factor`.
QTextCharFormat scaledSize(QTextCharFormat format, const QFont &documentFont, qreal factor)
{
    const QFont font = format.font().resolve(documentFont);
    if (font.pointSizeF() > 0) {
        format.setFontPointSize(font.pointSizeF() * factor);
    } else if (font.pixelSize() > 0) {
        format.setProperty(QTextFormat::FontPixelSize, qMax(1, qRound(font.pixelSize() * factor)));
    }
    return format;
}

QList<QTextTable *> tablesOf(const QTextDocument &document)
{
    QList<QTextTable *> tables;
    for (QTextFrame *frame : document.rootFrame()->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(frame))
            tables.append(table);
    }
    return tables;
}

} // namespace

ReportPrintout::ReportPrintout(const QTextEdit &edit, QPagedPaintDevice &printer) : m_printer(printer)
{
    const QTextDocument &source = *edit.document();
    auto *pagePrinter = dynamic_cast<QPrinter *>(&printer);
    if (pagePrinter && pagePrinter->printRange() == QPrinter::Selection && edit.textCursor().hasSelection()) {
        m_document = std::make_unique<QTextDocument>();
        m_document->setDefaultFont(source.defaultFont());
        m_document->setUseDesignMetrics(source.useDesignMetrics());
        QTextCursor(m_document.get()).insertFragment(edit.textCursor().selection());
    } else {
        m_document.reset(source.clone());
    }
    // A line breaks between words only. By default a table too wide for the page is laid out
    // again breaking its cells' words anywhere, mid-word.
    QTextOption option = source.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    m_document->setDefaultTextOption(option);
    // The table starts at the text's left edge. Centred, as the report has it on screen, a table
    // as wide as the text stands a centimetre to the right, across the right margin, on a printer
    // that is not set to the full page (as a print dialog may leave it).
    for (QTextTable *table : tablesOf(*m_document)) {
        QTextTableFormat format = table->format();
        format.setAlignment(Qt::AlignLeft);
        table->setFormat(format);
    }

    // A document without margins of its own on a printer without margins gets 2 mm ones when
    // printed, and the page's size may depend on them: set them before measuring.
    const QMarginsF margins = m_printer.pageLayout().margins(QPageLayout::Millimeter);
    if (margins.isNull())
        m_printer.setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter);

    layOut();
    // A tenth of a millimetre is the layout's rounding.
    const qreal slack = m_printer.logicalDpiX() / 254.0;
    qreal over = overflow();
    for (int attempt = 0; attempt < kFitAttempts && over > slack && m_scale > kSmallestScale; ++attempt) {
        // The margins and the cells' padding keep their width: only the words shrink.
        const qreal width = textWidth();
        qreal factor = width / (width + over);
        // Text widths do not shrink quite in proportion to the text's size: a little more on
        // every further try.
        factor *= 1 - 0.01 * attempt;
        factor = std::max(factor, kSmallestScale / m_scale);
        scaleTables(factor);
        layOut();
        const qreal left = overflow();
        // Smaller tables no longer help: what sticks out is a word wider than the page.
        if (left >= over)
            break;
        over = left;
    }
}

ReportPrintout::~ReportPrintout() = default;

void ReportPrintout::layOut()
{
    // As QTextDocument::print lays out a document without a page size of its own: on the
    // printer's page, with 2 cm margins given at the screen's resolution (the layout scales them
    // to the printer's).
    m_document->documentLayout()->setPaintDevice(&m_printer);
    const int margin = int((2 / 2.54) * marginDpi());
    QTextFrameFormat frame = m_document->rootFrame()->frameFormat();
    frame.setMargin(margin);
    m_document->rootFrame()->setFrameFormat(frame);
    m_document->setPageSize(QSizeF(m_printer.width(), m_printer.height()));
    m_document->documentLayout()->documentSize();
}

qreal ReportPrintout::textWidth() const
{
    // The first paragraph stands at the left margin, and the right one is as wide.
    const qreal margin = m_document->documentLayout()->blockBoundingRect(m_document->begin()).left();
    return m_printer.width() - 2 * margin;
}

qreal ReportPrintout::overflow() const
{
    // The layout makes the page wider by what sticks out past its right margin.
    return m_document->documentLayout()->documentSize().width() - m_printer.width();
}

void ReportPrintout::scaleTables(qreal factor)
{
    m_scale *= factor;
    struct Change {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Change> changes;
    const QFont documentFont = m_document->defaultFont();
    for (QTextTable *table : tablesOf(*m_document)) {
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                if (cell.row() != row || cell.column() != column)
                    continue; // the rest of a spanning cell
                for (auto block = cell.begin(); !block.atEnd(); ++block) {
                    const QTextBlock paragraph = block.currentBlock();
                    for (auto it = paragraph.begin(); !it.atEnd(); ++it) {
                        const QTextFragment fragment = it.fragment();
                        changes.push_back({fragment.position(), fragment.length(),
                                           scaledSize(fragment.charFormat(), documentFont, factor)});
                    }
                }
            }
        }
    }
    // One edit: the document is laid out again once, not after every cell (minutes for a
    // quarter of many batches).
    QTextCursor cursor(m_document.get());
    cursor.beginEditBlock();
    for (const Change &change : changes) {
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
    cursor.endEditBlock();
}

void ReportPrintout::print()
{
    // Laid out again by the print itself the same way, which also numbers the pages.
    m_document->setPageSize(QSizeF());
    m_document->print(&m_printer);
}
