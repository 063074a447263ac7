#pragma once
// A database of the program's own making, filled with the rows of another file,
// and the file moves that put it in the live file's place.
//
// The restore, the backup and the repair of a live file with a trigger of its own
// all end in the same kind of file: the program's schema and saved queries, and
// the source's rows carried table by table, so that nothing of the source but
// its rows (no trigger, view, index, CHECK constraint, collation, page size or
// journal mode of its own) reaches what the program goes on to use.
//
// SQLite keeps a journal, a write-ahead log and shared memory beside a database
// under its name plus "-journal", "-wal", "-shm", and plays a journal or log it
// finds there into the file at the next open. A file that takes the live file's
// place must therefore never find the old file's companions beside it; and a
// copy kept of the old file keeps them beside itself, under its own name.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace qira {
class Database;

// "-journal", "-wal", "-shm".
const QStringList &companionSuffixes();
// The companions of the file at path that stand in its folder: a name made of
// the file's name and one of companionSuffixes(), compared without regard to
// letter case. Full paths, sorted.
QStringList companionsOf(const QString &path);

// Renames from over to in one step. Throws DbError naming to, with the reason.
void replaceFile(const QString &from, const QString &to);
// Copies from to `to` through a scratch file beside `to`, so that `to` is either
// its old self or a complete copy. Throws DbError with the reason.
void copyFileAtomically(const QString &from, const QString &to);
// Copies from to a file that is there already (a scratch file the caller made):
// written in full or DbError with the reason.
void copyFileInto(const QString &from, const QString &to);

// Gives file the mode of target, or when there is no target the usual mode of
// a new file under the user's umask (a scratch file's is private to the user).
void giveModeOf(const QString &target, const QString &file);

// Files moved from one name to another, which can be moved back.
class FileMoves {
public:
    // Renames from to to (replacing it) and remembers it. Throws DbError.
    void move(const QString &from, const QString &to);
    // Moves every remembered file back, last first; quietly, as far as it goes.
    void undo() noexcept;
    const QList<QPair<QString, QString>> &moves() const { return m_moves; }

private:
    QList<QPair<QString, QString>> m_moves;
};

// Keeps the live database file at live as it stands under kept, with its
// companions: the file's bytes are copied to kept in one step (when there is a
// file), the companions kept had from an earlier time go, and the live file's
// companions are moved beside kept, each under kept's name plus its own suffix,
// into moves (so that a failure after can put them back). None of the live
// file's companions is deleted and none stays beside it. Throws DbError; the
// live file and its companions are then where they were.
void keepAside(const QString &live, const QString &kept, FileMoves &moves);

// Makes target a database of the program's own making (its schema, saved
// queries and version) and copies into it, in one transaction with foreign keys
// on, the rows of every table but T_QUERY of the database at source, by column
// name. source must be at the program's version (a connection upgrades it); it
// is only read. Throws DbError with the reason when a table cannot be copied.
void rebuildDatabase(const QString &source, const QString &target);

// Copies the database file at live into copy (a scratch file the caller has
// made), with the journal or write-ahead log SQLite would read beside it, so
// that the copy opens in the state the live file would; then takes the triggers
// the program does not make out of the copy before anything writes into it.
// The live file is only read. Returns the triggers' names. Throws DbError.
QStringList copyForRebuild(const QString &live, const QString &copy);

// Throws DbError ("файл БД повреждён (…)", the check's words cut) unless
// SQLite's integrity check finds db sound.
void checkIntegrity(Database &db);

// The name under which the live file is kept in "Copy" before a rebuild that
// takes triggers of its own out of it; the scratch cleaner never takes it.
QString beforeRepairName(); // "dbqira1-before-repair.mdb"

// Rebuilds the live database at live, whose schema holds triggers the program
// does not make (data/schemacheck.h): holds the database exclusively, keeps
// the file as it stands with its companions in "Copy" beside it under
// beforeRepairName(), and puts in its place a file built from its rows
// (rebuildDatabase) in one rename. Returns the names of the triggers taken out.
// Throws DbError with the reason when any step fails: the live file and its
// companions are then as they were, byte for byte.
QStringList rebuildWithoutTriggers(const QString &live);

// A name for a connection of its own, unique in the process.
QString scratchConnectionName(const char *what);

} // namespace qira
