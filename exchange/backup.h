#pragma once
// Backup and restore of the form's database file.
//
// A backup is the database packed as "dbqira1.mdb" into "dbqira1.zip" in a folder
// the user picks. It is made from SQLite's own consistent copy (VACUUM INTO), so
// it never catches the file half-written, and the archive is written beside the
// old one and renamed over it: the previous backup stays until the new one is
// complete, with any other entries it had.
//
// A restore unpacks the entry once, written to a scratch file in "Copy" as it is
// read, and tests those very bytes: the file must pass SQLite's integrity check,
// reach the program's layout by the upgrade steps and describe this form. The
// file swapped in is not that one but a database the program makes itself, with
// its own schema and saved queries, into which the copy's rows are carried table
// by table: nothing of the file's own (triggers, views, indexes, CHECK
// constraints, collations, page size, journal mode, whatever their names) reaches
// the live database. It is renamed over the live database in one atomic step; the
// live file's previous state is kept in "Copy" first, and if the restored
// database then fails to open it is put back. No message is shown while the
// database is held, so that another instance never waits on a message box.
//
// Both refuse while another process holds the database (the lock file's OS lock;
// a stale lock file left by a crash does not count), or while its lock file
// cannot be tested, saying why (Database::lockTest). The restore keeps the lock
// exclusively from that test to the end of its swap (data/lockfile.h). The caller closes its own
// connection before and reopens it after; nothing here keeps a connection open.
#include <QString>

namespace qira::exchange {

// Names and messages, as the user sees them.
inline QString backupArchiveName() { return QStringLiteral("dbqira1.zip"); }
inline QString backupEntryName() { return QStringLiteral("dbqira1.mdb"); }
inline QString scratchFolderName() { return QStringLiteral("Copy"); }
QString backupInUseText();        // "Невозможно создать резервную копию БД.\n\rНаличие активных подключений к БД."
QString restoreInUseText();       // the same for the restore
QString backupDoneText(const QString &folder);
QString restoreNoFileText();      // "Файл dbqira1.zip не выбран."
QString restoreConnectErrorText(); // "Ошибка подключения к резервной БД. Резервная БД не восстановлена."
QString restoreTemplateText();    // the copy is of another form
QString restoreDoneText();        // "Резервная копия БД восстановлена"

// Writes folder/"dbqira1.zip" with the database at dbPath as "dbqira1.mdb". The
// caller's own connection must be closed. Shows the refusal when the database is
// in use (or its lock file cannot be tested) and returns false; throws (DbError, ZipError) when the copy or the
// archive cannot be written, leaving the old archive as it was. True when written.
bool writeBackup(const QString &dbPath, const QString &folder);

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

// Tests a database file as a restore does: integrity check, the schema of a form
// database, the form formId in T_FORMS. Throws DbError with the reason when the
// file cannot be used; returns false when it is sound but of another form.
// When mismatch is given, a sound file whose layout is not the program's (see
// data/schemacheck.h) also returns false, with the difference in *mismatch.
bool testDatabaseFile(const QString &path, int formId, QString *mismatch = nullptr);

// Removes what a killed backup left in the target folder (the program's scratch
// files and SQLite's companions of them, core/leftovers.h); each backup does it
// first. Returns how many files went. (The restore's are removed by
// removeRestoreLeftovers() of core/leftovers.h.)
int removeBackupLeftovers(const QString &folder);

} // namespace qira::exchange
