#pragma once
// The check protocol laid out sheet by sheet. A protocol runs to tens of
// thousands of rows: laid out as one document table, split again at each
// sheet's foot to keep its rows whole, it took minutes. Here the title and the
// table's heading come from the filled template, laid out once by Qt over rows
// of the widest values (so that the columns are as wide as in one table); each
// row is measured once at those column widths, the rows are cut into sheets in
// one pass, and a sheet is drawn only when it is painted, printed or written
// out. Every step is linear in the rows.

#include "reports/reporttemplate.h"

#include <QList>
#include <QPageLayout>
#include <QString>
#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPainter;

namespace qira::reports {

class ProtocolDocument {
public:
    ProtocolDocument();
    ~ProtocolDocument();
    ProtocolDocument(const ProtocolDocument &) = delete;
    ProtocolDocument &operator=(const ProtocolDocument &) = delete;

    // Lays out the filled protocol template page on sheets, replacing what was
    // laid out before. step, when given, is called between the steps, so that a
    // window can show it is busy and repaint meanwhile. False, with nothing
    // changed, when the page holds no table for the rows to stand in.
    bool setPage(const RenderedPage &page, const std::function<void()> &step = {});
    void clear();
    bool isEmpty() const;

    int sheetCount() const;
    QPageLayout::Orientation orientation() const;
    // The layout every sheet is printed on.
    QPageLayout sheetLayout() const;
    // Paints sheet index (from 0) in layout pixels (96 per inch): the origin is
    // the top left corner of the sheet's printable area.
    void paintSheet(QPainter &painter, int index) const;
    // Where the table starts on the first sheet, in layout pixels from the top of
    // its printable area.
    double tableTop() const;
    // The rows of the table on sheet index: [first, last), in the order of the
    // template's band; the heading rows repeat on every sheet above them.
    std::pair<int, int> sheetRows(int index) const;
    // Rows of the table below its heading, over all sheets.
    int rowCount() const;

    // Paints every sheet on device, which is begun here; sheetStep is called after
    // each sheet.
    void print(QPagedPaintDevice *device, const std::function<void()> &sheetStep = {}) const;
    // Writes a PDF file; false with the reason in *error when it cannot be written.
    bool writePdf(const QString &path, QString *error = nullptr) const;
    // The text of the protocol: the title's paragraphs one a line, then the
    // table, its heading once and every row, in aligned columns as the printed
    // form's text export writes a table; no empty lines or columns.
    QString toPlainText(const std::function<void()> &step = {}) const;
    // Writes toPlainText() as UTF-8 to path (the old file stays when it fails);
    // false with the reason for the user in *error.
    bool writeText(const QString &path, QString *error = nullptr, const std::function<void()> &step = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qira::reports
