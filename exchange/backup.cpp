#include "exchange/backup.h"
#include "core/errortext.h"
#include "exchange/ziparchive.h"

#include "core/guard.h"
#include "core/leftovers.h"
#include "core/messages.h"
#include "data/database.h"
#include "data/lockfile.h"
#include "data/schema.h"
#include "data/schemacheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <atomic>
#include <filesystem>
#include <system_error>

namespace qira::exchange {

QString backupInUseText()
{
    return QStringLiteral("Невозможно создать резервную копию БД.\n\rНаличие активных подключений к БД.");
}
QString restoreInUseText()
{
    return QStringLiteral("Невозможно восстановить резервную копию БД.\n\rНаличие активных подключений к БД.");
}
QString backupDoneText(const QString &folder)
{
    return QStringLiteral("Копия БД сформирована.\r\nПроверьте наличие файла dbqira1.zip в папке\r\n") + folder;
}
QString restoreNoFileText() { return QStringLiteral("Файл dbqira1.zip не выбран."); }
QString restoreConnectErrorText()
{
    return QStringLiteral("Ошибка подключения к резервной БД. Резервная БД не восстановлена.");
}
QString restoreTemplateText()
{
    return QStringLiteral(
        "Невозможно восстановить резервную копию БД. Неверная версия шаблона формы. Резервная БД не восстановлена.");
}
QString restoreDoneText() { return QStringLiteral("Резервная копия БД восстановлена"); }

namespace {

// The backup's scratch copy of the database in the target folder.
QString backupScratchTemplate() { return scratchTemplate(QStringLiteral("backup"), QStringLiteral(".mdb")); }

QString uniqueConnectionName(const char *what)
{
    static std::atomic<int> n{0};
    return QStringLiteral("qira_%1_%2").arg(QLatin1String(what)).arg(++n);
}

std::filesystem::path fsPath(const QString &p) { return std::filesystem::path(p.toStdU16String()); }

// Renames from over to in one step, replacing to. Throws DbError naming the file.
void replaceFile(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec)
        throw DbError(QStringLiteral("Не удалось заменить файл %1: %2")
                          .arg(QDir::toNativeSeparators(to), systemErrorText(ec, to)));
}

// Copies from to `to` through a scratch file beside `to`, so that `to` is
// either the old file or a complete copy.
void copyFileAtomically(const QString &from, const QString &to)
{
    QTemporaryFile tmp(QFileInfo(to).absoluteDir().filePath(scratchTemplate(QStringLiteral("copy"), QStringLiteral(".mdb"))));
    if (!tmp.open())
        throw DbError(QStringLiteral("Не удалось скопировать файл %1: %2")
                          .arg(QDir::toNativeSeparators(from), systemErrorText(tmp)));
    std::error_code ec;
    std::filesystem::copy_file(fsPath(from), fsPath(tmp.fileName()), std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        throw DbError(QStringLiteral("Не удалось скопировать файл %1: %2")
                          .arg(QDir::toNativeSeparators(from), systemErrorText(ec, tmp.fileName())));
    replaceFile(tmp.fileName(), to);
    tmp.setAutoRemove(false);
}

// The program's own tables of db in an order in which every table comes after
// the tables its foreign keys name (T_INSTITUTION before T_DATA), so that the
// rows can be copied with foreign keys on.
QStringList tablesInKeyOrder(Database &db)
{
    QStringList tables;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'table'"
                                             " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
        while (q.next())
            tables << q.value(0).toString();
    }
    QHash<QString, QSet<QString>> parents;
    for (const QString &t : std::as_const(tables)) {
        QSqlQuery q = db.exec(QStringLiteral("SELECT \"table\" FROM pragma_foreign_key_list(?)"), {t});
        while (q.next())
            if (q.value(0).toString().compare(t, Qt::CaseInsensitive) != 0)
                parents[t].insert(q.value(0).toString().toUpper());
    }
    QStringList ordered;
    QSet<QString> done;
    while (ordered.size() < tables.size()) {
        const qsizetype before = ordered.size();
        for (const QString &t : std::as_const(tables)) {
            if (done.contains(t.toUpper()))
                continue;
            bool ready = true;
            for (const QString &parent : parents.value(t))
                ready = ready && done.contains(parent);
            if (ready) {
                ordered << t;
                done.insert(t.toUpper());
            }
        }
        if (ordered.size() == before)
            throw DbError(QStringLiteral("внешние ключи таблиц БД программы образуют цикл"));
    }
    return ordered;
}

QString quotedName(const QString &name) { return QLatin1Char('"') + QString(name).replace(u'"', QStringLiteral("\"\"")) + QLatin1Char('"'); }

// Makes target a database of the program's own making (its schema, saved queries
// and version) and copies into it, in one transaction with foreign keys on, the
// rows of every table but T_QUERY from the tested copy at source, by column name.
// Nothing of source but its rows reaches target: no trigger, view, index, CHECK
// constraint, collation, page size or journal mode of its own, whatever it is
// named. Throws DbError with the reason when a table cannot be copied.
void rebuildFrom(const QString &source, const QString &target)
{
    Database db(uniqueConnectionName("rebuild"));
    db.connectOrCreate(target);
    createSchema(db);
    try {
        db.exec(QStringLiteral("ATTACH DATABASE ? AS backup"), {source});
    } catch (const DbError &e) {
        // A file in another text encoding than the program's (UTF-16) cannot be read alongside.
        throw DbError(QStringLiteral("строки копии не удалось прочитать для переноса в новую БД: %1").arg(e.text()));
    }
    try {
        db.transaction([&] {
            for (const QString &table : tablesInKeyOrder(db)) {
                if (table.compare(QLatin1String("T_QUERY"), Qt::CaseInsensitive) == 0)
                    continue; // the program's own queries, which the test found equal
                QStringList columns;
                QSqlQuery q = db.exec(QStringLiteral("SELECT name FROM pragma_table_info(?, 'main')"), {table});
                while (q.next())
                    columns << quotedName(q.value(0).toString());
                q.finish();
                const QString list = columns.join(QStringLiteral(", "));
                try {
                    db.exec(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM backup.%1")
                                .arg(quotedName(table), list));
                } catch (const DbError &e) {
                    throw DbError(QStringLiteral("не удалось перенести строки таблицы %1 в новую БД: %2")
                                      .arg(table, e.text()));
                }
            }
        });
    } catch (...) {
        db.disconnect();
        throw;
    }
    db.exec(QStringLiteral("DETACH DATABASE backup"));
    db.disconnect();
}

// Opens the live database once and closes it, so that SQLite finishes what a
// crashed writer left in its journal before the file is copied or replaced (a
// journal left beside a replaced file would be played into the new one).
void settleJournal(const QString &dbPath)
{
    Database db(uniqueConnectionName("settle"));
    db.connect(dbPath);
    db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    db.disconnect();
}

} // namespace

int removeBackupLeftovers(const QString &folder) { return removeScratchLeftovers(folder); }


bool writeBackup(const QString &dbPath, const QString &folder)
{
    if (const LockTest lock = Database::lockTest(dbPath); lock.inUse()) {
        messages().show(captionMessage(), MsgIcon::Error, lock.refusal(backupInUseText()), Ok);
        return false;
    }
    if (!QFileInfo(folder).isDir())
        throw DbError(QStringLiteral("Папка %1 не найдена").arg(QDir::toNativeSeparators(folder)));
    removeBackupLeftovers(folder);

    // SQLite's own copy of the database as one consistent state, into an empty
    // scratch file of the target folder. The scratch file stays open until it is
    // read, so that another run's clean-up sees it in use.
    QTemporaryFile scratch(QDir(folder).filePath(backupScratchTemplate()));
    if (!scratch.open())
        throw DbError(QStringLiteral("Не удалось записать в папку %1: %2")
                          .arg(QDir::toNativeSeparators(folder), systemErrorText(scratch)));
    const QString scratchPath = scratch.fileName();
    {
        Database db(uniqueConnectionName("backup"));
        db.connect(dbPath);
        db.exec(QStringLiteral("VACUUM INTO ?"), {scratchPath});
        db.disconnect();
    }
    QFile copy(scratchPath);
    if (!copy.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Не удалось прочитать копию БД: %1").arg(systemErrorText(copy)));
    const QByteArray bytes = copy.readAll();
    copy.close();
    // Written beside the old archive and renamed over it; other entries stay.
    putEntry(QDir(folder).filePath(backupArchiveName()), backupEntryName(), bytes);
    return true;
}

bool testDatabaseFile(const QString &path, int formId, QString *mismatch)
{
    if (mismatch)
        mismatch->clear();
    // Connecting brings the file to the program's version by the upgrade steps.
    Database db(uniqueConnectionName("restoretest"));
    db.connect(path);
    QStringList integrity;
    {
        QSqlQuery q = db.exec(QStringLiteral("PRAGMA integrity_check"));
        while (q.next())
            integrity << q.value(0).toString();
    }
    // The check's own words name the file's indexes and tables: from outside, so cut.
    if (integrity != QStringList{QStringLiteral("ok")})
        throw DbError(QStringLiteral("файл БД повреждён (%1)").arg(fileText(integrity.join(QStringLiteral("; ")))));
    for (const char *table : {"T_FORMS", "T_INSTITUTION", "T_DATA"}) {
        if (db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                      {QString::fromLatin1(table)})
                .toInt() == 0)
            throw DbError(QStringLiteral("в БД нет таблицы %1").arg(QLatin1String(table)));
    }
    // Then it must be what the program itself makes, or the program would fail
    // on every command (or a trigger of the file's own would act on the data).
    const QString why = layoutMismatch(db);
    if (!why.isEmpty()) {
        db.disconnect();
        if (mismatch)
            *mismatch = why;
        return false;
    }
    bool found = false;
    QSqlQuery q = db.exec(QStringLiteral("SELECT ID FROM T_FORMS"));
    while (q.next())
        if (q.value(0).toInt() == formId)
            found = true;
    q.finish();
    db.disconnect();
    return found;
}

RestoreOutcome restoreBackup(const QString &dbPath, const QString &archive, const QString &programFolder, int formId)
{
    // The database is held exclusively from this test to the end of the swap:
    // a connection of any instance that starts meanwhile waits, and opens the
    // restored file afterwards, never the one being replaced. No message is shown
    // while it is held, or another instance's window would wait as long as the
    // user takes to read it.
    DbExclusiveHold hold;
    if (!hold.tryAcquire(Database::lockPathFor(dbPath))) {
        messages().show(captionMessage(), MsgIcon::Error, hold.test().refusal(restoreInUseText()), Ok);
        return RestoreOutcome::InUse;
    }
    const QString copyDir = QDir(programFolder).filePath(scratchFolderName());
    QDir().mkpath(copyDir);
    removeRestoreLeftovers(copyDir);

    // The entry is unpacked once, under a name of its own, and these very bytes
    // are tested; the file swapped in is then built from their rows. Nothing an
    // earlier restore left in "Copy" is ever taken for them. Both stay open (not
    // written through) until the swap, so that the clean-up of another run sees
    // them in use.
    QTemporaryFile unpacked(QDir(copyDir).filePath(restoreScratchTemplate()));
    QTemporaryFile built(QDir(copyDir).filePath(scratchTemplate(QStringLiteral("restored"), QStringLiteral(".mdb"))));
    bool valid = false;
    QString connectError, refusal;
    try {
        if (!unpacked.open())
            throw DbError(QStringLiteral("Не удалось записать копию БД в папку %1: %2")
                              .arg(QDir::toNativeSeparators(copyDir), systemErrorText(unpacked)));
        // Written as it is read: memory does not grow with the entry.
        readEntryInto(archive, backupEntryName(), unpacked);
        if (!unpacked.flush())
            throw DbError(QStringLiteral("Не удалось записать копию БД в папку %1: %2")
                              .arg(QDir::toNativeSeparators(copyDir), systemErrorText(unpacked)));
        QString mismatch;
        valid = testDatabaseFile(unpacked.fileName(), formId, &mismatch);
        if (!mismatch.isEmpty())
            refusal = guardMessage(restoreTemplateText(), mismatch);
    } catch (...) {
        connectError = guardMessage(restoreConnectErrorText(), exceptionText(std::current_exception()));
    }
    if (valid) {
        try {
            if (!built.open())
                throw DbError(QStringLiteral("Не удалось создать файл в папке %1: %2")
                                  .arg(QDir::toNativeSeparators(copyDir), systemErrorText(built)));
            rebuildFrom(unpacked.fileName(), built.fileName());
        } catch (...) {
            valid = false;
            refusal = guardMessage(restoreTemplateText(), exceptionText(std::current_exception()));
        }
    }
    if (!valid) {
        hold.release();
        if (!connectError.isEmpty())
            messages().show(captionError(), MsgIcon::Warning, connectError, Ok);
        showWarning(refusal.isEmpty() ? restoreTemplateText() : refusal);
        return RestoreOutcome::Invalid;
    }

    // The live database as it was, kept in "Copy" until the next restore.
    settleJournal(dbPath);
    const QString previous = QDir(copyDir).filePath(beforeRestoreName());
    copyFileAtomically(dbPath, previous);

    // The restored file gets the live file's permissions, not the scratch file's.
    QFile::setPermissions(built.fileName(), QFileInfo(dbPath).permissions());
    // One rename: the live file is the old database or the restored one, never a mix.
    replaceFile(built.fileName(), dbPath);
    built.setAutoRemove(false);

    try {
        if (!testDatabaseFile(dbPath, formId))
            throw DbError(restoreTemplateText());
    } catch (...) {
        const QString why = exceptionText(std::current_exception());
        copyFileAtomically(previous, dbPath);
        hold.release();
        messages().show(captionError(), MsgIcon::Warning, guardMessage(restoreConnectErrorText(), why), Ok);
        return RestoreOutcome::Invalid;
    }
    return RestoreOutcome::Restored;
}

} // namespace qira::exchange
