#pragma once
// Database errors in the user's language: the common failures get a Russian
// sentence of their own, with the driver's text kept after it for support.
#include <QString>

class QSqlError;

namespace qira {

// The Russian sentence for a common failure (duplicate key, missing linked row,
// empty required field, read-only file, busy file, not a database or damaged,
// not the program's database, full disk, file that cannot be opened); empty for
// anything else.
QString dbErrorSentence(const QSqlError &error);
// What a file that is an SQLite database but not the program's is told by.
QString notProgramDatabaseSentence();
// The text a DbError carries: the sentence, then the driver's text in brackets;
// a failure without a sentence of its own gets a general one, so that no
// message starts with the driver's English.
QString dbErrorText(const QSqlError &error);

} // namespace qira
