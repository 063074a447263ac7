#pragma once
// The speciality-row checks: the rules between the columns of one speciality row
// (rowgroups of the catalogue), run over an organisation's speciality rows, one
// section and form of study after another; every violated rule on a row becomes
// one row of T_ERROR with the row's number and speciality code.

#include "checks/catalogue.h"
#include "checks/controldata.h"

#include <QString>

namespace qira {
class Database;
}

namespace qira::checks {

class ProtocolWriter;

// Runs speciality-row group `group` (the section 3..19; a group without rules does
// nothing) over `rows`, the organisation's speciality rows (ControlData::
// loadSpeciality). For each form of study of the group, in order, every row of the
// section with that form of study is checked, rule after rule. A cell without a
// value ends the call with CheckError; the rows written before it are kept.
void runRowGroup(ProtocolWriter &out, const ControlData &rows, int group,
                 const Catalogue &catalogue = Catalogue::builtin());

// The same in a transaction of its own (or the caller's, when one is open).
void runRowGroup(Database &db, const ControlData &rows, const QString &errId, int form, int group,
                 const Catalogue &catalogue = Catalogue::builtin());

} // namespace qira::checks
