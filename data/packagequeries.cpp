/*
 * Builds the SQL texts of the package queries and returns them as pairs of query key and text; it
 * runs none of them. Three helpers turn the schema's value columns and a fixed field list into
 * column text, which is put into the statements at %1. Values are bound by position through the ?
 * marks, so the order of the marks in a text is part of its contract with the caller. The helpers
 * write the table alias into the names, so a statement has to use that same alias in its FROM.
 */
#include "data/packagequeries.h"
#include "data/schema.h"

#include <QStringList>

namespace qira {

namespace {

// Adds up one row's value columns, for columns A and B of d as "(d.A+d.B)". One Null among them
// makes the whole sum Null, and a test "> 0" on it then does not pass.
QString grSum(const QString &table)
{
    QStringList parts;
    for (const QString &c : valueColumns())
        parts << table + QLatin1Char('.') + c;
    return QLatin1Char('(') + parts.join(QLatin1Char('+')) + QLatin1Char(')');
}

// Keeps the order of valueColumns(). In the row queries these follow six key columns, so the first
// value is at index 6 of the result.
QString grList(const QString &table)
{
    QStringList parts;
    for (const QString &c : valueColumns())
        parts << table + QLatin1Char('.') + c;
    return parts.join(QStringLiteral(", "));
}

// The 24 fixed columns come first and the tail after them, so the first tail column is at index
// 24.
QString detailColumns(const QStringList &tail)
{
    QStringList cols{"ID", "PARENT_ID", "NAME", "NAME_FULL", "OKPO", "TER", "POST", "Leader_Fio", "Leader_Tel",
                     "Responsible_Position", "Responsible_Fio", "Responsible_Tel", "Data", "Website", "Email",
                     "OKFS", "OKOPF", "OKOGU", "VID_OU", "KAT_OU", "STATUS_OU", "TYPE_OU", "OKIN", "OKATO"};
    cols += tail;
    // Runs after the tail is added, so that its names get the prefix too: "INN" becomes "i.INN".
    for (QString &c : cols)
        c = QStringLiteral("i.") + c;
    return cols.join(QStringLiteral(", "));
}

} // namespace

// Most queries with both an organisation and a form take the organisation first. kEmptySections
// takes the form first, and kName takes five values: form, form, organisation, date, form.
QList<QPair<QString, QString>> packageQueries()
{
    // Computed within one row: values 3 and -3 give 0, so that row does not pass "> 0" whatever
    // the other rows hold.
    const QString sumD = grSum(QStringLiteral("d"));
    QList<QPair<QString, QString>> q;

    // The hash decides in its own code which rows count and adds the consolidated
    // sums itself (exchange/datahash.h); these give it every row in the order it
    // needs: one organisation's rows by key, or the rows of a head's organisations
    // by ascending organisation ID, the order in which the sums are added.
    q.append({pkgq::kHashInst,
              QStringLiteral("SELECT d.ID, d.ID_FORM, d.ID_VO, d.ID_SECTION, d.ID_ROW, d.DIC_VAL, %1\n"
                             "FROM T_DATA d JOIN T_INSTITUTION i ON d.ID = i.ID\n"
                             "WHERE i.ID = CAST(? AS INTEGER) AND d.ID_FORM = CAST(? AS INTEGER)\n"
                             "ORDER BY d.ID_VO, d.ID_SECTION, d.ID_ROW, d.DIC_VAL")
                  .arg(grList(QStringLiteral("d")))});

    // A head is its own parent, so its own rows come along with its branches'. With head 5 and
    // branches 7 and 9 under it, the rows of 5 come first, then those of 7, then 9. Only direct
    // children are reached.
    q.append({pkgq::kHashConsolidated,
              QStringLiteral("SELECT d.ID, d.ID_FORM, d.ID_VO, d.ID_SECTION, d.ID_ROW, d.DIC_VAL, %1\n"
                             "FROM T_INSTITUTION h JOIN T_INSTITUTION i ON i.PARENT_ID = h.ID\n"
                             "  JOIN T_DATA d ON d.ID = i.ID\n"
                             "WHERE h.ID = CAST(? AS INTEGER) AND d.ID_FORM = CAST(? AS INTEGER)\n"
                             "ORDER BY d.ID, d.ID_VO, d.ID_SECTION, d.ID_ROW, d.DIC_VAL")
                  .arg(grList(QStringLiteral("d")))});

    // An organisation has data as soon as one of its rows qualifies: the search
    // stops at the first such row instead of adding up every row of the table.
    q.append({pkgq::kHasData,
              QStringLiteral("SELECT i.ID\n"
                             "FROM T_INSTITUTION i\n"
                             "WHERE i.ID = CAST(? AS INTEGER) AND EXISTS (\n"
                             "  SELECT 1 FROM T_DATA d\n"
                             "  WHERE d.ID = i.ID AND d.ID_FORM = CAST(? AS INTEGER) AND %1 > 0)")
                  .arg(sumD)});

    // EXISTS gives an organisation once however many of its rows qualify; a plain join would
    // repeat it for each row.
    q.append({pkgq::kInstWithData,
              QStringLiteral("SELECT i.ID\n"
                             "FROM T_INSTITUTION i\n"
                             "WHERE EXISTS (\n"
                             "  SELECT 1 FROM T_DATA d\n"
                             "  WHERE d.ID = i.ID AND d.ID_FORM = CAST(? AS INTEGER) AND %1 > 0)\n"
                             "ORDER BY i.ID")
                  .arg(sumD)});

    // p names the two bound values, so the form can be used twice while being bound once. A
    // section is listed when it has no row with a sum above 0, which covers both a section without
    // rows and one holding only zeros.
    q.append({pkgq::kEmptySections,
              QStringLiteral("WITH p (FRM, ORG) AS (SELECT CAST(? AS INTEGER), CAST(? AS INTEGER))\n"
                             "SELECT s.ID_SECTION, s.NAME_SHORT\n"
                             "FROM T_SECTION s, p\n"
                             "WHERE s.ID_FORM = p.FRM AND s.InRep <> 0\n"
                             "  AND s.ID_SECTION NOT IN (\n"
                             "    SELECT d.ID_SECTION FROM T_INSTITUTION i JOIN T_DATA d ON i.ID = d.ID\n"
                             "    WHERE d.ID_FORM = p.FRM AND i.ID = p.ORG AND %1 > 0)\n"
                             "ORDER BY s.ID_SECTION")
                  .arg(sumD)});

    // SUM skips the rows whose own sum is Null, as the original engine's Sum does.
    q.append({pkgq::kRequisites,
              QStringLiteral("SELECT i.ID, i.OKPO, i.INN, i.KPP, i.OGRN\n"
                             "FROM T_REGION r JOIN T_INSTITUTION i ON r.TER = i.TER JOIN T_DATA d ON i.ID = d.ID\n"
                             "WHERE i.ID = CAST(? AS INTEGER) AND r.SortingAZ < 100\n"
                             "GROUP BY i.ID, i.OKPO, i.INN, i.KPP, i.OGRN\n"
                             "HAVING SUM(%1) > 0")
                  .arg(sumD)});

    // Neither gate query sorts, so the order of the error rows is not defined.
    q.append({pkgq::kGateInst,
              QStringLiteral("SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR\n"
                             "FROM T_ERROR\n"
                             "WHERE ID = CAST(? AS INTEGER) AND Form_ID = CAST(? AS INTEGER)")});
    q.append({pkgq::kGateAll,
              QStringLiteral("SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR\n"
                             "FROM T_ERROR\n"
                             "WHERE Form_ID = CAST(? AS INTEGER)")});

    // The date comes from the caller's clock, taken at the same moment as the
    // package's Date element.
    q.append({pkgq::kName,
              QStringLiteral("SELECT K, NAME FROM (\n"
                             "  SELECT 1 AS K, Selfname AS NAME FROM T_FORMS WHERE ID = CAST(? AS INTEGER)\n"
                             "  UNION ALL SELECT 2, YEAR FROM T_FORMS WHERE ID = CAST(? AS INTEGER)\n"
                             "  UNION ALL SELECT 3, INN FROM T_INSTITUTION WHERE ID = CAST(? AS INTEGER)\n"
                             "  UNION ALL SELECT 4, ? FROM T_FORMS WHERE ID = CAST(? AS INTEGER))\n"
                             "ORDER BY K")});

    // The two detail queries differ only in the order of their tails: ORG_TYPE is at index 25 and
    // KPP at 27 here, the other way round in kDetailsMinistry. Reading one by the other's
    // positions would swap these fields.
    q.append({pkgq::kDetailsBranch,
              QStringLiteral("SELECT %1\nFROM T_INSTITUTION i\nWHERE i.ID = CAST(? AS INTEGER)")
                  .arg(detailColumns({"INN", "ORG_TYPE", "OGRN", "KPP"}))});
    q.append({pkgq::kDetailsMinistry,
              QStringLiteral("SELECT %1\nFROM T_INSTITUTION i\nWHERE i.ID = CAST(? AS INTEGER)")
                  .arg(detailColumns({"INN", "KPP", "OGRN", "ORG_TYPE"}))});

    // Gives the form's sections whatever their InRep, unlike kEmptySections, which passes over
    // those with 0.
    q.append({pkgq::kSections,
              QStringLiteral("SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM = CAST(? AS INTEGER)\n"
                             "ORDER BY ID_SECTION")});
    q.append({pkgq::kColumns,
              QStringLiteral("SELECT ID_SECTION, ID_COLUMN_NUM, Field FROM T_FORM_COL\n"
                             "WHERE ID_FORM = CAST(? AS INTEGER) AND ID_Type_Col = 2\n"
                             "ORDER BY ID_SECTION, ID_COLUMN_NUM")});
    // Same columns and row order as kHashInst, but without the join to T_INSTITUTION, so it does
    // not depend on the organisation having a row there.
    q.append({pkgq::kRows,
              QStringLiteral("SELECT d.ID, d.ID_FORM, d.ID_VO, d.ID_SECTION, d.ID_ROW, d.DIC_VAL, %1\n"
                             "FROM T_DATA d\n"
                             "WHERE d.ID = CAST(? AS INTEGER) AND d.ID_FORM = CAST(? AS INTEGER)\n"
                             "ORDER BY d.ID_VO, d.ID_SECTION, d.ID_ROW, d.DIC_VAL")
                  .arg(grList(QStringLiteral("d")))});
    return q;
}

} // namespace qira
