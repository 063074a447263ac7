#pragma once
// The SQLite connection under a Database, for the hot loops (the check run's read
// of the organisation's rows and its protocol writes, the package's and the hash's
// reads): there, QtSql's one QVariant per value costs several times what SQLite
// itself does. The statements run on the same connection, so inside the same
// transaction as everything else.

#include <QString>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

namespace qira {
class Database;
}

namespace qira {

// The connection's sqlite3 handle, or nullptr when the driver is not SQLite's
// (the callers then go through QtSql).
sqlite3 *sqliteHandle(Database &db);
sqlite3 *sqliteHandle(const QSqlDatabase &db);

// One prepared statement, finalized when it goes. Throws DbError on a failure.
class SqliteStatement {
public:
    SqliteStatement(sqlite3 *db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    sqlite3_stmt *get() const { return m_stmt; }
    // sqlite3_step: true on a row, false when done; throws DbError on a failure.
    bool step();
    // Ready to run again; the bound values stay.
    void reset();
    void finish();
    [[noreturn]] void fail() const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace qira
