#include "data/querymodel.h"
#include "data/database.h"
#include "data/dberrors.h"

#include <QSqlError>

namespace qira {

SqlQueryModel::SqlQueryModel(Database &db, const QString &sql, const QVariantList &params, QObject *parent)
    : QSqlQueryModel(parent), m_db(db), m_sql(sql), m_params(params)
{
    connect(&db.events(), &DatabaseEvents::aboutToDisconnect, this, [this] { clear(); });
    connect(&db.events(), &DatabaseEvents::connected, this, [this] {
        // Nobody to tell from a signal: a failed read leaves the model empty and
        // the error in lastError(), as QSqlQueryModel keeps it.
        try {
            refresh();
        } catch (const DbError &) {
        }
    });
    if (db.isConnected())
        refresh();
}

void SqlQueryModel::setParams(const QVariantList &params)
{
    m_params = params;
    refresh();
}

void SqlQueryModel::refresh()
{
    if (!m_db.isConnected()) {
        clear();
        throw DbError(QStringLiteral("Нет подключения к базе данных"));
    }
    QSqlQuery q(m_db.db());
    q.setForwardOnly(false);
    if (!q.prepare(m_sql)) {
        clear();
        throw DbError(dbErrorText(q.lastError()));
    }
    for (int i = 0; i < m_params.size(); ++i)
        q.bindValue(i, m_params.at(i));
    if (!q.exec()) {
        const QString err = dbErrorText(q.lastError());
        clear();
        throw DbError(err);
    }
    setQuery(std::move(q));
    // The model reads every row now, so the open statement holds no lock on
    // the file while the model merely shows its rows.
    while (canFetchMore())
        fetchMore();
}

} // namespace qira
