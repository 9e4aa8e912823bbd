#pragma once

#include <QTextDocument>

#include <memory>

class QPagedPaintDevice;
class QTextEdit;

// The report as it goes on paper: a copy of the text edit's document (or of its selection, when
// the printer is set to print the selection alone) laid out on the printer's page the way
// QTextDocument::print lays it out, with 2 cm margins, its tables at the text's left edge. A word
// is never broken across lines: where a table's words are together wider than the page, the text
// of the copy's tables is made smaller until the tables fit between the margins (down to half its
// size). GUI thread.
class ReportPrintout
{
public:
    ReportPrintout(const QTextEdit &edit, QPagedPaintDevice &printer);
    ~ReportPrintout();
    ReportPrintout(const ReportPrintout &) = delete;
    ReportPrintout &operator=(const ReportPrintout &) = delete;

    // The copy, laid out as printed.
    const QTextDocument &document() const { return *m_document; }
    // The size of the copy's table text against the report's, 1 when nothing had to be made smaller.
    qreal scale() const { return m_scale; }
    // Prints the copy; the copy is laid out again for it, the same way, with numbered pages.
    void print();

private:
    void layOut();
    // The width between the page's margins, and how far the laid-out document reaches past the
    // right one, in device pixels.
    qreal textWidth() const;
    qreal overflow() const;
    // Multiplies the size of the tables' text by `factor`.
    void scaleTables(qreal factor);

    QPagedPaintDevice &m_printer;
    std::unique_ptr<QTextDocument> m_document;
    qreal m_scale = 1;
};
