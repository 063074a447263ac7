#pragma once
// The tool's commands over a whole database: merge a branch package, make and
// restore a backup. They run the program's own code paths with every question
// answered yes; messages go to the standard error stream.
#include <QStringList>

namespace qira::exchangetool {

// args: the command's own arguments (after its name). Returns the exit code:
// 0 done, 1 refused or failed, 2 wrong arguments.
int mergeCommand(const QStringList &args);
int backupCommand(const QStringList &args);
int restoreCommand(const QStringList &args);

} // namespace qira::exchangetool
