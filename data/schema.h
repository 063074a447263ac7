#pragma once
#include <QStringList>

namespace qira {
class Database;

// Brings the database to the current layout: every table of the form's database
// is created when missing, an older layout is upgraded (data/upgrade.cpp), and the
// schema version is recorded. Nothing happens on a current database; a newer one
// is refused (DbError).
void createSchema(Database &db);

// The statements of the current layout, each "CREATE ... IF NOT EXISTS", in order.
// A new table or index goes here; a change of an existing one also needs a step in
// data/upgrade.cpp.
QStringList schemaStatements();
// CREATE TABLE statement of T_DATA in its current layout, under the given name
// (an upgrade builds the new table beside the old one).
QString dataTableDdl(const QString &name);
// The six key columns of T_DATA, in key order.
QStringList dataKeyColumns();

// The value columns of T_DATA, "GR3" … "GR63".
QStringList valueColumns();
// The columns of T_INSTITUTION in table order.
QStringList institutionColumns();
} // namespace qira
