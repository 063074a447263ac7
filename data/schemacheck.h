#pragma once
// Whether a database file has exactly the layout this program makes: used before
// a file from outside (a backup) takes the place of the live database.
#include <QString>

namespace qira {
class Database;

// Compares db, already brought to the program's version by the upgrade steps,
// with a database the program creates itself: every table with its columns,
// keys and foreign keys; every index, the ones later upgrade steps add included;
// every saved query of the program under its name with the program's text; and
// no table, index, trigger or view of the file's own. Returns the first
// difference as a Russian sentence, or an empty string when there is none.
// Throws DbError when db cannot be read.
QString layoutMismatch(Database &db);

// The triggers of db that the program does not make: a name the program gives
// no trigger, or the program's name with another statement. Every entry of the
// schema table that makes a trigger counts, whatever its type column says and
// whatever it is named (a hidden "sqlite_" name too). Names as stored, in the
// table's order. Throws DbError when db cannot be read.
QStringList foreignTriggers(Database &db);
// Takes those triggers out of db's schema table, so that they act on nothing
// from the next connection on. Only for a scratch copy about to be rebuilt.
void removeForeignTriggers(Database &db);

} // namespace qira
