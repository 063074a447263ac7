#pragma once
// What each entry of an update archive is, by the attributes its archiver
// stored for it: only plain files and folders may come into the program's
// folder. Unpacking writes every entry as a plain file, so a link, a device or
// a pipe would arrive as a small file of its target's name in place of a
// program (a link named like the program left it unable to start).

#include <QString>
#include <QStringList>

namespace qira::updater {

// For each entry of the archive at zipPath, in archive order (the order of
// exchange::listEntries), why it is not a plain file or folder, or an empty
// string when it is one. Throws exchange::ZipError when the archive cannot be
// opened.
QStringList entryKindFaults(const QString &zipPath);

} // namespace qira::updater
