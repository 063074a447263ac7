#pragma once
// Backup and restore of the form's database file.
//
// A backup is a database the program builds itself from the live file's rows
// (as the restore builds its file), packed as "dbqira1.mdb" into "dbqira1.zip"
// in a folder the user picks. The live file is copied, with the journal or log
// SQLite would read beside it, while the database is held, and is only ever
// read; the copy must be a sound database of the program and this form, and the
// built file passes the restore's own test, so every archive is one the restore
// accepts. The archive is written beside the old one and renamed over it: the
// previous backup stays until the new one is complete, with any other entries
// it had.
//
// A restore unpacks the entry once, written to a scratch file in "Copy" as it is
// read, and tests those very bytes: the file must pass SQLite's integrity check,
// reach the program's layout by the upgrade steps and describe this form. The
// file swapped in is not that one but a database the program makes itself, with
// its own schema and saved queries, into which the copy's rows are carried table
// by table (data/rebuild.h). It is renamed over the live database in one atomic
// step. The live file is never opened as a database: whatever it holds, it is
// kept as it stands in "Copy", its companions (journal, log, shared memory) moved
// beside the kept copy, and if the restored database then fails to open it is
// put back. No message is shown while the database is held, so that another
// instance never waits on a message box.
//
// Both refuse while another process holds the database (the lock file's OS lock;
// a stale lock file left by a crash does not count), or while its lock file
// cannot be tested, saying why (Database::lockTest). The restore keeps the lock
// exclusively from that test to the end of its swap (data/lockfile.h). The caller closes its own
// connection before and reopens it after; nothing here keeps a connection open.
#include <functional>
#include <QString>

namespace qira::exchange {

// Names and messages, as the user sees them.
inline QString backupArchiveName() { return QStringLiteral("dbqira1.zip"); }
inline QString backupEntryName() { return QStringLiteral("dbqira1.mdb"); }
inline QString scratchFolderName() { return QStringLiteral("Copy"); }
QString backupInUseText();        // "Невозможно создать резервную копию БД.\n\rНаличие активных подключений к БД."
QString restoreInUseText();       // the same for the restore
QString backupRefusedText();       // "Невозможно создать резервную копию БД."
QString backupDoneText(const QString &folder);
QString restoreNoFileText();      // "Файл dbqira1.zip не выбран."
QString restoreConnectErrorText(); // "Ошибка подключения к резервной БД. Резервная БД не восстановлена."
QString restoreTemplateText();    // the copy is of another form
QString restoreDoneText();        // "Резервная копия БД восстановлена"

// Writes folder/"dbqira1.zip" with a database built from the rows of the one at
// dbPath as "dbqira1.mdb". The caller's own connection must be closed. Shows the
// refusal and returns false when the database is in use (or its lock file
// cannot be tested), or when the file at dbPath is not a sound database of the
// program holding the form formId (backupRefusedText() + " - " + the reason);
// throws (DbError, ZipError) when the archive cannot be written. The old archive
// stays as it was whenever no new one is written. True when written.
bool writeBackup(const QString &dbPath, const QString &folder, int formId);

// The backup as the menu command and the developer tool run it: release() lets
// the caller's connection go, writeBackup runs, and reopen() takes it back on
// every path (an exception passes on after it); a written archive is then
// told. True when written.
bool backupToFolder(const QString &dbPath, const QString &folder, int formId,
                    const std::function<void()> &release = {}, const std::function<bool()> &reopen = {});

enum class RestoreOutcome {
    Restored,     // the live database is the archive's now, and it opens
    InUse,        // refused: another process holds the database; nothing changed
    Invalid,      // refused: the archive's database is unusable or of another form; nothing changed
};

// Restores the database at dbPath from archive (a backup made by writeBackup).
// programFolder is where "Copy" lives. The caller's own connection must be closed.
// Shows every refusal (the messages above, in their order) but not the success,
// which the caller shows once it has reconnected. Throws when the archive file is
// missing or no ZIP archive at all (nothing changed then) or when the swap itself
// fails (the live database is then as it was).
RestoreOutcome restoreBackup(const QString &dbPath, const QString &archive, const QString &programFolder, int formId);

// The restore as the menu command and the developer tool run it: a missing
// archive is told and nothing else happens; otherwise release() lets the
// caller's connection go, restoreBackup runs, and reopen() takes it back on
// every path (an exception passes on after it). The success is told only when
// reopen() says the program works on the restored database. True when told.
bool restoreFromArchive(const QString &dbPath, const QString &archive, const QString &programFolder, int formId,
                        const std::function<void()> &release = {}, const std::function<bool()> &reopen = {});

// Tests a database file as a restore does: integrity check, the schema of a form
// database, the form formId in T_FORMS. Throws DbError with the reason when the
// file cannot be used; returns false when it is sound but of another form.
// When mismatch is given, a sound file whose layout is not the program's (see
// data/schemacheck.h) also returns false, with the difference in *mismatch.
bool testDatabaseFile(const QString &path, int formId, QString *mismatch = nullptr);

} // namespace qira::exchange
