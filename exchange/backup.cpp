#include "exchange/backup.h"
#include "core/errortext.h"
#include "exchange/ziparchive.h"

#include "core/guard.h"
#include "core/leftovers.h"
#include "core/messages.h"
#include "data/database.h"
#include "data/lockfile.h"
#include "data/schemacheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The scratch names the commands make; a killed run's leftovers are found by them.
const char *const kBackupScratchTemplate = ".dbqira1-XXXXXX.mdb";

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
                          .arg(QDir::toNativeSeparators(to), systemErrorText(QString::fromLocal8Bit(ec.message().c_str()))));
}

// Copies from to `to` through a temporary file beside `to`, so that `to` is
// either the old file or a complete copy.
void copyFileAtomically(const QString &from, const QString &to)
{
    const QString tmp = to + QStringLiteral(".tmp");
    QFile::remove(tmp);
    std::error_code ec;
    std::filesystem::copy_file(fsPath(from), fsPath(tmp), std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        QFile::remove(tmp);
        throw DbError(QStringLiteral("Не удалось скопировать файл %1: %2")
                          .arg(QDir::toNativeSeparators(from), systemErrorText(QString::fromLocal8Bit(ec.message().c_str()))));
    }
    replaceFile(tmp, to);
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

int removeBackupLeftovers(const QString &folder)
{
    return removeLeftovers(folder, {leftoverPattern(QString::fromLatin1(kBackupScratchTemplate))});
}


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
    QTemporaryFile scratch(QDir(folder).filePath(QString::fromLatin1(kBackupScratchTemplate)));
    if (!scratch.open())
        throw DbError(QStringLiteral("Не удалось записать в папку %1: %2")
                          .arg(QDir::toNativeSeparators(folder), systemErrorText(scratch.errorString())));
    const QString scratchPath = scratch.fileName();
    {
        Database db(uniqueConnectionName("backup"));
        db.connect(dbPath);
        db.exec(QStringLiteral("VACUUM INTO ?"), {scratchPath});
        db.disconnect();
    }
    QFile copy(scratchPath);
    if (!copy.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Не удалось прочитать копию БД: %1").arg(systemErrorText(copy.errorString())));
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
    const QString integrity = db.scalar(QStringLiteral("PRAGMA integrity_check")).toString();
    if (integrity != QLatin1String("ok"))
        throw DbError(QStringLiteral("файл БД повреждён (%1)").arg(integrity));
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
    // restored file afterwards, never the one being replaced.
    DbExclusiveHold hold;
    if (!hold.tryAcquire(Database::lockPathFor(dbPath))) {
        messages().show(captionMessage(), MsgIcon::Error, hold.test().refusal(restoreInUseText()), Ok);
        return RestoreOutcome::InUse;
    }
    const QString copyDir = QDir(programFolder).filePath(scratchFolderName());
    QDir().mkpath(copyDir);
    removeRestoreLeftovers(copyDir);

    // The entry is unpacked once, under a name of its own, and these very bytes
    // are tested and then moved into place; nothing an earlier restore left in
    // "Copy" is ever taken for them.
    // It stays open (not written through) until the swap, so that the clean-up
    // of another run sees it in use.
    QTemporaryFile unpacked(QDir(copyDir).filePath(restoreScratchTemplate()));
    bool valid = false;
    QString mismatch;
    try {
        const QByteArray bytes = readEntry(archive, backupEntryName());
        if (!unpacked.open() || unpacked.write(bytes) != bytes.size() || !unpacked.flush())
            throw DbError(QStringLiteral("Не удалось записать копию БД в папку %1: %2")
                              .arg(QDir::toNativeSeparators(copyDir), systemErrorText(unpacked.errorString())));
        valid = testDatabaseFile(unpacked.fileName(), formId, &mismatch);
    } catch (...) {
        messages().show(captionError(), MsgIcon::Warning,
                        guardMessage(restoreConnectErrorText(), exceptionText(std::current_exception())), Ok);
    }
    if (!valid) {
        showWarning(mismatch.isEmpty() ? restoreTemplateText() : guardMessage(restoreTemplateText(), mismatch));
        return RestoreOutcome::Invalid;
    }

    // The live database as it was, kept in "Copy" until the next restore.
    settleJournal(dbPath);
    const QString previous = QDir(copyDir).filePath(beforeRestoreName());
    copyFileAtomically(dbPath, previous);

    // The restored file gets the live file's permissions, not the scratch file's.
    QFile::setPermissions(unpacked.fileName(), QFileInfo(dbPath).permissions());
    // One rename: the live file is the old database or the restored one, never a mix.
    replaceFile(unpacked.fileName(), dbPath);
    unpacked.setAutoRemove(false);

    try {
        if (!testDatabaseFile(dbPath, formId))
            throw DbError(restoreTemplateText());
    } catch (...) {
        const QString why = exceptionText(std::current_exception());
        copyFileAtomically(previous, dbPath);
        messages().show(captionError(), MsgIcon::Warning, guardMessage(restoreConnectErrorText(), why), Ok);
        return RestoreOutcome::Invalid;
    }
    return RestoreOutcome::Restored;
}

} // namespace qira::exchange
