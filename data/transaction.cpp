#include "data/transaction.h"
#include "data/database.h"

namespace qira {

Transaction::Transaction(Database &db) : m_db(db)
{
    m_db.begin();
    m_level = m_db.m_depth;
    m_session = m_db.m_session;
}

Transaction::~Transaction() { rollback(); }

bool Transaction::stillCurrent() const
{
    // The connection closed (and perhaps opened again) since this level began:
    // its transaction ended with it, and nothing here belongs to us any more.
    return m_db.m_session == m_session && m_db.m_depth == m_level;
}

void Transaction::commit()
{
    if (m_done)
        return;
    if (!stillCurrent()) {
        m_done = true;
        throw DbError(QStringLiteral("Транзакция прервана: соединение с базой данных было закрыто"));
    }
    m_done = true;
    m_db.commit();
}

void Transaction::rollback() noexcept
{
    if (m_done)
        return;
    m_done = true;
    if (stillCurrent())
        m_db.rollback();
}

bool Transaction::keepWritten() noexcept
{
    if (m_done)
        return true;
    try {
        commit();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace qira
