#pragma once
// Lock files in the way: what a user, another user or a hostile hand can leave
// where the program keeps "dbqira1.ldb".
//
// Tests often run as root, and root opens any file whatever its mode and owner,
// so a read-only or unreadable lock file would stop nobody there. FilePowersOff
// takes that power away from the calling thread for its lifetime (the kernel's
// file-permission capabilities; a test run as an ordinary user has none to lose),
// and dropFilePowersInChild() does the same for a child process before it starts
// a program, so that modes and owners count as they do for every clerk.

#include <QList>
#include <QString>

namespace qira::test {

class FilePowersOff {
public:
    FilePowersOff();
    ~FilePowersOff();
    FilePowersOff(const FilePowersOff &) = delete;
    FilePowersOff &operator=(const FilePowersOff &) = delete;

private:
    unsigned m_saved[2] = {0, 0}; // the thread's effective capabilities before
    bool m_changed = false;
};

// For QProcess::setChildProcessModifier: the child and the program it runs keep
// no power over file permissions.
void dropFilePowersInChild();

// Gives path to another user (nobody) when the test may (as root); false otherwise.
bool giveToAnotherUser(const QString &path);

// Things in place of a lock file that cannot be opened or locked at all.
enum class BadLock {
    Folder,       // a folder of that name
    Link,         // a symbolic link to a file elsewhere
    DanglingLink, // a symbolic link to nothing
    Fifo,         // a named pipe
    NoAccess,     // a file another user owns and nobody may read (mode 000)
    Socket,       // a local socket a program bound to that name
};
struct BadLockCase {
    const char *name;
    BadLock kind;
    const char *reason; // what the refusal's reason names, in its words
};
const QList<BadLockCase> &badLocks();

// Puts the bad lock at path; elsewhere: a folder for what a link points to.
void makeBadLock(BadLock kind, const QString &path, const QString &elsewhere);
// A lock file left by another user: read-only to us (mode 444, owned by nobody
// when the test may give it away).
void makeReadOnlyLock(const QString &path);

} // namespace qira::test
