#include "checks/protocolwriter.h"

#include "checks/checkerror.h"
#include "data/database.h"

#include <QSqlError>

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

ProtocolWriter::~ProtocolWriter() { m_insert.finish(); }

void ProtocolWriter::finish()
{
    m_insert.finish();
}

void ProtocolWriter::write(int vo, int section, int strk, qlonglong dicVal, const QString &name, const QString &err)
{
    if (!m_prepared) {
        // Prepared at the first fault: a clean run prepares nothing.
        if (!m_insert.prepare(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL,"
                                             " Name, ERR) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")))
            throw DbError(m_insert.lastError().text());
        // bound values stay for the following rows
        m_insert.bindValue(0, m_org);
        m_insert.bindValue(1, m_form);
        m_prepared = true;
    }
    m_insert.bindValue(2, vo);
    m_insert.bindValue(3, section);
    m_insert.bindValue(4, strk);
    m_insert.bindValue(5, dicVal);
    m_insert.bindValue(6, name);
    m_insert.bindValue(7, err);
    if (!m_insert.exec())
        throw DbError(m_insert.lastError().text());
    ++m_written;
}

} // namespace qira::checks
