#pragma once
// The data hash the printed form prints: the package's Hash for the same data.
#include <QString>

namespace qira {
class Database;
}

namespace qira::reports {

// md5Hex(dataHashText(inst, type, form)) as 32 upper-case hexadecimal digits: type 0 for
// organisation inst alone, 1 for inst with every organisation whose head it is.
QString printedFormHash(Database &db, int inst, int type, int formId);

} // namespace qira::reports
