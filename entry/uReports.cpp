/*
 * Lets the user produce one of two printed forms for the current organisation and hands the
 * finished document to a preview. Both report buttons go through run(), which asks the callback
 * for the organisation at that moment, builds the document and passes it to showPreview. The
 * buttons are disabled for the whole run, preview included, and are enabled again afterwards.
 */
#include "entry/uReports.h"
#include "entry/reportpreview.h"

#include "core/formglobals.h"
#include "core/guard.h"
#include "core/messages.h"
#include "data/dm.h"
#include "reports/formhash.h"
#include "reports/printform.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qira {

TfrmReports::TfrmReports(std::function<std::optional<Institution>()> current, QWidget *parent)
    : QDialog(parent), m_current(std::move(current))
{
    setObjectName(QStringLiteral("frmReports"));
    setWindowTitle(QStringLiteral("Отчеты"));
    setAttribute(Qt::WA_DeleteOnClose); // FormClose: the window frees itself
    auto *layout = new QVBoxLayout(this);

    Label1 = new QLabel(QStringLiteral("1. Формирование заполненного отчета может занять некоторое время."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label2 = new QLabel(QStringLiteral("2. Для того, чтобы отобразились разделы по формам обучения, должна быть "
                                       "залолнена хотя бы одна ячейка в любом разделе по соответствующей форме "
                                       "обучения. "),
                        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    btnShowRep = new QPushButton(style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("Отчет"), this);
    btnShowRep->setObjectName(QStringLiteral("btnShowRep"));
    btnShowRepSvod = new QPushButton(this);
    btnShowRepSvod->setObjectName(QStringLiteral("btnShowRepSvod"));
    // A push button does not wrap its text; a label inside it does.
    auto *svodText = new QLabel(QStringLiteral("Свод (формирует головная образовательная организация при наличии  "
                                               "филиала (-ов))"),
                                btnShowRepSvod);
    svodText->setObjectName(QStringLiteral("btnShowRepSvodCaption"));
    svodText->setWordWrap(true);
    svodText->setAlignment(Qt::AlignCenter);
    // The icon and caption cover the button, so mouse events are passed through them to it.
    svodText->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *svodIcon = new QLabel(btnShowRepSvod);
    svodIcon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogListView).pixmap(16, 16));
    svodIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *svodLayout = new QHBoxLayout(btnShowRepSvod);
    svodLayout->setContentsMargins(8, 4, 8, 4);
    svodLayout->addWidget(svodIcon);
    svodLayout->addWidget(svodText, 1);
    // The button has no text of its own, so assistive tools get the caption from here.
    btnShowRepSvod->setAccessibleName(svodText->text());
    // The button's size hint ignores the labels inside it, so the height is set by hand: a caption
    // needing 48 pixels at width 240 gives 58.
    btnShowRepSvod->setMinimumHeight(svodText->heightForWidth(240) + 10);
    btnClose = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // A hidden widget takes no room in the layout, so it adds nothing to the window height
    // computed below.
    btnClose->setVisible(false);

    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(btnShowRep);
    layout->addWidget(btnShowRepSvod);
    layout->addWidget(btnClose);
    layout->addStretch(1);
    // The designed client size, grown where this platform's fonts need more room.
    resize(329, std::max(199, layout->totalHeightForWidth(329)));

    connect(btnShowRep, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(btnShowRepSvod, &QPushButton::clicked, this, [this] { btnShowRepSvodClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    // A default only: assigning showPreview after construction replaces it, and an empty function
    // makes run() build the document without showing it.
    showPreview = [this](const reports::ReportDocument &doc, const QString &name) { preview(doc, name); };
}

void TfrmReports::BitBtn1Click() { run(false); }
void TfrmReports::btnShowRepSvodClick() { run(true); }
void TfrmReports::btnCloseClick() { close(); }

void TfrmReports::run(bool svod)
{
    // Keeps a second run from being started by a click while this one is at work or its preview is
    // open.
    btnShowRep->setEnabled(false);
    btnShowRepSvod->setEnabled(false);
    setCursor(Qt::WaitCursor);
    guard([&] {
        // With no callback, no current organisation or no data module, the run ends silently,
        // without a message or a preview.
        const std::optional<Institution> inst = m_current ? m_current() : std::nullopt;
        if (!inst || !DM)
            return;
        // Read once and captured by value, so the form and its hash callback work with the same
        // form number throughout the run.
        const int formId = FormId;
        reports::PrintedForm form(DM->DBConn, formId, [formId](Database &db, int org, int type) {
            return reports::printedFormHash(db, org, type, formId);
        });
        reports::ReportDocument doc;
        form.build(svod ? reports::ReportKind::Svod : reports::ReportKind::Report, inst->id, inst->parentId, doc);
        // The default preview returns only when the user closes it, so the wait cursor must go
        // first or it would stay on this window all that time.
        unsetCursor();
        if (showPreview)
            showPreview(doc, svod ? QStringLiteral("Свод") : QStringLiteral("Отчет"));
    });
    // However the run ended, the window is ready for the next.
    unsetCursor();
    btnShowRep->setEnabled(true);
    btnShowRepSvod->setEnabled(true);
}

void TfrmReports::preview(const reports::ReportDocument &doc, const QString &name)
{
    // The dialog and the document, which belongs to run(), both live on the stack. That holds
    // because exec() blocks until the preview is closed; a non-modal show() would leave it without
    // its document.
    ReportPreview dialog(doc, this);
    // The export suggests the report's own name: a consolidated form saved as
    // "Отчет" would be taken for the organisation's own one.
    dialog.setExportName(name);
    dialog.exec();
}

} // namespace qira
