#pragma once
#include <QStringList>

namespace qira {
class Database;

// Creates every table of the form's database (nothing when they exist already).
void createSchema(Database &db);

// The value columns of T_DATA, "GR3" … "GR63".
QStringList valueColumns();
// The columns of T_INSTITUTION in table order.
QStringList institutionColumns();
} // namespace qira
