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
