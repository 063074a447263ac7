#include "entry/checkrun_controller.h"

#include "checks/checkrun.h"
#include "core/formglobals.h"
#include "core/messages.h"
#include "data/dm.h"
#include "entry/mainwindow.h"

namespace qira {

void CheckRunController::runChecks()
{
    m_window->commitPendingEdits();
    if (!DM)
        return;
    const std::optional<Institution> current = m_window->currentInstitution();
    // Without a selected organisation there is nothing to check: the same refusal.
    if (!current) {
        checks::ClearProtocol(DM->connection());
        showWarning(checks::noDataMessage());
        return;
    }
    const checks::ControlResult r = checks::runControl(DM->connection(), current->id, FormId);
    if (r.outcome == checks::ControlOutcome::NoData) {
        // a protocol shown before stays where it is
        showWarning(checks::noDataMessage());
        return;
    }
    m_window->showCurrentProtocol();
}

} // namespace qira
