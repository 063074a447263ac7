#include "entry/checkrun_controller.h"

#include "checks/checkrun.h"
#include "core/formglobals.h"
#include "core/messages.h"
#include "data/dm.h"
#include "entry/uData.h"

namespace qira {

void CheckRunController::dxBarButtonControlClick()
{
    m_window->CheckBrowse();
    if (!DM)
        return;
    const std::optional<Institution> current = m_window->currentInstitution();
    // Without a selected organisation there is nothing to check: the same refusal.
    if (!current) {
        checks::clearProtocol(DM->DBConn);
        showWarning(checks::noDataMessage());
        return;
    }
    const checks::ControlResult r = checks::runControl(DM->DBConn, current->id, FormId);
    if (r.outcome == checks::ControlOutcome::NoData) {
        // a protocol shown before stays where it is
        showWarning(checks::noDataMessage());
        return;
    }
    m_window->Report_Err();
}

} // namespace qira
