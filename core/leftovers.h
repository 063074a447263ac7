#pragma once
// Scratch files a command left behind when it was killed (a crash, a power cut,
// kill -9): the next run of the same command removes them.
//
// Only names made from the command's own template are touched, each matched
// whole, and only files that no process has open: a run of the same command
// still going on in another instance keeps its scratch file open from start to
// end. Nothing else in the folder is ever removed.
#include <QRegularExpression>
#include <QString>

namespace qira {

// Removes from folder the regular files of the user's own whose names match one
// of patterns whole and that no process has open. Returns how many went; a file
// that cannot be removed is left quietly (it is a leftover, not the command's work).
int removeLeftovers(const QString &folder, const QList<QRegularExpression> &patterns);

// Every scratch file of the program is hidden and named with a marker no user
// would choose: "." + scratchMarker() + purpose + "-XXXXXX" + suffix, where
// purpose is lower-case letters and '-', and suffix is "" or "." and letters or
// digits. A clerk's own file never looks like that, so the cleaner below may
// take every such file (and SQLite's companions of it) as a leftover.
QString scratchMarker(); // "qira1-scratch-"
QString scratchTemplate(const QString &purpose, const QString &suffix = QString());
// Whether fileName (a name alone, without folder) is one scratchTemplate()
// makes, or a companion of one that the cleaner below takes.
bool isScratchName(const QString &fileName);
// Removes from folder the scratch files of the user's own that no process has
// open, with the journal, write-ahead log and shared memory SQLite keeps beside
// one and the file libzip writes beside one before renaming it. Returns how many
// went.
int removeScratchLeftovers(const QString &folder);

// The restore's scratch files in the program folder's "Copy": the unpacked copy
// (restoreScratchTemplate()), the database built from it, their SQLite
// companions and lock files, and the copy of the live file on its way to its kept name
// beforeRestoreName() (which itself is kept). The restore makes them; the
// restore and the program's start remove a killed run's with
// removeScratchLeftovers(), as a backup does in its target folder.
QString restoreScratchTemplate();
QString beforeRestoreName();

} // namespace qira
