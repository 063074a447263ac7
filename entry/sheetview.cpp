/*
 * Draws a document's sheets in one scrolling column, painting only those that meet the exposed
 * strip. Paper size, gap and scroll ranges are all worked out afresh from the document's page
 * layout, the screen's DPI and the zoom, so a change of document, zoom or viewport size must run
 * updateBars() before the next paint. Painting then takes its position from the scroll bars alone.
 */
#include "entry/sheetview.h"

#include "reports/protocolsheets.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace qira {

SheetView::SheetView(QWidget *parent) : QAbstractScrollArea(parent)
{
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

void SheetView::setDocument(const reports::ProtocolDocument *doc)
{
    m_doc = doc;
    updateBars();
    viewport()->update();
}

void SheetView::setZoomFactor(double zoom)
{
    // A zoom of 0 would make the sheet pitch 0, and paintEvent() divides by it.
    if (zoom <= 0 || zoom == m_zoom)
        return;
    m_zoom = zoom;
    updateBars();
    viewport()->update();
}

double SheetView::gapInches(const QSizeF &paperInches)
{
    return std::max(paperInches.width(), paperInches.height()) / 25;
}

QSizeF SheetView::paperPixels() const
{
    if (!m_doc)
        return {};
    const QSizeF inches = m_doc->sheetLayout().fullRect(QPageLayout::Inch).size();
    return {inches.width() * logicalDpiX() * m_zoom, inches.height() * logicalDpiY() * m_zoom};
}

double SheetView::gapPixels() const
{
    if (!m_doc)
        return 0;
    return gapInches(m_doc->sheetLayout().fullRect(QPageLayout::Inch).size()) * logicalDpiY() * m_zoom;
}

int SheetView::sheetTop(int index) const
{
    // Rounded only at the end, so fractions of a pixel don't add up over many sheets.
    return int(std::lround(gapPixels() + index * (paperPixels().height() + gapPixels())));
}

void SheetView::updateBars()
{
    const int sheets = m_doc ? m_doc->sheetCount() : 0;
    const QSizeF paper = paperPixels();
    const double gap = gapPixels();
    const int width = sheets ? int(std::ceil(paper.width() + 2 * gap)) : 0;
    // One gap above each sheet and a last one below: 3 sheets of 1000 with a gap of 40 make 3160.
    const int height = sheets ? int(std::ceil(sheets * (paper.height() + gap) + gap)) : 0;
    const QSize room = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, width - room.width()));
    horizontalScrollBar()->setPageStep(room.width());
    verticalScrollBar()->setRange(0, std::max(0, height - room.height()));
    verticalScrollBar()->setPageStep(room.height());
}

void SheetView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateBars();
}

void SheetView::scrollContentsBy(int, int) { viewport()->update(); }

void SheetView::paintEvent(QPaintEvent *event)
{
    // Reset before the early return, so an empty view reports 0.
    m_lastPainted = 0;
    if (!m_doc || m_doc->sheetCount() == 0)
        return;
    QPainter painter(viewport());
    const QSizeF paper = paperPixels();
    const double gap = gapPixels();
    const double pitch = paper.height() + gap;
    const double content = paper.width() + 2 * gap;
    // Centred while the view is wider than a sheet, scrolled across otherwise.
    const double left = content < viewport()->width() ? (viewport()->width() - paper.width()) / 2
                                                      : gap - horizontalScrollBar()->value();
    const double scrolled = verticalScrollBar()->value();
    const QRect exposed = event->rect();
    // With paper 1000 and gap 40 the pitch is 1040. Scrolled to 1030 with rows 0 to 599 exposed,
    // from is floor(990 / 1040) = 0 and to is floor(1629 / 1040) = 1. A strip starting in the gap
    // below a sheet still counts that sheet, which keeps its shadow drawn.
    const int from = std::max(0, int(std::floor((scrolled + exposed.top() - gap) / pitch)));
    const int to = std::min(m_doc->sheetCount() - 1, int(std::floor((scrolled + exposed.bottom()) / pitch)));
    const QPageLayout layout = m_doc->sheetLayout();
    const QMarginsF margins = layout.margins(QPageLayout::Inch);
    for (int i = from; i <= to; ++i) {
        const QRectF sheet(left, gap + i * pitch - scrolled, paper.width(), paper.height());
        painter.fillRect(sheet.translated(3, 3), palette().shadow());
        painter.fillRect(sheet, Qt::white);
        painter.save();
        // Clipped to the paper while coordinates are still the viewport's; the origin then moves
        // to the margin corner.
        painter.setClipRect(sheet);
        painter.translate(sheet.left() + margins.left() * logicalDpiX() * m_zoom,
                          sheet.top() + margins.top() * logicalDpiY() * m_zoom);
        // paintSheet() draws in units of 1/96 inch, so at 96 DPI and zoom 1 the scale is 1.
        painter.scale(logicalDpiX() * m_zoom / 96.0, logicalDpiY() * m_zoom / 96.0);
        m_doc->paintSheet(painter, i);
        painter.restore();
        ++m_lastPainted;
    }
}

} // namespace qira
