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
class ProtocolView;
class SectionPages;

class TfrmData : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmData(QWidget *parent = nullptr);
    ~TfrmData() override;

    // Reconnects the shared connection and prepares the organisation list; the
    // organisation current before stays current while it exists ("Temp.txt"
    // decides at start and when it is gone). A failure is shown as a warning and
    // leaves the window open.
    void DbActivate();
    // Builds the section pages described by the database.
    void DataGrid(int formId);
    // The update check; mode 0 is the silent check at start.
    void CheckUpdate(int mode);
    // Commits pending grid edits before a command acts.
    void CheckBrowse();
    // Reloads the visible section for the current organisation.
    void cxPageControl1Change();

    // The output entries (tag 1 branch package, 2 ministry package, 3 the package
    // sent to the server, 4 backup), the backup itself, the restore and the
    // branch-data merge window; entry/output_controller.h and entry/uLoadData.h.
    void OperationINOUT(int tag);
    bool MakeBackup(const QString &BackupPath);
    void dxBarButtonLoadFromBackupClick();
    void dxBarButtonLoadDataFilClick();
    OutputController &output();

    // One check group (0..29) for one organisation over the rows ControlQuery
    // holds; every violated ratio becomes a row of T_ERROR. Whoever starts a check
    // run loads ControlQuery first; without it nothing is checked.
    void Proverka(const QString &errId, int form, int errSection);
    std::unique_ptr<checks::ControlData> ControlQuery;

    // The check protocol in the bottom panel (entry/protocolview.h): the rows a
    // saved query returns, or the current organisation's protocol.
    void ShowProtocol(const QString &QueryName, const QVariantList &Params);
    void Report_Err();
    // "Протокол контроля": the check run over the selected organisation.
    void dxBarButtonControlClick();
    ProtocolView *protocolView() const { return m_protocol; }

    // "Реквизиты", "О Программе" and the "Справка" labels of the section pages:
    // the details window, the about box and the help window (entry/uInfo.h,
    // entry/uLogo.h, entry/uHelp.h).
    void dxBarButtonInfoClick();
    void dxBarButtonAboutClick();
    void cxLabel58Click();

    // The menu of the speciality row pages' name column: the pick dialog and
    // the deletion of a speciality row (entry/classifier_controller.h).
    void AddNewRecClick();
    void DelRecClick();
    ClassifierController &classifier();

    // The organisations as the selector lists them, and the current one.
    const QList<Institution> &institutions() const { return T_List_Inst2; }
    std::optional<Institution> currentInstitution() const;

    // A menu entry by its caption (nullptr when there is none).
    QAction *menuAction(const QString &caption) const;
    QToolBar *menuBarTools() const { return dxBarManager1Bar1; }
    // The keyboard of the bar (Alt, F10, arrows, Enter, Esc).
    MenuBarKeys *menuBarKeys() const { return m_menuKeys; }
    // The section pages, their grids and models.
    SectionPages *sectionPages() const { return m_pages; }

    OrgSelector *List_Inst = nullptr;
    QLabel *PanelInfo = nullptr;
    QTabWidget *cxPageControl1 = nullptr;
    QSplitter *cxSplitter1 = nullptr;
    QFrame *Panel_ReportVerification = nullptr;

signals:
    // Another organisation became current.
    void currentInstitutionChanged();
    // The visible section was loaded again, for the organisation current now.
    void sectionReloaded();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override; // FormMouseWheel
    QMenu *createPopupMenu() override { return nullptr; } // the bar is not customisable

private:
    void FormShow();
    // Runs the silent update check once the event in hand (the window's first
    // exposure) is through.
    void startCheckOnceDrawn();
    void FormClose();
    void buildMenu();
    QAction *addEntry(QMenu *menu, const QString &objectName, const QString &caption, bool built,
                      void (TfrmData::*handler)() = nullptr);
    QAction *addTopButton(const QString &objectName, const QString &caption, int icon, bool built,
                          void (TfrmData::*handler)() = nullptr);
    QMenu *addTopMenu(const QString &objectName, const QString &caption, int icon);
    // Names an entry, gives it its hint and state, and runs its handler under the guard.
    QAction *bindEntry(QAction *action, const QString &objectName, const QString &caption, bool built,
                       void (TfrmData::*handler)());
    void updateInstitutionMenus();
    // The drop-down is about to open: commit, then refresh the list.
    void List_InstEnter();
    // The user chose another organisation: the visible section loads for it.
    void List_InstCloseUp();
    void openProgramDocument(const QString &fileName);

    void dxBarButtonHelpClick();
    void dxBarLargeButton2Click();
    void dxBarLargeButton9Click();
    void dxBarButtonReportClick(); // the printed form's window (entry/uReports.h)
    void dxBarLargeButton4Click();

    QToolBar *dxBarManager1Bar1 = nullptr;
    QAction *dxBarSubItemOutput = nullptr;    // "Выходной файл": head organisation only
    QAction *dxBarSeparatorOutput = nullptr;
    QAction *dxBarButtonForHead = nullptr;    // branch only
    QAction *dxBarButtonLoadDataFil = nullptr; // head organisation only
    QHash<QString, QAction *> m_entries;
    QList<Institution> T_List_Inst2;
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

// The single main window while it exists.
extern TfrmData *frmData;

// Creates and shows the main window.
void openMainWindow();

} // namespace qira
