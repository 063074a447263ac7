#include "exchange/backup.h"
#include "core/errortext.h"
#include "exchange/ziparchive.h"

#include "core/guard.h"
#include "core/leftovers.h"
#include "core/messages.h"
#include "data/database.h"
#include "data/lockfile.h"
#include "data/rebuild.h"
#include "data/schemacheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryFile>

namespace qira::exchange {

QString backupInUseText()
{
    return QStringLiteral("Невозможно создать резервную копию БД.\n\rНаличие активных подключений к БД.");
}
QString restoreInUseText()
{
    return QStringLiteral("Невозможно восстановить резервную копию БД.\n\rНаличие активных подключений к БД.");
}
QString backupRefusedText() { return QStringLiteral("Невозможно создать резервную копию БД."); }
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

// The backup's scratch files in the target folder: the copy of the live file
// and the database built from its rows.
QString backupScratchTemplate() { return scratchTemplate(QStringLiteral("backup"), QStringLiteral(".mdb")); }
QString builtScratchTemplate() { return scratchTemplate(QStringLiteral("backup-built"), QStringLiteral(".mdb")); }

// Throws DbError unless db holds the tables every command reads: a file of
// another program, or an empty one, is not the program's database.
void checkProgramTables(Database &db)
{
    for (const char *table : {"T_FORMS", "T_INSTITUTION", "T_DATA"}) {
        if (db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                      {QString::fromLatin1(table)})
                .toInt()
            == 0)
            throw DbError(QStringLiteral("файл не является БД программы: в нём нет таблицы %1").arg(QLatin1String(table)));
    }
}

bool holdsForm(Database &db, int formId)
{
    bool found = false;
    QSqlQuery q = db.exec(QStringLiteral("SELECT ID FROM T_FORMS"));
    while (q.next())
        if (q.value(0).toInt() == formId)
            found = true;
    return found;
}

QString formMissingText() { return QStringLiteral("в БД нет формы этой программы (другая форма или другой год)"); }

void removeWithCompanions(const QString &path)
{
    for (const QString &c : companionsOf(path))
        QFile::remove(c);
}

// Makes built, in the target folder, a database of the program's own making
// from the rows of the live file at dbPath, tested as the restore tests a
// backup. The live file is copied while the database is held, so that no
// connection writes into it meanwhile, and is only read. Throws DbError with
// the reason when the live file is not a sound database of the program and
// this form, or cannot be copied.
void buildBackupFile(const QString &dbPath, const QString &folder, const QString &built, int formId, DbExclusiveHold &hold)
{
    QTemporaryFile copy(QDir(folder).filePath(backupScratchTemplate()));
    if (!copy.open())
        throw DbError(QStringLiteral("Не удалось записать в папку %1: %2")
                          .arg(QDir::toNativeSeparators(folder), systemErrorText(copy)));
    try {
        copyForRebuild(dbPath, copy.fileName());
        hold.release();
        {
            // Connecting brings the copy to the program's version by the upgrade steps.
            Database db(scratchConnectionName("backup"));
            db.connect(copy.fileName());
            checkIntegrity(db);
            checkProgramTables(db);
            if (!holdsForm(db, formId))
                throw DbError(formMissingText());
            db.disconnect();
        }
        rebuildDatabase(copy.fileName(), built);
        // Every archive is one the restore accepts.
        QString mismatch;
        if (!testDatabaseFile(built, formId, &mismatch))
            throw DbError(mismatch.isEmpty() ? formMissingText() : mismatch);
    } catch (...) {
        removeWithCompanions(copy.fileName());
        removeWithCompanions(built);
        throw;
    }
    removeWithCompanions(copy.fileName());
    removeWithCompanions(built);
}

} // namespace

bool writeBackup(const QString &dbPath, const QString &folder, int formId)
{
    // The database is held while the live file is copied: a connection that
    // starts meanwhile waits a moment, and never writes into the file half-read.
    DbExclusiveHold hold;
    if (!hold.tryAcquire(Database::lockPathFor(dbPath))) {
        messages().show(captionMessage(), MsgIcon::Error, hold.test().refusal(backupInUseText()), Ok);
        return false;
    }
    if (!QFileInfo(folder).isDir())
        throw DbError(QStringLiteral("Папка %1 не найдена").arg(QDir::toNativeSeparators(folder)));
    removeScratchLeftovers(folder); // what a killed backup left

    // The scratch file stays open until it is read, so that another run's
    // clean-up sees it in use.
    QTemporaryFile built(QDir(folder).filePath(builtScratchTemplate()));
    if (!built.open())
        throw DbError(QStringLiteral("Не удалось записать в папку %1: %2")
                          .arg(QDir::toNativeSeparators(folder), systemErrorText(built)));
    try {
        buildBackupFile(dbPath, folder, built.fileName(), formId, hold);
    } catch (const DbError &e) {
        hold.release();
        messages().show(captionError(), MsgIcon::Error, withReason(backupRefusedText(), e.text()), Ok);
        return false;
    }
    QFile file(built.fileName());
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Не удалось прочитать копию БД: %1").arg(systemErrorText(file)));
    const QByteArray bytes = file.readAll();
    file.close();
    // Written beside the old archive and renamed over it; other entries stay.
    putEntry(QDir(folder).filePath(backupArchiveName()), backupEntryName(), bytes);
    return true;
}

bool testDatabaseFile(const QString &path, int formId, QString *mismatch)
{
    if (mismatch)
        mismatch->clear();
    // Connecting brings the file to the program's version by the upgrade steps.
    Database db(scratchConnectionName("restoretest"));
    db.connect(path);
    checkIntegrity(db);
    checkProgramTables(db);
    // Then it must be what the program itself makes, or the program would fail
    // on every command (or a trigger of the file's own would act on the data).
    const QString why = layoutMismatch(db);
    if (!why.isEmpty()) {
        db.disconnect();
        if (mismatch)
            *mismatch = why;
        return false;
    }
    const bool found = holdsForm(db, formId);
    db.disconnect();
    return found;
}

namespace {

// Why a backup is not taken: a failure to read or open its file, and the
// refusal that says what the file lacks.
struct RestoreRefusal {
    QString connectError;
    QString refusal;
};

// Unpacks the backup's entry into unpacked and tests these very bytes. False,
// with the reasons in why, when they are not a database the program can take.
bool unpackAndTest(const QString &archive, QTemporaryFile &unpacked, const QString &copyDir, int formId,
                   RestoreRefusal &why)
{
    bool valid = false;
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
            why.refusal = guardMessage(restoreTemplateText(), mismatch);
    } catch (...) {
        why.connectError = guardMessage(restoreConnectErrorText(), exceptionText(std::current_exception()));
    }
    return valid;
}

// The file to swap in: one the program makes itself, filled with the tested
// file's rows, so that no object of the backup's own reaches the live file.
bool buildRestored(const QTemporaryFile &unpacked, QTemporaryFile &built, const QString &copyDir, RestoreRefusal &why)
{
    try {
        if (!built.open())
            throw DbError(QStringLiteral("Не удалось создать файл в папке %1: %2")
                              .arg(QDir::toNativeSeparators(copyDir), systemErrorText(built)));
        rebuildDatabase(unpacked.fileName(), built.fileName());
        return true;
    } catch (...) {
        why.refusal = guardMessage(restoreTemplateText(), exceptionText(std::current_exception()));
        return false;
    }
}

// Puts built in the live file's place, the live file kept aside in copyDir, and
// tests the result; a result that does not open as the program's database is
// taken back and the live file returns.
RestoreOutcome swapIn(const QString &dbPath, QTemporaryFile &built, const QString &copyDir, int formId,
                      DbExclusiveHold &hold)
{
    // The live file as it stood, with its companions, kept in "Copy" until the
    // next restore. It is never opened as a database: whatever it holds, text,
    // a damaged or cut file, or nothing at all, the restore brings the clerk back.
    // None of its companions stays beside the restored file, where the next
    // open would play an old journal into it.
    const QString previous = QDir(copyDir).filePath(beforeRestoreName());
    const bool hadLive = QFileInfo(dbPath).isFile();
    FileMoves moves;
    keepAside(dbPath, previous, moves);

    // The restored file gets the live file's permissions, not the scratch file's.
    giveModeOf(dbPath, built.fileName());
    // One rename: the live file is the old database or the restored one, never a mix.
    try {
        replaceFile(built.fileName(), dbPath);
    } catch (...) {
        moves.undo();
        throw;
    }
    built.setAutoRemove(false);

    try {
        if (!testDatabaseFile(dbPath, formId))
            throw DbError(restoreTemplateText());
    } catch (...) {
        const QString why = exceptionText(std::current_exception());
        if (hadLive)
            copyFileAtomically(previous, dbPath);
        else
            QFile::remove(dbPath);
        moves.undo();
        hold.release();
        messages().show(captionError(), MsgIcon::Warning, guardMessage(restoreConnectErrorText(), why), Ok);
        return RestoreOutcome::Invalid;
    }
    return RestoreOutcome::Restored;
}

} // namespace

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
    removeScratchLeftovers(copyDir); // what a killed restore left

    // The entry is unpacked once, under a name of its own, and these very bytes
    // are tested; the file swapped in is then built from their rows. Nothing an
    // earlier restore left in "Copy" is ever taken for them. Both stay open (not
    // written through) until the swap, so that the clean-up of another run sees
    // them in use.
    QTemporaryFile unpacked(QDir(copyDir).filePath(restoreScratchTemplate()));
    QTemporaryFile built(QDir(copyDir).filePath(scratchTemplate(QStringLiteral("restored"), QStringLiteral(".mdb"))));
    RestoreRefusal why;
    const bool valid = unpackAndTest(archive, unpacked, copyDir, formId, why)
                       && buildRestored(unpacked, built, copyDir, why);
    if (!valid) {
        hold.release();
        if (!why.connectError.isEmpty())
            messages().show(captionError(), MsgIcon::Warning, why.connectError, Ok);
        showWarning(why.refusal.isEmpty() ? restoreTemplateText() : why.refusal);
        return RestoreOutcome::Invalid;
    }
    return swapIn(dbPath, built, copyDir, formId, hold);
}

namespace {

// Runs step with the caller's connection let go, and takes it back on every
// path. The second value is reopen's word on whether the program works again.
template <class Step>
auto withConnectionReleased(const std::function<void()> &release, const std::function<bool()> &reopen, Step step)
{
    if (release)
        release();
    decltype(step()) result;
    try {
        result = step();
    } catch (...) {
        if (reopen)
            reopen(); // the connection comes back on every path, then the caller shows why
        throw;
    }
    const bool working = reopen ? reopen() : true;
    return std::pair{result, working};
}

} // namespace

bool backupToFolder(const QString &dbPath, const QString &folder, int formId, const std::function<void()> &release,
                    const std::function<bool()> &reopen)
{
    const auto [written, working] =
        withConnectionReleased(release, reopen, [&] { return writeBackup(dbPath, folder, formId); });
    Q_UNUSED(working); // the archive is written whether or not the connection came back
    if (!written)
        return false;
    showInformation(backupDoneText(QDir::toNativeSeparators(folder)));
    return true;
}

bool restoreFromArchive(const QString &dbPath, const QString &archive, const QString &programFolder, int formId,
                        const std::function<void()> &release, const std::function<bool()> &reopen)
{
    if (!QFileInfo(archive).isFile()) {
        showInformation(restoreNoFileText());
        return false;
    }
    const auto [outcome, working] = withConnectionReleased(
        release, reopen, [&] { return restoreBackup(dbPath, archive, programFolder, formId); });
    if (outcome != RestoreOutcome::Restored || !working)
        return false;
    showInformation(restoreDoneText());
    return true;
}

} // namespace qira::exchange
