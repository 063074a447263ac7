#include "entry/model/derivedtotals.h"

#include "data/database.h"
#include "data/schema.h"

namespace qira::entry {

namespace {

// "GR3, GR4, ..., GR63" and "Sum(GR3), ..., Sum(GR63)" in the same order, so
// the n-th sum lands in the n-th value column.
const QString &valueList()
{
    static const QString s = valueColumns().join(QStringLiteral(", "));
    return s;
}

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

QString insertTotals(const QString &rowExpr, const QString &where, const QString &groupBy)
{
    return QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, %1)\n"
                          "SELECT ID, ID_FORM, ID_VO, ID_SECTION, %2, 0, %3\n"
                          "FROM T_DATA\n"
                          "WHERE ID = ? AND ID_FORM = ? AND ID_VO = ? AND ID_SECTION = ? AND %4 AND DIC_VAL <> 0\n"
                          "GROUP BY %5")
        .arg(valueList(), rowExpr, sumList(), where, groupBy);
}

// Rows 1, 2, 3 (each the sum of its speciality rows) and row 4 (the sum over
// the speciality rows of rows 1-3) of one section.
void rewriteRows1To4(Database &db, int inst, int form, int vo, int section)
{
    db.exec(QStringLiteral("DELETE FROM T_DATA\n"
                           "WHERE ID = ? AND ID_FORM = ? AND ID_VO = ? AND ID_SECTION = ? AND ID_ROW <= ?"
                           " AND DIC_VAL = 0"),
            {inst, form, vo, section, 4});
    static const QString rows13 = insertTotals(QStringLiteral("ID_ROW"), QStringLiteral("ID_ROW <= ?"),
                                               QStringLiteral("ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW"));
    db.exec(rows13, {inst, form, vo, section, 3});
    static const QString row4 = insertTotals(QStringLiteral("4"), QStringLiteral("ID_ROW IN (1, 2, 3)"),
                                             QStringLiteral("ID, ID_FORM, ID_VO, ID_SECTION"));
    db.exec(row4, {inst, form, vo, section});
}

// Rows 3 and 6 of section 19.
void rewriteRows3And6(Database &db, int inst, int form, int vo)
{
    db.exec(QStringLiteral("DELETE FROM T_DATA\n"
                           "WHERE ID = ? AND ID_FORM = ? AND ID_VO = ? AND ID_SECTION = ? AND ID_ROW IN (3, 6)"
                           " AND DIC_VAL = 0"),
            {inst, form, vo, 19});
    static const QString rows36 = insertTotals(QStringLiteral("ID_ROW"), QStringLiteral("ID_ROW IN (3, 6)"),
                                               QStringLiteral("ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW"));
    db.exec(rows36, {inst, form, vo, 19});
}

} // namespace

void UpdateDataR(Database &db, int inst, int form, int vo)
{
    if (vo == 0)
        return;
    // One transaction: a failure half-way must not leave a section without its
    // totals, and a reader never sees them half rewritten.
    db.transaction([&] {
        for (int s : {3, 4, 5, 6, 7, 8})
            rewriteRows1To4(db, inst, form, vo, s);
        rewriteRows3And6(db, inst, form, vo);
        if (vo == 1)
            rewriteRows1To4(db, inst, form, vo, 18);
    });
}

} // namespace qira::entry
