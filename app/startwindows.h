#pragma once
// The first windows of the program, as the data module opens them: the main
// window on the shared connection, or first the branch name window of a branch
// database's first start, which hands over to the main window once the branch
// is stored.

#include "data/dm.h"
#include "entry/branchnamewindow.h"
#include "entry/mainwindow.h"

#include <QPointer>

namespace qira {

class WidgetStartWindows : public StartWindows {
public:
    void openMainWindow(Database &connection) override;
    void openBranchNameWindow(Database &connection) override;

    // The windows opened, while they exist.
    MainWindow *mainWindow() const { return m_main; }
    BranchNameWindow *branchNameWindow() const { return m_branchName; }

private:
    QPointer<MainWindow> m_main;
    QPointer<BranchNameWindow> m_branchName;
};

} // namespace qira
