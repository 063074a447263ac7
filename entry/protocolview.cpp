#include "entry/protocolview.h"

#include "core/guard.h"
#include "core/programdir.h"
#include "core/messages.h"
#include "data/database.h"
#include "entry/filedialogs.h"
#include "entry/packageprogress.h"
#include "entry/reportpreview.h"
#include "entry/sheetview.h"
#include "reports/protocol.h"
#include "reports/reportdocument.h"

#include <QApplication>
#include <algorithm>
#include <QDesktopServices>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace qira {

namespace {
// The blank kept above the protocol's table when the panel opens on it, in
// screen pixels.
constexpr int kGapAboveTable = 4;

QToolButton *toolButton(QToolBar *bar, const QString &name, const QString &text, QStyle::StandardPixmap icon)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(text);
    b->setIcon(bar->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumWidth(85);
    bar->addSeparator();
    bar->addWidget(b);
    return b;
}
} // namespace

// The layout of a long protocol, its printing and its export hold the window's
// thread for a while: the busy cursor shows from the
// start, and once it has run progressDelayMs the progress window comes up over
// the main window, modal and without a way to close it, as over a package
// command. Between the steps the windows are repainted; the clerk's clicks on
// the main window meanwhile go nowhere (the progress window is modal and takes
// nothing itself), so no command starts inside this one, nor after it.
class ProtocolView::LayoutBusy {
public:
    LayoutBusy(QWidget *window, int delayMs, const QString &text) : m_window(window), m_delayMs(delayMs), m_text(text)
    {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_clock.start();
    }
    ~LayoutBusy()
    {
        delete m_dialog;
        QGuiApplication::restoreOverrideCursor();
    }
    LayoutBusy(const LayoutBusy &) = delete;
    LayoutBusy &operator=(const LayoutBusy &) = delete;

    void step()
    {
        if (!m_dialog) {
            if (m_clock.elapsed() < m_delayMs)
                return;
            m_dialog = new PackageProgressDialog(m_window);
            m_dialog->setWindowTitle(QStringLiteral("Протокол контроля"));
            m_dialog->begin(0, m_text);
            m_lastRepaint.start();
            return;
        }
        // Often enough for the busy bar to move, seldom enough to cost nothing.
        if (m_lastRepaint.elapsed() < kRepaintEveryMs)
            return;
        QCoreApplication::processEvents();
        m_lastRepaint.restart();
    }
    QWidget *dialog() const { return m_dialog; }

private:
    static constexpr int kRepaintEveryMs = 40;
    QWidget *m_window;
    int m_delayMs;
    QString m_text;
    QElapsedTimer m_clock;
    QElapsedTimer m_lastRepaint;
    PackageProgressDialog *m_dialog = nullptr;
};

ProtocolView::ProtocolView(Database &db, QFrame *panel, QSplitter *splitter, QObject *parent)
    : QObject(parent), m_db(db), m_panel(panel), m_splitter(splitter)
{
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    m_toolBar = new QToolBar(panel);
    m_toolBar->setObjectName(QStringLiteral("protocolToolBar"));
    m_toolBar->setIconSize(QSize(16, 16));
    printButton = toolButton(m_toolBar, QStringLiteral("printButton"), QStringLiteral("Печать"),
                             QStyle::SP_FileDialogDetailedView);
    printButton->setIcon(printerIcon()); // the style's nearest icon is a list
    exportButton = toolButton(m_toolBar, QStringLiteral("exportButton"), QStringLiteral("Экспорт"),
                              QStyle::SP_DialogSaveButton);
    closeButton = toolButton(m_toolBar, QStringLiteral("closeButton"), QStringLiteral("Закрыть"),
                             QStyle::SP_DialogCloseButton);
    m_toolBar->addSeparator();
    layout->addWidget(m_toolBar);


    // The height the user drags the panel to is the one it opens at from then on.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        const int at = m_splitter->indexOf(m_panel);
        if (at >= 0 && !m_panel->isHidden())
            m_chosenHeight = m_splitter->sizes().value(at);
    });
    m_panel->setMinimumHeight(heightForRows(1));

    connect(printButton, &QToolButton::clicked, this, [this] { guard([&] { print(); }); });
    connect(exportButton, &QToolButton::clicked, this, [this] { guard([&] { exportText(); }); });
    connect(closeButton, &QToolButton::clicked, this, [this] { guard([&] { close(); }); });

    askExportFile = [this](const QString &suggested) {
        return askSaveFileName(m_panel->window(), QStringLiteral("Экспорт протокола контроля"), suggested,
                               QStringLiteral("Текстовый файл (*.txt)"));
    };
    askPrint = [this](QPrinter &printer) {
        QPrintDialog dialog(&printer, m_panel->window());
        return dialog.exec() == QDialog::Accepted;
    };
}

ProtocolView::~ProtocolView() = default;

SheetView *ProtocolView::sheetView() const
{
    if (!m_sheets) {
        m_sheets = new SheetView(m_panel);
        m_sheets->setObjectName(QStringLiteral("protocolSheets"));
        // The protocol is read at the type size of the section grids, not blown up
        // to the panel's width, so that the panel's share of the window shows rows.
        m_sheets->setZoomFactor(zoomForGridType());
        m_panel->layout()->addWidget(m_sheets);
        static_cast<QVBoxLayout *>(m_panel->layout())->setStretchFactor(m_sheets, 1);
    }
    return m_sheets;
}

double ProtocolView::zoomForGridType() const
{
    // At zoom 1 a point of the sheet is a point of the screen.
    const QFontInfo grid(QApplication::font("QTableView"));
    return grid.pointSizeF() / reports::ReportDocument::kTextPointSize;
}

double ProtocolView::zoomForPanel() const
{
    const double grid = zoomForGridType();
    if (!m_doc)
        return grid;
    // The sheet with the room the view leaves around every sheet, in inches.
    const QSizeF paper = m_doc->sheetLayout().fullRect(QPageLayout::Inch).size();
    const double widest = paper.width() + 2 * SheetView::gapInches(paper);
    // The room across the view: the splitter's width less the panel's frame
    // and margin, the view's frame and its scroll bar.
    const int room = m_splitter->width() - 2 - 2 - 2 - m_panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (widest <= 0 || room <= 0)
        return grid;
    return std::min(grid, room / (widest * m_panel->logicalDpiX()));
}

int ProtocolView::heightForRows(int rows) const
{
    // A one-line row of the protocol's table: its line of text at the panel's
    // zoom, the cell's padding above and below and the border under it (5
    // layout pixels of 1/96 inch). The heading is such a row too.
    const double zoom = zoomForPanel();
    const double layoutPixel = m_panel->logicalDpiY() / 96.0 * zoom;
    const QFontMetricsF type(QApplication::font("QTableView"));
    const double row = type.lineSpacing() * zoom / zoomForGridType() + 5 * layoutPixel;
    const int bar = m_toolBar ? m_toolBar->sizeHint().height() : 0;
    // The panel's frame and margin, the view's frame, the gap above the table
    // and as much below the last row.
    return int(std::ceil(bar + 2 + 2 + 2 + 2 * kGapAboveTable + (rows + 1) * row));
}

bool ProtocolView::isShown() const { return !m_panel->isHidden(); }

// The busy state of one layout or print, from its start to its end, whichever
// way it ends.
struct ProtocolView::BusyScope {
    BusyScope(ProtocolView &view, const QString &text)
        : m_view(view), m_busy(view.m_panel->window(), view.progressDelayMs, text)
    {
        m_view.m_busy = &m_busy;
    }
    ~BusyScope() { m_view.m_busy = nullptr; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    ProtocolView &m_view;
    LayoutBusy m_busy;
};

QWidget *ProtocolView::layoutProgress() const { return m_busy ? m_busy->dialog() : nullptr; }

void ProtocolView::showRows(const reports::ReportDataset &rows)
{
    const BusyScope busy(*this, QStringLiteral("Формирование протокола контроля"));
    auto doc = std::make_unique<reports::ProtocolDocument>();
    reports::buildProtocol(*doc, rows, [this] { m_busy->step(); });
    display(std::move(doc));
}

void ProtocolView::show(const QString &queryName, const QVariantList &params)
{
    showRows(reports::protocolRows(m_db, queryName, params));
}

void ProtocolView::reportErrors(int institutionId, int formId)
{
    const reports::ReportDataset rows = reports::protocolRows(
        m_db, QStringLiteral("Q_Err_Rep"), {institutionId, QString::number(formId)});
    if (rows.rows.isEmpty()) {
        showInformation(QStringLiteral("Ошибки в протоколе контроля отсутствуют."));
        if (isShown())
            close();
        return;
    }
    showRows(rows);
}

void ProtocolView::display(std::unique_ptr<reports::ProtocolDocument> doc)
{
    // The view lets the old document go before it goes.
    sheetView()->setDocument(doc.get());
    m_doc = std::move(doc);
    const bool opening = m_panel->isHidden();
    sheetView()->setZoomFactor(zoomForPanel());
    if (opening) {
        m_panel->show();
        openAtHeight();
    }
    // The page's top margin and title are not worth the rows they would take:
    // the view starts at the table once the panel has its size.
    if (opening)
        QTimer::singleShot(0, this, [this] { scrollToText(); });
}

void ProtocolView::fitToPage()
{
    if (m_panel->isHidden() || m_chosenHeight > 0)
        return;
    // The page just shown may not be laid out yet: its grid's height is what
    // the fitting goes by.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    openAtHeight();
}

void ProtocolView::openAtHeight()
{
    const int at = m_splitter->indexOf(m_panel);
    const QList<int> sizes = m_splitter->sizes();
    int total = 0;
    for (int size : sizes)
        total += size;
    if (at <= 0 || total <= 0)
        return;
    auto apply = [&](int height) {
        QList<int> next(sizes.size(), 0);
        next[at] = height;
        next[0] = std::max(0, total - height);
        m_splitter->setSizes(next);
    };
    const int least = heightForRows(1);
    m_panel->setMinimumHeight(least);
    if (m_chosenHeight > 0) {
        apply(std::max(least, m_chosenHeight));
        return;
    }
    int height = heightForRows(kRowsShown);
    apply(height);
    QTableView *grid = visibleGrid ? visibleGrid() : nullptr;
    if (!grid || !grid->isVisible())
        return;
    // The rows of the protocol the grid's rows need, as far as the panel can give them.
    const int rowHeight = std::max(1, grid->verticalHeader()->defaultSectionSize());
    const auto giveUp = [&](int gridRows, int panelRows) {
        const int floor = heightForRows(panelRows);
        // The page's own layout follows the splitter a step later (a word-
        // wrapped line may take another line as the page narrows): measured
        // again until the grid has its rows or the panel is at its floor.
        for (int tries = 0; tries < 3 && height > floor; ++tries) {
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const int missing = gridRows * rowHeight - grid->viewport()->height();
            if (missing <= 0)
                break;
            height = std::max(floor, height - missing);
            apply(height);
        }
    };
    giveUp(kGridRowsWanted, kRowsKept);
    giveUp(kGridRowsKept, 1);
}

void ProtocolView::scrollToText()
{
    if (!m_sheets || !m_doc || m_panel->isHidden())
        return;
    // Where the table begins on the first sheet: the sheet's top margin and the
    // table's place under the title (laid out at 96 per inch), in inches.
    const double margin = m_doc->sheetLayout().margins(QPageLayout::Inch).top();
    const double offset = (margin + m_doc->tableTop() / 96.0) * m_sheets->logicalDpiY() * m_sheets->zoomFactor();
    m_sheets->verticalScrollBar()->setValue(m_sheets->sheetTop(0) + int(offset) - kGapAboveTable);
}

void ProtocolView::print()
{
    if (!m_doc)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_doc->sheetLayout());
    if (askPrint && !askPrint(printer))
        return;
    const BusyScope busy(*this, QStringLiteral("Печать протокола контроля"));
    m_doc->print(&printer, [this] { m_busy->step(); });
}

void ProtocolView::exportText()
{
    if (!m_doc)
        return;
    // The first export of a run is offered the program's folder, each later one
    // the folder the clerk chose last.
    const QString folder = m_exportFolder.isEmpty() ? programDir() : m_exportFolder;
    const QString suggested = QDir(folder).filePath(QStringLiteral("RezultProverka.txt"));
    const QString path = askExportFile ? askExportFile(suggested) : QString();
    if (path.isEmpty())
        return;
    m_exportFolder = QFileInfo(path).absolutePath();
    QString error;
    bool written = false;
    {
        const BusyScope busy(*this, QStringLiteral("Экспорт протокола контроля"));
        written = m_doc->writeText(path, &error, [this] { m_busy->step(); });
    }
    if (!written) {
        showError(error);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ProtocolView::close()
{
    m_panel->hide();
    if (m_sheets)
        m_sheets->setDocument(nullptr);
    m_doc.reset();
}

void ProtocolView::scroll(const QWheelEvent *event)
{
    if (!m_sheets)
        return;
    QScrollBar *bar = m_sheets->verticalScrollBar();
    const double steps = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    bar->setValue(bar->value() - int(steps * bar->singleStep()));
}

} // namespace qira
