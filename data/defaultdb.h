#pragma once
// The default form database: schema, saved queries and the form description and
// lookup rows read from the seed files that are compiled into the program.
#include "core/formglobals.h"

#include <QString>
#include <QStringList>

namespace qira {
class Database;

// Tables filled from the seed, in load order; each has a file "<table>.tsv".
QStringList seedTables();

// Inserts every seed row into the tables of db (schema already created). One
// transaction: on any failure nothing of the seed stays. Throws DbError naming
// the file and line at fault. seedDir defaults to the seed compiled into the
// program.
void loadSeed(Database &db, const QString &seedDir = QString());

// Replaces every row of one seed table (not T_TYPE_DB) with the rows of the seed:
// how an upgrade step brings changed description or lookup rows to an installed
// database. One transaction. Throws DbError.
void reloadSeedTable(Database &db, const QString &table, const QString &seedDir = QString());

// Creates a complete database file at path: schema, saved queries and seed, in
// one transaction. The file is written under a temporary name and renamed at
// the end, so a failure leaves no half-made database. Refuses (DbError) when
// path exists already: a user's data is never overwritten.
void buildDefaultDatabase(const QString &path);

// The form identifier the seed describes: kFormId of core/formglobals.h.
} // namespace qira
