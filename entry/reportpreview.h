#pragma once
// The modal preview of a prepared report: print (through the print dialog),
// export (PDF, plain text, ODT), zoom, paging and close; nothing that changes the
// page set-up, which the report decides sheet by sheet.

#include "reports/export.h"

#include <QDialog>
#include <QGraphicsView>
#include <QList>
#include <QSizeF>
#include <functional>
#include <memory>

#include <QIcon>

class QAction;
class QLabel;
class QPrinter;
class QSpinBox;
class QToolBar;

namespace qira {
namespace reports {
class ReportDocument;
}

// The icon of every "Печать" button: the desktop theme's printer, or one drawn.
QIcon printerIcon();

// The sheets of a report one under the other, each in its own size and
// orientation, painted by the code that prints them. (A print preview on one
// printer lays every sheet out on that printer's one paper: a portrait sheet shown
// on landscape paper loses its foot.) Sizes are in points; pages count from 1.
class ReportPageView : public QGraphicsView {
    Q_OBJECT
public:
    explicit ReportPageView(const reports::ReportDocument &doc, QWidget *parent = nullptr);

    int pageCount() const;
    int currentPage() const;
    void setCurrentPage(int page);
    // The paper of each page as shown, in points.
    QList<QSizeF> pageSizes() const;
    // Where page stands in the view's viewport, in its pixels.
    QRect pageRectInView(int page) const;
    double zoomFactor() const { return transform().m11(); }

    void zoomIn();
    void zoomOut();
    void fitToWidth();
    void fitInView();

signals:
    void currentPageChanged(int page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void setZoom(double factor);
    enum class Fit { None, Width, Page } m_fit = Fit::Width;
    QList<QGraphicsItem *> m_pages;
    int m_current = 1;
};

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    ReportPreview(const reports::ReportDocument &doc, QWidget *parent = nullptr);
    ~ReportPreview() override;

    QToolBar *toolBar() const { return m_bar; }
    ReportPageView *view() const { return m_view; }

    QAction *actPrint = nullptr;
    QAction *actExport = nullptr; // its menu offers PDF, text and ODT
    QAction *actZoomIn = nullptr;
    QAction *actZoomOut = nullptr;
    QAction *actFitWidth = nullptr;
    QAction *actFitPage = nullptr;
    QAction *actFirst = nullptr;
    QAction *actPrevious = nullptr;
    QAction *actNext = nullptr;
    QAction *actLast = nullptr;
    QAction *actClose = nullptr;
    QSpinBox *pageNumber = nullptr;

    // The name an export suggests for its file, before the format's suffix:
    // the report's own name ("Отчет" unless set; "Свод" for the consolidated one).
    void setExportName(const QString &baseName) { m_exportName = baseName; }
    QString exportName() const { return m_exportName; }

    // The file an export goes to; the default asks with a file dialog (tests replace it).
    std::function<QString(const QString &suggested, const QString &filter)> askExportFile;
    // Whether to print; the default shows the print dialog (tests replace it).
    std::function<bool(QPrinter &)> askPrint;

    void print();
    void exportTo(reports::ExportFormat format);

private:
    void showPage(int page);
    void pagesChanged();

    const reports::ReportDocument &m_doc;
    QString m_exportName = QStringLiteral("Отчет");
    QToolBar *m_bar = nullptr;
    ReportPageView *m_view = nullptr;
    QLabel *m_pageCount = nullptr;
};

} // namespace qira
