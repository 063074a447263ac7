#include "entry/mainwindow.h"
#include "entry/menubarkeys.h"
#include "entry/orgselector.h"
#include "entry/protocolview.h"
#include "entry/sectiongrid.h"
#include "entry/sectionpages.h"
#include "entry/reportswindow.h"
#include "entry/update_controller.h"
#include "entry/output_controller.h"
#include "entry/branchmergedialog.h"
#include "entry/checkrun_controller.h"
#include "entry/helpwindow.h"
#include "entry/institutiondetailsdialog.h"
#include "entry/aboutdialog.h"
#include "entry/classifier_controller.h"
#include "exchange/packagecommand.h"

#include "data/dm.h"
#include "entry/commandcontext.h"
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

MainWindow::MainWindow(Database &connection, QWidget *parent) : QMainWindow(parent), m_db(connection)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(mainWindowCaption());

    buildMenu();
    m_menuKeys = new MenuBarKeys(m_menuBar, this);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    // Tight: on a laptop's screen every pixel goes to the grid's rows.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    auto *orgPanel = new QWidget(central);
    auto *orgLayout = new QHBoxLayout(orgPanel);
    orgLayout->setContentsMargins(0, 0, 0, 0);
    auto *orgLabel = new QLabel(QStringLiteral("Выбрать ОО"), orgPanel);
    institutionSelector = new OrgSelector(orgPanel);
    institutionSelector->setObjectName(QStringLiteral("institutionSelector"));
    orgLayout->addWidget(orgLabel);
    orgLayout->addWidget(institutionSelector, 1);
    layout->addWidget(orgPanel);

    infoLine = new QLabel(central);
    infoLine->setObjectName(QStringLiteral("infoLine"));
    infoLine->setFixedHeight(36);
    infoLine->setAlignment(Qt::AlignCenter);
    infoLine->setFrameShape(QFrame::StyledPanel);
    QFont bold = infoLine->font();
    bold.setBold(true);
    infoLine->setFont(bold);
    layout->addWidget(infoLine);

    protocolSplitter = new QSplitter(Qt::Vertical, central);
    protocolSplitter->setObjectName(QStringLiteral("protocolSplitter"));
    protocolSplitter->setChildrenCollapsible(false);
    sectionTabs = new QTabWidget(protocolSplitter);
    sectionTabs->setObjectName(QStringLiteral("sectionTabs"));
    protocolPanel = new QFrame(protocolSplitter);
    protocolPanel->setObjectName(QStringLiteral("protocolPanel"));
    protocolPanel->setFrameShape(QFrame::Box);
    protocolSplitter->addWidget(sectionTabs);
    protocolSplitter->addWidget(protocolPanel);
    protocolSplitter->setStretchFactor(0, 1);
    m_protocol = new ProtocolView(m_db, protocolPanel, protocolSplitter, this);
    layout->addWidget(protocolSplitter, 1);
    setCentralWidget(central);

    m_pages = new SectionPages(
        sectionTabs, infoLine,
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
    connect(sectionTabs, &QTabWidget::currentChanged, m_protocol, [this] { m_protocol->fitToPage(); });
    connect(m_pages, &SectionPages::rowPageShown, m_protocol, [this] { m_protocol->fitToPage(); });
    // Leaving a grid stores what was typed there (and the totals a row page feeds).
    connect(m_pages, &SectionPages::gridLeft, this, [this] { guard([&] { commitPendingEdits(); }); });
    connect(m_pages, &SectionPages::helpRequested, this, [this] { guard([&] { showClassifierHelp(); }); });

    connect(institutionSelector, &OrgSelector::aboutToPopup, this, [this] { onSelectorAboutToPopup(); });
    // The section reloads once the chosen organisation is current, never on the
    // close of the drop-down alone, which Qt runs while the old one still is.
    connect(institutionSelector, &OrgSelector::institutionChosen, this, [this] { onInstitutionChosen(); });
    connect(institutionSelector, &OrgSelector::currentIdChanged, this, [this] {
        if (const std::optional<int> id = institutionSelector->currentId())
            m_lastCurrentId = id;
        updateInstitutionMenus();
        emit currentInstitutionChanged();
    });

    updateInstitutionMenus();

    // The restored size; the window opens maximised.
    resize(1000, 700);
    setWindowState(windowState() | Qt::WindowMaximized);
}

MainWindow::~MainWindow() = default;

void MainWindow::checkGroup(const QString &errId, int form, int errSection)
{
    if (!controlData)
        return;
    checks::runRatioGroup(m_db, *controlData, errId, form, errSection);
}

void MainWindow::showProtocol(const QString &queryName, const QVariantList &params)
{
    m_protocol->show(queryName, params);
}

void MainWindow::showCurrentProtocol()
{
    const std::optional<Institution> current = currentInstitution();
    if (current)
        m_protocol->reportErrors(current->id, FormId);
}

void MainWindow::runChecks()
{
    if (!m_checkRun)
        m_checkRun = std::make_unique<CheckRunController>(commandContext(), [this] { showCurrentProtocol(); });
    m_checkRun->runChecks();
}

void MainWindow::wheelEvent(QWheelEvent *event)
{
    m_protocol->scroll(event);
    QMainWindow::wheelEvent(event); // the turn goes on as it came
}

QAction *MainWindow::addTopButton(const QString &objectName, const QString &caption, int icon, bool built,
                                void (MainWindow::*handler)())
{
    return bindEntry(m_menuBar->addAction(style()->standardIcon(QStyle::StandardPixmap(icon)), caption),
                     objectName, caption, built, handler);
}

QAction *MainWindow::bindEntry(QAction *action, const QString &objectName, const QString &caption, bool built,
                             void (MainWindow::*handler)())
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

QMenu *MainWindow::addTopMenu(const QString &objectName, const QString &caption, int icon)
{
    auto *menu = new QMenu(caption, this);
    QAction *action = menu->menuAction();
    action->setObjectName(objectName);
    action->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
    action->setToolTip(caption);
    action->setStatusTip(caption);
    m_menuBar->addAction(action);
    if (auto *button = qobject_cast<QToolButton *>(m_menuBar->widgetForAction(action)))
        button->setPopupMode(QToolButton::InstantPopup);
    m_entries.insert(caption, action);
    return menu;
}

QAction *MainWindow::addEntry(QMenu *menu, const QString &objectName, const QString &caption, bool built,
                            void (MainWindow::*handler)())
{
    return bindEntry(menu->addAction(caption), objectName, caption, built, handler);
}

void MainWindow::buildMenu()
{
    m_menuBar = new QToolBar(QStringLiteral("Главное меню"), this);
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    m_menuBar->setMovable(false);
    m_menuBar->setFloatable(false);
    m_menuBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Large buttons, but not so large that a laptop screen loses a grid row to them.
    m_menuBar->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, m_menuBar);

    // Entries whose commands are not part of this build are shown, but disabled.
    // (no framed-square icons on the bar: at this size they read as buttons held down)
    addTopButton(QStringLiteral("detailsAction"), QStringLiteral("Реквизиты"),
                 QStyle::SP_FileDialogContentsView, true, &MainWindow::showDetails);
    m_menuBar->addSeparator();

    QMenu *output = addTopMenu(QStringLiteral("outputMenu"), QStringLiteral("Выходной файл"),
                               QStyle::SP_DialogSaveButton);
    m_outputMenu = output->menuAction();
    QAction *makeXml =
        addEntry(output, QStringLiteral("ministryPackageAction"), QStringLiteral("Сформировать выходной файл"), true);
    makeXml->setData(2);
    // The group line goes and comes with the menu, so that no two lines meet.
    m_outputSeparator = m_menuBar->addSeparator();

    QMenu *service = addTopMenu(QStringLiteral("serviceMenu"), QStringLiteral("Сервис"),
                                QStyle::SP_DirIcon);
    m_headPackageAction = addEntry(service, QStringLiteral("headPackageAction"),
                                  QStringLiteral("Сформировать данные для головной ОО"), true);
    m_headPackageAction->setData(1);
    m_branchMergeAction = addEntry(service, QStringLiteral("branchMergeAction"),
                                      QStringLiteral("Загрузить данные филиала"), true,
                                      &MainWindow::mergeBranchData);
    service->addSeparator();
    QAction *backup =
        addEntry(service, QStringLiteral("backupAction"), QStringLiteral("Создать резервную копию БД"), true);
    backup->setData(4);
    addEntry(service, QStringLiteral("restoreAction"), QStringLiteral("Восстановить резервную копию БД"),
             true, &MainWindow::restoreFromBackup);
    // The output entries share one handler, told apart by their tag.
    for (QAction *a : {makeXml, m_headPackageAction, backup})
        connect(a, &QAction::triggered, this, [this, a] { guard([&] { runOutputCommand(a->data().toInt()); }); });
    m_menuBar->addSeparator();

    QMenu *printed = addTopMenu(QStringLiteral("printedFormsMenu"), QStringLiteral("Печатные формы"),
                                QStyle::SP_FileIcon);
    addEntry(printed, QStringLiteral("reportAction"), QStringLiteral("Отчет"), true,
             &MainWindow::showReports);
    m_menuBar->addSeparator();

    QMenu *control = addTopMenu(QStringLiteral("checksMenu"), QStringLiteral("Контроль"),
                                QStyle::SP_DialogApplyButton);
    addEntry(control, QStringLiteral("checkProtocolAction"), QStringLiteral("Протокол контроля"), true,
             &MainWindow::runChecks);
    m_menuBar->addSeparator();

    QMenu *help = addTopMenu(QStringLiteral("helpMenu"), QStringLiteral("Справка"),
                             QStyle::SP_DialogHelpButton);
    QAction *contents = addEntry(help, QStringLiteral("helpContentsAction"), QStringLiteral("Содержание F1"), true,
                                 &MainWindow::openHelpContents);
    // The caption promises F1: the key works wherever the focus is in the window.
    // It lives on an action of the window's own, since a shortcut of the menu
    // entry would be shown a second time beside the caption.
    auto *helpKey = new QAction(this);
    helpKey->setObjectName(QStringLiteral("helpKeyAction"));
    helpKey->setShortcut(QKeySequence(Qt::Key_F1));
    helpKey->setShortcutContext(Qt::WindowShortcut);
    connect(helpKey, &QAction::triggered, contents, &QAction::trigger);
    addAction(helpKey);
    addEntry(help, QStringLiteral("aboutAction"), QStringLiteral("О Программе"), true,
             &MainWindow::showAbout);
    addEntry(help, QStringLiteral("instructionsAction"), QStringLiteral("Указания по заполнению формы QIRA-1"),
             true, &MainWindow::openFillingInstructions);
    m_menuBar->addSeparator();

    QAction *update = addTopButton(QStringLiteral("updateAction"), QStringLiteral("Обновление"),
                                   QStyle::SP_BrowserReload, true, &MainWindow::checkForUpdateOnRequest);
    update->setToolTip(QStringLiteral("Проверить наличие новой версии ПО"));
    update->setStatusTip(update->toolTip());
    m_menuBar->addSeparator();

    addTopButton(QStringLiteral("exitAction"), QStringLiteral("Выйти"), QStyle::SP_DialogCloseButton, true,
                 &MainWindow::exitProgram);
}

QAction *MainWindow::menuAction(const QString &caption) const { return m_entries.value(caption); }

std::optional<Institution> MainWindow::currentInstitution() const
{
    const std::optional<int> id = institutionSelector->currentId();
    if (!id)
        return std::nullopt;
    for (const Institution &inst : m_institutions)
        if (inst.id == *id)
            return inst;
    return std::nullopt;
}

void MainWindow::updateInstitutionMenus()
{
    const std::optional<Institution> current = currentInstitution();
    const bool head = current && current->isHead();
    const bool branch = current && !current->isHead();
    m_outputMenu->setVisible(head);
    m_outputSeparator->setVisible(head);
    m_branchMergeAction->setVisible(head);
    m_headPackageAction->setVisible(branch);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        prepareOnFirstShow();
    }
}

void MainWindow::prepareOnFirstShow()
{
    useDecimalComma();
    setWindowTitle(mainWindowCaption());
    setFormIdentity();
    // The check protocol appears only when a check run has something to show.
    protocolPanel->hide();
    reconnect();
    guard([&] { buildPages(FormId); });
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

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_startCheckWaiting && event->type() == QEvent::Expose && watched == windowHandle() &&
        windowHandle()->isExposed())
        startCheckOnceDrawn();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::startCheckOnceDrawn()
{
    m_startCheckWaiting = false;
    windowHandle()->removeEventFilter(this);
    // Queued: the exposure in hand draws the window first.
    QMetaObject::invokeMethod(this, [this] { checkForUpdate(0); }, Qt::QueuedConnection);
}

void MainWindow::reconnect()
{
    // The clerk goes on typing for the organisation that was current before the
    // reconnection: "Temp.txt" may have been written meanwhile by another
    // instance or by the details window, so it only decides at start and when
    // that organisation is gone.
    const std::optional<int> before = institutionSelector->currentId() ? institutionSelector->currentId() : m_lastCurrentId;
    // The lists close with the connection; whatever fails below leaves them closed.
    m_institutions.clear();
    institutionSelector->setInstitutions(m_institutions);
    updateInstitutionMenus();

    guard(
        [&] {
            Database &db = m_db;
            DataModule::connectDatabase(db);
            DbType = readDbType(db);
            cleanInstitutionNames(db);
            // The forms of study and the row descriptions must be there to be opened.
            requireTables(db, {QStringLiteral("T_VO"), QStringLiteral("T_FORM_ROW")});

            m_institutions = loadInstitutions(db);
            institutionSelector->setInstitutions(m_institutions);
            if (!before || !institutionSelector->setCurrentId(*before)) {
                const int at = locateInstitution(m_institutions, readRememberedInst());
                if (at >= 0)
                    institutionSelector->setCurrentId(m_institutions.at(at).id);
            }
            updateInstitutionMenus();
        },
        connectErrorPrefix(), MsgIcon::Warning);
}

void MainWindow::buildPages(int formId)
{
    m_pages->buildPages(m_db, formId);
    classifier().attach(m_pages);
}

ClassifierController &MainWindow::classifier()
{
    if (!m_classifier)
        m_classifier = new ClassifierController(commandContext(), this);
    return *m_classifier;
}

void MainWindow::addSpecialityRow() { classifier().addSpecialityRow(); }

void MainWindow::removeSpecialityRow() { classifier().removeSpecialityRow(); }

void MainWindow::checkForUpdate(int mode)
{
    if (!m_update)
        m_update = std::make_unique<UpdateController>(this);
    m_update->checkForUpdate(mode);
}

void MainWindow::checkForUpdateOnRequest()
{
    // Pending grid edits are not committed first: the check touches no data.
    checkForUpdate(1);
}

void MainWindow::commitPendingEdits() { m_pages->commitPendingEdits(); }

void MainWindow::reconnectAndReload()
{
    reconnect();
    guard([&] { reloadVisiblePage(); });
}

void MainWindow::reloadVisiblePage()
{
    updateInstitutionMenus();
    m_pages->reloadVisiblePage();
    emit sectionReloaded();
}

void MainWindow::onSelectorAboutToPopup()
{
    // A pending edit belongs to the organisation it was typed for: it is
    // committed while that one is still current, and when it cannot be, the
    // drop-down stays shut so that the organisation cannot change under it.
    if (!guard([&] { commitPendingEdits(); })) {
        institutionSelector->keepClosed();
        return;
    }
    // Organisations added meanwhile (a new branch) appear in the drop-down.
    guard([&] {
        m_institutions = loadInstitutions(m_db);
        institutionSelector->setInstitutions(m_institutions);
    });
}

void MainWindow::onInstitutionChosen()
{
    guard([&] { reloadVisiblePage(); });
}

void MainWindow::openProgramDocument(const QString &fileName)
{
    const QString path = programFile(fileName);
    // A missing document or no viewer for it: nothing happens.
    if (QFileInfo(path).isFile())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void MainWindow::openHelpContents()
{
    commitPendingEdits();
    // The help document shipped in the program's folder, shown by the program
    // itself: no viewer for it needs to be installed. Missing, it shows nothing.
    showHelpContents(programFile(QStringLiteral("qira1help.html")), this);
}

void MainWindow::openFillingInstructions()
{
    commitPendingEdits();
    openProgramDocument(QStringLiteral("info.pdf"));
}

void MainWindow::showDetails()
{
    commitPendingEdits();
    createDetailsDialog()->exec(); // frees itself when closed
}

void MainWindow::showAbout()
{
    commitPendingEdits();
    showAboutBox(this);
}

// The help window commits nothing: it only explains the classifiers.
void MainWindow::showClassifierHelp() { showHelpWindow(this); }

void MainWindow::showReports()
{
    commitPendingEdits();
    auto *window = new ReportsWindow(m_db, [this] { return currentInstitution(); }, this);
    window->exec(); // frees itself when closed
}

void MainWindow::exitProgram()
{
    commitPendingEdits();
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The close box commits a pending edit as "Выйти" does; when that fails the
    // window stays open rather than lose the value.
    if (!guard([&] { commitPendingEdits(); })) {
        event->ignore();
        return;
    }
    rememberAndRelease();
    event->accept();
}

void MainWindow::rememberAndRelease()
{
    if (const std::optional<Institution> current = currentInstitution())
        guard([&] { rememberInstitution(current->id); });
    m_db.disconnect();
    emit closing();
}

OutputController &MainWindow::output()
{
    if (!m_output) {
        m_output = std::make_unique<OutputController>(commandContext(), [this] { reconnectAndReload(); });
        // The package commands run their pre-checks first; a refusal shows the
        // protocol in the bottom panel, a pass takes a shown one away.
        auto precheck = [this](exchange::PackageKind kind) {
            const std::optional<Institution> current = currentInstitution();
            if (!current)
                return false;
            exchange::PrecheckContext ctx = exchange::precheckContext({current->id, current->parentId});
            ctx.progress = m_output->currentProgress();
            ctx.showProtocol = [this](const QString &query, const QVariantList &params) {
                showProtocol(query, params);
            };
            if (!exchange::precheckPackage(m_db, kind, ctx))
                return false;
            // The data now pass: a protocol of an earlier refusal no longer holds.
            m_protocol->close();
            return true;
        };
        m_output->precheckBranchPackage = [precheck] { return precheck(exchange::PackageKind::Branch); };
        m_output->precheckMinistryPackage = [precheck] { return precheck(exchange::PackageKind::Ministry); };
    }
    return *m_output;
}

void MainWindow::runOutputCommand(int tag) { output().runOutputCommand(tag); }

bool MainWindow::writeBackup(const QString &folder) { return output().writeBackup(folder); }

void MainWindow::restoreFromBackup() { output().restoreFromBackup(); }

void MainWindow::mergeBranchData()
{
    // The merge window's own connection must see what was typed here.
    commitPendingEdits();
    const std::optional<Institution> current = currentInstitution();
    createMergeDialog(current ? current->parentId : 0)->exec(); // frees itself when closed
}

InstitutionDetailsDialog *MainWindow::createDetailsDialog()
{
    auto *window = new InstitutionDetailsDialog(m_db, [this] { return currentInstitution(); }, this);
    connect(window, &InstitutionDetailsDialog::closed, this, &MainWindow::reconnectAndReload);
    return window;
}

BranchMergeDialog *MainWindow::createMergeDialog(int headParentId)
{
    auto *window = new BranchMergeDialog(headParentId, this);
    connect(window, &BranchMergeDialog::closed, this, &MainWindow::reconnectAndReload);
    return window;
}

CommandContext MainWindow::commandContext()
{
    return {m_db, this, [this] { return currentInstitution(); }, [this] { commitPendingEdits(); }};
}

} // namespace qira
