#include "reports/protocolsheets.h"
#include "reports/documenttext.h"

#include "core/errortext.h"
#include "reports/reportdocument.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QFileInfo>
#include <QHash>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>
#include <cmath>

namespace qira::reports {

namespace {

constexpr double kLayoutDpi = 96.0;
constexpr double kFooterMm = 6.0; // the sheet number, as on every printed sheet
// How far the table may reach past the sheet's text width (layout pixels) before
// the protocol is drawn smaller.
constexpr double kOverhang = 3;
// Rows measured between two calls of the caller's step.
constexpr int kRowsPerStep = 32;

double mm(double v) { return v / 25.4 * kLayoutDpi; }

// The protocol's documents as the printed form's, without the document's margin.
void prepare(QTextDocument &doc)
{
    prepareForSheets(doc);
    doc.setDocumentMargin(0);
}

std::unique_ptr<QTextDocument> layOut(const QString &html, double width)
{
    auto doc = std::make_unique<QTextDocument>();
    prepare(*doc);
    doc->setHtml(html);
    doc->setTextWidth(width);
    doc->documentLayout()->documentSize(); // laid out here, once
    return doc;
}

QTextTable *firstTable(QTextDocument &doc)
{
    for (QTextFrame *f : doc.rootFrame()->childFrames())
        if (auto *t = qobject_cast<QTextTable *>(f))
            return t;
    return nullptr;
}

QString decodeEntities(QStringView s)
{
    if (!s.contains(QLatin1Char('&')))
        return s.toString();
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('&')) {
            out += s[i];
            continue;
        }
        const qsizetype end = s.indexOf(QLatin1Char(';'), i);
        if (end < 0 || end - i > 10) {
            out += s[i];
            continue;
        }
        const QStringView name = s.mid(i + 1, end - i - 1);
        char32_t c = 0;
        if (name == QLatin1String("lt"))
            c = '<';
        else if (name == QLatin1String("gt"))
            c = '>';
        else if (name == QLatin1String("amp"))
            c = '&';
        else if (name == QLatin1String("quot"))
            c = '"';
        else if (name == QLatin1String("apos"))
            c = '\'';
        else if (name == QLatin1String("nbsp"))
            c = QChar::Nbsp;
        else if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint n = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                                    : name.mid(1).toUInt(&ok, 10);
            c = ok && n > 0 && n <= 0x10FFFF ? char32_t(n) : 0;
        }
        if (!c) {
            out += s[i];
            continue;
        }
        out += QString::fromUcs4(&c, 1);
        i = end;
    }
    return out;
}

// A body row of the filled table: the text of each of its cells as the document
// shows it, and its markup with the text left out (rows of one markup look alike).
struct ParsedRow {
    QString shape;
    QStringList cells;
};

// Reads one <tr> of the filled template: the values in it are escaped by the
// template, so every tag is the template's own. Blanks fold as HTML folds them,
// except inside a span kept as written (white-space: pre…); <br> breaks the line.
ParsedRow parseRow(QStringView html)
{
    ParsedRow row;
    struct Piece {
        QString text;
        bool kept;
    };
    QList<Piece> pieces;
    QList<bool> spans; // whether each open span keeps its blanks
    bool inCell = false;
    const auto keptNow = [&] { return std::any_of(spans.cbegin(), spans.cend(), [](bool k) { return k; }); };
    const auto endCell = [&] {
        if (!inCell)
            return;
        inCell = false;
        // Folded blanks at either end of the cell are dropped, kept ones stay.
        for (Piece &p : pieces) {
            if (p.kept)
                break;
            while (p.text.startsWith(QLatin1Char(' ')))
                p.text.remove(0, 1);
            if (!p.text.isEmpty())
                break;
        }
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
            if (it->kept)
                break;
            while (it->text.endsWith(QLatin1Char(' ')))
                it->text.chop(1);
            if (!it->text.isEmpty())
                break;
        }
        QString text;
        for (const Piece &p : pieces)
            text += p.text;
        row.cells << text;
        pieces.clear();
        spans.clear();
    };
    qsizetype i = 0;
    while (i < html.size()) {
        if (html[i] == QLatin1Char('<')) {
            if (html.mid(i, 4) == QLatin1String("<!--")) {
                const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
                i = end < 0 ? html.size() : end + 3;
                continue;
            }
            qsizetype end = html.indexOf(QLatin1Char('>'), i);
            if (end < 0)
                end = html.size() - 1;
            const QStringView tag = html.mid(i + 1, end - i - 1).trimmed();
            row.shape += html.mid(i, end - i + 1);
            i = end + 1;
            const bool closing = tag.startsWith(QLatin1Char('/'));
            const QStringView body = closing ? tag.mid(1) : tag;
            qsizetype nameEnd = 0;
            while (nameEnd < body.size() && body[nameEnd].isLetterOrNumber())
                ++nameEnd;
            const QString name = body.left(nameEnd).toString().toLower();
            if (name == QLatin1String("td") || name == QLatin1String("th")) {
                endCell();
                inCell = !closing;
            } else if (name == QLatin1String("tr")) {
                endCell();
            } else if (name == QLatin1String("br") && inCell) {
                pieces << Piece{QString(QChar::LineSeparator), true};
            } else if (name == QLatin1String("span") && inCell) {
                if (closing) {
                    if (!spans.isEmpty())
                        spans.removeLast();
                } else {
                    spans << body.contains(QLatin1String("white-space: pre"), Qt::CaseInsensitive);
                }
            }
            continue;
        }
        qsizetype end = html.indexOf(QLatin1Char('<'), i);
        if (end < 0)
            end = html.size();
        if (inCell) {
            QString text = decodeEntities(html.mid(i, end - i));
            const bool kept = keptNow();
            if (!kept) {
                static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\n\\f]+"));
                text.replace(blanks, QStringLiteral(" "));
                // A blank after a blank already written is folded into it.
                const bool afterBlank = !pieces.isEmpty() && !pieces.last().kept &&
                                        (pieces.last().text.isEmpty() || pieces.last().text.endsWith(QLatin1Char(' ')));
                if (afterBlank && text.startsWith(QLatin1Char(' ')))
                    text.remove(0, 1);
            }
            pieces << Piece{text, kept};
        }
        i = end;
    }
    endCell();
    return row;
}

// The filled page cut around the table's body: what precedes the body rows,
// the heading without the title for the sheets after the first, and the rows.
struct PageParts {
    QString firstHead;
    QString laterHead;
    QList<QStringView> rows;
};

bool splitPage(const QString &html, PageParts &parts)
{
    const qsizetype table = html.indexOf(QLatin1String("<table"), 0, Qt::CaseInsensitive);
    if (table < 0)
        return false;
    const qsizetype tagEnd = html.indexOf(QLatin1Char('>'), table);
    if (tagEnd < 0)
        return false;
    const qsizetype end = html.indexOf(QLatin1String("</table>"), tagEnd, Qt::CaseInsensitive);
    if (end < 0)
        return false;
    // A table inside the protocol's table could not be measured row by row.
    const qsizetype inner = html.indexOf(QLatin1String("<table"), tagEnd, Qt::CaseInsensitive);
    if (inner >= 0 && inner < end)
        return false;
    const qsizetype thead = html.indexOf(QLatin1String("</thead>"), tagEnd, Qt::CaseInsensitive);
    const qsizetype body = thead >= 0 && thead < end ? thead + 8 : tagEnd + 1;
    const qsizetype styles = html.lastIndexOf(QLatin1String("</style>"), table, Qt::CaseInsensitive);
    const qsizetype stylesEnd = styles >= 0 ? styles + 8 : 0;
    const QString close = QStringLiteral("</table>");
    parts.firstHead = html.left(body) + close;
    parts.laterHead = html.left(stylesEnd) + html.mid(table, body - table) + close;
    QList<qsizetype> starts;
    for (qsizetype at = html.indexOf(QLatin1String("<tr"), body, Qt::CaseInsensitive); at >= 0 && at < end;
         at = html.indexOf(QLatin1String("<tr"), at + 3, Qt::CaseInsensitive)) {
        const QChar next = at + 3 < html.size() ? html[at + 3] : QChar();
        if (next == QLatin1Char('>') || next.isSpace())
            starts << at;
    }
    parts.rows.clear();
    parts.rows.reserve(starts.size());
    for (int k = 0; k < starts.size(); ++k)
        parts.rows << QStringView(html).mid(starts[k], (k + 1 < starts.size() ? starts[k + 1] : end) - starts[k]);
    return true;
}

// How the cells of one kind of body row are drawn, as Qt laid out such a row.
struct CellLook {
    int column = 0;
    int span = 1;
    double left = 0;  // of the text, in the document
    double width = 0; // the text's width
    QFont font;
    Qt::Alignment alignment;
    QBrush background;
    double extra = 0; // the cell's block height beyond its lines
};

struct RowLook {
    QString shape; // the row's markup, its text left out
    QList<CellLook> cells;
    QList<QHash<QString, double>> heights; // measured text heights, one table per cell
};

QTextOption cellOption(const CellLook &look, QTextOption::WrapMode wrap)
{
    QTextOption option(look.alignment);
    option.setWrapMode(wrap);
    return option;
}

// Lays text out in its cell; returns the height of its lines.
double layOutCell(QTextLayout &layout, const CellLook &look)
{
    layout.setTextOption(cellOption(look, QTextOption::WordWrap));
    const auto run = [&] {
        double y = 0;
        bool tooWide = false;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(look.width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            tooWide = tooWide || line.naturalTextWidth() > look.width + 0.5;
        }
        layout.endLayout();
        return std::pair{y, tooWide};
    };
    auto [height, tooWide] = run();
    if (tooWide) {
        // A word wider than its column is broken where it must: drawn whole, it
        // would cover the cells beside it.
        layout.setTextOption(cellOption(look, QTextOption::WrapAtWordBoundaryOrAnywhere));
        height = run().first;
    }
    return height;
}

// The widths Qt gives text when it sizes a table's columns: the least, its
// widest piece no line may break (that piece in *piece), and the most, its
// widest line unbroken.
std::pair<double, double> textWidths(const QString &text, const CellLook &look, QString *piece)
{
    QTextLayout layout(text, look.font, ReportDocument::layoutDevice());
    layout.setTextOption(cellOption(look, QTextOption::WordWrap));
    double least = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(0);
        if (line.naturalTextWidth() > least) {
            least = line.naturalTextWidth();
            *piece = text.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    double most = 0;
    const QFontMetricsF metrics(look.font, ReportDocument::layoutDevice());
    for (const QString &part : text.split(QChar::LineSeparator))
        most = std::max(most, metrics.horizontalAdvance(part));
    return {least, most};
}

} // namespace

struct ProtocolDocument::Impl {
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    bool empty = true;
    double textWidth = 0;     // of a sheet, in layout pixels
    double contentHeight = 0; // of a sheet above its number, in layout pixels
    double shrink = 1;        // everything drawn at this scale when the heading is wider than a sheet

    // The title and heading (first sheet), the heading alone (the others).
    struct Heading {
        std::unique_ptr<QTextDocument> doc;
        double textTop = 0; // of the heading's first cell
        double bodyTop = 0; // of the first body row's text under it
        double tableTop = 0; // of the table's frame
    };
    Heading first, later;
    QString firstHtml, laterHtml;
    // Rows of the widest values of each kind of row (see widen()), laid out under
    // the heading and never drawn; empty before widen().
    QString widestRow;
    int widestRows = 0;
    int headingRows = 0;
    QStringList titleLines;               // the text export's lines above the tables
    QList<QList<QPair<int, int>>> headingSpans; // per heading row: (column, span) of each cell
    QList<QStringList> headingTexts;

    QList<RowLook> looks;
    QHash<QString, int> lookOf; // by the row's markup
    double rowGap = 5;          // from a row's text foot to the next row's text top
    double padding = 2, border = 1;
    int columns = 1;
    QBrush borderBrush;

    struct Row {
        int look = 0;
        double height = 0; // of its text
        QStringList cells;
    };
    QList<Row> rows;

    struct Sheet {
        int first = 0, last = 0;
        double shift = 0; // of a row taller than a sheet: how much of it earlier sheets show
    };
    QList<Sheet> sheets;

    double room() const { return contentHeight / shrink; }
    double inset() const { return padding + border; }

    QString withWidest(const QString &head) const { return head.left(head.size() - 8) + widestRow + QStringLiteral("</table>"); }
    void layOutHeadings();
    int lookFor(const QString &shape);
    RowLook learn(const QString &shape);
    void widen();
    double measure(int look, int cell, const QString &text);
    void paintRow(QPainter &painter, const Row &row, double top, bool lastOnSheet) const;
    void cut();
    bool writeText(QIODevice &device, const std::function<void()> &step) const;
};

void ProtocolDocument::Impl::layOutHeadings()
{
    first.doc = layOut(withWidest(firstHtml), textWidth);
    later.doc = layOut(withWidest(laterHtml), textWidth);
    for (Heading *h : {&first, &later}) {
        QTextTable *table = firstTable(*h->doc);
        h->textTop = table ? h->doc->documentLayout()->blockBoundingRect(table->cellAt(0, 0).firstCursorPosition().block()).top()
                           : 0;
        h->bodyTop = h->doc->documentLayout()->documentSize().height();
        h->tableTop = table ? h->doc->documentLayout()->frameBoundingRect(table).top() : 0;
    }
    const double wide = first.doc->documentLayout()->documentSize().width();
    shrink = wide > textWidth + kOverhang ? textWidth / wide : 1;

    titleLines.clear();
    for (auto it = first.doc->rootFrame()->begin(); !it.atEnd(); ++it) {
        if (it.currentFrame())
            break;
        const QString t = printedText(it.currentBlock().text());
        if (!t.isEmpty())
            titleLines << t;
    }
    if (!widestRow.isEmpty())
        return; // the heading's text and the borders are known
    headingSpans.clear();
    headingTexts.clear();
    if (QTextTable *table = firstTable(*later.doc)) {
        const QTextTableFormat f = table->format();
        border = f.border();
        padding = f.cellPadding();
        borderBrush = f.borderBrush();
        if (borderBrush.style() == Qt::NoBrush)
            borderBrush = Qt::darkGray;
        columns = table->columns();
        for (int r = 0; r < table->rows(); ++r) {
            QList<QPair<int, int>> spans;
            QStringList texts;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (cell.row() != r || cell.column() != c)
                    continue;
                spans << qMakePair(c, cell.columnSpan());
                texts << cellText(cell);
            }
            headingSpans << spans;
            headingTexts << texts;
        }
        headingRows = table->rows();
    }
}

// The table's columns as Qt sizes them with every row in one table: for each
// kind of row, a row of the widest pieces no line may break and a row of the
// widest values unbroken, laid out under the heading (and never drawn). A value
// wider than its column widens it, and the protocol is drawn smaller when the
// table grows wider than a sheet, as in one table.
void ProtocolDocument::Impl::widen()
{
    struct Widest {
        double least = 0, most = 0;
        QString piece, text;
    };
    QList<QList<Widest>> widest(looks.size());
    QList<QList<QHash<QString, bool>>> seen(looks.size());
    for (int l = 0; l < looks.size(); ++l) {
        widest[l].resize(looks[l].cells.size());
        seen[l].resize(looks[l].cells.size());
    }
    for (const Row &row : rows) {
        const RowLook &look = looks[row.look];
        for (int k = 0; k < look.cells.size() && k < row.cells.size(); ++k) {
            const QString &text = row.cells[k];
            if (text.isEmpty() || seen[row.look][k].contains(text))
                continue; // the values a protocol repeats are measured once
            seen[row.look][k].insert(text, true);
            QString piece;
            const auto [least, most] = textWidths(text, look.cells[k], &piece);
            Widest &w = widest[row.look][k];
            if (least > w.least) {
                w.least = least;
                w.piece = piece;
            }
            if (most > w.most) {
                w.most = most;
                w.text = text;
            }
        }
    }
    static const QRegularExpression cellStart(QStringLiteral("<t[dh](?:\\s[^>]*)?>"),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto rowOf = [&](int l, QString Widest::*field) {
        const QString &shape = looks[l].shape;
        QString row;
        qsizetype from = 0;
        int k = 0;
        for (auto it = cellStart.globalMatch(shape); it.hasNext(); ++k) {
            const QRegularExpressionMatch m = it.next();
            row += QStringView(shape).mid(from, m.capturedEnd() - from);
            const QString text = k < widest[l].size() ? widest[l][k].*field : QString();
            row += text.isEmpty() ? QStringLiteral("x")
                                  : QStringLiteral("<span style=\"white-space: pre-wrap\">") +
                                        text.toHtmlEscaped().replace(QChar::LineSeparator, QStringLiteral("<br>")) +
                                        QStringLiteral("</span>");
            from = m.capturedEnd();
        }
        row += QStringView(shape).mid(from);
        return row;
    };
    QString added;
    for (int l = 0; l < looks.size(); ++l)
        added += rowOf(l, &Widest::piece) + rowOf(l, &Widest::text);
    if (added.isEmpty())
        return;
    widestRow = added;
    widestRows = int(2 * looks.size());
    layOutHeadings();
    for (RowLook &look : looks) {
        RowLook again = learn(look.shape);
        look = again;
    }
}

// The markup of a body row with an "x" in each cell, laid out by Qt twice under
// the heading and the widest rows: where its cells stand, their type and
// colours, and the gap between two rows.
int ProtocolDocument::Impl::lookFor(const QString &shape)
{
    if (const auto it = lookOf.constFind(shape); it != lookOf.cend())
        return *it;
    looks << learn(shape);
    lookOf.insert(shape, int(looks.size() - 1));
    return int(looks.size() - 1);
}

RowLook ProtocolDocument::Impl::learn(const QString &shape)
{
    QString sample;
    static const QRegularExpression cellStart(QStringLiteral("<t[dh](?:\\s[^>]*)?>"),
                                              QRegularExpression::CaseInsensitiveOption);
    qsizetype from = 0;
    for (auto it = cellStart.globalMatch(shape); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        sample += QStringView(shape).mid(from, m.capturedEnd() - from);
        sample += QLatin1Char('x');
        from = m.capturedEnd();
    }
    sample += QStringView(shape).mid(from);
    const auto laid = layOut(laterHtml.left(laterHtml.size() - 8) + widestRow + sample + sample + QStringLiteral("</table>"),
                             textWidth);
    RowLook look;
    look.shape = shape;
    QTextTable *table = firstTable(*laid);
    if (table && table->rows() == headingRows + widestRows + 2) {
        QAbstractTextDocumentLayout *layout = laid->documentLayout();
        const int r = headingRows + widestRows;
        double top = 0, foot = 0, nextTop = 0;
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c)
                continue;
            CellLook cl;
            cl.column = c;
            cl.span = cell.columnSpan();
            const QTextBlock block = cell.firstCursorPosition().block();
            const QRectF rect = layout->blockBoundingRect(block);
            cl.left = rect.left();
            cl.width = rect.width();
            QTextCursor at = cell.firstCursorPosition();
            if (cell.lastPosition() > cell.firstPosition())
                at.movePosition(QTextCursor::NextCharacter);
            cl.font = at.charFormat().font().resolve(laid->defaultFont());
            cl.alignment = block.blockFormat().alignment();
            cl.background = cell.format().background();
            double cellFoot = rect.top();
            for (auto it = cell.begin(); !it.atEnd(); ++it)
                if (!it.currentFrame())
                    cellFoot = std::max(cellFoot, layout->blockBoundingRect(it.currentBlock()).bottom());
            QTextLayout x(cellText(cell), cl.font, ReportDocument::layoutDevice());
            cl.extra = cellFoot - rect.top() - layOutCell(x, cl);
            look.cells << cl;
            top = rect.top();
            foot = std::max(foot, cellFoot);
            nextTop = layout->blockBoundingRect(table->cellAt(r + 1, c).firstCursorPosition().block()).top();
        }
        rowGap = nextTop - foot;
        // The body starts where the first row under the heading does.
        if (widestRows > 0)
            top = layout->blockBoundingRect(table->cellAt(headingRows, 0).firstCursorPosition().block()).top();
        later.bodyTop = top;
        first.bodyTop = top + first.textTop - later.textTop;
    }
    if (look.cells.isEmpty()) {
        // Not a row Qt could lay out under the heading: its text still printed,
        // across the table.
        CellLook cl;
        cl.span = std::max(1, int(headingSpans.value(0).size()));
        cl.left = padding + border;
        cl.width = textWidth - 2 * (padding + border);
        cl.font = laid->defaultFont();
        cl.alignment = Qt::AlignLeft;
        look.cells << cl;
    }
    look.heights.resize(look.cells.size());
    return look;
}

// The height of text in a cell of a row of kind look; the values a protocol
// repeats (sections, forms of study, specialities, rules) are measured once.
double ProtocolDocument::Impl::measure(int look, int cell, const QString &text)
{
    QHash<QString, double> &known = looks[look].heights[cell];
    if (const auto it = known.constFind(text); it != known.cend())
        return *it;
    const CellLook &cl = looks[look].cells[cell];
    QTextLayout layout(text, cl.font, ReportDocument::layoutDevice());
    const double h = layOutCell(layout, cl) + cl.extra;
    known.insert(text, h);
    return h;
}

// The borders as Qt draws a table of the template's (collapsed, outset): each
// line centred on the cells' common edge, the lines inside the table and its
// left edge lighter, its right edge and its foot (the foot of a sheet's last
// row) in the border's own colour.
void ProtocolDocument::Impl::paintRow(QPainter &painter, const Row &row, double top, bool lastOnSheet) const
{
    const RowLook &look = looks[row.look];
    const QBrush light(borderBrush.color().lighter(150));
    const double half = border / 2;
    for (int k = 0; k < look.cells.size(); ++k) {
        const CellLook &cl = look.cells[k];
        const double left = cl.left - padding - border - half;
        const double right = cl.left + cl.width + padding - half;
        const double upper = top - padding - border - half;
        const double lower = top + row.height + padding - half;
        if (cl.background.style() != Qt::NoBrush)
            painter.fillRect(QRectF(left + border, upper + border, right - left - border, lower - upper - border),
                             cl.background);
        if (border > 0) {
            const double across = right + border - left, down = lower + border - upper;
            painter.fillRect(QRectF(left, upper, across, border), light);
            painter.fillRect(QRectF(left, lower, across, border), lastOnSheet ? borderBrush : light);
            painter.fillRect(QRectF(left, upper, border, down), light);
            painter.fillRect(QRectF(right, upper, border, down), cl.column + cl.span >= columns ? borderBrush : light);
        }
        const QString text = row.cells.value(k);
        if (text.isEmpty())
            continue;
        QTextLayout layout(text, cl.font, ReportDocument::layoutDevice());
        layOutCell(layout, cl);
        painter.setPen(Qt::black);
        layout.draw(&painter, QPointF(cl.left, top));
    }
}

void ProtocolDocument::Impl::cut()
{
    sheets.clear();
    int firstRow = 0;
    double y = first.bodyTop;
    bool onFirst = true;
    const double foot = room() + 0.5; // half a pixel of slack: a border ending on the foot is on its sheet
    for (int i = 0; i < rows.size();) {
        const double h = rows[i].height;
        if (y + h + inset() <= foot) {
            y += h + rowGap;
            ++i;
            continue;
        }
        if (i > firstRow) {
            sheets << Sheet{firstRow, i, 0};
            firstRow = i;
            onFirst = false;
            y = later.bodyTop;
            continue;
        }
        // A row taller than a sheet under the heading goes on over as many sheets
        // as it takes, under the heading on each.
        double shown = 0;
        for (bool piece = onFirst;; piece = false) {
            sheets << Sheet{i, i + 1, shown};
            shown += std::max(room() - (piece ? first.bodyTop : later.bodyTop), 1.0 + room() / 2);
            if (shown >= h + inset())
                break;
        }
        firstRow = ++i;
        onFirst = false;
        y = later.bodyTop;
    }
    if (firstRow < rows.size() || sheets.isEmpty())
        sheets << Sheet{firstRow, int(rows.size()), 0};
}

// The text export in UTF-8: the title's lines, then the table's as the printed
// form's text export writes a table: the cells of a row in columns as wide as
// their widest, two blanks apart; a cell spanning columns unpadded; columns
// empty in every row left out; each line trimmed, a line with no text left out.
// Written to device as it is made, a piece at a time through one small buffer:
// a long protocol's text is megabytes, and lines gathered, joined and then
// converted would copy it over and again. False when device takes less than
// it is given.
bool ProtocolDocument::Impl::writeText(QIODevice &device, const std::function<void()> &step) const
{
    // The cells of each kind of row: (column, span).
    QList<QList<QPair<int, int>>> lookSpans(looks.size());
    for (int l = 0; l < looks.size(); ++l)
        for (const CellLook &cl : looks[l].cells)
            lookSpans[l] << qMakePair(cl.column, cl.span);
    // Every line of the table in turn, heading first: its cells' (column, span)
    // and the text of cell k.
    auto eachLine = [&](auto &&visit, const std::function<void()> &rowStep) {
        for (int r = 0; r < headingTexts.size(); ++r)
            visit(headingSpans[r], [&](int k) { return headingTexts[r].value(k); });
        for (int r = 0; r < rows.size(); ++r) {
            if (rowStep && r % (kRowsPerStep * 16) == 0)
                rowStep();
            const Row &row = rows[r];
            visit(lookSpans[row.look], [&](int k) { return printedText(row.cells.value(k)); });
        }
    };

    int columns = 0;
    for (const auto &spans : headingSpans)
        for (const auto &s : spans)
            columns = std::max(columns, s.first + 1);
    for (const auto &spans : lookSpans)
        for (const auto &s : spans)
            columns = std::max(columns, s.first + 1);
    QList<bool> used(columns, false);
    QList<qsizetype> width(columns, 0);
    eachLine(
        [&](const QList<QPair<int, int>> &spans, const auto &textAt) {
            for (int k = 0; k < spans.size(); ++k) {
                const auto [c, span] = spans.at(k);
                const QString t = textAt(k);
                used[c] = used[c] || !t.isEmpty();
                if (span == 1)
                    width[c] = std::max(width[c], t.size());
            }
        },
        step);

    constexpr qsizetype kPiece = 64 * 1024;
    QByteArray out;
    out.reserve(2 * kPiece);
    bool written = true;
    auto endLine = [&] {
        out += '\n';
        if (out.size() >= kPiece) {
            written = written && device.write(out) == out.size();
            out.resize(0);
        }
    };
    QStringEncoder utf8(QStringEncoder::Utf8);
    auto put = [&](QStringView text) {
        const qsizetype at = out.size();
        out.resize(at + utf8.requiredSpace(text.size()));
        out.resize(utf8.appendToBuffer(out.data() + at, text) - out.constData());
    };
    for (const QString &t : titleLines) {
        put(t);
        endLine();
    }
    // A cell's text never starts or ends with a space (printedText()), so the
    // spaces that pad and part the cells are written only between texts: a
    // line comes out trimmed without being trimmed.
    eachLine(
        [&](const QList<QPair<int, int>> &spans, const auto &textAt) {
            bool begun = false; // the line as laid out holds something, padding included
            bool any = false;   // and some text
            qsizetype spaces = 0;
            for (int k = 0; k < spans.size(); ++k) {
                const auto [c, span] = spans.at(k);
                if (!used[c])
                    continue;
                if (begun)
                    spaces += 2;
                const QString t = textAt(k);
                if (!t.isEmpty()) {
                    if (any)
                        out.append(spaces, ' ');
                    spaces = 0;
                    put(t);
                    any = true;
                }
                const qsizetype pad = span == 1 ? std::max<qsizetype>(0, width[c] - t.size()) : 0;
                spaces += pad;
                begun = begun || !t.isEmpty() || pad > 0;
            }
            if (any)
                endLine();
        },
        step);
    return written && device.write(out) == out.size();
}

ProtocolDocument::ProtocolDocument() : d(std::make_unique<Impl>()) {}
ProtocolDocument::~ProtocolDocument() = default;

bool ProtocolDocument::setPage(const RenderedPage &page, const std::function<void()> &step)
{
    PageParts parts;
    if (!splitPage(page.html, parts))
        return false;
    auto next = std::make_unique<Impl>();
    Impl &n = *next;
    n.orientation = page.orientation;
    const QSizeF sheet = ReportDocument::printableSize(page.orientation);
    n.textWidth = sheet.width();
    n.contentHeight = sheet.height() - mm(kFooterMm);
    n.firstHtml = parts.firstHead;
    n.laterHtml = parts.laterHead;
    n.layOutHeadings();
    n.rows.reserve(parts.rows.size());
    for (int i = 0; i < parts.rows.size(); ++i) {
        if (step && i % kRowsPerStep == 0)
            step();
        ParsedRow parsed = parseRow(parts.rows[i]);
        if (parsed.cells.isEmpty())
            continue; // markup between the rows, nothing printed
        Impl::Row row;
        row.look = n.lookFor(parsed.shape);
        // Cells past those the row's kind has are printed in its last.
        while (parsed.cells.size() > n.looks[row.look].cells.size())
            parsed.cells[parsed.cells.size() - 2] += QLatin1Char(' ') + parsed.cells.takeLast();
        row.cells = std::move(parsed.cells);
        n.rows << std::move(row);
    }
    n.widen();
    for (int i = 0; i < n.rows.size(); ++i) {
        if (step && i % kRowsPerStep == 0)
            step();
        Impl::Row &row = n.rows[i];
        for (int k = 0; k < row.cells.size(); ++k)
            row.height = std::max(row.height, n.measure(row.look, k, row.cells[k]));
    }
    n.cut();
    n.empty = false;
    d = std::move(next);
    return true;
}

void ProtocolDocument::clear() { d = std::make_unique<Impl>(); }
bool ProtocolDocument::isEmpty() const { return d->empty; }
int ProtocolDocument::sheetCount() const { return d->empty ? 0 : int(d->sheets.size()); }
int ProtocolDocument::rowCount() const { return int(d->rows.size()); }
QPageLayout::Orientation ProtocolDocument::orientation() const { return d->orientation; }
QPageLayout ProtocolDocument::sheetLayout() const { return ReportDocument::pageLayout(d->orientation); }

std::pair<int, int> ProtocolDocument::sheetRows(int index) const
{
    const Impl::Sheet s = d->sheets.value(index);
    return {s.first, s.last};
}

double ProtocolDocument::tableTop() const
{
    return d->empty ? 0 : d->first.tableTop * d->shrink;
}

void ProtocolDocument::paintSheet(QPainter &painter, int index) const
{
    if (d->empty || index < 0 || index >= d->sheets.size())
        return;
    const Impl::Sheet &s = d->sheets[index];
    const Impl::Heading &heading = index == 0 ? d->first : d->later;
    const QSizeF size = ReportDocument::printableSize(d->orientation);
    const double wide = size.width() / d->shrink + 2 * kOverhang;
    painter.save();
    painter.scale(d->shrink, d->shrink);
    // The heading down to the border under it, which the first row draws as
    // the line between two rows of one table.
    const double bodyTop = heading.bodyTop - d->inset() - d->border / 2;
    painter.save();
    painter.setClipRect(QRectF(-kOverhang, 0, wide, bodyTop));
    heading.doc->drawContents(&painter, QRectF(-kOverhang, 0, wide, bodyTop));
    painter.restore();
    painter.setClipRect(QRectF(-kOverhang, bodyTop, wide, d->room() - bodyTop));
    double y = heading.bodyTop - s.shift;
    for (int i = s.first; i < s.last; ++i) {
        d->paintRow(painter, d->rows[i], y, i + 1 == s.last);
        y += d->rows[i].height + d->rowGap;
    }
    painter.restore();

    // Sizes in layout pixels, as on every printed sheet.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(9);
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRectF footer(0, size.height() - mm(kFooterMm), size.width(), mm(kFooterMm));
    painter.drawText(footer, Qt::AlignRight | Qt::AlignBottom,
                     QStringLiteral("Страница %1 из %2").arg(index + 1).arg(d->sheets.size()));
    painter.restore();
}

void ProtocolDocument::print(QPagedPaintDevice *device, const std::function<void()> &sheetStep) const
{
    if (d->empty)
        return;
    device->setPageOrientation(d->orientation);
    QPainter painter;
    if (!painter.begin(device))
        return;
    const QSizeF layoutSize = ReportDocument::printableSize(d->orientation);
    for (int i = 0; i < sheetCount(); ++i) {
        if (i > 0)
            device->newPage();
        const QRectF target = device->pageLayout().paintRect(QPageLayout::Inch);
        const double scale = std::min(target.width() * device->logicalDpiX() / layoutSize.width(),
                                      target.height() * device->logicalDpiY() / layoutSize.height());
        painter.save();
        painter.scale(scale, scale);
        paintSheet(painter, i);
        painter.restore();
        if (sheetStep)
            sheetStep();
    }
    painter.end();
}

bool ProtocolDocument::writePdf(const QString &path, QString *error) const
{
    // Through a file beside the target, renamed over it: a failed print leaves the old one.
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        QPdfWriter writer(&file);
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("QIRA-1"));
        writer.setPageLayout(sheetLayout());
        print(&writer);
    }
    written = written && file.size() > 0 && file.commit();
    if (!written && error)
        *error = withReason(QStringLiteral("Не удалось записать файл %1").arg(QDir::toNativeSeparators(path)),
                            systemErrorText(file));
    return written;
}

QString ProtocolDocument::toPlainText(const std::function<void()> &step) const
{
    if (d->empty)
        return QString();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    d->writeText(buffer, step);
    return QString::fromUtf8(bytes);
}

bool ProtocolDocument::writeText(const QString &path, QString *error, const std::function<void()> &step) const
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && (d->empty || d->writeText(file, step)) && file.commit())
        return true;
    if (error)
        *error = withReason(QStringLiteral("Не удалось записать файл %1").arg(QDir::toNativeSeparators(path)),
                            systemErrorText(file));
    return false;
}

} // namespace qira::reports
