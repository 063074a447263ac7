#include "data/lockfile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qira {

namespace {

std::atomic<int> g_waitTimeoutMs{30000};

QMutex g_waitHookMutex;
DbLockFile::WaitHook g_waitHook;

// Tells the wait hook that a wait began (once, at the first busy try) and that
// it ended, however acquire() returns.
class WaitNotice {
public:
    ~WaitNotice()
    {
        if (m_hook)
            m_hook(false);
    }
    void waiting()
    {
        if (m_started)
            return;
        m_started = true;
        m_hook = DbLockFile::waitHook();
        if (m_hook)
            m_hook(true);
    }

private:
    bool m_started = false;
    DbLockFile::WaitHook m_hook;
};

// Lock files this process holds exclusively, and the thread holding each: the
// holder's own connections (the restore tests and settles the file it is about
// to replace) must not wait for themselves.
QMutex g_holdersMutex;
QHash<QString, Qt::HANDLE> g_exclusiveHolders;

bool heldExclusivelyByThisThread(const QString &path)
{
    QMutexLocker lock(&g_holdersMutex);
    const auto it = g_exclusiveHolders.constFind(path);
    return it != g_exclusiveHolders.cend() && it.value() == QThread::currentThreadId();
}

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

int DbLockFile::waitTimeoutMs() { return g_waitTimeoutMs.load(); }

void DbLockFile::setWaitTimeoutMs(int ms) { g_waitTimeoutMs.store(ms); }

void DbLockFile::setWaitHook(WaitHook hook)
{
    QMutexLocker lock(&g_waitHookMutex);
    g_waitHook = std::move(hook);
}

DbLockFile::WaitHook DbLockFile::waitHook()
{
    QMutexLocker lock(&g_waitHookMutex);
    return g_waitHook;
}

QString DbLockFile::timedOutText()
{
    return QStringLiteral("база данных занята другой программой (идёт восстановление резервной копии), "
                          "ожидание превысило %1 с. Повторите действие позже.")
        .arg(QLocale(QLocale::Russian).toString(waitTimeoutMs() / 1000.0, 'g', 4));
}

DbLockFile::Result DbLockFile::acquire(const QString &path)
{
    release();
    if (heldExclusivelyByThisThread(path)) {
        m_shared = true;
        m_path = path;
        return Result::Held;
    }
    // The last holder removes the file while it holds the lock exclusively; a
    // file opened just before that removal is a dead one, so open again. While
    // an exclusive hold is on the file the lock is tried again until the wait
    // runs out.
    const QDeadlineTimer deadline(waitTimeoutMs());
    WaitNotice notice;
    for (;;) {
        const int fd = openFile(path, O_RDWR | O_CREAT);
        if (fd < 0)
            return Result::Unavailable;
        if (lockFd(fd, LOCK_SH | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            if (!busy)
                return Result::Unavailable;
            if (deadline.hasExpired())
                return Result::TimedOut;
            notice.waiting();
            QThread::msleep(20);
            continue;
        }
        if (samePath(fd, path)) {
            m_fd = fd;
            m_path = path;
            return Result::Held;
        }
        ::close(fd);
        if (deadline.hasExpired())
            return Result::TimedOut;
    }
}

void DbLockFile::release()
{
    if (m_shared) {
        m_shared = false;
        m_path.clear();
        return;
    }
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

bool DbExclusiveHold::tryAcquire(const QString &path)
{
    release();
    m_inUse = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = openFile(path, O_RDWR | O_CREAT);
        if (fd < 0)
            return false;
        if (lockFd(fd, LOCK_EX | LOCK_NB) != 0) {
            m_inUse = errno == EWOULDBLOCK;
            ::close(fd);
            return false;
        }
        if (samePath(fd, path)) {
            m_fd = fd;
            m_path = path;
            QMutexLocker lock(&g_holdersMutex);
            g_exclusiveHolders.insert(path, QThread::currentThreadId());
            return true;
        }
        ::close(fd);
    }
    return false;
}

void DbExclusiveHold::release()
{
    if (m_fd < 0)
        return;
    {
        QMutexLocker lock(&g_holdersMutex);
        g_exclusiveHolders.remove(m_path);
    }
    // Nobody else holds the file (the hold is exclusive): it goes, and a waiting
    // connection, finding its file removed, makes a fresh one.
    if (samePath(m_fd, m_path))
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

} // namespace qira
