#include "entry/model/derivedtotals.h"

#include "core/numtext.h"
#include "data/database.h"
#include "data/datarows.h"
#include "data/schema.h"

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

// "Sum(GR3), ..., Sum(GR63)" in column order, so the n-th sum lands in the
// n-th value column.
const QString &sumList()
{
    static const QString s = [] {
        QStringList sums;
        for (const QString &c : valueColumns())
            sums << QStringLiteral("Sum(%1)").arg(c);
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

// Sections whose rows 1-3 are each the sum of their speciality rows and row 4
// the sum over rows 1-3: 3-8 for every form of study but 0, and 18 for form of
// study 1 only.
QString sectionsWithRow4(int vo)
{
    return vo == 1 ? QStringLiteral("3, 4, 5, 6, 7, 8, 18") : QStringLiteral("3, 4, 5, 6, 7, 8");
}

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

struct Statements {
    QString removeEmpty; // total rows whose group has no speciality rows left
    QString rows13;      // rows 1, 2, 3 (any row up to 3) of the sections with a row 4
    QString row4;        // row 4: the sum over the speciality rows of rows 1-3
    QString rows36;      // rows 3 and 6 of section 19
};

Statements statementsFor(int vo)
{
    const QString sections = sectionsWithRow4(vo);
    Statements st;
    st.removeEmpty =
        QStringLiteral("DELETE FROM T_DATA AS t\n"
                       "WHERE %1 AND DIC_VAL = 0 AND (\n"
                       "  (ID_SECTION IN (%2) AND ID_ROW <= 3 AND %3)\n"
                       "  OR (ID_SECTION IN (%2) AND ID_ROW = 4 AND %4)\n"
                       "  OR (ID_SECTION = 19 AND ID_ROW IN (3, 6) AND %3))")
            .arg(kKey, sections, noSpecialities(QStringLiteral("s.ID_ROW = t.ID_ROW")),
                 noSpecialities(QStringLiteral("s.ID_ROW IN (1, 2, 3)")));
    st.rows13 = upsertTotals(QStringLiteral("ID_ROW"), QStringLiteral("ID_SECTION IN (%1) AND ID_ROW <= 3").arg(sections),
                             QStringLiteral("ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW"));
    st.row4 = upsertTotals(QStringLiteral("4"), QStringLiteral("ID_SECTION IN (%1) AND ID_ROW IN (1, 2, 3)").arg(sections),
                           QStringLiteral("ID, ID_FORM, ID_VO, ID_SECTION"));
    st.rows36 = upsertTotals(QStringLiteral("ID_ROW"), QStringLiteral("ID_SECTION = 19 AND ID_ROW IN (3, 6)"),
                             QStringLiteral("ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW"));
    return st;
}

} // namespace

void UpdateDataR(Database &db, int inst, int form, int vo)
{
    if (vo == 0)
        return;
    static const Statements withSection18 = statementsFor(1);
    static const Statements without18 = statementsFor(3);
    const Statements &st = vo == 1 ? withSection18 : without18;
    const QVariantList key{inst, form, vo};
    // One transaction: a failure half-way must not leave a section without its
    // totals, and a reader never sees them half rewritten.
    db.transaction([&] {
        db.exec(st.removeEmpty, key);
        db.exec(st.rows13, key);
        db.exec(st.row4, key);
        db.exec(st.rows36, key);
    });
}

bool totalsStayInRange(Database &db, const DataKey &key, const QString &field, double value)
{
    if (key.dicVal == 0 || key.vo == 0)
        return true;
    if (!valueColumns().contains(field))
        throw DbError(QStringLiteral("Графа %1 не является графой данных").arg(field));
    const bool withRow4 = (key.section >= 3 && key.section <= 8) || (key.section == 18 && key.vo == 1);
    const bool rowTotal = (withRow4 && key.row >= 1 && key.row <= 3) ||
                          (key.section == 19 && (key.row == 3 || key.row == 6));
    if (!rowTotal)
        return true;
    // The sums UpdateDataR would write, with the typed value in place of the
    // row's stored one (and counted once when the row is not stored yet).
    const QString sum = QStringLiteral(
                            "SELECT Total(CASE WHEN ID_ROW = ? AND DIC_VAL = ? THEN 0 ELSE %1 END) + ? FROM T_DATA\n"
                            "WHERE %2 AND ID_SECTION = ? AND %3 AND DIC_VAL <> 0")
                            .arg(field, kKey);
    const QVariantList common{key.row, key.dicVal, value, key.id, key.form, key.vo, key.section};
    auto fits = [&](const QString &rows) {
        return numtext::survivesG(db.scalar(sum.arg(rows), common).toDouble());
    };
    if (!fits(QStringLiteral("ID_ROW = %1").arg(key.row)))
        return false;
    return !withRow4 || fits(QStringLiteral("ID_ROW IN (1, 2, 3)"));
}

} // namespace qira::entry
