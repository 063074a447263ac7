#pragma once
// The program's folder: where the program file lives, and with it the database,
// the organisation list, the settings, help and "Temp.txt".

#include <QString>

namespace qira {

// The folder of the executable, or the one set with setProgramDir (tests).
QString programDir();
// programDir() + "/" + name.
QString programFile(const QString &name);
// Overrides the program folder; an empty path restores the executable's folder.
void setProgramDir(const QString &path);

} // namespace qira
