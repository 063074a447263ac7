#pragma once
// The derived total rows of the speciality sections.
//
// The plain rows 1, 2 and 3 of sections 3-8 and 18 are the sums of that row's
// speciality rows and row 4 the sum over rows 1-3; in section 19 rows 3 and 6
// are the sums of their speciality rows. They are rewritten whenever a
// speciality row page is committed.

#include <QString>

namespace qira {
class Database;
struct DataKey;
}

namespace qira::entry {

// Rewrites the derived total rows of one organisation, form and form of study
// (UpdateDataR): for vo other than 0 sections 3-8 and 19, for vo 1 section 18
// as well; vo 0 touches nothing. A total row whose speciality rows are all gone
// is removed (the next load of the totals page recreates it empty). Every
// statement runs in ONE transaction: a failure leaves every total as it was.
// Only total rows whose sums differ from what is stored are written, so a call
// with nothing changed since the last one writes nothing; what T_DATA holds
// afterwards is exactly what deleting and inserting every total row gives.
// Throws DbError.
void UpdateDataR(Database &db, int inst, int form, int vo);

// Whether the derived total rows that UpdateDataR makes from the speciality row
// key would still be numbers that survive the package's number text once the
// value column field of that row holds value. A typed value that would make a
// total infinite (or too large to be written and read back) is refused before
// it is stored. True for a plain row and for a row no total is made from.
// field must be a value column ("GR3" … "GR63"). Throws DbError.
bool totalsStayInRange(Database &db, const DataKey &key, const QString &field, double value);

} // namespace qira::entry
