#pragma once
// The command "Протокол контроля" of the main window: the pending edits
// committed, the check run over the selected organisation (checks/checkrun.h),
// and its outcome shown: the no-data refusal, or the protocol through the
// protocol panel (which says "Ошибки в протоколе контроля отсутствуют." when the
// organisation's protocol is empty). Errors go to the command guard around it.

#include "entry/commandcontext.h"

#include <functional>

namespace qira {

class CheckRunController {
public:
    // showProtocol shows the current organisation's protocol in the panel.
    CheckRunController(CommandContext context, std::function<void()> showProtocol)
        : m_context(std::move(context)), m_showProtocol(std::move(showProtocol))
    {
    }

    void runChecks();

private:
    CommandContext m_context;
    std::function<void()> m_showProtocol;
};

} // namespace qira
