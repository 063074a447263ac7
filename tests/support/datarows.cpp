/*
 * Builds SQL text for T_DATA around a checked column name, with all values bound as parameters.
 * Six columns together address a row, and their order is repeated in the column lists, in the
 * WHERE text and in the list of key values, so a change to one must be made in the others.
 */
#include "support/datarows.h"

#include "data/database.h"

#include <QSqlQuery>
#include <QStringList>

namespace qira::test {

namespace {

QString valueColumn(int column)
{
    // A column name cannot be a bound parameter, so the number goes into the SQL text; one outside
    // the range ends the test program here.
    if (column < kFirstValueColumn || column > kLastValueColumn)
        qFatal("GR%d is not a value column of T_DATA", column);
    return QStringLiteral("GR%1").arg(column);
}

const QString kKeyMatch = QStringLiteral(
    "ID = ? AND ID_FORM = ? AND ID_VO = ? AND ID_SECTION = ? AND ID_ROW = ? AND DIC_VAL = ?");

QVariantList keyOf(const DataRow &r) { return {r.org, r.form, r.vo, r.section, r.row, r.dic}; }

} // namespace

void insertRow(Database &db, const DataRow &r)
{
    QString columns = QStringLiteral("ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    QString marks = QStringLiteral("?, ?, ?, ?, ?, ?");
    QVariantList params = keyOf(r);
    // The three grow in step: cells {{3, 12.5}, {5, 1}} add GR3 and GR5, two marks, and 12.5 and 1
    // after the six key values.
    for (const auto &[column, value] : r.cells) {
        columns += QStringLiteral(", ") + valueColumn(column);
        marks += QStringLiteral(", ?");
        params << value;
    }
    db.exec(QStringLiteral("INSERT INTO T_DATA (%1) VALUES (%2)").arg(columns, marks), params);
}

void insertRows(Database &db, const QList<DataRow> &rows)
{
    // Rows go in one by one, so a refused row leaves the earlier ones inserted unless the caller
    // has a transaction open.
    for (const DataRow &r : rows)
        insertRow(db, r);
}

void putRow(Database &db, const DataRow &r)
{
    // OR IGNORE leaves an existing row as it is, so cells not named in r keep their old values.
    db.exec(QStringLiteral("INSERT OR IGNORE INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL)"
                           " VALUES (?, ?, ?, ?, ?, ?)"),
            keyOf(r));
    // The new value is bound before the key because the mark in SET stands before those in WHERE.
    for (const auto &[column, value] : r.cells)
        db.exec(QStringLiteral("UPDATE T_DATA SET %1 = ? WHERE %2").arg(valueColumn(column), kKeyMatch),
                QVariantList{value} + keyOf(r));
}

void updateRow(Database &db, const DataRow &r)
{
    for (const auto &[column, value] : r.cells) {
        QSqlQuery q = db.exec(QStringLiteral("UPDATE T_DATA SET %1 = ? WHERE %2").arg(valueColumn(column), kKeyMatch),
                              QVariantList{value} + keyOf(r));
        // SQLite counts matched rows, so writing a value the cell already holds still gives 1; 0
        // means the key was not found.
        if (q.numRowsAffected() != 1)
            throw DbError(QStringLiteral("no T_DATA row (%1, %2, %3, %4, %5, %6) to set GR%7 in")
                              .arg(r.org)
                              .arg(r.form)
                              .arg(r.vo)
                              .arg(r.section)
                              .arg(r.row)
                              .arg(r.dic)
                              .arg(column));
    }
}

QVariant storedValue(Database &db, const DataRow &key, int column)
{
    return db.scalar(QStringLiteral("SELECT %1 FROM T_DATA WHERE %2").arg(valueColumn(column), kKeyMatch),
                     keyOf(key));
}

} // namespace qira::test
