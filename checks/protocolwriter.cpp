#include "checks/protocolwriter.h"

#include "checks/checkerror.h"
#include "data/sqlitehandle.h"
#include "data/database.h"
#include "data/dberrors.h"

#include <QSqlError>
#include <QStringEncoder>
#include <algorithm>
#include <sqlite3.h>

namespace qira::checks {

qlonglong orgIdFromText(const QString &errId)
{
    bool ok = false;
    const qlonglong id = errId.trimmed().toLongLong(&ok);
    if (!ok)
        throw CheckError(QStringLiteral("Код организации \"%1\" не является числом").arg(errId));
    return id;
}

ProtocolWriter::ProtocolWriter(Database &db, const QString &errId, int form)
    : m_db(db), m_insert(db.db()), m_org(orgIdFromText(errId)), m_form(form)
{
}

ProtocolWriter::~ProtocolWriter() { finish(); }

std::exception_ptr ProtocolWriter::finish() noexcept
{
    std::exception_ptr failure;
    try {
        flush();
    } catch (...) {
        failure = std::current_exception();
    }
    m_raw.reset();
    m_many.reset();
    m_insert.finish();
    m_prepared = false;
    return failure;
}

void ProtocolWriter::flush()
{
    if (m_heldCount > 0)
        storeOneByOne();
}

Database &ProtocolWriter::db()
{
    flush();
    return m_db;
}

namespace {

const QString &insertSql()
{
    static const QString sql = QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL,"
                                              " Name, ERR) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    return sql;
}

// The database keeps its texts in UTF-8: Qt's conversion is quicker than
// SQLite's own from UTF-16. `buf` holds the bytes until the step that reads them,
// and keeps its room for the next row.
void bindText(sqlite3_stmt *st, int i, const QString &s, QByteArray &buf)
{
    // as QtSql binds it: a null text is NULL, an empty one ''
    if (s.isNull()) {
        sqlite3_bind_null(st, i);
        return;
    }
    const qsizetype room = s.size() * 3; // UTF-8 takes at most 3 bytes per UTF-16 unit
    if (buf.size() < room)
        buf.resize(std::max<qsizetype>(room, 256));
    QStringEncoder utf8(QStringEncoder::Utf8);
    const char *end = utf8.appendToBuffer(buf.data(), s);
    sqlite3_bind_text(st, i, buf.constData(), static_cast<int>(end - buf.constData()), SQLITE_STATIC);
}


const QString &insertManySql()
{
    // the organisation and the form once, as ?1 and ?2, for every row
    static const QString sql = [] {
        QString values;
        for (int i = 0; i < 16; ++i) {
            const int p = 3 + 6 * i;
            values += QStringLiteral("%1(?1, ?2, ?%2, ?%3, ?%4, ?%5, ?%6, ?%7)")
                          .arg(i ? QStringLiteral(", ") : QString())
                          .arg(p)
                          .arg(p + 1)
                          .arg(p + 2)
                          .arg(p + 3)
                          .arg(p + 4)
                          .arg(p + 5);
        }
        return QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) VALUES ")
               + values;
    }();
    return sql;
}

} // namespace

void ProtocolWriter::prepare()
{
    // Prepared at the first fault: a clean run prepares nothing.
    if (!m_db.isConnected())
        throw DbError(QStringLiteral("Нет подключения к базе данных"));
    if (sqlite3 *raw = sqliteHandle(m_db)) {
        static_assert(kRowsPerInsert == 16, "insertManySql() writes 16 rows");
        m_raw = std::make_unique<SqliteStatement>(raw, insertSql());
        m_many = std::make_unique<SqliteStatement>(raw, insertManySql());
        // bound values stay for the following rows
        for (SqliteStatement *st : {m_raw.get(), m_many.get()}) {
            sqlite3_bind_int64(st->get(), 1, m_org);
            sqlite3_bind_int64(st->get(), 2, m_form);
        }
    } else {
        if (!m_insert.prepare(insertSql()))
            throw DbError(dbErrorText(m_insert.lastError()));
        m_insert.bindValue(0, m_org);
        m_insert.bindValue(1, m_form);
    }
    m_prepared = true;
}

void ProtocolWriter::bindRow(sqlite3_stmt *st, int slot, const Row &row)
{
    const int p = 3 + 6 * slot;
    sqlite3_bind_int64(st, p, row.vo);
    sqlite3_bind_int64(st, p + 1, row.section);
    sqlite3_bind_int64(st, p + 2, row.strk);
    sqlite3_bind_int64(st, p + 3, row.dic);
    bindText(st, p + 4, row.name, m_utf8[2 * slot]);
    bindText(st, p + 5, row.err, m_utf8[2 * slot + 1]);
}

// The held rows, one statement each: the rows before one that
// cannot be stored are in the table, as they would be row by row.
void ProtocolWriter::storeOneByOne()
{
    for (int i = 0; i < m_heldCount; ++i) {
        bindRow(m_raw->get(), 0, m_held[i]);
        try {
            m_raw->step();
        } catch (...) {
            m_raw->reset();
            // the failed row and those after it are given up
            m_heldCount = 0;
            throw;
        }
        m_raw->reset();
    }
    m_heldCount = 0;
}

void ProtocolWriter::write(int vo, int section, int strk, qlonglong dicVal, const QString &name, const QString &err)
{
    if (!m_prepared)
        prepare();
    if (m_raw) {
        Row &row = m_held[m_heldCount++];
        row.vo = vo;
        row.section = section;
        row.strk = strk;
        row.dic = dicVal;
        row.name = name;
        row.err = err;
        ++m_written;
        if (m_heldCount < kRowsPerInsert)
            return;
        sqlite3_stmt *st = m_many->get();
        for (int i = 0; i < kRowsPerInsert; ++i)
            bindRow(st, i, m_held[i]);
        try {
            m_many->step();
        } catch (...) {
            // One statement stores all the rows or none: they go in one by one
            // then, up to the one that fails.
            m_many->reset();
            storeOneByOne();
            return;
        }
        m_many->reset();
        m_heldCount = 0;
        return;
    }
    m_insert.bindValue(2, vo);
    m_insert.bindValue(3, section);
    m_insert.bindValue(4, strk);
    m_insert.bindValue(5, dicVal);
    m_insert.bindValue(6, name);
    m_insert.bindValue(7, err);
    if (!m_insert.exec())
        throw DbError(dbErrorText(m_insert.lastError()));
    ++m_written;
}

} // namespace qira::checks
