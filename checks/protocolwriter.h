#pragma once
// Writes protocol rows into T_ERROR for one organisation and form through one
// prepared statement, so a check run that finds thousands of faults prepares its
// INSERT once instead of once per rule or per group.

#include "data/transaction.h"

#include <QByteArray>
#include <QSqlQuery>
#include <QString>
#include <memory>

namespace qira {
class Database;
}

namespace qira::checks {

class SqliteStatement;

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
    Database &db() { return m_db; }

    // Appends one row. Throws DbError.
    void write(int vo, int section, int strk, qlonglong dicVal, const QString &name, const QString &err);
    int written() const { return m_written; }
    // Lets go of the statement (before its transaction ends); a later write
    // prepares it again.
    void finish();

private:
    Database &m_db;
    std::unique_ptr<SqliteStatement> m_raw; // SQLite's own statement when the driver is SQLite's
    QSqlQuery m_insert;
    QByteArray m_nameUtf8, m_errUtf8; // the texts of the row being written, as bound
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
    } catch (...) {
        out.finish();
        tx.keepWritten();
        throw;
    }
    out.finish();
    tx.commit();
    return out.written();
}

} // namespace qira::checks
