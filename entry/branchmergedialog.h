#pragma once
// The window "Объединение данных филиала": reads a branch's package, finds the
// branch of the database it belongs to and, when the user agrees, replaces that
// branch with the package's data. It works on a connection of its own; when it
// closes, the main window reconnects and reloads the visible section.

#include "data/database.h"
#include "exchange/merge.h"

#include <QDialog>
#include <functional>
#include <optional>

class QAction;
class QStandardItemModel;
class QTableView;
class QWidget;

namespace qira {

class BranchMergeDialog : public QDialog, private exchange::MergeView {
    Q_OBJECT
public:
    // headParentId: PARENT_ID of the main window's current organisation (the
    // selected head organisation), the parent the replaced branch gets.
    explicit BranchMergeDialog(int headParentId, QWidget *parent = nullptr);
    ~BranchMergeDialog() override;

    // How the package file is chosen; an empty text is Cancel. Tests put their own here.
    using FileChooser = std::function<QString(QWidget *parent)>;
    static void setFileChooser(FileChooser chooser);

    void openOwnConnection();
    void chooseFile();
    void loadBranch();
    void closeWindow();

    QAction *chooseFileAction = nullptr;
    QAction *loadAction = nullptr;
    QAction *closeAction = nullptr;
    QWidget *packagePanel = nullptr;
    QTableView *packageGrid = nullptr;

signals:
    // The window has closed and released its connection: what the merge may
    // have changed is to be read again.
    void closed();

public:
    // The branch the package's organisation was matched with, if any.
    std::optional<exchange::BranchRow> matchedBranch() const { return m_merge.matchedBranch(); }

protected:
    void showEvent(QShowEvent *event) override;
    // Every way of closing (the button, the close box, Escape) ends here.
    void done(int result) override;

private:
    void closeOwnConnection();
    void setMatched(bool matched);
    // The merge's steps as this window shows them: the package's organisations
    // in the grid, the load offered while one is matched.
    void packageTaken(const exchange::BranchPackage &pkg) override;
    void organisationRead(int index) override;
    void organisationMatched(int index, bool matched) override;
    // Sizes the grid's columns to what the package's organisations hold.
    void fitColumns();

    int m_headParentId;
    Database m_connection{QStringLiteral("branchMerge")};
    exchange::BranchMerge m_merge;
    const exchange::BranchPackage *m_pkg = nullptr; // the package the grid lists
    QStandardItemModel *m_packageRows = nullptr;
    bool m_shown = false;
    bool m_closed = false;
};

} // namespace qira
