/*
 * Reads and updates one cell of T_DATA: the six key values are bound as parameters, while the
 * column name, which SQL cannot bind, goes into the text through valueColumn(). The two calls
 * treat a missing row differently: the read returns nothing, the write throws.
 */
#include "data/datarows.h"
#include "data/database.h"
#include "data/schema.h"

#include <QSqlQuery>

namespace qira {

namespace {

// The column name becomes SQL text only once it is found among the value columns.
QString valueColumn(const QString &column)
{
    const QStringList known = valueColumns();
    // " gr3 " finds "GR3". The list is searched with case significant, so an entry of it with a
    // lower-case letter would never match.
    const qsizetype at = known.indexOf(column.trimmed().toUpper());
    if (at < 0)
        throw DbError(QStringLiteral("Графа \"%1\" не является графой данных формы").arg(column));
    // The list's own spelling goes back, so the caller's text never reaches the SQL.
    return known.at(at);
}

} // namespace

std::optional<double> readCell(Database &db, const DataKey &key, const QString &column)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1 FROM T_DATA WHERE ID = ? AND ID_FORM = ? AND ID_VO = ?"
                                         " AND ID_SECTION = ? AND ID_ROW = ? AND DIC_VAL = ?")
                              .arg(valueColumn(column)),
                          {key.id, key.form, key.vo, key.section, key.row, key.dicVal});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toDouble();
}

void writeCell(Database &db, const DataKey &key, const QString &column, const QVariant &value)
{
    // Values are bound by position: the new value comes first because SET stands before WHERE.
    QSqlQuery q = db.exec(QStringLiteral("UPDATE T_DATA SET %1 = ? WHERE ID = ? AND ID_FORM = ? AND ID_VO = ?"
                                         " AND ID_SECTION = ? AND ID_ROW = ? AND DIC_VAL = ?")
                              .arg(valueColumn(column)),
                          {value, key.id, key.form, key.vo, key.section, key.row, key.dicVal});
    // SQLite counts the rows matched, even when the value stays the same, so 0 means that no row
    // has this key.
    if (q.numRowsAffected() < 1)
        throw DataRowMissing(QStringLiteral("Нет строки данных: организация %1, форма %2, форма обучения %3, "
                                            "раздел %4, строка %5, код %6")
                                 .arg(key.id)
                                 .arg(key.form)
                                 .arg(key.vo)
                                 .arg(key.section)
                                 .arg(key.row)
                                 .arg(key.dicVal));
}

} // namespace qira
