#pragma once
// The check protocol in the panel at the bottom of the main window: its tool bar
// (print, export to text, close) and the paged preview of the protocol document.
// The check run and the package pre-checks show a protocol through show().

#include "reports/reportdocument.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

class QFrame;
class QPrintPreviewWidget;
class QPrinter;
class QSplitter;
class QToolBar;
class QToolButton;
class QWheelEvent;

namespace qira {

class ProtocolView : public QObject {
    Q_OBJECT
public:
    // Builds the panel's contents inside panel; splitter holds the panel.
    ProtocolView(QFrame *panel, QSplitter *splitter, QObject *parent = nullptr);
    ~ProtocolView() override;

    // Shows the protocol that the saved query returns (replacing a shown one);
    // the panel opens. Throws DbError or reports::TemplateError.
    void show(const QString &queryName, const QVariantList &params);
    // The selected organisation's protocol: shown, or "Ошибки в протоколе контроля
    // отсутствуют." and the panel closes. Throws as show().
    void reportErrors(int institutionId, int formId);

    // The tool bar's commands.
    void print();       // through the print dialog
    void exportText();  // asks for a file, writes it, opens it
    void close();       // hides the panel and lets the document go
    // A wheel turn that reached the main window scrolls the preview.
    void scroll(const QWheelEvent *event);

    bool isShown() const;
    // The preview's zoom at which the protocol's type is as large as the grids'.
    double zoomForGridType() const;
    // The panel height that shows the first rows of a protocol at that zoom.
    int heightForRows(int rows) const;
    // The rows the panel shows when it opens.
    static constexpr int kRowsShown = 8;
    const reports::ReportDocument *document() const { return m_doc.get(); }
    // The paged preview (made on first need).
    QPrintPreviewWidget *preview() const;

    QToolButton *ToolButton1 = nullptr; // "Печать"
    QToolButton *ToolButton6 = nullptr; // export to text
    QToolButton *ToolButton4 = nullptr; // close

    // Where the text export goes; the default asks with a file dialog (tests replace it).
    std::function<QString(const QString &suggested)> askExportFile;
    // Whether to print; the default shows the print dialog (tests replace it).
    std::function<bool(QPrinter &)> askPrint;

private:
    void display(std::unique_ptr<reports::ReportDocument> doc);
    // Scrolls the preview to where the first page's text begins.
    void scrollToText();

    QFrame *m_panel;
    QSplitter *m_splitter;
    QToolBar *ToolBar1 = nullptr;
    mutable QPrintPreviewWidget *frxPreview1 = nullptr;
    mutable std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<reports::ReportDocument> m_doc;
    QString m_exportFolder; // of the last export of this run; empty before the first
};

} // namespace qira
