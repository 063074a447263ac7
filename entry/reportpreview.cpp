#include "entry/reportpreview.h"

#include "core/guard.h"
#include "core/messages.h"
#include "reports/reportdocument.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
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
constexpr FormatInfo kFormats[] = {
    {reports::ExportFormat::Pdf, "PDF", "Файл PDF (*.pdf)", ".pdf"},
    {reports::ExportFormat::Text, "Текст", "Текстовый файл (*.txt)", ".txt"},
    {reports::ExportFormat::Odt, "ODT", "Документ ODF (*.odt)", ".odt"},
};
const FormatInfo &info(reports::ExportFormat format)
{
    for (const FormatInfo &f : kFormats)
        if (f.format == format)
            return f;
    return kFormats[0];
}
} // namespace

ReportPreview::ReportPreview(const reports::ReportDocument &doc, QWidget *parent)
    : QDialog(parent), m_doc(doc), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    // A report of many wide sheets is read best on the whole screen.
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinMaxButtonsHint);
    m_printer->setPageLayout(reports::ReportDocument::pageLayout(QPageLayout::Portrait));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new QToolBar(this);
    m_bar->setObjectName(QStringLiteral("previewToolBar"));
    m_bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(m_bar);
    m_view = new QPrintPreviewWidget(m_printer.get(), this);
    m_view->setObjectName(QStringLiteral("previewView"));
    m_view->setZoomMode(QPrintPreviewWidget::FitToWidth);
    layout->addWidget(m_view, 1);
    connect(m_view, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *p) { m_doc.print(p); });
    connect(m_view, &QPrintPreviewWidget::previewChanged, this, [this] { pagesChanged(); });

    auto action = [this](const QString &name, const QString &text, QStyle::StandardPixmap icon) {
        auto *a = new QAction(style()->standardIcon(icon), text, this);
        a->setObjectName(name);
        m_bar->addAction(a);
        return a;
    };
    actPrint = action(QStringLiteral("actPrint"), QStringLiteral("Печать"), QStyle::SP_FileDialogDetailedView);
    actExport = action(QStringLiteral("actExport"), QStringLiteral("Экспорт"), QStyle::SP_DialogSaveButton);
    auto *menu = new QMenu(this);
    for (const FormatInfo &f : kFormats) {
        const reports::ExportFormat format = f.format;
        menu->addAction(QString::fromUtf8(f.text), this, [this, format] { guard([&] { exportTo(format); }); });
    }
    actExport->setMenu(menu);
    if (auto *button = qobject_cast<QToolButton *>(m_bar->widgetForAction(actExport)))
        button->setPopupMode(QToolButton::InstantPopup);
    m_bar->addSeparator();

    m_bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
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
    pageNumber->setKeyboardTracking(false);
    m_bar->addWidget(pageNumber)->setObjectName(QStringLiteral("pageNumber"));
    m_pageCount = new QLabel(this);
    m_pageCount->setObjectName(QStringLiteral("pageCount"));
    m_bar->addWidget(m_pageCount)->setObjectName(QStringLiteral("pageCount"));
    actNext = action(QStringLiteral("actNext"), QStringLiteral("Следующая страница"), QStyle::SP_MediaSeekForward);
    actLast = action(QStringLiteral("actLast"), QStringLiteral("Последняя страница"), QStyle::SP_MediaSkipForward);
    m_bar->addSeparator();
    actClose = action(QStringLiteral("actClose"), QStringLiteral("Закрыть"), QStyle::SP_DialogCloseButton);
    if (auto *button = qobject_cast<QToolButton *>(m_bar->widgetForAction(actClose)))
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (QAction *a : {actZoomIn, actZoomOut, actFitWidth, actFitPage, actFirst, actPrevious, actNext, actLast})
        a->setToolTip(a->text());

    connect(actPrint, &QAction::triggered, this, [this] { guard([&] { print(); }); });
    connect(actZoomIn, &QAction::triggered, m_view, [this] { m_view->zoomIn(); });
    connect(actZoomOut, &QAction::triggered, m_view, [this] { m_view->zoomOut(); });
    connect(actFitWidth, &QAction::triggered, m_view, [this] { m_view->fitToWidth(); });
    connect(actFitPage, &QAction::triggered, m_view, [this] { m_view->fitInView(); });
    connect(actFirst, &QAction::triggered, this, [this] { showPage(1); });
    connect(actPrevious, &QAction::triggered, this, [this] { showPage(m_view->currentPage() - 1); });
    connect(actNext, &QAction::triggered, this, [this] { showPage(m_view->currentPage() + 1); });
    connect(actLast, &QAction::triggered, this, [this] { showPage(m_view->pageCount()); });
    connect(pageNumber, &QSpinBox::valueChanged, this, [this](int page) {
        if (page != m_view->currentPage())
            showPage(page);
    });
    connect(actClose, &QAction::triggered, this, &QDialog::accept);

    askExportFile = [this](const QString &suggested, const QString &filter) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт отчета"), suggested, filter);
    };
    askPrint = [this](QPrinter &printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    resize(1000, 760);
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::showPage(int page)
{
    page = std::clamp(page, 1, std::max(1, m_view->pageCount()));
    m_view->setCurrentPage(page);
    pageNumber->setValue(page);
}

void ReportPreview::pagesChanged()
{
    const int count = m_view->pageCount();
    pageNumber->setMaximum(std::max(1, count));
    m_pageCount->setText(QStringLiteral(" из %1 ").arg(count));
    pageNumber->setValue(m_view->currentPage());
}

void ReportPreview::print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(reports::ReportDocument::pageLayout(QPageLayout::Portrait));
    if (askPrint && !askPrint(printer))
        return;
    m_doc.print(&printer);
}

void ReportPreview::exportTo(reports::ExportFormat format)
{
    const FormatInfo &f = info(format);
    const QString suffix = QString::fromLatin1(f.suffix);
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path = askExportFile ? askExportFile(QDir(dir).filePath(QStringLiteral("Отчет") + suffix), QString::fromUtf8(f.filter))
                                 : QString();
    if (path.isEmpty())
        return;
    if (!path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    QString error;
    if (!reports::exportReport(m_doc, path, format, &error))
        showError(error);
}

} // namespace qira
