#pragma once
// Writes protocol rows into T_ERROR for one organisation and form through one
// prepared statement, so a check run that finds thousands of faults prepares its
// INSERT once instead of once per rule or per group.

#include "data/transaction.h"

#include <QByteArray>
#include <QSqlQuery>
#include <QString>
#include <exception>
#include <memory>

struct sqlite3_stmt;

namespace qira {
class Database;
class SqliteStatement;
}

namespace qira::checks {

class ProtocolWriter {
public:
    // errId: the organisation's ID as decimal text (T_ERROR.ID is an integer
    // column); throws CheckError when it is not a whole number.
    ProtocolWriter(Database &db, const QString &errId, int form);
    ProtocolWriter(const ProtocolWriter &) = delete;
    ProtocolWriter &operator=(const ProtocolWriter &) = delete;
    ~ProtocolWriter();

    qlonglong orgId() const { return m_org; }
    int form() const { return m_form; }
    // The connection, for a read between rows: the rows written so far are in
    // the table first. Throws DbError.
    Database &db();

    // Appends one row, in order. Rows go into the table a few at a time, with
    // one statement: a row may reach it at a later call (write, db, flush), which
    // then throws the failure to store it. Throws DbError.
    void write(int vo, int section, int strk, qlonglong dicVal, const QString &name, const QString &err);
    int written() const { return m_written; }
    // Every row written so far in the table. Throws DbError.
    void flush();
    // Stores the rows still held, as far as it can, and lets go of the statements
    // (before their transaction ends); a later write prepares them again. Never
    // throws: returns the failure of a row that could not be stored.
    std::exception_ptr finish() noexcept;

private:
    static constexpr int kRowsPerInsert = 16;
    struct Row {
        int vo = 0, section = 0, strk = 0;
        qlonglong dic = 0;
        QString name, err;
    };

    void prepare();
    void bindRow(sqlite3_stmt *st, int slot, const Row &row);
    void storeOneByOne();

    Database &m_db;
    std::unique_ptr<SqliteStatement> m_raw;  // one row, SQLite's own statement when the driver is SQLite's
    std::unique_ptr<SqliteStatement> m_many; // kRowsPerInsert rows in one statement
    QSqlQuery m_insert;
    QByteArray m_utf8[2 * kRowsPerInsert]; // the texts of the rows being stored, as bound
    Row m_held[kRowsPerInsert];             // rows not in the table yet
    int m_heldCount = 0;
    qlonglong m_org = 0;
    int m_form = 0;
    bool m_prepared = false;
    int m_written = 0;
};

// The organisation's ID given as text, as a number; throws CheckError otherwise.
qlonglong orgIdFromText(const QString &errId);

// Runs fn(writer) in one transaction (a savepoint inside a caller's). On a
// failure the rows written before it stay in the protocol and the error goes on;
// when even they cannot be committed (the file is busy) they are rolled back.
// Returns the number of rows written.
template <class Fn> int writeProtocol(Database &db, const QString &errId, int form, Fn &&fn)
{
    ProtocolWriter out(db, errId, form);
    Transaction tx(db);
    try {
        fn(out);
        out.flush();
    } catch (...) {
        // A row that could not be stored came before whatever ended the run.
        const std::exception_ptr storing = out.finish();
        tx.keepWritten();
        if (storing)
            std::rethrow_exception(storing);
        throw;
    }
    out.finish();
    tx.commit();
    return out.written();
}

} // namespace qira::checks
