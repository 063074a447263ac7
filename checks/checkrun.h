#pragma once
// The check run behind "Протокол контроля" and the package pre-checks: the
// protocol emptied, every check of an organisation run (control ratios 0..29 over
// its plain rows, then the speciality-row groups 3..19 over its speciality rows),
// and the outcome the command shows. No windows here: the main window and the
// pre-checks call these and show what they return.

#include "checks/catalogue.h"

#include <QString>

namespace qira {
class Database;
}

namespace qira::checks {

// The command's refusal when the organisation has no data, and its message for an
// empty protocol.
QString noDataMessage();
QString noErrorsMessage();

// Empties T_ERROR: the rows of every organisation and form. The one clearing of
// the check run, the package pre-checks and the developer tool: it writes
// nothing when the protocol is empty, and spends no time zeroing the pages the
// rows leave (the connection's secure delete is off for the statement).
void clearProtocol(Database &db);

// The no-data probe: true when the organisation has a plain row of the form whose
// values GR3..GR63 add up to more than 0 (a row with a value missing does not count).
bool hasData(Database &db, qlonglong orgId, int form);

// Every check of one organisation, its protocol rows appended to T_ERROR in the
// order they are found. Runs inside the caller's transaction when one is open,
// else in one of its own. A failure (a cell without a value, a database error)
// ends it with CheckError / DbError; the rows written before it are kept.
// Returns the number of rows written.
int checkOrganisation(Database &db, qlonglong orgId, int form, const Catalogue &catalogue = Catalogue::builtin());

// What the command ends with.
enum class ControlOutcome {
    NoData,   // refused: noDataMessage(); T_ERROR is empty
    NoErrors, // noErrorsMessage(); T_ERROR holds no row of the organisation
    Protocol, // the protocol is to be shown (Q_Err_Rep over the organisation)
};

struct ControlResult {
    ControlOutcome outcome = ControlOutcome::NoData;
    int rows = 0; // protocol rows written by the run
};

// The command "Протокол контроля" without its window: clearProtocol, the no-data
// probe, checkOrganisation, and the count of the organisation's protocol through the saved
// query Q_Err_Rep, the one the protocol view shows. Everything from the clearing
// to the last protocol row is one transaction; when a check fails, the rows
// written so far are committed and the error goes on to the caller.
ControlResult runControl(Database &db, qlonglong orgId, int form, const Catalogue &catalogue = Catalogue::builtin());

} // namespace qira::checks
