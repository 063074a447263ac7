#pragma once
// The lock file "dbqira1.ldb" beside the database: present while any connection,
// of this process or another, holds the database open.
//
// Each connection keeps the file open with a shared advisory lock (flock) of its
// own; closing the last one removes the file. Whether the database is in use is
// decided by the lock, never by the file being there: a file left by a power cut
// (empty, unreadable, whatever its content) is locked by nobody and so is not in
// use.
//
// A command that replaces the database file (the restore) holds the same file
// with an exclusive lock (DbExclusiveHold) from its "in use" test to the end of
// its swap. Every connection that starts meanwhile, in any process, waits for it
// before it opens the database file, so that nothing is written into a file that
// is about to be replaced; a wait longer than waitTimeoutMs() ends in a refusal.
#include <QString>

#include <functional>

namespace qira {

class DbLockFile {
public:
    enum class Result {
        Held,        // the shared lock is held
        Unavailable, // the file cannot be created or locked (a read-only folder)
        TimedOut,    // another process kept the database to itself for too long
    };

    DbLockFile() = default;
    ~DbLockFile() { release(); }
    DbLockFile(const DbLockFile &) = delete;
    DbLockFile &operator=(const DbLockFile &) = delete;

    // Creates (or opens) the file at path and takes a shared lock on it, waiting
    // up to waitTimeoutMs() while an exclusive hold is on it. Unavailable: the
    // database then opens without a lock file, as a reader would. A connection
    // opened by the thread that holds the file exclusively shares that hold.
    Result acquire(const QString &path);
    // Lets go of the lock; removes the file when no other holder is left.
    void release();
    bool isHeld() const { return m_fd >= 0 || m_shared; }

    // True while some connection holds a lock on the file at path.
    static bool isLocked(const QString &path);

    // How long a connection waits for an exclusive hold to end (30 s unless set).
    static int waitTimeoutMs();
    static void setWaitTimeoutMs(int ms);
    // Why a connection was refused after that wait, as the user reads it.
    static QString timedOutText();
    // Called with true when a connection starts waiting for an exclusive hold
    // and with false when that wait ends, on the waiting thread. The windows set
    // it to show a busy cursor meanwhile; the data layer shows nothing itself.
    using WaitHook = std::function<void(bool waiting)>;
    static void setWaitHook(WaitHook hook);
    static WaitHook waitHook();

private:
    int m_fd = -1;
    bool m_shared = false; // inside this thread's own exclusive hold
    QString m_path;
};

// The exclusive hold of a lock file: taken only while no connection of any
// process holds the file, and kept until release() or destruction.
class DbExclusiveHold {
public:
    DbExclusiveHold() = default;
    ~DbExclusiveHold() { release(); }
    DbExclusiveHold(const DbExclusiveHold &) = delete;
    DbExclusiveHold &operator=(const DbExclusiveHold &) = delete;

    // False when another connection holds the file (nothing is held then) or the
    // file cannot be created; check inUse() to tell the two apart.
    bool tryAcquire(const QString &path);
    bool inUse() const { return m_inUse; }
    bool isHeld() const { return m_fd >= 0; }
    // Removes the file (nobody else holds it) and lets waiting connections go on.
    void release();

private:
    int m_fd = -1;
    bool m_inUse = false;
    QString m_path;
};

} // namespace qira
