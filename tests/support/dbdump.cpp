/*
 * Turns a whole SQLite database into text, so that two states can be compared as strings. Tables
 * come in name order, each under a heading, with one line per row. A file is dumped by the same
 * walk, through a connection opened and closed around it.
 */
#include "support/dbdump.h"
#include "support/testdb.h"

#include "data/database.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace qira::test {

namespace {

// Rows ordered by up to the first six columns, so that tables without a key
// still come out in one order.
QString orderTail(Database &d, const QString &table)
{
    QSqlQuery q = d.exec(QStringLiteral("SELECT count(*) FROM pragma_table_info(?)"), {table});
    q.next();
    const int n = qMin(q.value(0).toInt(), 6);
    QString tail;
    // Starts at 2 because the caller has already written ORDER BY 1: three columns give ", 2, 3",
    // a single column gives nothing.
    for (int i = 2; i <= n; ++i)
        tail += QStringLiteral(", %1").arg(i);
    return tail;
}

} // namespace

QString dump(Database &d)
{
    QString out;
    QStringList tables;
    {
        QSqlQuery t = d.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
        while (t.next())
            tables << t.value(0).toString();
    }
    for (const QString &table : tables) {
        out += QStringLiteral("== %1\n").arg(table);
        QSqlQuery q = d.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1%2").arg(table, orderTail(d, table)));
        while (q.next()) {
            QStringList cells;
            // A mark of its own for NULL keeps it distinct from an empty string.
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            out += cells.join('|') + '\n';
        }
    }
    return out;
}

QString dumpFile(const QString &path)
{
    Database d(uniqueConnectionName(QStringLiteral("dumpfile")));
    d.connect(path);
    const QString out = dump(d);
    d.disconnect();
    return out;
}

} // namespace qira::test
