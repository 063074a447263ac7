#pragma once
// The main window: the organisation selector, the menu bar and the section pages.

#include "data/institutions.h"

#include <QHash>
#include <QVariantList>
#include <QMainWindow>
#include <memory>
#include <optional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;

namespace qira {

namespace checks {
class ControlData;
}
class OrgSelector;
class UpdateController;
class OutputController;
class CheckRunController;
class ClassifierController;
class MenuBarKeys;
struct CommandContext;
class BranchMergeDialog;
class Database;
class InstitutionDetailsDialog;
class ProtocolView;
class SectionPages;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // connection: the shared connection, which this window reconnects and its
    // commands work on.
    explicit MainWindow(Database &connection, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Reconnects the shared connection and prepares the organisation list; the
    // organisation current before stays current while it exists ("Temp.txt"
    // decides at start and when it is gone). A failure is shown as a warning and
    // leaves the window open.
    void reconnect();
    // Builds the section pages described by the database.
    void buildPages(int formId);
    // The update check; mode 0 is the silent check at start.
    void checkForUpdate(int mode);
    // Commits pending grid edits before a command acts.
    void commitPendingEdits();
    // Reloads the visible section for the current organisation.
    void reloadVisiblePage();
    // Both, for whatever another window or a command changed under this one.
    void reconnectAndReload();

    // The output entries (tag 1 branch package, 2 ministry package, 3 the package
    // sent to the server, 4 backup), the backup itself, the restore and the
    // branch-data merge window; entry/output_controller.h and entry/branchmergedialog.h.
    void runOutputCommand(int tag);
    bool writeBackup(const QString &folder);
    void restoreFromBackup();
    void mergeBranchData();
    OutputController &output();

    // One check group (0..29) for one organisation over the rows controlData
    // holds; every violated ratio becomes a row of T_ERROR. Whoever starts a check
    // run loads controlData first; without it nothing is checked.
    void checkGroup(const QString &errId, int form, int errSection);
    std::unique_ptr<checks::ControlData> controlData;

    // The check protocol in the bottom panel (entry/protocolview.h): the rows a
    // saved query returns, or the current organisation's protocol.
    void showProtocol(const QString &queryName, const QVariantList &params);
    void showCurrentProtocol();
    // "Протокол контроля": the check run over the selected organisation.
    void runChecks();
    ProtocolView *protocolView() const { return m_protocol; }

    // "Реквизиты", "О Программе" and the "Справка" labels of the section pages:
    // the details window, the about box and the help window (entry/institutiondetailsdialog.h,
    // entry/aboutdialog.h, entry/helpwindow.h).
    void showDetails();
    void showAbout();
    void showClassifierHelp();
    // The details window and the merge window as their commands open them:
    // this window reconnects and reloads its page when they close.
    InstitutionDetailsDialog *createDetailsDialog();
    BranchMergeDialog *createMergeDialog(int headParentId);

    // The menu of the speciality row pages' name column: the pick dialog and
    // the deletion of a speciality row (entry/classifier_controller.h).
    void addSpecialityRow();
    void removeSpecialityRow();
    ClassifierController &classifier();

    // The organisations as the selector lists them, and the current one.
    const QList<Institution> &institutions() const { return m_institutions; }
    std::optional<Institution> currentInstitution() const;

    // A menu entry by its caption (nullptr when there is none).
    QAction *menuAction(const QString &caption) const;
    QToolBar *menuBarTools() const { return m_menuBar; }
    // The keyboard of the bar (Alt, F10, arrows, Enter, Esc).
    MenuBarKeys *menuBarKeys() const { return m_menuKeys; }
    // The section pages, their grids and models.
    SectionPages *sectionPages() const { return m_pages; }

    OrgSelector *institutionSelector = nullptr;
    QLabel *infoLine = nullptr;
    QTabWidget *sectionTabs = nullptr;
    QSplitter *protocolSplitter = nullptr;
    QFrame *protocolPanel = nullptr;

signals:
    // The window is closing: the organisation is remembered and the connection released.
    void closing();
    // Another organisation became current.
    void currentInstitutionChanged();
    // The visible section was loaded again, for the organisation current now.
    void sectionReloaded();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override; // the wheel
    QMenu *createPopupMenu() override { return nullptr; } // the bar is not customisable

private:
    // What the controllers of the commands work on.
    CommandContext commandContext();
    void prepareOnFirstShow();
    // Runs the silent update check once the event in hand (the window's first
    // exposure) is through.
    void startCheckOnceDrawn();
    void rememberAndRelease();
    void buildMenu();
    QAction *addEntry(QMenu *menu, const QString &objectName, const QString &caption, bool built,
                      void (MainWindow::*handler)() = nullptr);
    QAction *addTopButton(const QString &objectName, const QString &caption, int icon, bool built,
                          void (MainWindow::*handler)() = nullptr);
    QMenu *addTopMenu(const QString &objectName, const QString &caption, int icon);
    // Names an entry, gives it its hint and state, and runs its handler under the guard.
    QAction *bindEntry(QAction *action, const QString &objectName, const QString &caption, bool built,
                       void (MainWindow::*handler)());
    void updateInstitutionMenus();
    // The drop-down is about to open: commit, then refresh the list.
    void onSelectorAboutToPopup();
    // The user chose another organisation: the visible section loads for it.
    void onInstitutionChosen();
    void openProgramDocument(const QString &fileName);

    void openHelpContents();
    void openFillingInstructions();
    void exitProgram();
    void showReports(); // the printed form's window (entry/reportswindow.h)
    void checkForUpdateOnRequest();

    QToolBar *m_menuBar = nullptr;
    QAction *m_outputMenu = nullptr;    // "Выходной файл": head organisation only
    QAction *m_outputSeparator = nullptr;
    QAction *m_headPackageAction = nullptr;    // branch only
    QAction *m_branchMergeAction = nullptr; // head organisation only
    QHash<QString, QAction *> m_entries;
    Database &m_db;
    QList<Institution> m_institutions;
    // The organisation current last, kept through a reconnection that failed.
    std::optional<int> m_lastCurrentId;
    SectionPages *m_pages = nullptr;
    bool m_shown = false;
    // The silent update check of the start waits for the window to be on the screen.
    bool m_startCheckWaiting = false;
    std::unique_ptr<UpdateController> m_update;
    std::unique_ptr<OutputController> m_output;
    std::unique_ptr<CheckRunController> m_checkRun;
    ClassifierController *m_classifier = nullptr; // child of the window
    ProtocolView *m_protocol = nullptr;
    MenuBarKeys *m_menuKeys = nullptr;
};

} // namespace qira
