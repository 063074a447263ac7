// Every cell a control ratio reads must be a cell of the form: a row the form
// description lists for its section and a value column of that row's table
// (main or appendix). A check on a cell the grids cannot show would compare a
// value nobody can type.
#include "checks/catalogue.h"
#include "data/database.h"
#include "data/defaultdb.h"

#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace qira;
using namespace qira::checks;

class TestCatalogueDescription : public QObject {
    Q_OBJECT
private slots:
    void everyCellReadExistsInTheDescription();
};

void TestCatalogueDescription::everyCellReadExistsInTheDescription()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
    buildDefaultDatabase(path);
    Database db(QStringLiteral("catalogue_description"));
    db.connect(path);

    // (section, row) -> table type of the row: 1 main, 2 appendix.
    QHash<QPair<int, int>, int> rows;
    QSqlQuery q = db.exec(QStringLiteral(
        "SELECT ID_SECTION, ID_ROW_NUM, SECTION_TYPE FROM T_FORM_ROW WHERE ID_FORM = ?"), {kFormId});
    while (q.next())
        rows.insert({q.value(0).toInt(), q.value(1).toInt()}, q.value(2).toInt());

    // (section, table type) -> value columns.
    QHash<QPair<int, int>, QSet<int>> cols;
    for (const auto &[table, type] : {std::pair{"T_FORM_COL", 1}, std::pair{"T_FORM_COL_Appendix", 2}}) {
        QSqlQuery c = db.exec(QStringLiteral("SELECT ID_SECTION, Field FROM %1 WHERE ID_FORM = ? AND ID_Type_Col = 2")
                                  .arg(QLatin1String(table)),
                              {kFormId});
        while (c.next()) {
            const QString field = c.value(1).toString();
            if (field.startsWith(QLatin1String("GR")))
                cols[{c.value(0).toInt(), type}].insert(field.mid(2).toInt());
        }
    }

    auto has = [&](int s, int r, int c) {
        const auto it = rows.constFind({s, r});
        return it != rows.constEnd() && cols.value({s, *it}).contains(c);
    };

    const Catalogue &cat = Catalogue::builtin();
    QVERIFY(cat.size() > 0);
    QStringList missing;
    int cells = 0;
    for (int g : cat.groups()) {
        for (const Check &chk : cat.group(g)) {
            for (const CellRef &cell : chk.allCells()) {
                ++cells;
                bool ok;
                if (cell.kind == CellRef::Sql) // the database sum reads 2.1.2 col 54 and 2.1.5 col 19
                    ok = has(4, cell.r, 54) && has(7, cell.r, 19);
                else
                    ok = has(cell.s, cell.r, cell.c);
                if (!ok)
                    missing << QStringLiteral("group %1 line %2: %3").arg(g).arg(chk.line).arg(cell.toString());
            }
        }
    }
    QVERIFY(cells > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.mid(0, 20).join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestCatalogueDescription)
#include "tst_catalogue_description.moc"
