#pragma once
// Writes to single rows of T_DATA by their key.
#include <QString>
#include <QVariant>

namespace qira {
class Database;

// The six key columns of one T_DATA row.
struct DataKey {
    qint64 id = 0;      // organisation
    int form = 0;       // ID_FORM
    int vo = 0;         // form of study
    int section = 0;
    int row = 0;
    qint64 dicVal = 0;  // 0 for a plain row
};

// Sets one value column ("GR3" … "GR63") of the row with that key: one bound
// single-cell UPDATE. Throws DbError when the column is not a value column,
// when no such row exists, or when the database refuses the value.
void writeCell(Database &db, const DataKey &key, const QString &column, const QVariant &value);

} // namespace qira
