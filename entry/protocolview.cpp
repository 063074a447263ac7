#include "entry/protocolview.h"
#include "core/errortext.h"

#include "core/guard.h"
#include "core/programdir.h"
#include "core/messages.h"
#include "data/dm.h"
#include "entry/filedialogs.h"
#include "reports/protocol.h"

#include <QApplication>
#include <algorithm>
#include <QDesktopServices>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace qira {

namespace {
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

ProtocolView::ProtocolView(QFrame *panel, QSplitter *splitter, QObject *parent)
    : QObject(parent), m_panel(panel), m_splitter(splitter)
{
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(panel);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolButton1 = toolButton(ToolBar1, QStringLiteral("ToolButton1"), QStringLiteral("Печать"),
                             QStyle::SP_FileDialogDetailedView);
    ToolButton6 = toolButton(ToolBar1, QStringLiteral("ToolButton6"), QStringLiteral("Экспорт"),
                             QStyle::SP_DialogSaveButton);
    ToolButton4 = toolButton(ToolBar1, QStringLiteral("ToolButton4"), QStringLiteral("Закрыть"),
                             QStyle::SP_DialogCloseButton);
    ToolBar1->addSeparator();
    layout->addWidget(ToolBar1);


    connect(ToolButton1, &QToolButton::clicked, this, [this] { guard([&] { print(); }); });
    connect(ToolButton6, &QToolButton::clicked, this, [this] { guard([&] { exportText(); }); });
    connect(ToolButton4, &QToolButton::clicked, this, [this] { guard([&] { close(); }); });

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

QPrintPreviewWidget *ProtocolView::preview() const
{
    // Made when a protocol is first shown: a printer loads the system's print
    // support, which the start of the program would otherwise wait for.
    if (!frxPreview1) {
        m_printer = std::make_unique<QPrinter>();
        m_printer->setPageLayout(reports::ReportDocument::pageLayout(QPageLayout::Portrait));
        frxPreview1 = new QPrintPreviewWidget(m_printer.get(), m_panel);
        frxPreview1->setObjectName(QStringLiteral("frxPreview1"));
        // The protocol is read at the type size of the section grids, not blown up
        // to the panel's width, so that the panel's share of the window shows rows.
        frxPreview1->setZoomMode(QPrintPreviewWidget::CustomZoom);
        frxPreview1->setZoomFactor(zoomForGridType());
        m_panel->layout()->addWidget(frxPreview1);
        static_cast<QVBoxLayout *>(m_panel->layout())->setStretchFactor(frxPreview1, 1);
        connect(frxPreview1, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) {
            if (m_doc)
                m_doc->print(printer);
        });
    }
    return frxPreview1;
}

double ProtocolView::zoomForGridType() const
{
    // At zoom 1 the preview shows a point of the page as a point of the screen.
    const QFontInfo grid(QApplication::font("QTableView"));
    return grid.pointSizeF() / reports::ReportDocument::kTextPointSize;
}

int ProtocolView::heightForRows(int rows) const
{
    // One protocol row: the rule's text takes two lines in its column, with the
    // cell's padding and border. Above the first row: the page's top margin, the
    // title (half again as large), the line under it, the table's heading of two
    // lines and the organisation's line.
    const double zoom = zoomForGridType();
    const QFontMetricsF type(QApplication::font("QTableView"));
    const double line = type.lineSpacing();
    const double row = 2 * line + 5 * zoom;
    const double margin = 10.0 / 25.4 * m_panel->logicalDpiY() * zoom;
    const double above = margin + (2 * 1.5 + 1 + 2 + 1) * line + 4 * 5 * zoom;
    const int bar = ToolBar1 ? ToolBar1->sizeHint().height() : 0;
    return int(bar + 2 * 24 + above + rows * row);
}

bool ProtocolView::isShown() const { return !m_panel->isHidden(); }

void ProtocolView::show(const QString &queryName, const QVariantList &params)
{
    auto doc = std::make_unique<reports::ReportDocument>();
    reports::buildProtocol(*doc, reports::protocolRows(DM->DBConn, queryName, params));
    display(std::move(doc));
}

void ProtocolView::reportErrors(int institutionId, int formId)
{
    const reports::ReportDataset rows = reports::protocolRows(
        DM->DBConn, QStringLiteral("Q_Err_Rep"), {institutionId, QString::number(formId)});
    if (rows.rows.isEmpty()) {
        showInformation(QStringLiteral("Ошибки в протоколе контроля отсутствуют."));
        if (isShown())
            close();
        return;
    }
    auto doc = std::make_unique<reports::ReportDocument>();
    reports::buildProtocol(*doc, rows);
    display(std::move(doc));
}

void ProtocolView::display(std::unique_ptr<reports::ReportDocument> doc)
{
    m_doc = std::move(doc);
    const bool opening = m_panel->isHidden();
    if (opening) {
        // Opening: the protocol gets a readable share of the window, the section the rest.
        m_panel->show();
        const QList<int> sizes = m_splitter->sizes();
        int total = 0;
        for (int s : sizes)
            total += s;
        const int at = m_splitter->indexOf(m_panel);
        if (at > 0 && total > 0) {
            QList<int> next(sizes.size(), 0);
            // At least the height that shows the protocol's first rows, as long as
            // the section keeps a third of the window.
            next[at] = std::max({192, total * 2 / 5, std::min(heightForRows(kRowsShown), total * 2 / 3)});
            next[0] = std::max(0, total - next[at]);
            m_splitter->setSizes(next);
        }
    }
    preview()->updatePreview();
    // The page's blank top margin is not worth a row: the view starts at its text
    // once the panel has its size.
    if (opening)
        QTimer::singleShot(0, this, [this] { scrollToText(); });
}

void ProtocolView::scrollToText()
{
    if (!frxPreview1 || m_panel->isHidden())
        return;
    auto *view = frxPreview1->findChild<QGraphicsView *>();
    if (!view || !view->scene())
        return;
    qreal top = 0;
    bool found = false;
    for (QGraphicsItem *item : view->scene()->items()) {
        if (item->parentItem())
            continue;
        const qreal y = item->sceneBoundingRect().top();
        top = found ? std::min(top, y) : y;
        found = true;
    }
    if (!found)
        return;
    const double margin = 10.0 / 25.4 * view->logicalDpiY() * zoomForGridType();
    const int pageTop = view->mapFromScene(QPointF(0, top)).y();
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->value() + pageTop + int(margin) - 8);
}

void ProtocolView::print()
{
    if (!m_doc)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(reports::ReportDocument::pageLayout(QPageLayout::Portrait));
    if (askPrint && !askPrint(printer))
        return;
    m_doc->print(&printer);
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
    QSaveFile file(path);
    const QByteArray bytes = m_doc->toPlainText().toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        showError(QStringLiteral("Не удалось записать файл %1 - %2").arg(QDir::toNativeSeparators(path), systemErrorText(file.errorString())));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ProtocolView::close()
{
    m_panel->hide();
    m_doc.reset();
    if (frxPreview1)
        frxPreview1->updatePreview();
}

void ProtocolView::scroll(const QWheelEvent *event)
{
    // The preview widget's page view is its one QGraphicsView child.
    if (!frxPreview1)
        return;
    auto *view = frxPreview1->findChild<QGraphicsView *>();
    if (!view)
        return;
    QScrollBar *bar = view->verticalScrollBar();
    const double steps = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    bar->setValue(bar->value() - int(steps * bar->singleStep()));
}

} // namespace qira
