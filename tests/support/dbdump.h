#pragma once
// Every table of a database, every row in a fixed order, as text: to prove that
// an operation left a database exactly as it was, or made it equal to another.
#include <QString>

namespace qira {
class Database;
}

namespace qira::test {

QString dump(Database &db);
// The same through a connection of its own to the file at path.
QString dumpFile(const QString &path);

} // namespace qira::test
