#include "entry/model/derivedtotals.h"

#include "core/numtext.h"
#include "data/database.h"
#include "data/datarows.h"
#include "core/errortext.h"
#include "data/formrows.h"
#include "data/schema.h"

#include <QSqlQuery>
#include <array>
#include <cmath>

namespace qira::entry {

namespace {

// The totals are written as an "upsert" that changes only the rows whose sums
// differ from what is stored. Leaving a row page with nothing typed therefore
// writes nothing at all, and a transaction that wrote nothing costs no disk
// sync on commit: that sync, not the arithmetic, is what a page change waited
// for when every call deleted and inserted every total row again. The rows
// and values that end up in T_DATA are exactly those of deleting the totals
// and inserting the sums: the same rows are summed in the same index order.

const QString &valueList()
{
    static const QString s = valueColumns().join(QStringLiteral(", "));
    return s;
}

// "PACKAGE_VALUE(Sum(GR3)), ..." in column order, so the n-th sum lands in
// the n-th value column. A sum is stored as the package's number text carries
// it: 0,1 + 0,2 adds up to a double just above 0,3, which a package would carry
// as 0,3, and the head organisation would then hold, check and print another
// total than the branch.
const QString &sumList()
{
    static const QString s = [] {
        QStringList sums;
        for (const QString &c : valueColumns())
            sums << QStringLiteral("%1(Sum(%2))").arg(QLatin1String(kPackageValueFunction), c);
        return sums.join(QStringLiteral(", "));
    }();
    return s;
}

// The assignments of an existing total row, and the test that it differs.
// "IS NOT" compares exactly (and would see a null on either side).
const QString &assignList()
{
    static const QString s = [] {
        QStringList set;
        for (const QString &c : valueColumns())
            set << QStringLiteral("%1 = excluded.%1").arg(c);
        return set.join(QStringLiteral(", "));
    }();
    return s;
}

const QString &differsList()
{
    static const QString s = [] {
        QStringList differs;
        for (const QString &c : valueColumns())
            differs << QStringLiteral("%1 IS NOT excluded.%1").arg(c);
        return differs.join(QStringLiteral(" OR "));
    }();
    return s;
}

const QString kKey = QStringLiteral("ID = ? AND ID_FORM = ? AND ID_VO = ?");

QString upsertTotals(const QString &rowExpr, const QString &where, const QString &groupBy)
{
    return QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, %1)\n"
                          "SELECT ID, ID_FORM, ID_VO, ID_SECTION, %2, 0, %3\n"
                          "FROM T_DATA\n"
                          "WHERE %4 AND %5 AND DIC_VAL <> 0\n"
                          "GROUP BY %6\n"
                          "ON CONFLICT (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL)\n"
                          "DO UPDATE SET %7 WHERE %8")
        .arg(valueList(), rowExpr, sumList(), kKey, where, groupBy, assignList(), differsList());
}

// A total row of t that has no speciality rows to sum any more.
QString noSpecialities(const QString &rows)
{
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM T_DATA AS s WHERE s.ID = t.ID AND s.ID_FORM = t.ID_FORM"
                          " AND s.ID_VO = t.ID_VO AND s.ID_SECTION = t.ID_SECTION AND %1 AND s.DIC_VAL <> 0)")
        .arg(rows);
}

QString numberList(const QList<int> &numbers)
{
    QStringList out;
    for (int n : numbers)
        out << QString::number(n);
    return out.join(QStringLiteral(", "));
}

struct Statements {
    QString removeEmpty;  // total rows whose group has no speciality rows left
    QStringList upserts;  // the sums of each rule (totalRules), in its order
};

Statements statementsFor(int vo)
{
    Statements st;
    QStringList empty;
    for (const TotalRule &rule : totalRules(vo)) {
        const QString sections = numberList(rule.sections);
        const QString rows = numberList(rule.rows);
        const QString fed = QStringLiteral("ID_SECTION IN (%1) AND ID_ROW IN (%2)").arg(sections, rows);
        if (rule.totalRow == 0) {
            empty << QStringLiteral("(%1 AND %2)").arg(fed, noSpecialities(QStringLiteral("s.ID_ROW = t.ID_ROW")));
            st.upserts << upsertTotals(QStringLiteral("ID_ROW"), fed,
                                       QStringLiteral("ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW"));
        } else {
            empty << QStringLiteral("(ID_SECTION IN (%1) AND ID_ROW = %2 AND %3)")
                         .arg(sections)
                         .arg(rule.totalRow)
                         .arg(noSpecialities(QStringLiteral("s.ID_ROW IN (%1)").arg(rows)));
            st.upserts << upsertTotals(QString::number(rule.totalRow), fed,
                                       QStringLiteral("ID, ID_FORM, ID_VO, ID_SECTION"));
        }
    }
    if (!empty.isEmpty())
        st.removeEmpty = QStringLiteral("DELETE FROM T_DATA AS t\nWHERE %1 AND DIC_VAL = 0 AND (\n  %2)")
                             .arg(kKey, empty.join(QStringLiteral("\n  OR ")));
    return st;
}

} // namespace

void rewriteDerivedTotals(Database &db, int inst, int form, int vo)
{
    // Built once for the forms of study the form has (1, 3, 5, 7).
    static const std::array<Statements, 8> built = [] {
        std::array<Statements, 8> all;
        for (int v = 0; v < 8; ++v)
            all[size_t(v)] = statementsFor(v);
        return all;
    }();
    const Statements st = vo >= 0 && vo < 8 ? built[size_t(vo)] : statementsFor(vo);
    if (st.upserts.isEmpty())
        return;
    const QVariantList key{inst, form, vo};
    // One transaction: a failure half-way must not leave a section without its
    // totals, and a reader never sees them half rewritten.
    db.transaction([&] {
        db.exec(st.removeEmpty, key);
        for (const QString &upsert : st.upserts)
            db.exec(upsert, key);
    });
}

int totalOutOfRange(Database &db, const DataKey &key, const QString &field, double value)
{
    if (key.dicVal == 0)
        return 0;
    if (!valueColumns().contains(field))
        throw DbError(QStringLiteral("Графа %1 не является графой данных").arg(field));
    const QList<DerivedTotal> totals = totalsFedBy(key.section, key.vo, key.row);
    if (totals.isEmpty())
        return 0;
    // The row's stored value: a value no larger than it cannot carry a total
    // further out than it already is, so the clerk can always make one smaller.
    const QVariant stored = db.scalar(
        QStringLiteral("SELECT %1 FROM T_DATA WHERE %2 AND ID_SECTION = ? AND ID_ROW = ? AND DIC_VAL = ?").arg(field, kKey),
        {key.id, key.form, key.vo, key.section, key.row, key.dicVal});
    if (stored.isValid() && std::fabs(value) <= std::fabs(stored.toDouble()))
        return 0;
    for (const DerivedTotal &total : totals) {
        // Every speciality row the total sums, with the typed value in place of
        // the row's stored one (and counted once when the row is not stored yet).
        numtext::AbsSum sum;
        sum.add(value);
        QSqlQuery q = db.exec(QStringLiteral("SELECT %1 FROM T_DATA WHERE %2 AND ID_SECTION = ? AND ID_ROW IN (%3)"
                                             " AND DIC_VAL <> 0 AND NOT (ID_ROW = ? AND DIC_VAL = ?)")
                                  .arg(field, kKey, numberList(total.fedBy)),
                              {key.id, key.form, key.vo, key.section, key.row, key.dicVal});
        while (q.next())
            sum.add(q.value(0).toDouble());
        if (!sum.survivesGInAnyOrder())
            return total.row;
    }
    return 0;
}

QString totalOutOfRangeText(Database &db, int form, int section, int totalRow, const QString &columnTitle)
{
    QString sectionName, rowNumber, rowName;
    try {
        sectionName = db.scalar(QStringLiteral("SELECT NAME FROM T_SECTION WHERE ID_FORM = ? AND ID_SECTION = ?"),
                                {form, section})
                          .toString();
        QSqlQuery r = db.exec(QStringLiteral("SELECT ID_ROW_NUM_Display, NAME_ROW FROM T_FORM_ROW "
                                             "WHERE ID_FORM = ? AND ID_SECTION = ? AND ID_ROW_NUM = ?"),
                              {form, section, totalRow});
        if (r.next()) {
            rowNumber = r.value(0).toString();
            rowName = r.value(1).toString();
        }
    } catch (const DbError &) {
        // The names only make the message clearer; the numbers still say it.
    }
    if (sectionName.isEmpty())
        sectionName = QStringLiteral("раздела %1").arg(section);
    if (rowNumber.isEmpty())
        rowNumber = QString::number(totalRow);
    QString row = QStringLiteral("строки %1").arg(fileText(rowNumber));
    if (!rowName.isEmpty())
        row += QStringLiteral(" «%1»").arg(fileText(rowName));
    QString column = columnTitle;
    column.replace(QLatin1Char('|'), QStringLiteral(" / "));
    return QStringLiteral("Значение не принято - с ним итог %1 (%2) по графе «%3» вышел бы за допустимые пределы: "
                          "значения этой графы у специальностей, входящих в итог, вместе слишком велики. "
                          "Введите меньшее значение.")
        .arg(row, fileText(sectionName), fileText(column));
}

} // namespace qira::entry
