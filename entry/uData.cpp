#include "entry/uData.h"
#include "entry/menubarkeys.h"
#include "entry/orgselector.h"
#include "entry/protocolview.h"
#include "entry/sectiongrid.h"
#include "entry/sectionpages.h"
#include "entry/uReports.h"
#include "entry/uAddFil.h"
#include "entry/update_controller.h"
#include "entry/output_controller.h"
#include "entry/uLoadData.h"
#include "entry/checkrun_controller.h"
#include "entry/uHelp.h"
#include "entry/uInfo.h"
#include "entry/uLogo.h"
#include "entry/classifier_controller.h"
#include "exchange/packagecommand.h"

#include "data/dm.h"
#include "core/formglobals.h"
#include "core/guard.h"
#include "core/programdir.h"
#include "checks/ratiochecks.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <QWheelEvent>

namespace qira {

TfrmData *frmData = nullptr;

void openMainWindow()
{
    auto *window = new TfrmData;
    frmData = window;
    window->showMaximized();
}

TfrmData::TfrmData(QWidget *parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmData"));
    setWindowTitle(mainWindowCaption());

    buildMenu();
    m_menuKeys = new MenuBarKeys(dxBarManager1Bar1, this);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    // Tight: on a laptop's screen every pixel goes to the grid's rows.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    auto *orgPanel = new QWidget(central);
    auto *orgLayout = new QHBoxLayout(orgPanel);
    orgLayout->setContentsMargins(0, 0, 0, 0);
    auto *orgLabel = new QLabel(QStringLiteral("Выбрать ОО"), orgPanel);
    List_Inst = new OrgSelector(orgPanel);
    List_Inst->setObjectName(QStringLiteral("List_Inst"));
    orgLayout->addWidget(orgLabel);
    orgLayout->addWidget(List_Inst, 1);
    layout->addWidget(orgPanel);

    PanelInfo = new QLabel(central);
    PanelInfo->setObjectName(QStringLiteral("PanelInfo"));
    PanelInfo->setFixedHeight(36);
    PanelInfo->setAlignment(Qt::AlignCenter);
    PanelInfo->setFrameShape(QFrame::StyledPanel);
    QFont bold = PanelInfo->font();
    bold.setBold(true);
    PanelInfo->setFont(bold);
    layout->addWidget(PanelInfo);

    cxSplitter1 = new QSplitter(Qt::Vertical, central);
    cxSplitter1->setObjectName(QStringLiteral("cxSplitter1"));
    cxSplitter1->setChildrenCollapsible(false);
    cxPageControl1 = new QTabWidget(cxSplitter1);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    Panel_ReportVerification = new QFrame(cxSplitter1);
    Panel_ReportVerification->setObjectName(QStringLiteral("Panel_ReportVerification"));
    Panel_ReportVerification->setFrameShape(QFrame::Box);
    cxSplitter1->addWidget(cxPageControl1);
    cxSplitter1->addWidget(Panel_ReportVerification);
    cxSplitter1->setStretchFactor(0, 1);
    m_protocol = new ProtocolView(Panel_ReportVerification, cxSplitter1, this);
    layout->addWidget(cxSplitter1, 1);
    setCentralWidget(central);

    m_pages = new SectionPages(
        cxPageControl1, PanelInfo,
        [this]() -> std::optional<int> {
            if (const std::optional<Institution> current = currentInstitution())
                return current->id;
            return std::nullopt;
        },
        this);
    // The protocol opens without hiding the rows of the grid on view.
    m_protocol->visibleGrid = [this]() -> QTableView * { return m_pages->boundGrids().value(0); };
    // Each section's page, and each of a section's row pages, has its own share
    // of fixed lines over its grid: the panel fits itself again once the page
    // turned to is loaded.
    connect(cxPageControl1, &QTabWidget::currentChanged, m_protocol, [this] { m_protocol->fitToPage(); });
    connect(m_pages, &SectionPages::rowPageShown, m_protocol, [this] { m_protocol->fitToPage(); });
    // Leaving a grid stores what was typed there (and the totals a row page feeds).
    connect(m_pages, &SectionPages::gridLeft, this, [this] { guard([&] { CheckBrowse(); }); });
    connect(m_pages, &SectionPages::helpRequested, this, [this] { guard([&] { cxLabel58Click(); }); });

    connect(List_Inst, &OrgSelector::aboutToPopup, this, [this] { List_InstEnter(); });
    // The section reloads once the chosen organisation is current, never on the
    // close of the drop-down alone, which Qt runs while the old one still is.
    connect(List_Inst, &OrgSelector::institutionChosen, this, [this] { List_InstCloseUp(); });
    connect(List_Inst, &OrgSelector::currentIdChanged, this, [this] {
        if (const std::optional<int> id = List_Inst->currentId())
            m_lastCurrentId = id;
        updateInstitutionMenus();
        emit currentInstitutionChanged();
    });

    updateInstitutionMenus();

    // FormCreate: the restored size; the window opens maximised.
    resize(1000, 700);
    setWindowState(windowState() | Qt::WindowMaximized);
}

TfrmData::~TfrmData()
{
    if (frmData == this)
        frmData = nullptr;
}

void TfrmData::Proverka(const QString &errId, int form, int errSection)
{
    if (!ControlQuery || !DM)
        return;
    checks::runRatioGroup(DM->DBConn, *ControlQuery, errId, form, errSection);
}

void TfrmData::ShowProtocol(const QString &QueryName, const QVariantList &Params)
{
    m_protocol->show(QueryName, Params);
}

void TfrmData::Report_Err()
{
    const std::optional<Institution> current = currentInstitution();
    if (current)
        m_protocol->reportErrors(current->id, FormId);
}

void TfrmData::dxBarButtonControlClick()
{
    if (!m_checkRun)
        m_checkRun = std::make_unique<CheckRunController>(this);
    m_checkRun->dxBarButtonControlClick();
}

void TfrmData::wheelEvent(QWheelEvent *event)
{
    m_protocol->scroll(event);
    QMainWindow::wheelEvent(event); // the turn goes on as it came
}

QAction *TfrmData::addTopButton(const QString &objectName, const QString &caption, int icon, bool built,
                                void (TfrmData::*handler)())
{
    return bindEntry(dxBarManager1Bar1->addAction(style()->standardIcon(QStyle::StandardPixmap(icon)), caption),
                     objectName, caption, built, handler);
}

QAction *TfrmData::bindEntry(QAction *action, const QString &objectName, const QString &caption, bool built,
                             void (TfrmData::*handler)())
{
    action->setObjectName(objectName);
    action->setToolTip(caption);
    action->setStatusTip(caption);
    action->setEnabled(built);
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] { guard([&] { (this->*handler)(); }); });
    m_entries.insert(caption, action);
    return action;
}

QMenu *TfrmData::addTopMenu(const QString &objectName, const QString &caption, int icon)
{
    auto *menu = new QMenu(caption, this);
    QAction *action = menu->menuAction();
    action->setObjectName(objectName);
    action->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
    action->setToolTip(caption);
    action->setStatusTip(caption);
    dxBarManager1Bar1->addAction(action);
    if (auto *button = qobject_cast<QToolButton *>(dxBarManager1Bar1->widgetForAction(action)))
        button->setPopupMode(QToolButton::InstantPopup);
    m_entries.insert(caption, action);
    return menu;
}

QAction *TfrmData::addEntry(QMenu *menu, const QString &objectName, const QString &caption, bool built,
                            void (TfrmData::*handler)())
{
    return bindEntry(menu->addAction(caption), objectName, caption, built, handler);
}

void TfrmData::buildMenu()
{
    dxBarManager1Bar1 = new QToolBar(QStringLiteral("Главное меню"), this);
    dxBarManager1Bar1->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    dxBarManager1Bar1->setMovable(false);
    dxBarManager1Bar1->setFloatable(false);
    dxBarManager1Bar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Large buttons, but not so large that a laptop screen loses a grid row to them.
    dxBarManager1Bar1->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, dxBarManager1Bar1);

    // Entries whose commands are not part of this build are shown, but disabled.
    // (no framed-square icons on the bar: at this size they read as buttons held down)
    addTopButton(QStringLiteral("dxBarButtonInfo"), QStringLiteral("Реквизиты"),
                 QStyle::SP_FileDialogContentsView, true, &TfrmData::dxBarButtonInfoClick);
    dxBarManager1Bar1->addSeparator();

    QMenu *output = addTopMenu(QStringLiteral("dxBarSubItem5"), QStringLiteral("Выходной файл"),
                               QStyle::SP_DialogSaveButton);
    dxBarSubItemOutput = output->menuAction();
    QAction *makeXml =
        addEntry(output, QStringLiteral("dxBarButtonMakeXML"), QStringLiteral("Сформировать выходной файл"), true);
    makeXml->setData(2);
    // The group line goes and comes with the menu, so that no two lines meet.
    dxBarSeparatorOutput = dxBarManager1Bar1->addSeparator();

    QMenu *service = addTopMenu(QStringLiteral("dxBarSubItem1"), QStringLiteral("Сервис"),
                                QStyle::SP_DirIcon);
    dxBarButtonForHead = addEntry(service, QStringLiteral("dxBarButtonMakeForMainInst"),
                                  QStringLiteral("Сформировать данные для головной ОО"), true);
    dxBarButtonForHead->setData(1);
    dxBarButtonLoadDataFil = addEntry(service, QStringLiteral("dxBarButtonLoadDataFil"),
                                      QStringLiteral("Загрузить данные филиала"), true,
                                      &TfrmData::dxBarButtonLoadDataFilClick);
    service->addSeparator();
    QAction *backup =
        addEntry(service, QStringLiteral("dxBarButton_MakeBackup"), QStringLiteral("Создать резервную копию БД"), true);
    backup->setData(4);
    addEntry(service, QStringLiteral("dxBarButtonLoadFromBackup"), QStringLiteral("Восстановить резервную копию БД"),
             true, &TfrmData::dxBarButtonLoadFromBackupClick);
    // The output entries share one handler, told apart by their tag.
    for (QAction *a : {makeXml, dxBarButtonForHead, backup})
        connect(a, &QAction::triggered, this, [this, a] { guard([&] { OperationINOUT(a->data().toInt()); }); });
    dxBarManager1Bar1->addSeparator();

    QMenu *printed = addTopMenu(QStringLiteral("dxBarSubItem2"), QStringLiteral("Печатные формы"),
                                QStyle::SP_FileIcon);
    addEntry(printed, QStringLiteral("dxBarButtonReport"), QStringLiteral("Отчет"), true,
             &TfrmData::dxBarButtonReportClick);
    dxBarManager1Bar1->addSeparator();

    QMenu *control = addTopMenu(QStringLiteral("dxBarSubItemControl"), QStringLiteral("Контроль"),
                                QStyle::SP_DialogApplyButton);
    addEntry(control, QStringLiteral("dxBarButtonControl"), QStringLiteral("Протокол контроля"), true,
             &TfrmData::dxBarButtonControlClick);
    dxBarManager1Bar1->addSeparator();

    QMenu *help = addTopMenu(QStringLiteral("dxBarSubItemHelp"), QStringLiteral("Справка"),
                             QStyle::SP_DialogHelpButton);
    QAction *contents = addEntry(help, QStringLiteral("dxBarButtonHelp"), QStringLiteral("Содержание F1"), true,
                                 &TfrmData::dxBarButtonHelpClick);
    // The caption promises F1: the key works wherever the focus is in the window.
    // It lives on an action of the window's own, since a shortcut of the menu
    // entry would be shown a second time beside the caption.
    auto *helpKey = new QAction(this);
    helpKey->setObjectName(QStringLiteral("dxBarButtonHelpKey"));
    helpKey->setShortcut(QKeySequence(Qt::Key_F1));
    helpKey->setShortcutContext(Qt::WindowShortcut);
    connect(helpKey, &QAction::triggered, contents, &QAction::trigger);
    addAction(helpKey);
    addEntry(help, QStringLiteral("dxBarButtonAbout"), QStringLiteral("О Программе"), true,
             &TfrmData::dxBarButtonAboutClick);
    addEntry(help, QStringLiteral("dxBarLargeButton2"), QStringLiteral("Указания по заполнению формы QIRA-1"),
             true, &TfrmData::dxBarLargeButton2Click);
    dxBarManager1Bar1->addSeparator();

    QAction *update = addTopButton(QStringLiteral("dxBarLargeButton4"), QStringLiteral("Обновление"),
                                   QStyle::SP_BrowserReload, true, &TfrmData::dxBarLargeButton4Click);
    update->setToolTip(QStringLiteral("Проверить наличие новой версии ПО"));
    update->setStatusTip(update->toolTip());
    dxBarManager1Bar1->addSeparator();

    addTopButton(QStringLiteral("dxBarLargeButton9"), QStringLiteral("Выйти"), QStyle::SP_DialogCloseButton, true,
                 &TfrmData::dxBarLargeButton9Click);
}

QAction *TfrmData::menuAction(const QString &caption) const { return m_entries.value(caption); }

std::optional<Institution> TfrmData::currentInstitution() const
{
    const std::optional<int> id = List_Inst->currentId();
    if (!id)
        return std::nullopt;
    for (const Institution &inst : T_List_Inst2)
        if (inst.id == *id)
            return inst;
    return std::nullopt;
}

void TfrmData::updateInstitutionMenus()
{
    const std::optional<Institution> current = currentInstitution();
    const bool head = current && current->isHead();
    const bool branch = current && !current->isHead();
    dxBarSubItemOutput->setVisible(head);
    dxBarSeparatorOutput->setVisible(head);
    dxBarButtonLoadDataFil->setVisible(head);
    dxBarButtonForHead->setVisible(branch);
}

void TfrmData::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmData::FormShow()
{
    useDecimalComma();
    setWindowTitle(mainWindowCaption());
    setFormIdentity();
    // The check protocol appears only when a check run has something to show.
    Panel_ReportVerification->hide();
    DbActivate();
    guard([&] { DataGrid(FormId); });
    // Last, the silent update check. Its notice is a message box: asked for
    // now, while the window is not yet on the screen, it would stand alone on
    // an empty screen. The check runs once the window has been exposed, which
    // draws it; the notice then stands over the drawn window.
    m_startCheckWaiting = true;
    if (QWindow *handle = windowHandle()) {
        handle->installEventFilter(this);
        if (handle->isExposed())
            startCheckOnceDrawn();
    }
}

bool TfrmData::eventFilter(QObject *watched, QEvent *event)
{
    if (m_startCheckWaiting && event->type() == QEvent::Expose && watched == windowHandle() &&
        windowHandle()->isExposed())
        startCheckOnceDrawn();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmData::startCheckOnceDrawn()
{
    m_startCheckWaiting = false;
    windowHandle()->removeEventFilter(this);
    // Queued: the exposure in hand draws the window first.
    QMetaObject::invokeMethod(this, [this] { CheckUpdate(0); }, Qt::QueuedConnection);
}

void TfrmData::DbActivate()
{
    // The clerk goes on typing for the organisation that was current before the
    // reconnection: "Temp.txt" may have been written meanwhile by another
    // instance or by the details window, so it only decides at start and when
    // that organisation is gone.
    const std::optional<int> before = List_Inst->currentId() ? List_Inst->currentId() : m_lastCurrentId;
    // The lists close with the connection; whatever fails below leaves them closed.
    T_List_Inst2.clear();
    List_Inst->setInstitutions(T_List_Inst2);
    updateInstitutionMenus();

    guard(
        [&] {
            if (!DM)
                throw DbError(QStringLiteral("модуль данных не создан"));
            Database &db = DM->DBConn;
            TDM::connectDatabase(db);
            DbType = readDbType(db);
            cleanInstitutionNames(db);
            // The forms of study and the row descriptions must be there to be opened.
            requireTables(db, {QStringLiteral("T_VO"), QStringLiteral("T_FORM_ROW")});

            T_List_Inst2 = loadInstitutions(db);
            List_Inst->setInstitutions(T_List_Inst2);
            if (!before || !List_Inst->setCurrentId(*before)) {
                const int at = locateInstitution(T_List_Inst2, readRememberedInst());
                if (at >= 0)
                    List_Inst->setCurrentId(T_List_Inst2.at(at).id);
            }
            updateInstitutionMenus();
        },
        connectErrorPrefix(), MsgIcon::Warning);
}

void TfrmData::DataGrid(int formId)
{
    if (DM) {
        m_pages->DataGrid(DM->DBConn, formId);
        classifier().attach(m_pages);
    }
}

ClassifierController &TfrmData::classifier()
{
    if (!m_classifier)
        m_classifier = new ClassifierController(this);
    return *m_classifier;
}

void TfrmData::AddNewRecClick() { classifier().AddNewRecClick(); }

void TfrmData::DelRecClick() { classifier().DelRecClick(); }

void TfrmData::CheckUpdate(int mode)
{
    if (!m_update)
        m_update = std::make_unique<UpdateController>(this);
    m_update->CheckUpdate(mode);
}

void TfrmData::dxBarLargeButton4Click()
{
    // Pending grid edits are not committed first: the check touches no data.
    CheckUpdate(1);
}

void TfrmData::CheckBrowse() { m_pages->CheckBrowse(); }

void TfrmData::cxPageControl1Change()
{
    updateInstitutionMenus();
    m_pages->cxPageControl1Change();
    emit sectionReloaded();
}

void TfrmData::List_InstEnter()
{
    // A pending edit belongs to the organisation it was typed for: it is
    // committed while that one is still current, and when it cannot be, the
    // drop-down stays shut so that the organisation cannot change under it.
    if (!guard([&] { CheckBrowse(); })) {
        List_Inst->keepClosed();
        return;
    }
    // Organisations added meanwhile (a new branch) appear in the drop-down.
    guard([&] {
        T_List_Inst2 = loadInstitutions(DM->DBConn);
        List_Inst->setInstitutions(T_List_Inst2);
    });
}

void TfrmData::List_InstCloseUp()
{
    guard([&] { cxPageControl1Change(); });
}

void TfrmData::openProgramDocument(const QString &fileName)
{
    const QString path = programFile(fileName);
    // A missing document or no viewer for it: nothing happens.
    if (QFileInfo(path).isFile())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void TfrmData::dxBarButtonHelpClick()
{
    CheckBrowse();
    // The help document shipped in the program's folder, shown by the program
    // itself: no viewer for it needs to be installed. Missing, it shows nothing.
    showHelpContents(programFile(QStringLiteral("qira1help.html")), this);
}

void TfrmData::dxBarLargeButton2Click()
{
    CheckBrowse();
    openProgramDocument(QStringLiteral("info.pdf"));
}

void TfrmData::dxBarButtonInfoClick()
{
    CheckBrowse();
    showInfoWindow(this); // reconnects this window and reloads its section when it closes
}

void TfrmData::dxBarButtonAboutClick()
{
    CheckBrowse();
    showAboutBox(this);
}

// The help window commits nothing: it only explains the classifiers.
void TfrmData::cxLabel58Click() { showHelpWindow(this); }

void TfrmData::dxBarButtonReportClick()
{
    CheckBrowse();
    auto *window = new TfrmReports([this] { return currentInstitution(); }, this);
    window->exec(); // frees itself when closed
}

void TfrmData::dxBarLargeButton9Click()
{
    CheckBrowse();
    close();
}

void TfrmData::closeEvent(QCloseEvent *event)
{
    // The close box commits a pending edit as "Выйти" does; when that fails the
    // window stays open rather than lose the value.
    if (!guard([&] { CheckBrowse(); })) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TfrmData::FormClose()
{
    if (const std::optional<Institution> current = currentInstitution())
        guard([&] { rememberInstitution(current->id); });
    if (DM)
        DM->DBConn.disconnect();
    if (frmAddFil) {
        frmAddFil->hide();
        frmAddFil->close();
    }
}

OutputController &TfrmData::output()
{
    if (!m_output) {
        m_output = std::make_unique<OutputController>(this);
        // The package commands run their pre-checks first; a refusal shows the
        // protocol in the bottom panel, a pass takes a shown one away.
        auto precheck = [this](exchange::PackageKind kind) {
            const std::optional<Institution> current = currentInstitution();
            if (!current)
                return false;
            exchange::PrecheckContext ctx = exchange::precheckContext({current->id, current->parentId});
            ctx.progress = m_output->currentProgress();
            ctx.showProtocol = [this](const QString &query, const QVariantList &params) {
                ShowProtocol(query, params);
            };
            if (!exchange::precheckPackage(DM->DBConn, kind, ctx))
                return false;
            // The data now pass: a protocol of an earlier refusal no longer holds.
            m_protocol->close();
            return true;
        };
        m_output->CheckOutputXMLforFIL = [precheck] { return precheck(exchange::PackageKind::Branch); };
        m_output->CheckOutputXML = [precheck] { return precheck(exchange::PackageKind::Ministry); };
    }
    return *m_output;
}

void TfrmData::OperationINOUT(int tag) { output().OperationINOUT(tag); }

bool TfrmData::MakeBackup(const QString &BackupPath) { return output().MakeBackup(BackupPath); }

void TfrmData::dxBarButtonLoadFromBackupClick() { output().dxBarButtonLoadFromBackupClick(); }

void TfrmData::dxBarButtonLoadDataFilClick()
{
    // The merge window's own connection must see what was typed here.
    CheckBrowse();
    const std::optional<Institution> current = currentInstitution();
    auto *window = new TfrmLoadData(current ? current->parentId : 0, this);
    window->exec();
}

} // namespace qira
