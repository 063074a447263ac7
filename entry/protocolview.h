#pragma once
// The check protocol in the panel at the bottom of the main window: its tool bar
// (print, export to text, close) and its sheets, drawn as they come in sight.
// The check run and the package pre-checks show a protocol through show().

#include "reports/protocolsheets.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

class QFrame;
class QPrinter;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;
class QWheelEvent;

namespace qira {

class Database;
class SheetView;

namespace reports {
struct ReportDataset;
}

class ProtocolView : public QObject {
    Q_OBJECT
public:
    // Builds the panel's contents inside panel; splitter holds the panel. The
    // protocols are read from db.
    ProtocolView(Database &db, QFrame *panel, QSplitter *splitter, QObject *parent = nullptr);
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
    // A wheel turn that reached the main window scrolls the sheets.
    void scroll(const QWheelEvent *event);

    // Another section is on view: the panel fits itself to that page as it
    // did when it opened, unless the user has dragged it to a height.
    void fitToPage();

    bool isShown() const;
    // The zoom at which the protocol's type is as large as the grids'.
    double zoomForGridType() const;
    // The zoom the panel shows the protocol at: the grids' type, or smaller
    // when a sheet at that size would be wider than the panel.
    double zoomForPanel() const;
    // The panel height that shows the table's heading and that many one-line
    // protocol rows under it at the panel's zoom.
    int heightForRows(int rows) const;
    // The one-line rows the panel opens with. The grid of the section on view
    // keeps kGridRowsWanted data rows in sight as long as the panel keeps
    // kRowsKept, and kGridRowsKept whatever it takes, down to one row of the
    // protocol under its heading.
    static constexpr int kRowsShown = 8;
    static constexpr int kRowsKept = 3;
    static constexpr int kGridRowsWanted = 5;
    static constexpr int kGridRowsKept = 3;
    // The height the panel opens at: the one the user dragged the splitter to
    // in this run, or 0 while there is none.
    int chosenHeight() const { return m_chosenHeight; }
    // The grid of the section page on view, whose rows the panel must not hide
    // (set by the window; may give nullptr).
    std::function<QTableView *()> visibleGrid;
    const reports::ProtocolDocument *document() const { return m_doc.get(); }
    // The sheets of the protocol (made on first need).
    SheetView *sheetView() const;

    QToolButton *printButton = nullptr;  // "Печать"
    QToolButton *exportButton = nullptr; // export to text
    QToolButton *closeButton = nullptr;  // "Закрыть"

    // How long the layout of a protocol runs before its progress window shows, in
    // milliseconds: a short protocol is drawn without one flashing by.
    int progressDelayMs = 400;
    // The progress window while a protocol is laid out, printed or exported
    // (tests look at it); nullptr at any other time.
    QWidget *layoutProgress() const;

    // Where the text export goes; the default asks with a file dialog (tests replace it).
    std::function<QString(const QString &suggested)> askExportFile;
    // Whether to print; the default shows the print dialog (tests replace it).
    std::function<bool(QPrinter &)> askPrint;

private:
    // Shows the protocol of rows, laid out under the busy cursor, with the
    // progress window over a long layout.
    void showRows(const reports::ReportDataset &rows);
    void display(std::unique_ptr<reports::ProtocolDocument> doc);
    // Gives the panel its opening height.
    void openAtHeight();
    // Scrolls the sheets to the top of the protocol's table, where its rows begin.
    void scrollToText();

    Database &m_db;
    QFrame *m_panel;
    QSplitter *m_splitter;
    QToolBar *m_toolBar = nullptr;
    mutable SheetView *m_sheets = nullptr;
    std::unique_ptr<reports::ProtocolDocument> m_doc;
    class LayoutBusy;
    struct BusyScope;
    LayoutBusy *m_busy = nullptr; // while a protocol is laid out, printed or exported
    int m_chosenHeight = 0;
    QString m_exportFolder; // of the last export of this run; empty before the first
};

} // namespace qira
