#pragma once
// A named table of rows handed to a report template, read by field name.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlQuery;

namespace qira::reports {

struct ReportDataset {
    QString name;
    QStringList fields;
    QList<QVariantList> rows;

    // Index of a field, ignoring letter case; -1 when there is none.
    int fieldIndex(const QString &field) const;
    // Every remaining row of q, with its column names.
    static ReportDataset fromQuery(const QString &name, QSqlQuery &q);
};

} // namespace qira::reports
