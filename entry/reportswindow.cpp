/*
 * Turns a button press into a printed form on screen. Both report kinds go through one run, which
 * asks for the current organisation, has the form built from the database into a document, and
 * passes that document with its name to a replaceable preview function. The document lives only as
 * long as the run, so the preview has to be done with it before it returns. The window takes no
 * new run from its buttons until then.
 */
#include "entry/reportswindow.h"
#include "entry/reportpreview.h"

#include "core/formglobals.h"
#include "core/guard.h"
#include "core/messages.h"
#include "data/database.h"
#include "reports/formhash.h"
#include "reports/printform.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qira {

// The window must be created with new, as closing it deletes it, and db is kept by reference, so
// it has to outlive the window.
ReportsWindow::ReportsWindow(Database &db, std::function<std::optional<Institution>()> current, QWidget *parent)
    : QDialog(parent), m_db(db), m_current(std::move(current))
{
    setObjectName(QStringLiteral("reports"));
    setWindowTitle(QStringLiteral("Отчеты"));
    setAttribute(Qt::WA_DeleteOnClose); // close: the window frees itself
    auto *layout = new QVBoxLayout(this);

    durationNote = new QLabel(QStringLiteral("1. Формирование заполненного отчета может занять некоторое время."), this);
    durationNote->setObjectName(QStringLiteral("durationNote"));
    durationNote->setWordWrap(true);
    studyFormsNote = new QLabel(QStringLiteral("2. Для того, чтобы отобразились разделы по формам обучения, должна быть "
                                       "залолнена хотя бы одна ячейка в любом разделе по соответствующей форме "
                                       "обучения. "),
                        this);
    studyFormsNote->setObjectName(QStringLiteral("studyFormsNote"));
    studyFormsNote->setWordWrap(true);
    reportButton = new QPushButton(style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("Отчет"), this);
    reportButton->setObjectName(QStringLiteral("reportButton"));
    summaryButton = new QPushButton(this);
    summaryButton->setObjectName(QStringLiteral("summaryButton"));
    // A push button does not wrap its text; a label inside it does.
    auto *svodText = new QLabel(QStringLiteral("Свод (формирует головная образовательная организация при наличии  "
                                               "филиала (-ов))"),
                                summaryButton);
    svodText->setObjectName(QStringLiteral("summaryButtonCaption"));
    svodText->setWordWrap(true);
    svodText->setAlignment(Qt::AlignCenter);
    // The caption covers much of the button, so the mouse has to reach through it for a press on
    // the text to press the button.
    svodText->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *svodIcon = new QLabel(summaryButton);
    svodIcon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogListView).pixmap(16, 16));
    svodIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *svodLayout = new QHBoxLayout(summaryButton);
    svodLayout->setContentsMargins(8, 4, 8, 4);
    svodLayout->addWidget(svodIcon);
    svodLayout->addWidget(svodText, 1);
    // The button has no text of its own, so assistive tools get its name from the caption.
    summaryButton->setAccessibleName(svodText->text());
    // A push button's size hint ignores a layout placed inside it, so the height comes from the
    // caption wrapped at 240 pixels. The extra 10 cover the layout's margins of 4 above and 4
    // below: a caption 45 high gives a button at least 55 high.
    summaryButton->setMinimumHeight(svodText->heightForWidth(240) + 10);
    closeButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Закрыть"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setVisible(false);

    layout->addWidget(durationNote);
    layout->addWidget(studyFormsNote);
    layout->addWidget(reportButton);
    layout->addWidget(summaryButton);
    layout->addWidget(closeButton);
    layout->addStretch(1);
    // The designed client size, grown where this platform's fonts need more room.
    resize(329, std::max(199, layout->totalHeightForWidth(329)));

    connect(reportButton, &QPushButton::clicked, this, [this] { showReport(); });
    connect(summaryButton, &QPushButton::clicked, this, [this] { showSummary(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { closeWindow(); });
    showPreview = [this](const reports::ReportDocument &doc, const QString &name) { preview(doc, name); };
}

void ReportsWindow::showReport() { run(false); }
void ReportsWindow::showSummary() { run(true); }
void ReportsWindow::closeWindow() { close(); }

void ReportsWindow::run(bool svod)
{
    reportButton->setEnabled(false);
    summaryButton->setEnabled(false);
    setCursor(Qt::WaitCursor);
    guard([&] {
        // The organisation is asked for at each run, so a change made while the window is open
        // counts. With none, the return leaves just the lambda, and the buttons still come back
        // below.
        const std::optional<Institution> inst = m_current ? m_current() : std::nullopt;
        if (!inst)
            return;
        const int formId = FormId;
        reports::PrintedForm form(m_db, formId, [formId](Database &db, int org, int type) {
            return reports::printedFormHash(db, org, type, formId);
        });
        reports::ReportDocument doc;
        form.build(svod ? reports::ReportKind::Svod : reports::ReportKind::Report, inst->id, inst->parentId, doc);
        // The preview can stay open for long, so the wait cursor ends before it opens. The later
        // call covers a run that stopped earlier.
        unsetCursor();
        if (showPreview)
            showPreview(doc, svod ? QStringLiteral("Свод") : QStringLiteral("Отчет"));
    });
    // However the run ended, the window is ready for the next.
    unsetCursor();
    reportButton->setEnabled(true);
    summaryButton->setEnabled(true);
}

void ReportsWindow::preview(const reports::ReportDocument &doc, const QString &name)
{
    // The dialog keeps a reference to doc; being modal and local, it is gone before run lets the
    // document go.
    ReportPreview dialog(doc, this);
    // The export suggests the report's own name: a consolidated form saved as
    // "Отчет" would be taken for the organisation's own one.
    dialog.setExportName(name);
    dialog.exec();
}

} // namespace qira
