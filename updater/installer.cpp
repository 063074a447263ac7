#include "updater/installer.h"
#include "core/errortext.h"
#include "updater/entrykind.h"

#include "exchange/backup.h"
#include "exchange/updatecheck.h"
#include "exchange/ziparchive.h"

#include "core/leftovers.h"
#include "core/settings.h"
#include "data/database.h"
#include "data/institutions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryFile>

namespace qira::updater {

namespace {

const QString kJournalHead = QStringLiteral("QIRA1 update journal 1");

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

bool same(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// One file of the swap: where it goes in the program's folder, under which name
// it waits in the staging folder, and whether it replaces a file already there.
struct Move {
    bool replaces = false;
    QString target;
    QString staged;
};

QStringList journalLines(const QList<Move> &moves)
{
    QStringList lines{kJournalHead};
    for (const Move &m : moves)
        lines << (m.replaces ? QStringLiteral("R\t") : QStringLiteral("N\t")) + m.target + u'\t' + m.staged;
    return lines;
}

QList<Move> parseJournal(const QStringList &lines)
{
    QList<Move> moves;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines.at(i).split(u'\t');
        if (f.size() != 3 || f.at(1).isEmpty() || f.at(2).isEmpty() || (f.at(0) != u"R" && f.at(0) != u"N"))
            continue;
        // Names came through the same checks as the archive's: plain, no folder part.
        if (f.at(1).contains(u'/') || f.at(2).contains(u'/'))
            continue;
        moves.append({f.at(0) == u"R", f.at(1), f.at(2)});
    }
    return moves;
}

void renameOrThrow(const QString &from, const QString &to)
{
    if (!QFile::rename(from, to))
        throw InstallError(QStringLiteral("Не удалось переместить файл «%1» в «%2».").arg(shown(from), shown(to)));
}

} // namespace

QString findFileNoCase(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    const QStringList all = dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : all)
        if (same(entry, name))
            return dir.filePath(entry);
    return dir.filePath(name);
}

QString lockFileName(const QString &dbName)
{
    const qsizetype dot = dbName.indexOf(u'.');
    return (dot >= 0 ? dbName.left(dot) : dbName) + QStringLiteral(".ldb");
}

bool readUpdateInfoFile(const QString &folder, const QString &password, UpdateInfo &info)
{
    const QString path = findFileNoCase(folder, QStringLiteral("updateinfo.zip"));
    if (!QFileInfo(path).isFile())
        return false;
    // The first entry holds the information (the main program writes no other).
    // It is read in memory: nothing from this archive is written into the folder.
    QString first;
    for (const QString &name : exchange::listEntries(path)) {
        if (!name.endsWith(u'/')) {
            first = name;
            break;
        }
    }
    QString why;
    const QString flat = exchange::flatEntryName(first, &why);
    if (flat.isEmpty())
        throw InstallError(QStringLiteral("Файл «%1» не содержит сведений об обновлении (%2).")
                               .arg(shown(path), first.isEmpty() ? QStringLiteral("архив пуст") : why));
    info = parseUpdateInfoXml(exchange::readEntry(path, flat, password));
    QFile::remove(path);
    return true;
}

Installer::Installer(const QString &folder, const UpdateInfo &info, const QString &updaterName)
    : m_folder(QDir(folder).absolutePath()), m_info(info), m_updaterName(updaterName)
{
}

QString Installer::stagingPath() const { return QDir(m_folder).filePath(QString::fromLatin1(kStagingFolder)); }
QString Installer::journalPath() const { return QDir(m_folder).filePath(QString::fromLatin1(kJournalFile)); }

bool Installer::databaseInUse(QString *reason) const
{
    if (reason)
        reason->clear();
    const QString lockName = lockFileName(m_info.dbName);
    // The lock file of our own database is held with an OS lock while the program
    // has it open; a file left behind by a crash does not count, and one that
    // cannot be tested counts as held (the program may be running on it).
    if (same(lockName, QString::fromLatin1(Database::kLockName))) {
        const LockTest test = Database::lockTest(QDir(m_folder).filePath(QString::fromLatin1(Database::kFileName)));
        if (reason && test.state == LockTest::State::Unusable)
            *reason = test.reason;
        return test.inUse();
    }
    return QFileInfo::exists(findFileNoCase(m_folder, lockName));
}

QString Installer::protectedReason(const QString &name, const QString &flat) const
{
    // The clerk's data, the settings and the program's working files: an update
    // carries none of them, and one that would replace them is refused whole.
    QStringList databases{QString::fromLatin1(Database::kFileName), beforeRestoreName(),
                          // the kept copy of a database rebuilt at connection
                          QStringLiteral("dbqira1-before-repair.mdb")};
    if (!m_info.dbName.isEmpty())
        databases << QFileInfo(m_info.dbName).fileName();
    QStringList names{QString::fromLatin1(Database::kLockName), QString::fromLatin1(kTempFile),
                      QString::fromLatin1(Settings::kFileName), m_updaterName,
                      QFileInfo(m_updaterName).completeBaseName(), QFileInfo(m_updaterName).completeBaseName() + QStringLiteral(".exe"),
                      QString::fromLatin1(kStagingFolder), QString::fromLatin1(kJournalFile),
                      QStringLiteral("updateinfo.zip"), QStringLiteral("update.zip"), exchange::scratchFolderName()};
    if (!m_info.dbName.isEmpty())
        names << lockFileName(m_info.dbName);
    // A database is never alone: SQLite keeps its rollback journal, write-ahead
    // log and shared memory beside it under these names, and plays a journal it
    // finds there into the database at the next open.
    for (const QString &db : std::as_const(databases)) {
        names << db;
        for (const char *companion : {"-journal", "-wal", "-shm"})
            names << db + QLatin1String(companion);
    }
    for (const QString &n : std::as_const(names))
        if (!n.isEmpty() && same(n, flat))
            return QStringLiteral("файл «%1», который обновление не может заменить").arg(fileText(flat));
    // Every scratch file of the program carries this marker; the cleaners take
    // such files for their own leftovers.
    if (flat.startsWith(u'.' + scratchMarker(), Qt::CaseInsensitive))
        return QStringLiteral("файл «%1» с именем рабочего файла программы").arg(fileText(flat));
    // "Copy" holds the restore's kept copies: nothing is laid there or under its
    // name, whatever folder the entry names.
    const QStringList parts = QString(name).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (same(part, exchange::scratchFolderName()))
            return QStringLiteral("«%1» в папке %2, где программа хранит копии базы данных")
                .arg(fileText(name), exchange::scratchFolderName());
    return {};
}

QString Installer::ownLockPath() const
{
    return Database::lockPathFor(QDir(m_folder).filePath(QString::fromLatin1(Database::kFileName)));
}

void Installer::holdDatabase(DbExclusiveHold &hold) const
{
    if (!hold.tryAcquire(ownLockPath()))
        throw DatabaseInUse(hold.test().state == LockTest::State::Unusable ? hold.test().reason : QString());
    // The information may name another database: its lock file is tested as
    // that database's program keeps it, by its being there.
    if (!same(lockFileName(m_info.dbName), QString::fromLatin1(Database::kLockName))
        && QFileInfo::exists(findFileNoCase(m_folder, lockFileName(m_info.dbName))))
        throw DatabaseInUse();
}

bool Installer::recover()
{
    const bool journalLeft = QFileInfo::exists(journalPath());
    if (!journalLeft && !QFileInfo::exists(stagingPath()))
        return false;
    // The rollback renames the program's files, and a staging folder may be that
    // of another updater at work: both under the hold the swap takes.
    DbExclusiveHold hold;
    try {
        holdDatabase(hold);
    } catch (const DatabaseInUse &) {
        if (journalLeft)
            throw;
        return false;
    }
    return rollBackKilledRun();
}

bool Installer::rollBackKilledRun()
{
    bool rolledBack = false;
    QFile journal(journalPath());
    if (journal.exists()) {
        if (!journal.open(QIODevice::ReadOnly))
            throw InstallError(QStringLiteral("Не удалось прочитать журнал обновления «%1»: %2")
                                   .arg(shown(journal.fileName()), systemErrorText(journal)));
        const QStringList lines = QString::fromUtf8(journal.readAll()).split(u'\n', Qt::SkipEmptyParts);
        journal.close();
        rollBack(lines);
        if (!QFile::remove(journalPath()))
            throw InstallError(QStringLiteral("Не удалось удалить журнал обновления «%1».").arg(shown(journalPath())));
        rolledBack = true;
    }
    if (QFileInfo::exists(stagingPath()))
        QDir(stagingPath()).removeRecursively();
    return rolledBack;
}

void Installer::rollBack(const QStringList &journal)
{
    const QDir folder(m_folder);
    const QDir staging(stagingPath());
    const QList<Move> moves = parseJournal(journal);
    QStringList failed;
    for (qsizetype i = moves.size() - 1; i >= 0; --i) {
        const Move &m = moves.at(i);
        const QString target = folder.filePath(m.target);
        const QString fresh = staging.filePath(QStringLiteral("new/") + m.staged);
        if (m.replaces) {
            const QString old = staging.filePath(QStringLiteral("old/") + m.target);
            if (!QFileInfo::exists(old))
                continue; // never moved away: the file in place is the old one
            if (QFileInfo::exists(target) && !QFile::remove(target))
                failed << target;
            else if (!QFile::rename(old, target))
                failed << target;
        } else if (!QFileInfo::exists(fresh) && QFileInfo::exists(target)) {
            if (!QFile::remove(target))
                failed << target;
        }
    }
    if (!failed.isEmpty())
        throw InstallError(QStringLiteral("Не удалось вернуть прежнюю версию файлов: %1").arg(failed.join(u", ")));
}

QStringList Installer::verifyArchive(const QString &zipPath) const
{
    const QStringList names = exchange::listEntries(zipPath);
    const QStringList kindFaults = entryKindFaults(zipPath);
    QStringList files;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        // Folder entries included: nothing but plain files and folders at all.
        if (!kindFaults.value(i).isEmpty())
            throw InstallError(QStringLiteral("Архив с новой версией программы содержит «%1», который %2.")
                                   .arg(fileText(name), kindFaults.value(i)));
        const bool folder = name.endsWith(u'/') || name.endsWith(u'\\');
        const QString flat = folder ? QString() : exchange::flatEntryName(name);
        if (const QString why = protectedReason(name, flat); !why.isEmpty())
            throw InstallError(QStringLiteral("Архив с новой версией программы содержит %1.").arg(why));
        if (folder)
            continue;
        if (flat.isEmpty()) {
            QString why;
            exchange::flatEntryName(name, &why);
            throw InstallError(QStringLiteral("Архив с новой версией программы содержит недопустимое имя файла «%1»: %2.")
                                   .arg(fileText(name), why));
        }
        files << flat;
    }
    if (files.isEmpty())
        throw InstallError(QStringLiteral("Архив с новой версией программы не содержит файлов."));
    return files;
}

void Installer::installArchive(const QString &zipPath)
{
    const QStringList files = verifyArchive(zipPath);

    // Held from here to the last rename, and through a rollback: the in-use test
    // is the hold itself, so the journal and the swap see the folder as that test
    // saw it, and a program started meanwhile waits for the swap to end.
    DbExclusiveHold hold;
    holdDatabase(hold);

    // A leftover of a killed run goes first.
    rollBackKilledRun();
    QDir staging(stagingPath());
    if (!QDir().mkpath(staging.filePath(QStringLiteral("new"))) || !QDir().mkpath(staging.filePath(QStringLiteral("old"))))
        throw InstallError(QStringLiteral("Не удалось создать папку «%1».").arg(shown(stagingPath())));

    QList<Move> moves;
    try {
        // Unpacking checks every entry's checksum: one that fails refuses the whole archive.
        const exchange::ExtractResult extracted = exchange::extractAll(zipPath, staging.filePath(QStringLiteral("new")));
        if (!extracted.skipped.isEmpty())
            throw InstallError(QStringLiteral("Архив с новой версией программы повреждён: %1")
                                   .arg(extracted.skipped.join(QStringLiteral("; "))));

        // One move per file name regardless of case; a later entry of the same name wins.
        QHash<QString, qsizetype> byName;
        for (const QString &flat : files) {
            const QString key = flat.toLower();
            const QString existing = findFileNoCase(m_folder, flat);
            Move m{QFileInfo(existing).isFile(), QFileInfo(existing).fileName(), flat};
            if (QFileInfo(existing).isDir())
                throw InstallError(QStringLiteral("В папке программы уже есть папка «%1».").arg(shown(existing)));
            if (byName.contains(key))
                moves[byName.value(key)] = m;
            else {
                byName.insert(key, moves.size());
                moves.append(m);
            }
        }
        // The new file keeps the permissions of the one it replaces (a program stays runnable).
        for (const Move &m : moves) {
            if (m.replaces)
                QFile::setPermissions(staging.filePath(QStringLiteral("new/") + m.staged),
                                      QFileInfo(QDir(m_folder).filePath(m.target)).permissions());
        }
    } catch (...) {
        staging.removeRecursively();
        throw;
    }

    // The journal is on disk before the first rename, so that a kill at any moment
    // can be rolled back by the next start.
    QSaveFile journal(journalPath());
    if (!journal.open(QIODevice::WriteOnly) || journal.write(journalLines(moves).join(u'\n').toUtf8() + '\n') < 0
        || !journal.commit()) {
        QDir(stagingPath()).removeRecursively();
        throw InstallError(QStringLiteral("Не удалось записать журнал обновления «%1».").arg(shown(journalPath())));
    }

    const QDir folder(m_folder);
    try {
        int step = 0;
        for (const Move &m : moves) {
            if (m.replaces) {
                renameOrThrow(folder.filePath(m.target), staging.filePath(QStringLiteral("old/") + m.target));
                if (onSwapStep)
                    onSwapStep(++step);
            }
            renameOrThrow(staging.filePath(QStringLiteral("new/") + m.staged), folder.filePath(m.target));
            if (onSwapStep)
                onSwapStep(++step);
        }
    } catch (...) {
        rollBackKilledRun();
        throw;
    }
    // Done: without the journal the next start keeps the new files.
    QFile::remove(journalPath());
    QDir(stagingPath()).removeRecursively();
}

void Installer::install(HttpClient &client, const Progress &progress)
{
    if (QString why; databaseInUse(&why))
        throw DatabaseInUse(why);
    const QUrl url(m_info.url);
    if (m_info.url.isEmpty() || !url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        throw InstallError(QStringLiteral("Неверный адрес новой версии программы: «%1».").arg(m_info.url));

    // Outside the program's folder: a killed download leaves nothing there. What
    // a killed download left in the temporary folder goes now, unless another
    // updater still has it open.
    removeScratchLeftovers(QDir::tempPath());
    QTemporaryFile download(QDir::temp().filePath(scratchTemplate(QStringLiteral("update"), QStringLiteral(".zip"))));
    if (!download.open())
        throw InstallError(QStringLiteral("Не удалось создать временный файл для загрузки: %1").arg(systemErrorText(download)));

    client.setTimeouts({0, updateTimeouts().downloadIdleMs});
    HttpClient::Download got;
    try {
        got = client.get(url, download, [&](qint64 received, qint64 total) {
            if (progress)
                progress(received, total);
            if (onDownloaded)
                onDownloaded(received);
        });
    } catch (const HttpError &e) {
        throw InstallError(QStringLiteral("Не удалось загрузить новую версию программы: %1").arg(e.text()));
    }
    if (!download.flush())
        throw InstallError(QStringLiteral("Не удалось сохранить загруженный файл: %1").arg(systemErrorText(download)));
    if (got.status != 200)
        throw InstallError(QStringLiteral("Сервер не выдал новую версию программы (%1).").arg(httpStatusText(got.status, {})));
    // Short of the declared length is a cut-off download. More than declared is
    // not: after a redirect the length seen can be the redirect's own 0, and the
    // archive's checksums below judge the bytes anyway.
    if (got.declaredLength >= 0 && got.received < got.declaredLength)
        throw InstallError(QStringLiteral("Новая версия программы загружена не полностью: получено %1 из %2 байт.")
                               .arg(got.received)
                               .arg(got.declaredLength));
    download.close();
    try {
        installArchive(download.fileName());
    } catch (const exchange::ZipError &e) {
        throw InstallError(QStringLiteral("Загруженный файл не является архивом с новой версией программы: %1").arg(e.text()));
    }
}

} // namespace qira::updater
