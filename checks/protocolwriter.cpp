#include "checks/protocolwriter.h"

#include "checks/checkerror.h"
#include "checks/sqlitehandle.h"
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

void ProtocolWriter::finish()
{
    m_raw.reset();
    m_insert.finish();
    m_prepared = false;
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

} // namespace

void ProtocolWriter::write(int vo, int section, int strk, qlonglong dicVal, const QString &name, const QString &err)
{
    if (!m_prepared) {
        // Prepared at the first fault: a clean run prepares nothing.
        if (!m_db.isConnected())
            throw DbError(QStringLiteral("Нет подключения к базе данных"));
        if (sqlite3 *raw = sqliteHandle(m_db)) {
            m_raw = std::make_unique<SqliteStatement>(raw, insertSql());
            // bound values stay for the following rows
            sqlite3_bind_int64(m_raw->get(), 1, m_org);
            sqlite3_bind_int64(m_raw->get(), 2, m_form);
        } else {
            if (!m_insert.prepare(insertSql()))
                throw DbError(dbErrorText(m_insert.lastError()));
            m_insert.bindValue(0, m_org);
            m_insert.bindValue(1, m_form);
        }
        m_prepared = true;
    }
    if (m_raw) {
        sqlite3_stmt *st = m_raw->get();
        sqlite3_bind_int64(st, 3, vo);
        sqlite3_bind_int64(st, 4, section);
        sqlite3_bind_int64(st, 5, strk);
        sqlite3_bind_int64(st, 6, dicVal);
        bindText(st, 7, name, m_nameUtf8);
        bindText(st, 8, err, m_errUtf8);
        m_raw->step();
        m_raw->reset();
        ++m_written;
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
