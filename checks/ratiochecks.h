#pragma once
// The check run: one group of control ratios over one organisation's plain rows,
// every violated ratio written as one row of T_ERROR, in the order of evaluation.

#include "checks/catalogue.h"
#include "checks/checkerror.h"
#include "checks/controldata.h"

#include <QString>

namespace qira {
class Database;
}

namespace qira::checks {

// Runs check group `group` (0..29; any other value does nothing) for the
// organisation whose rows `data` holds. errId is the organisation's ID as decimal
// text (written into T_ERROR.ID and used by the one rule that sums in the
// database); form is written into T_ERROR.Form_ID.
//
// The protocol rows are written in one transaction (or in the caller's, when one is
// open). A cell without a value or a database failure ends the call with
// CheckError / DbError; the rows written before it are kept (committed), unless
// the database refuses that commit too: then none stay, and no transaction is
// left open either way.
void runRatioGroup(Database &db, const ControlData &data, const QString &errId, int form, int group,
              const Catalogue &catalogue = Catalogue::builtin());

class ProtocolWriter;

// The same, writing through a writer that the caller keeps for a whole run (one
// prepared INSERT for every group and organisation); runs in the caller's
// transaction.
void runRatioGroup(ProtocolWriter &out, const ControlData &data, int group,
              const Catalogue &catalogue = Catalogue::builtin());

// Groups 0 to 29 in order, as the control command runs them for one organisation.
void runRatioGroups(Database &db, const ControlData &data, const QString &errId, int form,
                 const Catalogue &catalogue = Catalogue::builtin());

} // namespace qira::checks
