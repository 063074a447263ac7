#pragma once
// The command "Протокол контроля" of the main window: the pending edits
// committed, the check run over the selected organisation (checks/checkrun.h),
// and its outcome shown: the no-data refusal, or the protocol through the
// protocol panel (which says "Ошибки в протоколе контроля отсутствуют." when the
// organisation's protocol is empty). Errors go to the command guard around it.

namespace qira {

class MainWindow;

class CheckRunController {
public:
    explicit CheckRunController(MainWindow *window) : m_window(window) {}

    void runChecks();

private:
    MainWindow *m_window;
};

} // namespace qira
