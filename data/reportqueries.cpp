/*
 * Builds the SQL text of the printed form's queries and returns it as pairs of name and text;
 * nothing is run here. reportSavedQueries uses cellQuery for ordinary cells and specQuery for rows
 * tied to a classifier entry, and both splice in the value columns from grList and the condition
 * from orgFilter. One flag drives the sums, the wider filter and the GROUP BY, which are only
 * right together. Q_Titul takes one parameter, the others three.
 */
#include "data/reportqueries.h"
#include "data/schema.h"

#include <QStringList>

namespace qira {

namespace {

// With the prefix "d." a column comes out as d.GR3, or as SUM(d.GR3) AS GR3 when summing; the
// alias keeps the bare column name in the summed result.
QString grList(const QString &prefix, bool sum)
{
    QStringList cols;
    for (const QString &c : valueColumns())
        cols << (sum ? QStringLiteral("SUM(%1%2) AS %2").arg(prefix, c) : prefix + c);
    return cols.join(QStringLiteral(", "));
}

// Parameters of every cell and speciality query, in order: organisation (or head
// organisation), form, form of study.
QString orgFilter(bool svod)
{
    // CAST makes an identifier bound as text compare as a number. The summed form goes by
    // PARENT_ID alone, so the head itself counts when its own PARENT_ID holds its ID.
    return svod ? QStringLiteral("d.ID IN (SELECT ID FROM T_INSTITUTION WHERE PARENT_ID = CAST(? AS INTEGER))\n")
                : QStringLiteral("d.ID = CAST(? AS INTEGER)\n");
}

QString cellQuery(bool svod, const QString &sections)
{
    // DIC_VAL = 0 keeps the ordinary cells and leaves the classifier rows to specQuery; without it
    // both kinds would add up in one sum.
    return QStringLiteral("SELECT d.ID_SECTION AS RAZDEL_ID, d.ID_ROW AS STRK, %1\n"
                          "FROM T_DATA d\n"
                          "WHERE %2"
                          "  AND d.ID_FORM = CAST(? AS INTEGER) AND d.ID_VO = CAST(? AS INTEGER) AND d.DIC_VAL = 0\n"
                          "  %3\n"
                          "%4"
                          "ORDER BY d.ID_SECTION, d.ID_ROW")
        .arg(grList(QStringLiteral("d."), svod), orgFilter(svod), sections,
             svod ? QStringLiteral("GROUP BY d.ID_SECTION, d.ID_ROW\n") : QString());
}

QString specQuery(bool svod, int section)
{
    // Section 2.12 lists states, the other sections programmes.
    const bool states = section == 19;
    const QString dic = states ? QStringLiteral("T_DIC_REPUBLIC") : QStringLiteral("T_DIC_NPS");
    // LEFT JOIN keeps a row whose code the classifier lacks, with KOD and NAME as NULL. ID_DIC is
    // the classifier's primary key, so grouping by KOD and NAME as well splits no group.
    return QStringLiteral("SELECT d.ID_ROW, d.DIC_VAL, n.KOD, n.NAME, n.KOD || ' ' || n.NAME AS KOD_NAME, %1\n"
                          "FROM T_DATA d\n"
                          "LEFT JOIN %2 n ON n.ID_DIC = d.DIC_VAL\n"
                          "WHERE %3"
                          "  AND d.ID_FORM = CAST(? AS INTEGER) AND d.ID_VO = CAST(? AS INTEGER)\n"
                          "  AND d.ID_SECTION = %4 AND d.DIC_VAL <> 0\n"
                          "%5"
                          "ORDER BY d.ID_ROW, n.KOD, d.DIC_VAL")
        .arg(grList(QStringLiteral("d."), svod), dic, orgFilter(svod), QString::number(section),
             svod ? QStringLiteral("GROUP BY d.ID_ROW, d.DIC_VAL, n.KOD, n.NAME\n") : QString());
}

} // namespace

QList<QPair<QString, QString>> reportSavedQueries()
{
    QList<QPair<QString, QString>> q;
    // The title page: the organisation's details with the names of its codes.
    q.append({QStringLiteral("Q_Titul"),
              QStringLiteral("SELECT i.ID, i.PARENT_ID, i.NAME, i.NAME_FULL, i.OKPO, i.TER, r.Name AS REGION,\n"
                             "       i.POST, i.Leader_Fio, i.Leader_Tel, i.Responsible_Position, i.Responsible_Fio,\n"
                             "       i.Responsible_Tel, i.Website, i.Email, i.INN, i.KPP, i.OGRN, i.OKOPF, i.OKATO,\n"
                             "       g.KODNAME AS OKOGU_NAME, f.KODNAME AS OKFS_NAME\n"
                             "FROM T_INSTITUTION i\n"
                             "LEFT JOIN T_REGION r ON r.TER = i.TER\n"
                             "LEFT JOIN T_TITUL_OKOGU g ON g.ID = i.OKOGU\n"
                             "LEFT JOIN T_TITUL_OKFS f ON f.ID = i.OKFS\n"
                             "WHERE i.ID = CAST(? AS INTEGER)")});
    // Part 1 prints sections 1.1 and 1.2; parts 2 and 3 the others.
    q.append({QStringLiteral("Q_Report_P1"), cellQuery(false, QStringLiteral("AND d.ID_SECTION IN (1, 2)"))});
    q.append({QStringLiteral("Q_Report_P1_S"), cellQuery(true, QStringLiteral("AND d.ID_SECTION IN (1, 2)"))});
    q.append({QStringLiteral("Q_Report"), cellQuery(false, QStringLiteral("AND d.ID_SECTION > 2"))});
    q.append({QStringLiteral("Q_Report_S"), cellQuery(true, QStringLiteral("AND d.ID_SECTION > 2"))});
    // Each section gives a pair: 3 makes Q_R3_SPEC and Q_R3_SPEC_S.
    for (int n : {3, 4, 5, 6, 7, 8, 18, 19}) {
        q.append({QStringLiteral("Q_R%1_SPEC").arg(n), specQuery(false, n)});
        q.append({QStringLiteral("Q_R%1_SPEC_S").arg(n), specQuery(true, n)});
    }
    return q;
}

} // namespace qira
