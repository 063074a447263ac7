/*
 * Copies a query's result into memory, column names and rows together, so that values are found by
 * column name.
 */
#include "reports/dataset.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace qira::reports {

int ReportDataset::fieldIndex(const QString &field) const
{
    // Of columns whose names differ only in case, the first wins.
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

ReportDataset ReportDataset::fromQuery(const QString &name, QSqlQuery &q)
{
    ReportDataset ds;
    ds.name = name;
    // Read outside the loop: a result without rows still gets its field names, without which
    // setCellVariables throws.
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        ds.fields << rec.fieldName(i);
    // Steps before reading, so a row q already stands on is left out.
    while (q.next()) {
        QVariantList row;
        row.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            row << q.value(i);
        ds.rows << row;
    }
    return ds;
}

} // namespace qira::reports
