#pragma once
// A prepared report: the filled template pages laid out on A4 sheets, each page
// numbered, ready for the preview, a printer, a PDF file or plain text.

#include "reports/reporttemplate.h"

#include <QList>
#include <QPageLayout>
#include <QString>
#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;
class QPrinter;
class QTextDocument;

namespace qira::reports {

// A barcode printed on the sheets of a document part.
struct BarcodeMark {
    enum Where { EverySheet, FirstSheet };
    QString text;
    Where where = EverySheet;
    Qt::Alignment corner = Qt::AlignTop | Qt::AlignRight; // corner of the sheet's top band
};

class ReportDocument {
public:
    ReportDocument();
    ~ReportDocument();
    ReportDocument(const ReportDocument &) = delete;
    ReportDocument &operator=(const ReportDocument &) = delete;

    // Appends filled template pages; an every-sheet mark is printed on every sheet
    // they make, a first-sheet mark on the first sheet of the first of them.
    // layoutStep, when given, is called between the steps of the layout, so that a
    // window can show it is busy and repaint while a long report is laid out.
    void append(const QList<RenderedPage> &pages, const QList<BarcodeMark> &marks = {},
                const std::function<void()> &layoutStep = {});
    void clear();
    bool isEmpty() const;
    // Keeps each part's laid-out document, for documents(). Otherwise a part keeps
    // only what its sheets draw, a fraction of its document, unless something on
    // them cannot be kept exactly so. Set before append().
    void keepDocuments(bool keep) { m_keepDocuments = keep; }

    // Printed sheets (every part laid out on A4).
    int sheetCount() const;
    // Orientation of each printed sheet, in order.
    QList<QPageLayout::Orientation> sheetOrientations() const;
    // The page layout of each printed sheet, in order: what the printer, the PDF
    // and the preview all get for it.
    QList<QPageLayout> sheetLayouts() const;
    // Paints printed sheet index (from 0) as print() does, in layout pixels: the
    // origin is the top left corner of the sheet's printable area, whose size is
    // printableSize(its orientation).
    void paintSheet(QPainter &painter, int index) const;
    // The filled template pages the parts were laid out from, in order (the HTML
    // as the templates expanded it).
    QList<RenderedPage> renderedPages() const;

    // Paints every sheet on device, which is begun here; a printer's own paper is
    // filled as far as the A4 layout fits on it. sheetStep, when given, is called
    // after each sheet, as layoutStep of append() between the layout's steps.
    void print(QPagedPaintDevice *device, const std::function<void()> &sheetStep = {}) const;
    // Writes a PDF file; false with the reason in *error when it cannot be written.
    bool writePdf(const QString &path, QString *error = nullptr) const;
    // The text of the report: paragraphs one a line, table rows with their cells in
    // aligned columns; no frames, no empty lines, no empty columns.
    QString toPlainText() const;
    // One document of every part, each starting on a new page (for the ODT export).
    std::unique_ptr<QTextDocument> combined() const;
    // The laid-out documents, one per filled template page, when they are kept
    // (see keepDocuments(); tests read them).
    QList<QTextDocument *> documents() const;

    // The A4 layout every part is laid out on.
    static QPageLayout pageLayout(QPageLayout::Orientation orientation);
    // The type size of the documents' text, in points.
    static constexpr double kTextPointSize = 8;
    // Width a part's text is laid out in, in layout pixels (96 per inch).
    static double contentWidth(QPageLayout::Orientation orientation);
    // The printable area of a sheet, in layout pixels.
    static QSizeF printableSize(QPageLayout::Orientation orientation);
    // The paint device documents are laid out for: 96 per inch whatever the screen,
    // so that a table measured to fit a sheet fits it in the preview and the PDF alike.
    static QPaintDevice *layoutDevice();
    // Shrink applied to a part whose content is wider than its sheet (1 when it fits),
    // one per filled template page.
    QList<double> shrinkFactors() const;

private:
    struct Part;
    void paintPart(QPainter &painter, const Part &part, int sheet, int number, int total) const;
    QList<std::shared_ptr<Part>> m_parts;
    bool m_keepDocuments = false;
};

// Draws a Code 128 symbol of text into rect (bars scaled to fill it, human
// readable text underneath). False when the text cannot be encoded.
bool drawBarcode(QPainter &painter, const QRectF &rect, const QString &text);

} // namespace qira::reports
