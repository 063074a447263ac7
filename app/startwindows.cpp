#include "app/startwindows.h"

namespace qira {

void WidgetStartWindows::openMainWindow(Database &connection)
{
    auto *window = new MainWindow(connection);
    m_main = window;
    // The branch name window stays, hidden, until the program ends with the
    // main window.
    if (m_branchName) {
        QPointer<BranchNameWindow> branchName = m_branchName;
        QObject::connect(window, &MainWindow::closing, branchName, [branchName] {
            branchName->hide();
            branchName->close();
        });
    }
    window->showMaximized();
}

void WidgetStartWindows::openBranchNameWindow(Database &connection)
{
    auto *window = new BranchNameWindow([this, &connection] { openMainWindow(connection); });
    m_branchName = window;
    window->show();
}

} // namespace qira
