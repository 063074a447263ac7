#include "reports/reportdocument.h"
#include "reports/documenttext.h"
#include "reports/sheetrecording.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <limits>

#include <zint.h>

namespace qira::reports {

namespace {

// Documents are laid out in pixels of 96 per inch and scaled onto the device.
constexpr double kLayoutDpi = 96.0;
constexpr double kMarginMm = 10.0;
constexpr double kFooterMm = 6.0;      // the sheet number
constexpr double kBarcodeBandMm = 19.0; // barcodes above the sheet number
constexpr double kModuleMm = 0.33;      // narrowest bar: well above what a hand scanner needs
constexpr double kBarHeightMm = 12.0;
constexpr int kQuietModules = 10;
// How far a table's outer border may reach past the sheet's text width (layout
// pixels, under a millimetre) before the part is drawn smaller.
constexpr double kOverhang = 3;
// Characters of what follows a mended table brought back at a time (see HeldTail).
constexpr int kHeldPiece = 10000;

double mm(double v) { return v / 25.4 * kLayoutDpi; }

QSizeF sheetSize(QPageLayout::Orientation o)
{
    const QRectF r = ReportDocument::pageLayout(o).paintRect(QPageLayout::Inch);
    return {r.width() * kLayoutDpi, r.height() * kLayoutDpi};
}

void tableText(QTextTable *table, QStringList &out)
{
    const int rows = table->rows();
    const int cols = table->columns();
    QList<QStringList> grid(rows, QStringList(cols));
    QList<bool> used(cols, false);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c)
                continue; // the rest of a spanned cell
            grid[r][c] = cellText(cell);
            if (!grid[r][c].isEmpty())
                used[c] = true;
        }
    QList<int> width(cols, 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.columnSpan() == 1)
                width[c] = std::max(width[c], int(grid[r][c].size()));
        }
    for (int r = 0; r < rows; ++r) {
        QString line;
        bool any = false;
        for (int c = 0; c < cols; ++c) {
            if (!used[c])
                continue;
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c)
                continue;
            if (!line.isEmpty())
                line += QStringLiteral("  ");
            const QString &t = grid[r][c];
            any = any || !t.isEmpty();
            line += cell.columnSpan() > 1 ? t : t.leftJustified(width[c]);
        }
        if (any)
            out << line.trimmed();
    }
}

void frameText(QTextFrame *frame, QStringList &out)
{
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            if (auto *table = qobject_cast<QTextTable *>(child))
                tableText(table, out);
            else
                frameText(child, out);
            continue;
        }
        const QString t = printedText(it.currentBlock().text());
        if (!t.isEmpty())
            out << t;
    }
}

} // namespace

// Words are never broken inside: a title split mid-word or a number split over two
// lines is misread. A table that cannot fit is shrunk instead (see append()).
void prepareForSheets(QTextDocument &doc)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(ReportDocument::kTextPointSize);
    doc.setDefaultFont(font);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    doc.setDefaultTextOption(option);
    doc.setUndoRedoEnabled(false); // the sheets' mends are no edits to take back
    doc.documentLayout()->setPaintDevice(ReportDocument::layoutDevice());
}

QString printedText(QString t)
{
    // Most values print as they are: kept, not copied (read through a const
    // reference, as a non-const front() would copy the text).
    const QString &value = t;
    if (!value.contains(QChar::LineSeparator) && !value.contains(QChar::Nbsp) &&
        (value.isEmpty() || (!value.front().isSpace() && !value.back().isSpace())))
        return t;
    t.replace(QChar::LineSeparator, QLatin1Char(' '));
    t.replace(QChar::Nbsp, QLatin1Char(' '));
    return t.trimmed();
}

QString cellText(const QTextTableCell &cell)
{
    QStringList parts;
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        if (it.currentFrame())
            continue;
        const QString t = printedText(it.currentBlock().text());
        if (!t.isEmpty())
            parts << t;
    }
    return parts.join(QLatin1Char(' '));
}

namespace {

// The title of a table: the paragraph right before it, when it has text.
QTextBlock titleBefore(QTextTable *table)
{
    const QTextBlock before = table->document()->findBlock(table->firstPosition() - 1);
    if (!before.isValid() || before.text().trimmed().isEmpty() ||
        table->document()->frameAt(before.position()) != table->parentFrame())
        return {};
    return before;
}

void breakBefore(QTextBlock block)
{
    QTextBlockFormat f;
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(block).mergeBlockFormat(f);
}

// Ends an edit of the report that changed it from position on, with everything
// from there to the end laid out afresh: the layout a format change starts leaves
// a paragraph after a table broken over sheets unplaced (no size, never drawn),
// and a section's title with it. The paragraph at position and the last one are
// marked changed within the edit, so that the edit's own layout covers all in
// between anew, as a second layout of the rest after the edit would.
void endEditFrom(QTextCursor &edit, int position)
{
    QTextDocument *doc = edit.document();
    QTextCursor(doc->findBlock(position)).mergeBlockFormat(QTextBlockFormat());
    QTextCursor last(doc);
    last.movePosition(QTextCursor::End);
    last.mergeBlockFormat(QTextBlockFormat());
    edit.endEditBlock();
}

// Where a row of a table lies: the top of its cells' first lines and the foot of
// their last, in document coordinates; false for a row with a cell spanning rows.
bool rowExtent(QAbstractTextDocumentLayout *layout, QTextTable *table, int row, double *top, double *bottom)
{
    *top = std::numeric_limits<double>::max();
    *bottom = std::numeric_limits<double>::lowest();
    for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell cell = table->cellAt(row, c);
        if (cell.rowSpan() != 1)
            return false;
        if (cell.column() != c)
            continue;
        for (auto it = cell.begin(); !it.atEnd(); ++it) {
            if (it.currentFrame())
                continue;
            const QRectF r = layout->blockBoundingRect(it.currentBlock());
            *top = std::min(*top, r.top());
            *bottom = std::max(*bottom, r.bottom());
        }
    }
    return *top <= *bottom;
}

// The last row of table (past its headings) whose top lies above the sheet's foot
// at y, found by halving, as the rows' tops only grow; -1 when the first starts
// below it.
int lastRowAbove(QAbstractTextDocumentLayout *layout, QTextTable *table, int header, double foot)
{
    auto rowTop = [&](int r) { return layout->blockBoundingRect(table->cellAt(r, 0).firstCursorPosition().block()).top(); };
    int lo = header, hi = table->rows() - 1;
    if (rowTop(lo) >= foot)
        return -1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (rowTop(mid) < foot)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// What follows the table being mended, held aside while it is mended. Every edit
// of the report lays out again all that follows it, every table there in full, so
// with the rest of a long report in place each mend cost a layout of all of it.
// Held in a document without a page size (which lays nothing out), the rest comes
// back a piece at a time as the scan of the sheets reaches it, and a piece is laid
// out once unless a mend before its end sends it back. The text comes back
// verbatim, so the report ends as it would have with the rest in place.
class HeldTail {
public:
    // Sets aside all that follows position at, the start of the paragraph after a
    // table of the report's top level; leaves it in place where it cannot.
    void setAside(QTextDocument &doc, int at)
    {
        const int end = doc.characterCount() - 1;
        if (at >= end)
            return;
        QTextCursor rest(&doc);
        // All within one edit: a cursor placed outside one has the layout reach its
        // paragraph first, and the end of the part is all of it laid out.
        rest.beginEditBlock();
        struct EndEdit {
            QTextCursor &cursor;
            ~EndEdit() { cursor.endEditBlock(); }
        } endEdit{rest};
        rest.setPosition(at);
        rest.setPosition(end, QTextCursor::KeepAnchor);
        if (m_held) {
            // What follows is what came back last, untouched since.
            if (m_back - m_first < end - at)
                return;
            m_back -= end - at;
        } else {
            if (listFrom(doc, at))
                return;
            auto held = std::make_unique<QTextDocument>();
            held->setUndoRedoEnabled(false);
            QTextCursor(held.get()).insertFragment(rest.selection());
            if (held->characterCount() - 1 != end - at)
                return;
            findCuts(*held, 0);
            m_held = std::move(held);
            m_back = m_first = 0;
        }
        // The paragraph the rest is cut from stays, empty, as the report's last;
        // the removal gives it the format of the paragraph that was last.
        const QTextBlock cut = doc.findBlock(at);
        const QTextBlockFormat blockFormat = cut.blockFormat();
        const QTextCharFormat charFormat = cut.charFormat();
        rest.removeSelectedText();
        keepFormats(rest, blockFormat, charFormat);
    }

    // Holds all but the first piece of a report just read, before it is laid out,
    // and gives the report to lay out: a new document, set up by prepare, holding
    // that piece alone. The document as read is what is held, whole (its first
    // piece never comes back): copying all the rest out of it would cost as much
    // again as reading it. The report as read is given back where nothing can be
    // held.
    std::unique_ptr<QTextDocument> holdAllAfter(std::unique_ptr<QTextDocument> doc, int piece,
                                                const std::function<void(QTextDocument &)> &prepare)
    {
        int at = -1;
        for (QTextFrame *f : doc->rootFrame()->childFrames())
            if (f->lastPosition() + 1 >= piece) {
                at = f->lastPosition() + 1;
                break;
            }
        const int end = doc->characterCount() - 1;
        if (m_held || at < 0 || at >= end)
            return doc;
        if (listFrom(*doc, at))
            return doc;
        auto first = std::make_unique<QTextDocument>();
        prepare(*first);
        first->rootFrame()->setFrameFormat(doc->rootFrame()->frameFormat());
        QTextCursor into(first.get());
        into.setBlockFormat(doc->begin().blockFormat());
        into.setBlockCharFormat(doc->begin().charFormat());
        QTextCursor source(doc.get());
        source.setPosition(at, QTextCursor::KeepAnchor);
        into.insertFragment(source.selection());
        if (first->characterCount() != at + 1)
            return doc;
        // The paragraph the rest is cut from stays, empty, as the report's last.
        const QTextBlock cut = doc->findBlock(at);
        keepFormats(into, cut.blockFormat(), cut.charFormat());
        findCuts(*doc, at);
        m_held = std::move(doc);
        m_back = m_first = at;
        return first;
    }

    // Puts the next piece back at the report's end, up to the start of the first
    // table at least `piece` characters on; false when nothing is held.
    bool bringBack(QTextDocument &doc, int piece)
    {
        if (!m_held)
            return false;
        const int end = m_held->characterCount() - 1;
        if (m_back >= end)
            return false;
        const auto cut = std::lower_bound(m_cuts.cbegin(), m_cuts.cend(), m_back + std::max(1, piece));
        const int to = cut == m_cuts.cend() ? end : std::min(*cut, end);
        QTextCursor source(m_held.get());
        source.setPosition(m_back);
        source.setPosition(to, QTextCursor::KeepAnchor);
        QTextCursor target(&doc);
        target.movePosition(QTextCursor::End);
        const int before = doc.characterCount();
        target.insertFragment(source.selection());
        const bool verbatim = doc.characterCount() - before == to - m_back;
        m_back = to;
        if (!verbatim) {
            // What is held no longer lines up with the report: the rest comes back
            // whole, to be mended in place.
            bringBack(doc, std::numeric_limits<int>::max());
            m_held.reset();
            m_cuts.clear();
        }
        return true;
    }

private:
    // A list cut into pieces would come back as two lists.
    static bool listFrom(const QTextDocument &doc, int at)
    {
        for (QTextBlock b = doc.findBlock(at); b.isValid(); b = b.next())
            if (b.textList())
                return true;
        return false;
    }

    // Gives the paragraph at cursor the formats of the one the rest was cut from.
    static void keepFormats(QTextCursor &cursor, const QTextBlockFormat &block, const QTextCharFormat &chars)
    {
        if (cursor.blockFormat() != block)
            cursor.setBlockFormat(block);
        if (cursor.blockCharFormat() != chars)
            cursor.setBlockCharFormat(chars);
    }

    // The places in held, past position after, where a piece may end.
    void findCuts(const QTextDocument &held, int after)
    {
        for (QTextFrame *f : held.rootFrame()->childFrames())
            if (f->firstPosition() - 1 > after)
                m_cuts << f->firstPosition() - 1;
    }

    std::unique_ptr<QTextDocument> m_held;
    // Where a piece may end: right before a table of the top level. A piece put in
    // right after a table has the layout lay that table out again (all its sheets),
    // one put in after a paragraph does not.
    QList<int> m_cuts;
    int m_back = 0;    // the held text before this position is back in the report
    int m_first = 0;   // what is held starts here; before it, the report's first piece as read
};

// Splits table before row (past its headings): the rows from there on go into a
// copy of the table, headings included, that starts a new sheet. A copy of the
// whole table keeps every format and span of the headings as they are. The copy is
// cut down in a scratch document, which lays nothing out (it has no page size):
// every edit of the report re-lays out all that follows it, so the report itself
// takes the finished rest and loses the moved rows in one edit, laid out once.
bool splitTable(QTextDocument &doc, QTextTable *table, int row, int header)
{
    QTextDocument scratch;
    {
        QTextCursor whole(&doc);
        whole.setPosition(table->firstPosition() - 1);
        whole.setPosition(table->lastPosition() + 1, QTextCursor::KeepAnchor);
        QTextCursor(&scratch).insertFragment(whole.selection());
    }
    auto *rest = qobject_cast<QTextTable *>(scratch.rootFrame()->childFrames().value(0));
    if (!rest || rest->rows() != table->rows())
        return false; // no copy made: the row stays as the layout put it
    rest->removeRows(header, row - header);
    QTextTableFormat f = rest->format();
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    rest->setFormat(f);
    QTextCursor restCursor(&scratch);
    restCursor.setPosition(rest->firstPosition() - 1);
    restCursor.setPosition(rest->lastPosition() + 1, QTextCursor::KeepAnchor);
    const QTextDocumentFragment copy = restCursor.selection();

    QTextCursor after(&doc);
    after.beginEditBlock();
    after.setPosition(table->lastPosition() + 1);
    after.insertFragment(copy);
    table->removeRows(row, table->rows() - row);
    endEditFrom(after, table->firstPosition() - 1);
    return true;
}

// The table of the report's top level that starts right after position at.
QTextTable *tableAt(QTextDocument &doc, int at)
{
    QTextFrame *f = doc.frameAt(at + 1);
    while (f && f->parentFrame() != doc.rootFrame())
        f = f->parentFrame();
    auto *table = qobject_cast<QTextTable *>(f);
    return table && table->firstPosition() - 1 >= at ? table : nullptr;
}

// Inserts at cursor (the start of a paragraph of the top level) a table of rows
// [from, to) of source under source's headings, in source's format. The rows come
// over as one range of cells; the headings, a few cells, one by one, with their
// spans, formats and text. Copying the whole table and cutting it down would cost
// all its rows for each piece. Null when the copy does not come out whole.
QTextTable *insertPiece(QTextCursor &cursor, QTextTable *source, int header, int from, int to, bool breakBefore)
{
    QTextCursor range(source->document());
    range.setPosition(source->cellAt(from, 0).firstPosition());
    range.setPosition(source->cellAt(to - 1, source->columns() - 1).firstPosition(), QTextCursor::KeepAnchor);
    if (!range.hasComplexSelection())
        return nullptr;
    const int at = cursor.position();
    cursor.insertFragment(range.selection());
    QTextTable *piece = tableAt(*cursor.document(), at);
    if (!piece || piece->rows() != to - from || piece->columns() != source->columns())
        return nullptr;
    if (header > 0) {
        piece->insertRows(0, header);
        for (int r = 0; r < header; ++r)
            for (int c = 0; c < source->columns(); ++c) {
                const QTextTableCell cell = source->cellAt(r, c);
                if (cell.row() == r && cell.column() == c && (cell.rowSpan() > 1 || cell.columnSpan() > 1))
                    piece->mergeCells(r, c, cell.rowSpan(), cell.columnSpan());
            }
        for (int r = 0; r < header; ++r)
            for (int c = 0; c < source->columns(); ++c) {
                const QTextTableCell cell = source->cellAt(r, c);
                if (cell.row() != r || cell.column() != c)
                    continue;
                QTextTableCell target = piece->cellAt(r, c);
                target.setFormat(cell.format());
                QTextCursor text(cursor.document());
                text.setPosition(target.firstPosition());
                if (cell.lastPosition() > cell.firstPosition()) {
                    QTextCursor content(source->document());
                    content.setPosition(cell.firstPosition());
                    content.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
                    text.insertFragment(content.selection());
                    text.setPosition(target.firstPosition());
                }
                text.setBlockFormat(source->document()->findBlock(cell.firstPosition()).blockFormat());
            }
    }
    QTextTableFormat f = source->format();
    if (breakBefore)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    piece->setFormat(f);
    cursor.setPosition(piece->lastPosition() + 1);
    return piece;
}

// The rows from which the rest of table, from row first on, starts each new sheet
// under its headings, when that rest starts a sheet of its own: the rows before
// each such row cut by the sheet's foot. Each sheet's rows are laid out once, by
// themselves, in a scratch document: a piece starting a sheet is laid out there as
// it is in the report, and a sheet the table goes on to whole, its row moved over
// by the layout, starts as a piece does. The rest of the table laid out after each
// cut would cost all its rows for every sheet. False where it cannot tell (a row
// taller than a sheet, cells spanning rows): the rest is mended in place then.
bool restBreaks(QTextDocument &doc, QTextTable *table, int header, int first, QList<int> *breaks,
                const std::function<void()> &step)
{
    const double pageHeight = doc.pageSize().height();
    const int rows = table->rows();
    int start = first;
    int window = 16;
    while (start < rows) {
        if (step)
            step(); // a long table is tried a sheet at a time: the window may repaint between
        const int to = std::min(rows, start + window);
        // Built before it has a layout, which would lay it out again at every edit.
        QTextDocument trial;
        QTextCursor cursor(&trial);
        QTextTable *t = insertPiece(cursor, table, header, start, to, false);
        if (!t)
            return false;
        // Sized before its layout is made, and then laid out once.
        trial.setDocumentMargin(doc.documentMargin());
        trial.setPageSize(doc.pageSize());
        prepareForSheets(trial);
        trial.markContentsDirty(0, trial.characterCount());
        QAbstractTextDocumentLayout *layout = trial.documentLayout();
        const QRectF whole = layout->frameBoundingRect(t);
        if (whole.top() >= pageHeight)
            return false; // headings and a row taller than a sheet
        if (std::floor((whole.bottom() - 0.5) / pageHeight) < 1) { // all on one sheet
            if (to == rows)
                return true;
            window *= 2;
            continue;
        }
        const int lo = lastRowAbove(layout, t, header, pageHeight);
        if (lo < 0)
            return false;
        double top = 0, bottom = 0;
        if (!rowExtent(layout, t, lo, &top, &bottom))
            return false;
        int next = lo + 1; // the row at the next sheet's top
        if (std::floor((bottom - 0.5) / pageHeight) != std::floor(top / pageHeight)) {
            if (lo == header)
                return false; // a row taller than a sheet
            *breaks << start + lo - header;
            next = lo;
        } else if (next >= t->rows()) { // the window ends right at the foot
            if (to == rows)
                return true;
            window *= 2;
            continue;
        }
        // The next window: what this sheet held and a quarter more.
        window = std::max(4, (next - header) * 5 / 4 + 2);
        start += next - header;
    }
    return true;
}

// Splits table before each of rows breaks (past its headings, in order): each
// piece goes on under the headings again, starting a new sheet. One edit, laid
// out once. False, with the report untouched, when a piece cannot be copied.
bool splitTableAt(QTextDocument &doc, QTextTable *table, int header, const QList<int> &breaks)
{
    // Built in a scratch document, which lays nothing out, and brought over whole.
    QTextDocument scratch;
    scratch.setUndoRedoEnabled(false);
    QTextCursor build(&scratch);
    for (int k = 0; k < breaks.size(); ++k)
        if (!insertPiece(build, table, header, breaks[k], k + 1 < breaks.size() ? breaks[k + 1] : table->rows(), true))
            return false;
    // All but the empty paragraph the scratch document starts with.
    QTextCursor all(&scratch);
    all.setPosition(1);
    all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    const QTextDocumentFragment pieces = all.selection();

    QTextCursor after(&doc);
    after.beginEditBlock();
    after.setPosition(table->lastPosition() + 1);
    after.insertFragment(pieces);
    table->removeRows(breaks.first(), table->rows() - breaks.first());
    endEditFrom(after, table->firstPosition() - 1);
    return true;
}

// Moves table over to the next sheet, with its title when it has one (the
// paragraph right before it): a break before the title, or else before the
// table. False, with nothing changed, when it starts a sheet already: title,
// headings and first row cannot share a sheet then, and it is left as it is.
bool moveToNextSheet(QTextDocument &doc, QTextTable *table, const QTextBlock &title, HeldTail &tail)
{
    if (title.isValid()) {
        if (title.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            return false;
        tail.setAside(doc, table->lastPosition() + 1);
        QTextCursor edit(title);
        edit.beginEditBlock();
        breakBefore(title);
        endEditFrom(edit, title.position());
        return true;
    }
    QTextTableFormat f = table->format();
    if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        return false;
    tail.setAside(doc, table->lastPosition() + 1);
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    table->setFormat(f);
    endEditFrom(edit, table->firstPosition() - 1);
    return true;
}

// The row of table (past its headings) that the sheet's foot at y cuts, or -1
// when it cuts none. Only the last row starting above the foot can be cut.
int rowCutAt(QAbstractTextDocumentLayout *layout, QTextTable *table, int header, double pageHeight, double foot)
{
    auto pageOf = [&](double y) { return int(std::floor(y / pageHeight)); };
    const int lo = lastRowAbove(layout, table, header, foot);
    double top = 0, bottom = 0;
    if (lo < 0 || !rowExtent(layout, table, lo, &top, &bottom))
        return -1;
    // Half a pixel of slack: a last line ending right on the foot is on its sheet.
    return pageOf(bottom - 0.5) == pageOf(top) ? -1 : lo;
}

// Ends table before row, its rest going on under its headings on the sheets
// after: split on every sheet at once where the rest's breaks can be found
// beforehand, else once here, the next cut to be found as the scan goes on.
// False, with the report untouched, when the rows cannot be moved.
bool moveRowsOn(QTextDocument &doc, QTextTable *table, int header, int row, HeldTail &tail,
                const std::function<void()> &step)
{
    tail.setAside(doc, table->lastPosition() + 1);
    QList<int> breaks{row};
    if (table->columns() > 1 && restBreaks(doc, table, header, row, &breaks, step) && splitTableAt(doc, table, header, breaks))
        return true;
    return splitTable(doc, table, row, header);
}

// The first fault of the sheets' breaks, mended; false when there is none left.
// A title left alone at the foot of a sheet, its table starting on the next: the
// title moves over to the table. A row of a table cut by the sheet's foot (the
// layout moves a row whole only when none of its cells' first lines fits, and
// otherwise carries the lines that do not fit over to the next sheet, leaving the
// row's code and values behind, and its first line drawn clipped into the next
// sheet's top): the table ends before that row, and the rest of it, under its
// headings again, starts the next sheet. Its first row cut, the table goes over
// to the next sheet with its title.
bool mendFirstBreak(QTextDocument &doc, double pageHeight, int *from, HeldTail &tail,
                    const std::function<void()> &step)
{
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    auto pageOf = [&](double y) { return int(std::floor(y / pageHeight)); };
    const QList<QTextFrame *> frames = doc.rootFrame()->childFrames();
    for (int i = *from; i < frames.size(); ++i) {
        auto *table = qobject_cast<QTextTable *>(frames.at(i));
        if (!table || table->rows() == 0)
            continue;
        // What comes before is mended: a mend here only shifts what follows.
        *from = i;
        const QTextBlock title = titleBefore(table);
        const int header = std::min(table->format().headerRowCount(), table->rows() - 1);
        if (title.isValid() && !(title.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)) {
            const QTextBlock firstCell = table->cellAt(0, 0).firstCursorPosition().block();
            if (pageOf(layout->blockBoundingRect(title).top()) < pageOf(layout->blockBoundingRect(firstCell).top()) &&
                moveToNextSheet(doc, table, title, tail))
                return true;
        }
        // A table on one sheet has no row cut.
        const QRectF whole = layout->frameBoundingRect(table);
        for (int foot = pageOf(whole.top()) + 1; foot <= pageOf(whole.bottom() - 0.5); ++foot) {
            const int r = rowCutAt(layout, table, header, pageHeight, foot * pageHeight);
            if (r < 0)
                continue;
            if (r == header) {
                if (moveToNextSheet(doc, table, title, tail))
                    return true;
                continue;
            }
            if (!moveRowsOn(doc, table, header, r, tail, step))
                continue;
            *from = i + 1; // the rest of the table, on its new sheets
            return true;
        }
    }
    *from = int(frames.size()); // all mended: what comes back next is scanned from its start
    return false;
}

// Mends the sheets' breaks one at a time, from the top, as each shifts what follows,
// what the tail holds coming back as the scan reaches it; paragraphs counts those of
// the whole report. False as soon as the report shows itself wider than widest: a
// mend only ever narrows a table, so what came back before it was mended shows the
// width of the report as laid out whole.
bool keepTogether(QTextDocument &doc, HeldTail &tail, int paragraphs, double widest,
                  const std::function<void()> &step)
{
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    const double pageHeight = doc.pageSize().height();
    int from = 0;
    // Each mend puts a row or a title of its own at a sheet's top, and each piece
    // brought back ends before a table, so there are never more than the paragraphs;
    // the bound only guards against a layout that never settles.
    for (int left = 2 * paragraphs; left > 0; --left) {
        if (step)
            step();
        if (layout->documentSize().width() > widest)
            return false;
        if ((pageHeight <= 0 || !mendFirstBreak(doc, pageHeight, &from, tail, step)) && !tail.bringBack(doc, kHeldPiece))
            break;
    }
    while (tail.bringBack(doc, std::numeric_limits<int>::max())) {
    }
    return layout->documentSize().width() <= widest;
}

} // namespace

// Modules of text's Code 128 symbol, bars and spaces (0 when it cannot be encoded).
static int symbolModules(const QString &text)
{
    zint_symbol *probe = ZBarcode_Create();
    probe->symbology = BARCODE_CODE128;
    const QByteArray data = text.toLatin1();
    int modules = 0;
    if (ZBarcode_Encode(probe, reinterpret_cast<const unsigned char *>(data.constData()), int(data.size())) < ZINT_ERROR)
        modules = probe->width;
    ZBarcode_Delete(probe);
    return modules;
}

// A barcode's width on the sheet: every symbol is drawn with the same narrowest
// bar, whatever the sheet, so that a scanner reads a portrait sheet as well as a
// landscape one.
static double symbolWidth(const QString &text) { return mm((symbolModules(text) + 2 * kQuietModules) * kModuleMm); }

// The pages of doc on which a line of text lies (a paragraph's or a cell's), in
// order; the empty paragraphs and the borders of a table print nothing of their own.
static QList<int> contentPages(QTextDocument &doc)
{
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    const double pageHeight = doc.pageSize().height();
    QList<bool> used(std::max(1, doc.pageCount()), false);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b.length() <= 1 || !b.isVisible())
            continue;
        const QTextLayout *lines = b.layout();
        const double origin = layout->blockBoundingRect(b).top() - lines->boundingRect().top();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const int page = pageHeight > 0 ? int(std::floor((origin + line.y() + line.height() / 2) / pageHeight)) : 0;
            if (page >= used.size())
                used.resize(page + 1, false);
            used[std::max(0, page)] = true;
        }
    }
    QList<int> out;
    for (int page = 0; page < used.size(); ++page)
        if (used[page])
            out << page;
    return out;
}

struct ReportDocument::Part {
    std::unique_ptr<QTextDocument> doc;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QList<BarcodeMark> marks;
    QList<int> markRow;       // the band row of each mark, from the top
    QList<double> markWidth;  // the full width of each mark's symbol (encoding it is not cheap)
    int bandRows = 0;         // rows of barcodes above the sheet number
    // The page's HTML, kept packed: only the exports that start from it again
    // read it, and a long report's HTML in full is as large as a tenth of its
    // laid-out documents.
    QByteArray packedHtml;
    int templatePage = 0;
    double contentHeight = 0; // of a sheet, in layout pixels
    double shrink = 1;        // content drawn at this scale; the document's pages are contentHeight / shrink high

    // What each sheet draws of the document, kept in its place once the part is
    // laid out (see keepDocuments()), and the part's lines of text for the export.
    QList<SheetRecording> recordings;
    QByteArray packedText;
    int textLines = 0;

    // The pages of the document that carry something of the form, in order: a
    // page holding only an empty paragraph that spilled past the foot after a
    // table, or left over when rows moved on, is no sheet of the report.
    QList<int> pages;

    int sheets() const { return int(pages.size()); }

    // Draws sheet's page of the document, in layout pixels from the sheet's top
    // left corner, cut above and below; a border reaching a hair past the right
    // edge stays in the margin.
    void drawContent(QPainter &painter, int sheet) const
    {
        const QSizeF layoutSize = sheetSize(orientation);
        painter.save();
        painter.scale(shrink, shrink);
        const double pageHeight = contentHeight / shrink;
        const double top = pages.at(sheet) * pageHeight;
        painter.translate(0, -top);
        const QRectF clip(-kOverhang, top, layoutSize.width() / shrink + 2 * kOverhang, pageHeight);
        painter.setClipRect(clip);
        doc->drawContents(&painter, clip);
        painter.restore();
    }

    // Keeps what each sheet draws in place of the document, when all of it can be
    // kept exactly; step is called between the sheets.
    void recordSheets(const std::shared_ptr<SheetRecording::Pool> &pool, const std::function<void()> &step)
    {
        QList<SheetRecording> out;
        out.reserve(sheets());
        for (int s = 0; s < sheets(); ++s) {
            if (step)
                step();
            out << SheetRecording::record([&](QPainter &p) { drawContent(p, s); }, pool);
            if (!out.last().faithful())
                return;
        }
        QStringList lines;
        frameText(doc->rootFrame(), lines);
        textLines = int(lines.size());
        packedText = qCompress(lines.join(QLatin1Char('\n')).toUtf8(), 1);
        recordings = std::move(out);
        doc.reset();
    }
    QString html() const { return QString::fromUtf8(qUncompress(packedHtml)); }

    void findPages()
    {
        pages = contentPages(*doc);
        if (pages.isEmpty())
            pages << 0; // a part with nothing at all in it still shows its sheet
    }

    // The marks share one row when they fit side by side at their full width;
    // otherwise each takes a row of its own.
    void layOutMarks(double bandWidth)
    {
        double total = 0;
        markWidth.clear();
        for (const BarcodeMark &m : marks) {
            markWidth << symbolWidth(m.text);
            total += markWidth.last() + mm(4);
        }
        const bool oneRow = total <= bandWidth + mm(4);
        markRow.clear();
        for (int i = 0; i < marks.size(); ++i)
            markRow << (oneRow ? 0 : i);
        bandRows = marks.isEmpty() ? 0 : (oneRow ? 1 : int(marks.size()));
    }
};

ReportDocument::ReportDocument() = default;
ReportDocument::~ReportDocument() = default;

QPageLayout ReportDocument::pageLayout(QPageLayout::Orientation orientation)
{
    return QPageLayout(QPageSize(QPageSize::A4), orientation,
                       QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
}

double ReportDocument::contentWidth(QPageLayout::Orientation orientation) { return sheetSize(orientation).width(); }
QSizeF ReportDocument::printableSize(QPageLayout::Orientation orientation) { return sheetSize(orientation); }

QPaintDevice *ReportDocument::layoutDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = int(std::lround(kLayoutDpi / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

QList<double> ReportDocument::shrinkFactors() const
{
    QList<double> out;
    for (const auto &p : m_parts)
        out << p->shrink;
    return out;
}

void ReportDocument::append(const QList<RenderedPage> &pages, const QList<BarcodeMark> &marks,
                            const std::function<void()> &layoutStep)
{
    const auto pool = std::make_shared<SheetRecording::Pool>();
    QList<BarcodeMark> later; // a first-sheet mark belongs to the first sheet of these pages only
    for (const BarcodeMark &m : marks)
        if (m.where == BarcodeMark::EverySheet)
            later << m;
    for (const RenderedPage &page : pages) {
        auto part = std::make_shared<Part>();
        part->doc = std::make_unique<QTextDocument>();
        part->orientation = page.orientation;
        part->marks = &page == &pages.first() ? marks : later;
        part->packedHtml = qCompress(page.html.toUtf8(), 1);
        part->templatePage = page.templatePage;
        auto prepare = [](QTextDocument &doc) {
            prepareForSheets(doc);
            doc.setDocumentMargin(0);
            // No layout while the HTML is read: a document without a page size of
            // its own lays all of it out once on one endless sheet, only to lay it
            // out again on the real ones.
            doc.setPageSize(QSizeF(0, 0));
        };
        auto load = [&] {
            prepare(*part->doc);
            part->doc->setHtml(page.html);
        };
        load();
        const int paragraphs = part->doc->blockCount();
        const QSizeF sheet = sheetSize(page.orientation);
        part->layOutMarks(sheet.width());
        part->contentHeight = sheet.height() - mm(kFooterMm) - part->bandRows * mm(kBarcodeBandMm);
        // Laid out a piece at a time: most of a long part need not be laid out
        // twice, before and after the mends of what comes before it. The rest is
        // set aside before the sheets are given, so that none of it is laid out.
        HeldTail tail;
        part->doc = tail.holdAllAfter(std::move(part->doc), kHeldPiece, prepare);
        part->doc->setPageSize(QSizeF(sheet.width(), part->contentHeight));
        if (!keepTogether(*part->doc, tail, paragraphs, sheet.width() + kOverhang, layoutStep)) {
            // A table whose words cannot fit the sheet grows past its right edge; the
            // whole part is then drawn smaller rather than cut off. The width does not
            // depend on where the sheets break, so the part is laid out whole once
            // more to measure it, and the breaks are mended on the sheets as drawn.
            part->doc = std::make_unique<QTextDocument>();
            load();
            part->doc->setPageSize(QSizeF(sheet.width(), part->contentHeight));
            const double wide = part->doc->documentLayout()->documentSize().width();
            if (wide > sheet.width() + kOverhang) {
                part->shrink = sheet.width() / wide;
                part->doc->setPageSize(QSizeF(sheet.width(), part->contentHeight / part->shrink));
            }
            HeldTail none;
            keepTogether(*part->doc, none, paragraphs, std::numeric_limits<double>::infinity(), layoutStep);
        }
        part->findPages();
        if (!m_keepDocuments)
            part->recordSheets(pool, layoutStep);
        m_parts.append(part);
    }
    pool->finishRecording();
}

void ReportDocument::clear() { m_parts.clear(); }
bool ReportDocument::isEmpty() const { return m_parts.isEmpty(); }

int ReportDocument::sheetCount() const
{
    int n = 0;
    for (const auto &p : m_parts)
        n += p->sheets();
    return n;
}

QList<QPageLayout::Orientation> ReportDocument::sheetOrientations() const
{
    QList<QPageLayout::Orientation> out;
    for (const auto &p : m_parts)
        for (int i = 0; i < p->sheets(); ++i)
            out << p->orientation;
    return out;
}

std::unique_ptr<QTextDocument> ReportDocument::combined() const
{
    QString html;
    for (const auto &p : m_parts) {
        if (!html.isEmpty())
            html += QStringLiteral("<div style=\"page-break-before: always\"></div>");
        html += p->html();
    }
    auto doc = std::make_unique<QTextDocument>();
    prepareForSheets(*doc);
    doc->setHtml(html);
    return doc;
}

QList<QTextDocument *> ReportDocument::documents() const
{
    QList<QTextDocument *> out;
    for (const auto &p : m_parts)
        if (p->doc)
            out << p->doc.get();
    return out;
}

QList<QPageLayout> ReportDocument::sheetLayouts() const
{
    QList<QPageLayout> out;
    for (const auto &p : m_parts)
        for (int i = 0; i < p->sheets(); ++i)
            out << pageLayout(p->orientation);
    return out;
}

QList<RenderedPage> ReportDocument::renderedPages() const
{
    QList<RenderedPage> out;
    for (const auto &p : m_parts)
        out << RenderedPage{p->html(), p->orientation, p->templatePage};
    return out;
}

void ReportDocument::paintSheet(QPainter &painter, int index) const
{
    const int total = sheetCount();
    int first = 0;
    for (const auto &part : m_parts) {
        if (index < first + part->sheets()) {
            paintPart(painter, *part, index - first, index + 1, total);
            return;
        }
        first += part->sheets();
    }
}

void ReportDocument::paintPart(QPainter &painter, const Part &part, int sheet, int number, int total) const
{
    const QSizeF layoutSize = sheetSize(part.orientation);
    if (part.doc)
        part.drawContent(painter, sheet);
    else
        part.recordings.at(sheet).replay(painter);

    for (int i = 0; i < part.marks.size(); ++i) {
        const BarcodeMark &mark = part.marks.at(i);
        if (mark.where == BarcodeMark::FirstSheet && sheet != 0)
            continue;
        const QRectF row(0, part.contentHeight + part.markRow.at(i) * mm(kBarcodeBandMm) + mm(1), layoutSize.width(),
                         mm(kBarcodeBandMm - 1));
        const double w = std::min(row.width(), part.markWidth.at(i));
        const double x = (mark.corner & Qt::AlignRight) ? row.right() - w : row.left();
        drawBarcode(painter, QRectF(x, row.top(), w, row.height()), mark.text);
    }

    // Sizes in layout pixels, scaled with the sheet like everything else.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(9);
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRectF footer(0, layoutSize.height() - mm(kFooterMm), layoutSize.width(), mm(kFooterMm));
    painter.drawText(footer, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Страница %1 из %2").arg(number).arg(total));
    painter.restore();
}

void ReportDocument::print(QPagedPaintDevice *device, const std::function<void()> &sheetStep) const
{
    if (m_parts.isEmpty())
        return;
    const int total = sheetCount();
    device->setPageOrientation(m_parts.first()->orientation);
    QPainter painter;
    if (!painter.begin(device))
        return;
    int number = 0;
    for (const auto &part : m_parts) {
        for (int sheet = 0; sheet < part->sheets(); ++sheet) {
            if (number > 0) {
                if (device->pageLayout().orientation() != part->orientation)
                    device->setPageOrientation(part->orientation);
                device->newPage();
            }
            ++number;
            const QSizeF layoutSize = sheetSize(part->orientation);
            const QRectF target = device->pageLayout().paintRect(QPageLayout::Inch);
            const double scale = std::min(target.width() * device->logicalDpiX() / layoutSize.width(),
                                          target.height() * device->logicalDpiY() / layoutSize.height());
            painter.save();
            painter.scale(scale, scale);
            paintPart(painter, *part, sheet, number, total);
            painter.restore();
            if (sheetStep)
                sheetStep();
        }
    }
    painter.end();
}

bool ReportDocument::writePdf(const QString &path, QString *error) const
{
    // Written beside the target and renamed over it: a failed export leaves the old file.
    const QString temp = path + QStringLiteral(".part");
    {
        QPdfWriter writer(temp);
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("QIRA-1"));
        writer.setPageLayout(pageLayout(m_parts.isEmpty() ? QPageLayout::Portrait : m_parts.first()->orientation));
        print(&writer);
    }
    const QFileInfo written(temp);
    if (!written.isFile() || written.size() == 0) {
        QFile::remove(temp);
        if (error)
            *error = QStringLiteral("Не удалось записать файл %1").arg(path);
        return false;
    }
    QFile::remove(path);
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        if (error)
            *error = QStringLiteral("Не удалось записать файл %1").arg(path);
        return false;
    }
    return true;
}

QString ReportDocument::toPlainText() const
{
    QStringList lines;
    for (const auto &p : m_parts) {
        if (p->doc)
            frameText(p->doc->rootFrame(), lines);
        else if (p->textLines > 0)
            lines << QString::fromUtf8(qUncompress(p->packedText)).split(QLatin1Char('\n'));
    }
    return lines.join(QLatin1Char('\n')) + (lines.isEmpty() ? QString() : QStringLiteral("\n"));
}

bool drawBarcode(QPainter &painter, const QRectF &rect, const QString &text)
{
    zint_symbol *symbol = ZBarcode_Create();
    symbol->symbology = BARCODE_CODE128;
    symbol->show_hrt = 0;
    const QByteArray data = text.toLatin1();
    bool ok = ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char *>(data.constData()), int(data.size())) <
                  ZINT_ERROR &&
              ZBarcode_Buffer_Vector(symbol, 0) < ZINT_ERROR && symbol->vector && symbol->vector->width > 0;
    if (ok) {
        const double textH = rect.height() * 0.28;
        const double quiet = kQuietModules * symbol->vector->width / std::max(1, symbol->width);
        const double unitsW = symbol->vector->width + 2 * quiet;
        const double sx = rect.width() / unitsW;
        const double barsH = rect.height() - textH;
        painter.save();
        painter.fillRect(rect, Qt::white);
        for (zint_vector_rect *r = symbol->vector->rectangles; r; r = r->next)
            painter.fillRect(QRectF(rect.left() + (quiet + r->x) * sx, rect.top(), r->width * sx, barsH), Qt::black);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(std::max(6, int(textH * 0.8)));
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(rect.left(), rect.top() + barsH, rect.width(), textH), Qt::AlignCenter, text);
        painter.restore();
    }
    ZBarcode_Delete(symbol);
    return ok;
}

} // namespace qira::reports
