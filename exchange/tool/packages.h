#pragma once
// The tool's commands over the data packages: the data hash, and a package with
// its pre-check, through the same code the menu commands call. Messages go to the
// standard error stream.
#include <QStringList>

namespace qira::exchangetool {

// args: the command's own arguments (after its name). Returns the exit code:
// 0 done, 1 refused or failed.
int hashCommand(const QStringList &args);
int packageCommand(const QStringList &args);

} // namespace qira::exchangetool
