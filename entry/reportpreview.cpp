/*
 * Shows a finished report as a column of paper sheets in a scrolling view, inside a dialog with
 * paging, zoom, printing and export. The view makes one graphics item for each page layout the
 * report gives, and the items paint straight from the report, which must therefore outlive them.
 * The scene is measured in points, so a zoom factor of 1 draws a point as one pixel. Page numbers
 * count from 1 and travel both ways: scrolling tells the spin box the page, and the spin box and
 * the buttons scroll the view. Printing and export go to the report directly, untouched by zoom or
 * position.
 */
#include "entry/reportpreview.h"

#include "core/guard.h"
#include "core/messages.h"
#include "entry/filedialogs.h"
#include "reports/reportdocument.h"

#include <QAction>
#include <QDir>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qira {

namespace {
struct FormatInfo {
    reports::ExportFormat format;
    const char *text;
    const char *filter;
    const char *suffix;
};
// The order here is the order of the export menu, and the first entry is also what info() falls
// back on. The captions and filters are read as UTF-8, the suffixes as Latin-1, so a suffix must
// stay within Latin-1.
constexpr FormatInfo kFormats[] = {
    {reports::ExportFormat::Pdf, "PDF", "Файл PDF (*.pdf)", ".pdf"},
    {reports::ExportFormat::Text, "Текст", "Текстовый файл (*.txt)", ".txt"},
    {reports::ExportFormat::Odt, "ODT", "Документ ODF (*.odt)", ".odt"},
};
// Looks the format up by value and not by position, so the table may be reordered freely except
// for its first entry.
const FormatInfo &info(reports::ExportFormat format)
{
    for (const FormatInfo &f : kFormats)
        if (f.format == format)
            return f;
    return kFormats[0];
}
// Points per layout pixel: the sheets are laid out at 96 per inch.
constexpr double kPointsPerPixel = 72.0 / 96.0;
// Room between the sheets and around them, in points.
constexpr double kGap = 12;

// One sheet: its paper in points, white, with a thin edge; the printable area
// painted by the report at the sheet's own margins.
class SheetItem : public QGraphicsItem {
public:
    // The full rectangle and the printable one are both taken from the layout in points, so the
    // second lies inside the first, offset by the margins. The report is held by reference and not
    // copied.
    SheetItem(const reports::ReportDocument &doc, int index, const QPageLayout &layout)
        : m_doc(doc), m_index(index), m_paper(layout.fullRect(QPageLayout::Point)),
          m_printable(layout.paintRect(QPageLayout::Point)), m_orientation(layout.orientation())
    {
        // No picture of the sheet is kept: whatever comes into sight is painted from the report
        // again at the current zoom, at the cost of a paintSheet() call each time.
        setCacheMode(QGraphicsItem::NoCache);
    }
    // Larger than the paper, to take in the edge line and the shadow, which reaches 2 points past
    // the right and bottom sides. Painting outside this rectangle would leave traces when
    // scrolling; placing and fitting go by paperSize() instead.
    QRectF boundingRect() const override { return m_paper.adjusted(-1, -1, 3, 3); }
    QSizeF paperSize() const { return m_paper.size(); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        // The shadow comes first, so that the white paper covers all of it but the strip at the
        // right and bottom.
        painter->fillRect(m_paper.translated(2, 2), QColor(0, 0, 0, 60));
        painter->fillRect(m_paper, Qt::white);
        // A pen of width 0 is cosmetic: the edge stays one pixel wide at every zoom.
        painter->setPen(QPen(Qt::darkGray, 0));
        painter->drawRect(m_paper);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        // Moved in points before the scaling; the other way round the margin would be scaled too.
        painter->translate(m_printable.topLeft());
        const QSizeF layout = reports::ReportDocument::printableSize(m_orientation);
        // Maps the report's layout pixels onto the printable area in points. A printable width of
        // 720 pixels on 540 points, for example, gives a factor of 0.75.
        painter->scale(m_printable.width() / layout.width(), m_printable.height() / layout.height());
        m_doc.paintSheet(*painter, m_index);
        painter->restore();
    }

private:
    const reports::ReportDocument &m_doc;
    int m_index;
    QRectF m_paper;
    QRectF m_printable;
    QPageLayout::Orientation m_orientation;
};

// A printer, drawn: the desktop's icon theme has "document-print" only where one
// is installed, and a bare X server has none.
QIcon drawnPrinterIcon()
{
    QIcon icon;
    // Each size is drawn on its own instead of being shrunk from one picture. At 16 the factor is
    // 0.5, so the outline of 1.5 comes out 0.75 pixels wide.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0); // drawn on a grid of 32
        const QPen outline(QColor(60, 60, 60), 1.5);
        // The sheet going in at the back.
        p.setPen(outline);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 2.5, 14, 10));
        // The body.
        p.setBrush(QColor(120, 124, 130));
        // Drawn over the back sheet, which ends at 12.5 while the body starts at 11, so the sheet
        // seems to go into it. The front sheet later covers the body from 18 down in the same way.
        p.drawRoundedRect(QRectF(2.5, 11, 27, 12), 2.5, 2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 180, 80));
        p.drawEllipse(QRectF(24, 14, 3, 3));
        // The printed sheet coming out in front, with lines of text.
        p.setPen(outline);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7.5, 18, 17, 12));
        p.setPen(QPen(QColor(60, 60, 60), 1.2));
        for (double y : {22.0, 25.0, 28.0})
            p.drawLine(QPointF(10.5, y), QPointF(21.5, y));
        // The painter must let go of the pixmap before the icon takes it.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// The drawn icon is an argument, so it is built at each call, even where the theme has its own.
QIcon printerIcon() { return QIcon::fromTheme(QStringLiteral("document-print"), drawnPrinterIcon()); }

// Two passes: the widest sheet must be known before any can be centred. The scene owns the items
// and the view owns the scene; m_pages only points to them, in page order.
ReportPageView::ReportPageView(const reports::ReportDocument &doc, QWidget *parent) : QGraphicsView(parent)
{
    auto *scene = new QGraphicsScene(this);
    scene->setBackgroundBrush(palette().color(QPalette::Dark));
    const QList<QPageLayout> layouts = doc.sheetLayouts();
    double widest = 0;
    for (const QPageLayout &l : layouts)
        widest = std::max(widest, l.fullRect(QPageLayout::Point).width());
    double y = kGap;
    // With sheets of 595 by 842 and 842 by 595 points, the first lies at x = (842 - 595) / 2 + 12
    // = 135.5 and y = 12, the second at x = 12 and y = 12 + 842 + 12 = 866.
    for (int i = 0; i < layouts.size(); ++i) {
        auto *item = new SheetItem(doc, i, layouts.at(i));
        // Sheets centred on one axis, each in its own width.
        item->setPos((widest - item->paperSize().width()) / 2 + kGap, y);
        scene->addItem(item);
        m_pages << item;
        y += item->paperSize().height() + kGap;
    }
    // y already holds the gap under the last sheet. The rectangle is set outright, since one grown
    // from the items would lack the outer gaps.
    scene->setSceneRect(0, 0, widest + 2 * kGap, y);
    setScene(scene);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setTransformationAnchor(QGraphicsView::AnchorViewCenter);
}

int ReportPageView::pageCount() const { return int(m_pages.size()); }
int ReportPageView::currentPage() const { return m_current; }

QList<QSizeF> ReportPageView::pageSizes() const
{
    QList<QSizeF> out;
    // The cast holds because the constructor puts nothing but SheetItem objects into m_pages.
    for (QGraphicsItem *item : m_pages)
        out << static_cast<SheetItem *>(item)->paperSize();
    return out;
}

// The paper alone, without its shadow, in viewport pixels; the result can lie partly or wholly
// outside the viewport. A page number out of range gives an empty rectangle.
QRect ReportPageView::pageRectInView(int page) const
{
    if (page < 1 || page > pageCount())
        return {};
    const SheetItem *item = static_cast<SheetItem *>(m_pages.at(page - 1));
    return mapFromScene(item->mapToScene(QRectF(QPointF(0, 0), item->paperSize()))).boundingRect();
}

void ReportPageView::setCurrentPage(int page)
{
    if (m_pages.isEmpty())
        return;
    page = std::clamp(page, 1, pageCount());
    QGraphicsItem *item = m_pages.at(page - 1);
    const QPointF top = mapFromScene(item->mapToScene(QPointF(0, 0)));
    // Scrolls by the distance of the sheet's top from the top of the view, less half a gap, which
    // stays visible above it: 12 pixels at zoom 2. The scroll bar stops at its range, so a last
    // short sheet may not get that far up.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(top.y()) - int(kGap * zoomFactor() / 2));
    // Settled after the scrolling, because moving the bar runs scrollContentsBy(), which may have
    // picked a neighbouring sheet. The page asked for wins, even if it does not reach the middle
    // of the view.
    if (m_current != page) {
        m_current = page;
        emit currentPageChanged(page);
    }
}

void ReportPageView::setZoom(double factor)
{
    // Remembered first: the new transform can move the scroll bars and so change m_current.
    // Zooming thus ends at the top of the page that was current before.
    const int page = m_current;
    setTransform(QTransform::fromScale(factor, factor));
    setCurrentPage(page);
}

void ReportPageView::zoomIn()
{
    // Drops the fitting, or the next resize would undo the zoom chosen by hand.
    m_fit = Fit::None;
    setZoom(zoomFactor() * 1.25);
}

void ReportPageView::zoomOut()
{
    m_fit = Fit::None;
    setZoom(zoomFactor() / 1.25);
}

void ReportPageView::fitToWidth()
{
    // Noted before the width is tested, so that resizeEvent() goes on fitting from here on.
    m_fit = Fit::Width;
    const double width = scene()->sceneRect().width();
    if (width > 0)
        setZoom((viewport()->width() - 2) / width);
}

void ReportPageView::fitInView()
{
    m_fit = Fit::Page;
    if (m_pages.isEmpty())
        return;
    // Fits the current sheet at its own size, with a gap on each side. A sheet of 595 by 842 needs
    // 619 by 866; in a viewport of 1002 by 702 the ratios are 1.62 and 0.81, and the smaller lets
    // both sides fit.
    const QSizeF paper = static_cast<SheetItem *>(m_pages.at(m_current - 1))->paperSize() + QSizeF(2 * kGap, 2 * kGap);
    setZoom(std::min((viewport()->width() - 2) / paper.width(), (viewport()->height() - 2) / paper.height()));
}

void ReportPageView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    if (m_fit == Fit::Width)
        fitToWidth();
    else if (m_fit == Fit::Page)
        fitInView();
}

// Runs on every scroll, whether by wheel, drag, scroll bar or code, which makes it the one place
// where moving the view updates the current page.
void ReportPageView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    // The current page is the one across the middle of the view.
    const QPointF middle = mapToScene(viewport()->rect().center());
    for (int i = 0; i < m_pages.size(); ++i) {
        const QRectF r = m_pages.at(i)->sceneBoundingRect().adjusted(0, -kGap, 0, 0);
        // The bands of neighbouring sheets overlap around the gap, and the first match wins, so
        // the gap counts to the upper sheet. With two sheets 842 high, the first band ends at 869
        // and the second starts at 853: page 2 becomes current at 869.
        if (middle.y() >= r.top() && middle.y() < r.bottom() + kGap) {
            if (m_current != i + 1) {
                m_current = i + 1;
                emit currentPageChanged(m_current);
            }
            break;
        }
    }
}

ReportPreview::ReportPreview(const reports::ReportDocument &doc, QWidget *parent)
    : QDialog(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    // A report of many wide sheets is read best on the whole screen.
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinMaxButtonsHint);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new QToolBar(this);
    m_bar->setObjectName(QStringLiteral("previewToolBar"));
    // Zoom and navigation show icons with tool tips; the commands a clerk looks for
    // by name (print, export, close) their captions too, set on each of their buttons.
    m_bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(m_bar);
    m_view = new ReportPageView(m_doc, this);
    m_view->setObjectName(QStringLiteral("previewView"));
    layout->addWidget(m_view, 1);
    // The spin box is made further down. The lambda reads the member only when the signal comes,
    // so nothing may scroll or zoom the view before that.
    connect(m_view, &ReportPageView::currentPageChanged, this, [this](int page) { pageNumber->setValue(page); });

    auto iconAction = [this](const QString &name, const QString &text, const QIcon &icon) {
        auto *a = new QAction(icon, text, this);
        a->setObjectName(name);
        m_bar->addAction(a);
        return a;
    };
    auto action = [this, iconAction](const QString &name, const QString &text, QStyle::StandardPixmap icon) {
        return iconAction(name, text, style()->standardIcon(icon));
    };
    // Works only on an action already on the bar, since the bar makes the button when the action
    // is added.
    auto captioned = [this](QAction *a) {
        if (auto *button = qobject_cast<QToolButton *>(m_bar->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    };
    actPrint = iconAction(QStringLiteral("actPrint"), QStringLiteral("Печать"),
                          printerIcon());
    captioned(actPrint);
    actExport = action(QStringLiteral("actExport"), QStringLiteral("Экспорт"), QStyle::SP_DialogSaveButton);
    captioned(actExport);
    auto *menu = new QMenu(this);
    for (const FormatInfo &f : kFormats) {
        const reports::ExportFormat format = f.format;
        menu->addAction(QString::fromUtf8(f.text), this, [this, format] { guard([&] { exportTo(format); }); });
    }
    actExport->setMenu(menu);
    // A press opens the menu at once, as an export cannot start without a format.
    if (auto *button = qobject_cast<QToolButton *>(m_bar->widgetForAction(actExport)))
        button->setPopupMode(QToolButton::InstantPopup);
    m_bar->addSeparator();

    actZoomIn = action(QStringLiteral("actZoomIn"), QStringLiteral("Увеличить"), QStyle::SP_ArrowUp);
    actZoomOut = action(QStringLiteral("actZoomOut"), QStringLiteral("Уменьшить"), QStyle::SP_ArrowDown);
    actFitWidth = action(QStringLiteral("actFitWidth"), QStringLiteral("По ширине"), QStyle::SP_ToolBarHorizontalExtensionButton);
    actFitPage = action(QStringLiteral("actFitPage"), QStringLiteral("Страница целиком"), QStyle::SP_TitleBarMaxButton);
    m_bar->addSeparator();
    actFirst = action(QStringLiteral("actFirst"), QStringLiteral("Первая страница"), QStyle::SP_MediaSkipBackward);
    actPrevious = action(QStringLiteral("actPrevious"), QStringLiteral("Предыдущая страница"), QStyle::SP_MediaSeekBackward);
    pageNumber = new QSpinBox(this);
    pageNumber->setObjectName(QStringLiteral("pageNumber"));
    pageNumber->setMinimum(1);
    // The value is reported when the entry is finished, not at each key: typing 12 does not go to
    // page 1 on the way.
    pageNumber->setKeyboardTracking(false);
    m_bar->addWidget(pageNumber)->setObjectName(QStringLiteral("pageNumber"));
    m_pageCount = new QLabel(this);
    m_pageCount->setObjectName(QStringLiteral("pageCount"));
    m_bar->addWidget(m_pageCount)->setObjectName(QStringLiteral("pageCount"));
    actNext = action(QStringLiteral("actNext"), QStringLiteral("Следующая страница"), QStyle::SP_MediaSeekForward);
    actLast = action(QStringLiteral("actLast"), QStringLiteral("Последняя страница"), QStyle::SP_MediaSkipForward);
    m_bar->addSeparator();
    actClose = action(QStringLiteral("actClose"), QStringLiteral("Закрыть"), QStyle::SP_DialogCloseButton);
    captioned(actClose);
    for (QAction *a : {actZoomIn, actZoomOut, actFitWidth, actFitPage, actFirst, actPrevious, actNext, actLast})
        a->setToolTip(a->text());

    connect(actPrint, &QAction::triggered, this, [this] { guard([&] { print(); }); });
    connect(actZoomIn, &QAction::triggered, m_view, [this] { m_view->zoomIn(); });
    connect(actZoomOut, &QAction::triggered, m_view, [this] { m_view->zoomOut(); });
    connect(actFitWidth, &QAction::triggered, m_view, [this] { m_view->fitToWidth(); });
    connect(actFitPage, &QAction::triggered, m_view, [this] { m_view->fitInView(); });
    connect(actFirst, &QAction::triggered, this, [this] { showPage(1); });
    // May ask for page 0 here, or for one past the last with the next button; showPage() brings
    // both back into range.
    connect(actPrevious, &QAction::triggered, this, [this] { showPage(m_view->currentPage() - 1); });
    connect(actNext, &QAction::triggered, this, [this] { showPage(m_view->currentPage() + 1); });
    connect(actLast, &QAction::triggered, this, [this] { showPage(m_view->pageCount()); });
    connect(pageNumber, &QSpinBox::valueChanged, this, [this](int page) {
        // Ends the loop between view and spin box. When scrolling changes the page, the view has
        // already stored the number it reports, so nothing more happens; without the test each
        // such change would snap the view to the top of the sheet.
        if (page != m_view->currentPage())
            showPage(page);
    });
    connect(actClose, &QAction::triggered, this, &QDialog::accept);

    askExportFile = [this](const QString &suggested, const QString &filter) {
        return askSaveFileName(this, QStringLiteral("Экспорт отчета"), suggested, filter);
    };
    askPrint = [this](QPrinter &printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    resize(1000, 760);
    pagesChanged();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::showPage(int page)
{
    // The upper bound is kept at 1 or more, because std::clamp needs its bounds in order even for
    // a report without sheets.
    page = std::clamp(page, 1, std::max(1, m_view->pageCount()));
    m_view->setCurrentPage(page);
    pageNumber->setValue(page);
}

void ReportPreview::pagesChanged()
{
    const int count = m_view->pageCount();
    // The maximum goes before the value, since a spin box cuts a value to its range: at its
    // default maximum of 99, page 120 would turn into 99. Without sheets the box stays at 1 while
    // the label shows 0.
    pageNumber->setMaximum(std::max(1, count));
    m_pageCount->setText(QStringLiteral(" из %1 ").arg(count));
    pageNumber->setValue(m_view->currentPage());
}

void ReportPreview::print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(reports::ReportDocument::pageLayout(QPageLayout::Portrait));
    // With askPrint empty the report prints unasked, whereas an empty askExportFile in exportTo()
    // means no export.
    if (askPrint && !askPrint(printer))
        return;
    m_doc.print(&printer);
}

void ReportPreview::exportTo(reports::ExportFormat format)
{
    const FormatInfo &f = info(format);
    const QString suffix = QString::fromLatin1(f.suffix);
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path = askExportFile ? askExportFile(QDir(dir).filePath(m_exportName + suffix), QString::fromUtf8(f.filter))
                                 : QString();
    if (path.isEmpty())
        return;
    // The chosen format decides the ending, whatever was typed: for PDF, "a" becomes "a.pdf",
    // "a.PDF" stays, and "a.txt" becomes "a.txt.pdf".
    if (!path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    QString error;
    if (!reports::exportReport(m_doc, path, format, &error))
        showError(error);
}

} // namespace qira
