#pragma once
// The modal preview of a prepared report: print (through the print dialog),
// export (PDF, plain text, ODT), zoom, paging and close; nothing that changes the
// page set-up, which the report decides sheet by sheet.

#include "reports/export.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPrintPreviewWidget;
class QPrinter;
class QSpinBox;
class QToolBar;

namespace qira {
namespace reports {
class ReportDocument;
}

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    ReportPreview(const reports::ReportDocument &doc, QWidget *parent = nullptr);
    ~ReportPreview() override;

    QToolBar *toolBar() const { return m_bar; }
    QPrintPreviewWidget *view() const { return m_view; }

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
    std::unique_ptr<QPrinter> m_printer;
    QToolBar *m_bar = nullptr;
    QPrintPreviewWidget *m_view = nullptr;
    QLabel *m_pageCount = nullptr;
};

} // namespace qira
