#include "core/leftovers.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qira {

namespace {

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId &o) const { return dev == o.dev && ino == o.ino; }
};

size_t qHash(const FileId &id, size_t seed = 0) noexcept
{
    return ::qHash(quint64(id.ino), seed) ^ ::qHash(quint64(id.dev), 0);
}

bool isDigits(const char *s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

// Which of ids some process has open, seen through /proc/<pid>/fd. Processes
// of other users cannot be looked into and do not count: they cannot own files
// in the user's folders that the user's own command made.
QSet<FileId> openAmong(const QSet<FileId> &ids)
{
    QSet<FileId> open;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return ids; // no way to tell: every file counts as open, nothing is removed
    while (const dirent *p = ::readdir(proc)) {
        if (!isDigits(p->d_name))
            continue;
        const QByteArray fdDir = QByteArray("/proc/") + p->d_name + "/fd";
        DIR *fds = ::opendir(fdDir.constData());
        if (!fds)
            continue;
        while (const dirent *f = ::readdir(fds)) {
            if (!isDigits(f->d_name))
                continue;
            struct stat st;
            if (::stat((fdDir + '/' + f->d_name).constData(), &st) != 0)
                continue;
            const FileId id{st.st_dev, st.st_ino};
            if (ids.contains(id))
                open.insert(id);
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return open;
}

} // namespace

int removeLeftovers(const QString &folder, const QList<QRegularExpression> &patterns)
{
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    QHash<QString, FileId> candidates;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        bool matches = false;
        for (const QRegularExpression &re : patterns)
            matches = matches || re.match(name).hasMatch();
        if (!matches)
            continue;
        struct stat st;
        if (::lstat(QFile::encodeName(dir.filePath(name)).constData(), &st) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::getuid())
            continue;
        candidates.insert(name, {st.st_dev, st.st_ino});
    }
    if (candidates.isEmpty())
        return 0;
    QSet<FileId> ids;
    for (const FileId &id : std::as_const(candidates))
        ids.insert(id);
    const QSet<FileId> open = openAmong(ids);
    int removed = 0;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        if (open.contains(it.value()))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(it.key()));
        struct stat st;
        // Still the very file looked at, not one made under the name since.
        if (::lstat(path.constData(), &st) != 0 || !(FileId{st.st_dev, st.st_ino} == it.value()))
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

QString scratchMarker() { return QStringLiteral("qira1-scratch-"); }

QString scratchTemplate(const QString &purpose, const QString &suffix)
{
    return QLatin1Char('.') + scratchMarker() + purpose + QStringLiteral("-XXXXXX") + suffix;
}

namespace {

const QRegularExpression &scratchPattern()
{
    // The name QTemporaryFile makes from scratchTemplate(); then what libzip adds
    // to the file it writes before renaming it (".XXXXXX"), or SQLite's companions.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral("\\.") + QRegularExpression::escape(scratchMarker())
        + QStringLiteral("[a-z]+(-[a-z]+)*-[A-Za-z0-9]{6}(\\.[A-Za-z0-9]+)?(\\.[A-Za-z0-9]{6})?(-journal|-wal|-shm)?")));
    return re;
}

} // namespace

bool isScratchName(const QString &fileName) { return scratchPattern().match(fileName).hasMatch(); }

int removeScratchLeftovers(const QString &folder) { return removeLeftovers(folder, {scratchPattern()}); }

QString restoreScratchTemplate() { return scratchTemplate(QStringLiteral("restore"), QStringLiteral(".mdb")); }

QString beforeRestoreName() { return QStringLiteral("dbqira1-before-restore.mdb"); }

} // namespace qira
