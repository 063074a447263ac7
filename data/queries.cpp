#include "data/queries.h"
#include "data/database.h"
#include "data/packagequeries.h"
#include "data/reportqueries.h"

namespace qira {

namespace {

// The four keys of a section load (organisation, form, form of study, section)
// arrive as decimal text; they are bound once here and read from p below.
const char *const kSectionKeys =
    "WITH p (ORG, FRM, VO, SEC) AS (\n"
    "  SELECT CAST(? AS INTEGER), CAST(? AS INTEGER), CAST(? AS INTEGER), CAST(? AS INTEGER))\n";

// Rows that the form description lists for the section and that have no plain
// T_DATA row yet for the organisation, form and form of study.
const char *const kMissingPlainRows =
    "FROM p, (SELECT DISTINCT ID_FORM, ID_SECTION, ID_ROW_NUM FROM T_FORM_ROW) r\n"
    "WHERE r.ID_FORM = p.FRM AND r.ID_SECTION = p.SEC AND r.ID_ROW_NUM IS NOT NULL\n"
    "  AND NOT EXISTS (SELECT 1 FROM T_DATA d\n"
    "                  WHERE d.ID = p.ORG AND d.ID_FORM = p.FRM AND d.ID_VO = p.VO\n"
    "                    AND d.ID_SECTION = p.SEC AND d.ID_ROW = r.ID_ROW_NUM AND d.DIC_VAL = 0)\n";

} // namespace

QList<QPair<QString, QString>> savedQueries()
{
    QList<QPair<QString, QString>> q;

    // The organisation selector: icon 0 for a head organisation, 1 for a branch
    // (a branch database's own row has PARENT_ID 0 and counts as a branch).
    q.append({QStringLiteral("Q_INSTITUTION"),
              QStringLiteral("SELECT ID, PARENT_ID, NAME,\n"
                             "       CASE WHEN ID = PARENT_ID THEN 0 ELSE 1 END AS iii\n"
                             "FROM T_INSTITUTION\n"
                             "ORDER BY ID")});

    // Programmes of higher education. [P_Classifier1] picks the classifier,
    // [P_Classifier2] how far back the lists go (1: the current list of order
    // 1061 only, 2: also the older ОКСО), [P_KVAL] the level (62 bachelor,
    // 65 specialist, 68 master).
    q.append({QStringLiteral("Q_DIC_NPS"),
              QStringLiteral("SELECT ID_DIC, KOD, NAME,\n"
                             "       CASE LIST_ID WHEN 1 THEN 'Перечень по приказу 1061' ELSE 'ОКСО' END AS TYPE,\n"
                             "       KOD || ' ' || NAME AS KOD_NAME\n"
                             "FROM T_DIC_NPS\n"
                             "WHERE CLASSIFIER = CAST(? AS INTEGER) AND LIST_ID <= CAST(? AS INTEGER)\n"
                             "  AND KVAL = CAST(? AS INTEGER)\n"
                             "ORDER BY LIST_ID, KOD")});
    q.append({QStringLiteral("Q_DIC_NPS_PR"),
              QStringLiteral("SELECT ID_DIC, KOD, NAME\n"
                             "FROM T_DIC_NPS\n"
                             "WHERE CLASSIFIER = CAST(? AS INTEGER) AND LIST_ID <= CAST(? AS INTEGER)\n"
                             "  AND KVAL = CAST(? AS INTEGER)\n"
                             "ORDER BY LIST_ID, KOD")});

    // Foreign states of section 2.12.
    q.append({QStringLiteral("Q_Republic_Str"),
              QStringLiteral("SELECT ID_DIC, KOD, NAME, KOD || ' ' || NAME AS KOD_NAME\n"
                             "FROM T_DIC_REPUBLIC\n"
                             "ORDER BY NAME")});

    // Parameters of both: organisation, form, form of study, section.
    q.append({QStringLiteral("Q_Count_Primary_Add"),
              QString::fromUtf8(kSectionKeys) + QStringLiteral("SELECT r.ID_ROW_NUM AS ID_ROW\n") +
                  QString::fromUtf8(kMissingPlainRows) + QStringLiteral("ORDER BY r.ID_ROW_NUM")});
    q.append({QStringLiteral("Q_Primary_Add"),
              QString::fromUtf8(kSectionKeys) +
                  QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL)\n"
                                 "SELECT p.ORG, p.FRM, p.VO, p.SEC, r.ID_ROW_NUM, 0\n") +
                  QString::fromUtf8(kMissingPlainRows) + QStringLiteral("ORDER BY r.ID_ROW_NUM")});

    // Data packages, their pre-checks and the data hash.
    q.append(packageQueries());
    q.append(reportSavedQueries()); // the printed form's

    // The check protocol, one row per T_ERROR row in the order the rows were
    // written. Every name is joined from the outside: a row of the inter-section
    // checks (section 0), of a section not split by form of study (form of study
    // 0) or without a speciality (DIC_VAL 0) is listed with empty names instead of
    // being dropped, which would report "no errors" over a non-empty protocol.
    // Q_Err_Rep: organisation, form; Q_Err_Rep_All_OU: form.
    const QString errRep = QStringLiteral(
        "SELECT i.PARENT_ID AS PARENT_ID, e.ID AS ID, e.Form_ID AS Form_ID,\n"
        "       COALESCE(i.NAME, '') AS INSTITUTION,\n"
        "       e.Section_ID AS Section, COALESCE(s.NAME_SHORT, '') AS Section_name,\n"
        "       e.VO_ID AS VO, COALESCE(v.NAME, '') AS VO_NAME,\n"
        "       CASE WHEN e.DIC_VAL = 0 THEN ''\n"
        "            WHEN e.Section_ID = 19 THEN COALESCE(r.KOD || ' ' || r.NAME, '')\n"
        "            ELSE COALESCE(n.KOD || ' ' || n.NAME, '') END AS KOD_NAME1,\n"
        "       e.STRK AS strk, e.Name AS err_name, e.ERR AS err_value\n"
        "FROM T_ERROR e\n"
        "LEFT JOIN T_INSTITUTION i ON i.ID = e.ID\n"
        "LEFT JOIN (SELECT ID_FORM, ID_SECTION, MIN(NAME_SHORT) AS NAME_SHORT FROM T_SECTION\n"
        "           GROUP BY ID_FORM, ID_SECTION) s ON s.ID_FORM = e.Form_ID AND s.ID_SECTION = e.Section_ID\n"
        "LEFT JOIN (SELECT VO, MIN(NAME) AS NAME FROM T_VO GROUP BY VO) v ON v.VO = e.VO_ID\n"
        "LEFT JOIN T_DIC_NPS n ON n.ID_DIC = e.DIC_VAL\n"
        "LEFT JOIN T_DIC_REPUBLIC r ON r.ID_DIC = e.DIC_VAL\n");
    q.append({QStringLiteral("Q_Err_Rep"),
              errRep + QStringLiteral("WHERE e.ID = CAST(? AS INTEGER) AND e.Form_ID = CAST(? AS INTEGER)\n"
                                      "ORDER BY e.rowid")});
    q.append({QStringLiteral("Q_Err_Rep_All_OU"),
              errRep + QStringLiteral("WHERE e.Form_ID = CAST(? AS INTEGER)\n"
                                      "ORDER BY e.rowid")});
    return q;
}

void installSavedQueries(Database &db)
{
    db.transaction([&] {
        for (const auto &[name, sql] : savedQueries())
            db.storeSaved(name, sql);
    });
}

} // namespace qira
