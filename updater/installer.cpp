#include "updater/installer.h"
#include "core/errortext.h"

#include "exchange/updatecheck.h"
#include "exchange/ziparchive.h"

#include "core/leftovers.h"
#include "data/database.h"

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

bool Installer::isProtected(const QString &flatName) const
{
    QStringList names{QString::fromLatin1(Database::kFileName), QString::fromLatin1(Database::kLockName),
                      QStringLiteral("Temp.txt"), QStringLiteral("QIRA1.ini"), m_updaterName,
                      QFileInfo(m_updaterName).completeBaseName(), QFileInfo(m_updaterName).completeBaseName() + QStringLiteral(".exe"),
                      QString::fromLatin1(kStagingFolder), QString::fromLatin1(kJournalFile),
                      QStringLiteral("updateinfo.zip"), QStringLiteral("update.zip")};
    if (!m_info.dbName.isEmpty())
        names << QFileInfo(m_info.dbName).fileName() << lockFileName(m_info.dbName);
    for (const QString &n : names)
        if (!n.isEmpty() && same(n, flatName))
            return true;
    return false;
}

bool Installer::recover()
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
    QStringList files;
    for (const QString &name : names) {
        if (name.endsWith(u'/') || name.endsWith(u'\\'))
            continue;
        QString why;
        const QString flat = exchange::flatEntryName(name, &why);
        if (flat.isEmpty())
            throw InstallError(QStringLiteral("Архив с новой версией программы содержит недопустимое имя файла «%1»: %2.")
                                   .arg(name, why));
        if (isProtected(flat))
            throw InstallError(QStringLiteral("Архив с новой версией программы содержит файл «%1», "
                                              "который обновление не может заменить.")
                                   .arg(flat));
        files << flat;
    }
    if (files.isEmpty())
        throw InstallError(QStringLiteral("Архив с новой версией программы не содержит файлов."));
    return files;
}

void Installer::installArchive(const QString &zipPath)
{
    const QStringList files = verifyArchive(zipPath);

    // A leftover of a killed run goes first.
    recover();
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

    // The main program may have been started meanwhile.
    if (QString why; databaseInUse(&why)) {
        QDir(stagingPath()).removeRecursively();
        throw DatabaseInUse(why);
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
        recover();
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
