#pragma once
// Writes to single rows of T_DATA by their key.
#include "data/database.h"

#include <QString>
#include <QVariant>
#include <optional>

namespace qira {

// The six key columns of one T_DATA row.
struct DataKey {
    qint64 id = 0;      // organisation
    int form = 0;       // ID_FORM
    int vo = 0;         // form of study
    int section = 0;
    int row = 0;
    qint64 dicVal = 0;  // 0 for a plain row
};

// The row a write meant is not in T_DATA (any more): another copy of the program
// deleted it, or replaced its organisation's rows by a merge, after it was read.
class DataRowMissing : public DbError {
public:
    using DbError::DbError;
};

// Sets one value column ("GR3" … "GR63") of the row with that key: one bound
// single-cell UPDATE. Throws DataRowMissing when no such row exists, DbError
// when the column is not a value column or the database refuses the value.
void writeCell(Database &db, const DataKey &key, const QString &column, const QVariant &value);

// The stored value of one value column of the row with that key, read as the
// grids read it (NULL as 0); nothing when no such row exists. Throws DbError
// when the column is not a value column.
std::optional<double> readCell(Database &db, const DataKey &key, const QString &column);

} // namespace qira
