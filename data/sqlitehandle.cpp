/*
 * Gives direct access to the SQLite connection behind a Qt one and wraps a prepared statement on
 * it. A caller gets the handle from sqliteHandle, checks it for null, builds a SqliteStatement,
 * binds values through get() and calls step until it returns false. The connection must stay open
 * for as long as the statement lives.
 */
#include "data/sqlitehandle.h"

#include "data/database.h"
#include "data/dberrors.h"

#include <QSqlDriver>
#include <QSqlError>
#include <sqlite3.h>

namespace qira {

sqlite3 *sqliteHandle(Database &db) { return sqliteHandle(db.db()); }

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    if (!driver)
        return nullptr;
    const QVariant h = driver->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The variant stores the pointer itself, so its data is the address of a sqlite3 pointer.
    return *static_cast<sqlite3 *const *>(h.constData());
}

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql) : m_db(db)
{
    if (sqlite3_prepare16_v2(m_db, sql.utf16(), static_cast<int>(sql.size() * 2), &m_stmt, nullptr) != SQLITE_OK)
        fail();
}

SqliteStatement::~SqliteStatement() { finish(); }

void SqliteStatement::finish()
{
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

bool SqliteStatement::step()
{
    switch (sqlite3_step(m_stmt)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        fail();
    }
}

void SqliteStatement::reset() { sqlite3_reset(m_stmt); }

// SQLite keeps only the latest error of a connection, so call this before any other call on it.
void SqliteStatement::fail() const
{
    // the same sentence a QtSql statement would give for this failure
    throw DbError(dbErrorText(QSqlError(QStringLiteral("Unable to execute statement"),
                                        QString::fromUtf8(sqlite3_errmsg(m_db)), QSqlError::StatementError,
                                        QString::number(sqlite3_extended_errcode(m_db)))));
}

} // namespace qira
