#pragma once
// Versions of the form database's layout, kept in PRAGMA user_version, and the
// steps that bring an installed database up to the program's version.
#include <QString>

namespace qira {
class Database;

// The layout version this program writes and reads (the number of upgrade steps).
int schemaVersion();
// The version recorded in the database file (0 for a file made before versions
// were kept). Throws DbError.
int storedSchemaVersion(Database &db);

enum class UpgradeMode {
    // Connecting to an installed database: a file without T_DATA is not a form
    // database and is left as it is.
    ExistingOnly,
    // Building a database: every missing table is created.
    CreateMissing,
};

// Brings db to schemaVersion() in one transaction: missing tables and indexes are
// created, the steps above the stored version run in order, the saved queries
// are written again, and the version is recorded. Nothing is done when the
// database is current. A database newer than the program is refused with
// newerDatabaseText(); any failure leaves the file as it was. Throws DbError.
void upgradeSchema(Database &db, UpgradeMode mode = UpgradeMode::ExistingOnly);

// The refusal of a database made by a newer program.
QString newerDatabaseText(int stored, int known);

} // namespace qira
