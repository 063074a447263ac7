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
//: for vo other than 0 sections 3-8 and 19, for vo 1 section 18
// as well; vo 0 touches nothing. A total row whose speciality rows are all gone
// is removed (the next load of the totals page recreates it empty). Every
// statement runs in ONE transaction: a failure leaves every total as it was.
// Only total rows whose sums differ from what is stored are written, so a call
// with nothing changed since the last one writes nothing; what T_DATA holds
// afterwards is exactly what deleting and inserting every total row gives.
// Throws DbError.
void rewriteDerivedTotals(Database &db, int inst, int form, int vo);

// The derived total row (ID_ROW) that the value value in the value column
// field of the speciality row key would carry out of the range the program
// keeps, whatever order its rows are added in (numtext::AbsSum); 0 when every
// total it feeds stays in range, for a plain row and for a row no total is made
// from. A value no larger than the one stored is never refused, so a total
// already out of range can always be brought back. field must be a value column
// ("GR3" … "GR63"). Throws DbError.
int totalOutOfRange(Database &db, const DataKey &key, const QString &field, double value);

// The refusal of such a value, naming the total row, the section and the column
// (its title as the grid heads it) in the clerk's words.
QString totalOutOfRangeText(Database &db, int form, int section, int totalRow, const QString &columnTitle);

} // namespace qira::entry
