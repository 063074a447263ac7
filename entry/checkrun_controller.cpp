#include "entry/checkrun_controller.h"

#include "checks/checkrun.h"
#include "core/formglobals.h"
#include "core/messages.h"

namespace qira {

void CheckRunController::runChecks()
{
    m_context.commitPendingEdits();
    const std::optional<Institution> current = m_context.currentInstitution();
    // Without a selected organisation there is nothing to check: the same refusal.
    if (!current) {
        checks::clearProtocol(m_context.db);
        showWarning(checks::noDataMessage());
        return;
    }
    const checks::ControlResult r = checks::runControl(m_context.db, current->id, FormId);
    if (r.outcome == checks::ControlOutcome::NoData) {
        // a protocol shown before stays where it is
        showWarning(checks::noDataMessage());
        return;
    }
    m_showProtocol();
}

} // namespace qira
