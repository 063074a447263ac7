#include "data/lockfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qira {

namespace {

int openFile(const QString &path, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int lockFd(int fd, int op)
{
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// The file at path is still the one fd has open (not removed meanwhile by the
// last holder of another connection).
bool samePath(int fd, const QString &path)
{
    struct stat a, b;
    if (::fstat(fd, &a) != 0 || ::stat(QFile::encodeName(path).constData(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool DbLockFile::acquire(const QString &path)
{
    release();
    // The last holder removes the file while it holds the lock exclusively; a
    // file opened just before that removal is a dead one, so open again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = openFile(path, O_RDWR | O_CREAT);
        if (fd < 0)
            return false;
        if (lockFd(fd, LOCK_SH) != 0) {
            ::close(fd);
            return false;
        }
        if (samePath(fd, path)) {
            m_fd = fd;
            m_path = path;
            return true;
        }
        ::close(fd);
    }
    return false;
}

void DbLockFile::release()
{
    if (m_fd < 0)
        return;
    // Exclusive only when nobody else holds it: then this was the last holder.
    if (lockFd(m_fd, LOCK_EX | LOCK_NB) == 0 && samePath(m_fd, m_path))
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

bool DbLockFile::isLocked(const QString &path)
{
    const int fd = openFile(path, O_RDONLY);
    if (fd < 0)
        return false; // no file (or none we may read): nobody can hold it either
    const bool held = lockFd(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held && samePath(fd, path)) {
        // A leftover of a run that ended without closing: nobody holds it, so
        // it goes, as the last holder would have removed it.
        ::unlink(QFile::encodeName(path).constData());
    }
    ::close(fd);
    return held;
}

} // namespace qira
