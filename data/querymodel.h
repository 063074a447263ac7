#pragma once
// A read-only query model that outlives reconnections of its Database: it lets
// go of its query when the connection is about to close and reads again once the
// connection is back, so a view on it never holds a dead query.
#include <QSqlQueryModel>
#include <QVariantList>

namespace qira {
class Database;

class SqlQueryModel : public QSqlQueryModel {
    Q_OBJECT
public:
    // db must outlive the model.
    SqlQueryModel(Database &db, const QString &sql, const QVariantList &params = {}, QObject *parent = nullptr);

    // Runs the query again with new values (the same SQL). Throws DbError.
    void setParams(const QVariantList &params);
    // Runs the query again. Throws DbError; the model is empty then.
    void refresh();

private:
    Database &m_db;
    QString m_sql;
    QVariantList m_params;
};

} // namespace qira
