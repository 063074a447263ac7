#include "data/lockfile.h"
#include "core/errortext.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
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

QString shownPath(const QString &path) { return QDir::toNativeSeparators(path); }

QString systemText(int err) { return systemErrorText(QString::fromLocal8Bit(std::strerror(err))); }

// The lock file as a clerk knows it: by what it does. Its name follows in
// brackets for whoever looks into the folder.
QString lockWords(const QString &path)
{
    return QStringLiteral("служебный файл, которым программа отмечает открытую базу данных (%1)")
        .arg(QFileInfo(path).fileName());
}

QString socketText(const QString &path)
{
    return QStringLiteral("%1 не является обычным файлом (на его месте сокет - файл для связи между программами)")
        .arg(lockWords(path));
}

// Why the lock file could not be made where it was missing: the program's
// folder (or its disk) takes no new file, which is not the same as someone
// having the database open.
QString cannotCreateText(const QString &path, int err)
{
    const QString folder = shownPath(QFileInfo(path).absolutePath());
    QString why;
    if (err == EROFS)
        why = QStringLiteral("диск доступен только для чтения");
    else if (err == EACCES || err == EPERM)
        why = QStringLiteral("папка доступна только для чтения или у пользователя нет права записи в неё");
    else
        return QStringLiteral("в папке %1 не удалось создать %2: %3").arg(folder, lockWords(path), systemText(err));
    return withReason(QString(), QStringLiteral("в папке %1 нельзя создать %2: %3").arg(folder, lockWords(path), why),
                      QString::fromLocal8Bit(std::strerror(err)));
}

// The lock file at path opened for locking, or why it cannot be.
struct Opened {
    int fd = -1;
    bool missing = false; // there is no file (and none was to be made)
    QString failure;
};

int openRaw(const QByteArray &name, int flags)
{
    int fd;
    do {
        // Not through a link (it would lock, or create, a file somewhere else),
        // and never waiting on a pipe put in its place.
        fd = ::open(name.constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the lock file at path, creating it when create is set and it is missing.
// A file that may not be written (another user's, a read-only disk) is opened
// read-only: a lock needs no write access. Only a plain file counts: a folder,
// link, pipe, device or socket in its place is refused with the reason.
Opened openLockFile(const QString &path, bool create)
{
    const QByteArray name = QFile::encodeName(path);
    Opened out;
    int err = 0;
    bool notMade = false; // missing, and the folder would not take it
    int fd = openRaw(name, O_RDWR | (create ? O_CREAT : 0));
    if (fd < 0) {
        err = errno;
        if (err == EACCES || err == EPERM || err == EROFS) {
            fd = openRaw(name, O_RDONLY);
            // A file that is simply not there keeps the reason it could not be made.
            if (fd < 0 && errno != ENOENT)
                err = errno;
            else
                notMade = fd < 0 && create;
        }
    }
    struct stat st;
    if (fd < 0) {
        if (err == ENOENT && !create) {
            out.missing = true;
            return out;
        }
        // A socket cannot be opened at all (the system says only "no such
        // device or address"): it is named for what it is.
        if (::lstat(name.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            out.failure = socketText(path);
        else if (err == ELOOP)
            out.failure = QStringLiteral("%1 является символической ссылкой").arg(lockWords(path));
        else if (notMade)
            out.failure = cannotCreateText(path, err);
        else
            out.failure = QStringLiteral("не удалось открыть %1: %2").arg(lockWords(path), systemText(err));
        return out;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.failure = QStringLiteral("%1 не является обычным файлом (на его месте папка, канал или устройство)")
                          .arg(lockWords(path));
        return out;
    }
    out.fd = fd;
    return out;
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
// last holder of another connection, nor replaced).
bool samePath(int fd, const QString &path)
{
    struct stat a, b;
    if (::fstat(fd, &a) != 0 || ::lstat(QFile::encodeName(path).constData(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString lockFailure(const QString &path, int err)
{
    return QStringLiteral("не удалось заблокировать %1: %2").arg(lockWords(path), systemText(err));
}

// The in-use test itself: the file at path locked exclusively without waiting.
// Free: fd (when there is a file) holds that lock, for the caller to keep or let go.
struct Exclusive {
    int fd = -1;
    LockTest test;
};

Exclusive tryExclusive(const QString &path, bool create)
{
    Exclusive out;
    const Opened file = openLockFile(path, create);
    if (file.missing)
        return out; // no file: nobody can hold it either
    if (file.fd < 0) {
        out.test = {LockTest::State::Unusable, file.failure};
        return out;
    }
    if (lockFd(file.fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(file.fd);
        if (err == EWOULDBLOCK)
            out.test.state = LockTest::State::Held;
        else
            out.test = {LockTest::State::Unusable, lockFailure(path, err)};
        return out;
    }
    out.fd = file.fd;
    return out;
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
    return QStringLiteral("база данных занята другой программой (идёт восстановление резервной копии или обновление программы), "
                          "ожидание превысило %1 с. Повторите действие позже.")
        .arg(QLocale(QLocale::Russian).toString(waitTimeoutMs() / 1000.0, 'g', 4));
}

DbLockFile::Result DbLockFile::acquire(const QString &path)
{
    release();
    m_failure.clear();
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
        const Opened file = openLockFile(path, true);
        if (file.fd < 0) {
            m_failure = file.failure;
            return Result::Unavailable;
        }
        const int fd = file.fd;
        if (lockFd(fd, LOCK_SH | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err != EWOULDBLOCK) {
                m_failure = lockFailure(path, err);
                return Result::Unavailable;
            }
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

LockTest DbLockFile::testAndRemoveStale(const QString &path)
{
    const Exclusive ex = tryExclusive(path, false);
    if (ex.fd >= 0) {
        // A leftover of a run that ended without closing: nobody holds it, so
        // it goes, as the last holder would have removed it.
        if (samePath(ex.fd, path))
            ::unlink(QFile::encodeName(path).constData());
        ::close(ex.fd);
    }
    return ex.test;
}

QString LockTest::heldText()
{
    return QStringLiteral("база данных открыта в другом окне программы или другим пользователем; закройте её там "
                          "и повторите действие");
}

QString LockTest::refusal(const QString &inUseText) const
{
    if (state != State::Unusable)
        return withReason(inUseText, heldText());
    // Whether anyone has the database open is unknown: the command's own first
    // line, and why the test could not be made, never "active connections".
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    const qsizetype end = inUseText.indexOf(lineBreak);
    return withReason(end < 0 ? inUseText : inUseText.left(end), reason);
}

bool DbExclusiveHold::tryAcquire(const QString &path)
{
    release();
    m_test = {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Exclusive ex = tryExclusive(path, true);
        if (ex.fd < 0) {
            m_test = ex.test;
            return false;
        }
        if (samePath(ex.fd, path)) {
            m_fd = ex.fd;
            m_path = path;
            QMutexLocker lock(&g_holdersMutex);
            g_exclusiveHolders.insert(path, QThread::currentThreadId());
            return true;
        }
        ::close(ex.fd);
    }
    // Removed and made again under our hands a hundred times: others are at it.
    m_test.state = LockTest::State::Held;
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
