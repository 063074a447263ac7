#pragma once
// The lock file "dbqira1.ldb" beside the database: present while any connection,
// of this process or another, holds the database open.
//
// Each connection keeps the file open with a shared advisory lock (flock) of its
// own; closing the last one removes the file. Whether the database is in use is
// decided by the lock, never by the file being there: a file left by a power cut
// (empty, unreadable, whatever its content) is locked by nobody and so is not in
// use.
#include <QString>

namespace qira {

class DbLockFile {
public:
    DbLockFile() = default;
    ~DbLockFile() { release(); }
    DbLockFile(const DbLockFile &) = delete;
    DbLockFile &operator=(const DbLockFile &) = delete;

    // Creates (or opens) the file at path and takes a shared lock on it. False
    // when the file cannot be created or locked (a read-only folder): the
    // database then opens without a lock file, as a reader would.
    bool acquire(const QString &path);
    // Lets go of the lock; removes the file when no other holder is left.
    void release();
    bool isHeld() const { return m_fd >= 0; }

    // True while some connection holds a lock on the file at path.
    static bool isLocked(const QString &path);

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace qira
