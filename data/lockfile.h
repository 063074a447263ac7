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
// The lock file is only ever locked, never written: one that exists but may not
// be written (left by another user) is opened read-only and locked all the
// same. One that cannot be opened or locked at all (a folder, a link, a pipe or
// a socket in its place, no right to read it) refuses the connection, and every in-use test
// counts it as in use: nothing runs without the safeguard.
//
// A command that replaces the database file (the restore), or the program's
// files around it (the updater), holds the same file with an exclusive lock
// (DbExclusiveHold) from its "in use" test to the end of its swap. Every connection that starts meanwhile, in any process, waits for it
// before it opens the database file, so that nothing is written into a file that
// is about to be replaced; a wait longer than waitTimeoutMs() ends in a refusal.
#include <QString>

#include <functional>

namespace qira {

// What the in-use test found at a lock file.
struct LockTest {
    enum class State {
        Free,     // nobody holds it (or there is none)
        Held,     // a connection of this or another process holds it
        Unusable, // it cannot be opened or locked; reason says why
    };
    State state = State::Free;
    QString reason; // Unusable: why, as the user reads it

    bool inUse() const { return state != State::Free; }
    // A command's in-use refusal. Held: its own text, " - " and heldText().
    // Unusable: the first line of its own text (what it could not do), " - "
    // and the reason, for nobody may have the database open at all.
    QString refusal(const QString &inUseText) const;
    // Why a held database stops a command, in the clerk's words.
    static QString heldText();
};

class DbLockFile {
public:
    enum class Result {
        Held,        // the shared lock is held
        Unavailable, // the file cannot be created, opened or locked: failure() says why
        TimedOut,    // another process kept the database to itself for too long
    };

    DbLockFile() = default;
    ~DbLockFile() { release(); }
    DbLockFile(const DbLockFile &) = delete;
    DbLockFile &operator=(const DbLockFile &) = delete;

    // Creates (or opens) the file at path and takes a shared lock on it, waiting
    // up to waitTimeoutMs() while an exclusive hold is on it. Unavailable: the
    // connection is refused with failure(). A connection opened by the thread
    // that holds the file exclusively shares that hold.
    Result acquire(const QString &path);
    // Why the last acquire() gave Unavailable.
    QString failure() const { return m_failure; }
    // Lets go of the lock; removes the file when no other holder is left.
    void release();
    bool isHeld() const { return m_fd >= 0 || m_shared; }

    // The in-use test of backup, restore and the updater: whether some
    // connection holds the file at path, or it cannot be tested. A file nobody
    // holds is a leftover of a run that ended without closing, and goes.
    static LockTest testAndRemoveStale(const QString &path);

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
    QString m_failure;
};

// The exclusive hold of a lock file: taken only while no connection of any
// process holds the file, and kept until release() or destruction.
class DbExclusiveHold {
public:
    DbExclusiveHold() = default;
    ~DbExclusiveHold() { release(); }
    DbExclusiveHold(const DbExclusiveHold &) = delete;
    DbExclusiveHold &operator=(const DbExclusiveHold &) = delete;

    // The in-use test of DbLockFile::testAndRemoveStale() that keeps the lock
    // when it finds the file free. False when another connection holds the file or it cannot
    // be created, opened or locked (nothing is held then); test() says which.
    bool tryAcquire(const QString &path);
    const LockTest &test() const { return m_test; }
    bool inUse() const { return m_test.state == LockTest::State::Held; }
    bool isHeld() const { return m_fd >= 0; }
    // Removes the file (nobody else holds it) and lets waiting connections go on.
    void release();

private:
    int m_fd = -1;
    LockTest m_test;
    QString m_path;
};

} // namespace qira
