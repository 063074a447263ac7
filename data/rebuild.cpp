#include "data/rebuild.h"
#include "core/errortext.h"
#include "core/leftovers.h"
#include "data/database.h"
#include "data/lockfile.h"
#include "data/schema.h"
#include "data/schemacheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <atomic>
#include <mutex>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace qira {

namespace {

std::filesystem::path fsPath(const QString &p) { return std::filesystem::path(p.toStdU16String()); }

QString scratchTemplateBeside(const QString &path)
{
    return QFileInfo(path).absoluteDir().filePath(scratchTemplate(QStringLiteral("copy"), QStringLiteral(".mdb")));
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

} // namespace

QString scratchConnectionName(const char *what)
{
    static std::atomic<int> n{0};
    return QStringLiteral("qira_%1_%2").arg(QLatin1String(what)).arg(++n);
}

const QStringList &companionSuffixes()
{
    static const QStringList suffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    return suffixes;
}

QStringList companionsOf(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    QStringList out;
    const QDir dir = info.absoluteDir();
    // Whatever stands under such a name: SQLite opens it by name, whatever it is.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (!entry.startsWith(name, Qt::CaseInsensitive))
            continue;
        const QString suffix = entry.mid(name.size());
        for (const QString &known : companionSuffixes())
            if (suffix.compare(known, Qt::CaseInsensitive) == 0)
                out << dir.filePath(entry);
    }
    out.sort();
    return out;
}

void replaceFile(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec)
        throw DbError(QStringLiteral("Не удалось заменить файл %1: %2").arg(QDir::toNativeSeparators(to), systemErrorText(ec, to)));
}

void copyFileInto(const QString &from, const QString &to)
{
    // Written piece by piece, so that a full disk is told as the system tells
    // it (a whole-file copy call reports any short write as an input/output error).
    auto failed = [&](const QFile &file) {
        return DbError(QStringLiteral("Не удалось скопировать файл %1: %2")
                           .arg(QDir::toNativeSeparators(from), systemErrorText(file)));
    };
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw failed(in);
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw failed(out);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0)
            throw failed(in);
        if (n == 0)
            break;
        // A short write is retried: the call that writes nothing says why.
        for (qint64 done = 0; done < n;) {
            const qint64 w = out.write(chunk.constData() + done, n - done);
            if (w <= 0)
                throw failed(out);
            done += w;
        }
    }
    out.close();
    if (out.error() != QFileDevice::NoError)
        throw failed(out);
}

void copyFileAtomically(const QString &from, const QString &to)
{
    QTemporaryFile tmp(scratchTemplateBeside(to));
    if (!tmp.open())
        throw DbError(QStringLiteral("Не удалось скопировать файл %1: %2")
                          .arg(QDir::toNativeSeparators(from), systemErrorText(tmp)));
    copyFileInto(from, tmp.fileName());
    replaceFile(tmp.fileName(), to);
    tmp.setAutoRemove(false);
}

void giveModeOf(const QString &target, const QString &file)
{
    if (QFileInfo::exists(target)) {
        QFile::setPermissions(file, QFileInfo(target).permissions());
        return;
    }
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ::chmod(QFile::encodeName(file).constData(), 0666 & ~mask);
}

void FileMoves::move(const QString &from, const QString &to)
{
    replaceFile(from, to);
    m_moves.append({from, to});
}

void FileMoves::undo() noexcept
{
    while (!m_moves.isEmpty()) {
        const auto [from, to] = m_moves.takeLast();
        std::error_code ec;
        std::filesystem::rename(fsPath(to), fsPath(from), ec);
    }
}

void keepAside(const QString &live, const QString &kept, FileMoves &moves)
{
    if (QFileInfo(live).isFile())
        copyFileAtomically(live, kept);
    // What stood beside the copy kept before belongs to it, and goes with it:
    // left there it would be played into the copy kept now.
    for (const QString &old : companionsOf(kept)) {
        std::error_code ec;
        std::filesystem::remove(fsPath(old), ec);
        if (ec)
            throw DbError(QStringLiteral("Не удалось заменить файл %1: %2").arg(QDir::toNativeSeparators(old), systemErrorText(ec, old)));
    }
    const QString liveName = QFileInfo(live).fileName();
    try {
        for (const QString &companion : companionsOf(live))
            moves.move(companion, kept + QFileInfo(companion).fileName().mid(liveName.size()));
    } catch (...) {
        moves.undo();
        throw;
    }
}

void rebuildDatabase(const QString &source, const QString &target)
{
    Database db(scratchConnectionName("rebuild"));
    db.connectOrCreate(target);
    // Large copies spill SQLite's scratch data into memory, never into a
    // temporary folder that may be missing or read-only.
    db.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
    createSchema(db);
    try {
        db.exec(QStringLiteral("ATTACH DATABASE ? AS source"), {source});
    } catch (const DbError &e) {
        // A file in another text encoding than the program's (UTF-16) cannot be read alongside.
        throw DbError(QStringLiteral("строки копии не удалось прочитать для переноса в новую БД: %1").arg(e.text()));
    }
    try {
        db.transaction([&] {
            for (const QString &table : tablesInKeyOrder(db)) {
                if (table.compare(QLatin1String("T_QUERY"), Qt::CaseInsensitive) == 0)
                    continue; // the program's own queries, written by createSchema
                QStringList columns;
                QSqlQuery q = db.exec(QStringLiteral("SELECT name FROM pragma_table_info(?, 'main')"), {table});
                while (q.next())
                    columns << quotedName(q.value(0).toString());
                q.finish();
                const QString list = columns.join(QStringLiteral(", "));
                try {
                    db.exec(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM source.%1").arg(quotedName(table), list));
                } catch (const DbError &e) {
                    throw DbError(QStringLiteral("не удалось перенести строки таблицы %1 в новую БД: %2").arg(table, e.text()));
                }
            }
        });
    } catch (...) {
        db.disconnect();
        throw;
    }
    db.exec(QStringLiteral("DETACH DATABASE source"));
    db.disconnect();
}

QStringList copyForRebuild(const QString &live, const QString &copy)
{
    if (!QFileInfo(live).isFile())
        throw DbError(QStringLiteral("Не найден файл базы данных %1").arg(QDir::toNativeSeparators(live)));
    copyFileInto(live, copy);
    for (const QString &c : companionsOf(copy))
        QFile::remove(c);
    // SQLite reads these under the file's exact name only.
    for (const QString &suffix : {QStringLiteral("-journal"), QStringLiteral("-wal")})
        if (QFileInfo(live + suffix).isFile())
            copyFileInto(live + suffix, copy + suffix);
    Database db(scratchConnectionName("copy"));
    db.connectOrCreate(copy);
    const QStringList removed = foreignTriggers(db);
    removeForeignTriggers(db);
    db.disconnect();
    return removed;
}

void checkIntegrity(Database &db)
{
    QStringList integrity;
    {
        QSqlQuery q = db.exec(QStringLiteral("PRAGMA integrity_check"));
        while (q.next())
            integrity << q.value(0).toString();
    }
    // The check's own words name the file's indexes and tables: from outside, so cut.
    if (integrity != QStringList{QStringLiteral("ok")})
        throw DbError(QStringLiteral("файл БД повреждён (%1)").arg(fileText(integrity.join(QStringLiteral("; ")))));
}

QString beforeRepairName() { return QStringLiteral("dbqira1-before-repair.mdb"); }

QStringList rebuildWithoutTriggers(const QString &live)
{
    // Nothing may write into the file while its rows are read and it is
    // replaced: no connection of any instance opens meanwhile.
    DbExclusiveHold hold;
    if (!hold.tryAcquire(Database::lockPathFor(live))) {
        if (hold.test().state == LockTest::State::Held)
            throw DbError(QStringLiteral("БД открыта в другом окне программы или другим пользователем"));
        throw DbError(hold.test().reason);
    }
    const QString copyDir = QFileInfo(live).absoluteDir().filePath(QStringLiteral("Copy"));
    if (!QDir().mkpath(copyDir))
        throw DbError(QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(copyDir)));
    removeScratchLeftovers(copyDir);

    // The rows are read from a copy of the file with its journal or log, whose
    // triggers are taken out before anything writes into it (the upgrade steps).
    QTemporaryFile source(QDir(copyDir).filePath(scratchTemplate(QStringLiteral("repair"), QStringLiteral(".mdb"))));
    QTemporaryFile built(QDir(copyDir).filePath(scratchTemplate(QStringLiteral("repaired"), QStringLiteral(".mdb"))));
    if (!source.open() || !built.open())
        throw DbError(QStringLiteral("Не удалось создать файл в папке %1: %2")
                          .arg(QDir::toNativeSeparators(copyDir),
                               source.isOpen() ? systemErrorText(built) : systemErrorText(source)));
    QStringList removed;
    try {
        removed = copyForRebuild(live, source.fileName());
        {
            Database db(scratchConnectionName("repair"));
            db.connect(source.fileName()); // brings it to the program's version
            checkIntegrity(db);
            db.disconnect();
        }
        rebuildDatabase(source.fileName(), built.fileName());
        Database db(scratchConnectionName("repaired"));
        db.connect(built.fileName());
        const QString why = layoutMismatch(db);
        db.disconnect();
        if (!why.isEmpty())
            throw DbError(why);
    } catch (...) {
        for (const QString &c : companionsOf(source.fileName()))
            QFile::remove(c);
        throw;
    }
    for (const QString &c : companionsOf(source.fileName()))
        QFile::remove(c);

    FileMoves moves;
    keepAside(live, QDir(copyDir).filePath(beforeRepairName()), moves);
    giveModeOf(live, built.fileName());
    try {
        replaceFile(built.fileName(), live);
    } catch (...) {
        moves.undo();
        throw;
    }
    built.setAutoRemove(false);
    return removed;
}

} // namespace qira
