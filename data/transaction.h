#pragma once
// One scoped transaction on a Database: every write of several statements in the
// program goes through it.
//
//   Transaction tx(db);
//   ... writes ...
//   tx.commit();          // a failed COMMIT is rolled back and thrown as DbError
//
// A Transaction that goes out of scope without commit() rolls back its writes, so
// an exception anywhere leaves nothing half-done and no transaction left open.
// Transactions nest: the outermost one is BEGIN ... COMMIT, an inner one is a
// savepoint of it, so a helper that guards its own writes can run inside a larger
// operation and its failure undoes only its own part.

namespace qira {
class Database;

class Transaction {
public:
    explicit Transaction(Database &db); // throws DbError when BEGIN fails
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Makes the writes permanent (the outermost level) or hands them to the
    // enclosing transaction (an inner level). Throws DbError; the writes of this
    // level are rolled back then and no transaction of this level stays open.
    void commit();
    // Undoes the writes of this level now. Never throws.
    void rollback() noexcept;
    // For an operation whose partial result is wanted after a failure (the check
    // protocol keeps the rows written before an error): commits what has been
    // written so far without throwing, to be called in a catch block before the
    // error is rethrown. False when even that commit failed; everything of this
    // level is rolled back then.
    bool keepWritten() noexcept;

    // 1 for the outermost transaction, 2 for a savepoint inside it, and so on.
    int level() const { return m_level; }
    bool isOpen() const { return !m_done; }

private:
    bool stillCurrent() const;

    Database &m_db;
    int m_level = 0;
    unsigned m_session = 0;
    bool m_done = false;
};

} // namespace qira
