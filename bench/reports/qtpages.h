#pragma once
// Qt's own layout and drawing of expanded HTML, the floor the printed form and
// the protocol are measured against: a QTextDocument laid out on the sheet as Qt
// lays it out (no row kept whole, no title moved, no barcode, no sheet number),
// drawn page by page onto a paged device.

#include "reports/reportdocument.h"

#include <QAbstractTextDocumentLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>
#include <memory>

namespace benchqt {

// The document of html, laid out for sheets of that orientation.
inline std::unique_ptr<QTextDocument> layOut(const QString &html, QPageLayout::Orientation orientation)
{
    using qira::reports::ReportDocument;
    auto doc = std::make_unique<QTextDocument>();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(ReportDocument::kTextPointSize);
    doc->setDefaultFont(font);
    doc->documentLayout()->setPaintDevice(ReportDocument::layoutDevice());
    doc->setDocumentMargin(0);
    // The sheet is given first: a document without one lays all the HTML out on one
    // endless sheet as it is read, only to lay it out again on the sheets.
    doc->setPageSize(ReportDocument::printableSize(orientation));
    doc->setHtml(html);
    return doc;
}

// Draws every page of doc onto device; painter is begun on the first sheet of all
// (sheets counts those drawn so far) and left open for the next document.
inline void drawPages(QTextDocument &doc, QPageLayout::Orientation orientation, QPagedPaintDevice &device,
                      QPainter &painter, int &sheets)
{
    using qira::reports::ReportDocument;
    const QSizeF size = ReportDocument::printableSize(orientation);
    for (int i = 0; i < doc.pageCount(); ++i) {
        if (sheets == 0) {
            device.setPageLayout(ReportDocument::pageLayout(orientation));
            painter.begin(&device);
        } else {
            device.setPageOrientation(orientation);
            device.newPage();
        }
        ++sheets;
        const double scale = device.logicalDpiX() / 96.0;
        painter.save();
        painter.scale(scale, scale);
        painter.translate(0, -i * size.height());
        const QRectF clip(0, i * size.height(), size.width(), size.height());
        painter.setClipRect(clip);
        doc.drawContents(&painter, clip);
        painter.restore();
    }
}

} // namespace benchqt
