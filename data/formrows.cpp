/*
 * Keeps the shape of the form as fixed switches per section plus sets read from the database, and
 * tells from both whether a row has a place. FormRows::load runs all the queries; fault,
 * hasValueColumn and placeCount only look in the sets it filled, so a loaded object does not see
 * later changes of the database. rowPagesOf picks the classifiers that load reads and also steers
 * fault and placeCount, which keeps the three in step. The total rules stand apart and need no
 * database.
 */
#include "data/formrows.h"

#include "data/database.h"
#include "data/packagequeries.h"
#include "data/queries.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace qira {

QList<int> formsOfStudyOf(int section)
{
    switch (section) {
    case 5: case 8: case 10: case 11: case 12: case 19: case 20:
        return {1, 3, 5, 7};
    case 3: case 4: case 6: case 7: case 9: case 15: case 16: case 17:
        return {1, 3, 5};
    case 13: case 14: case 18:
        return {1};
    default:
        return {};
    }
}

QList<int> rowPagesOf(int section)
{
    if ((section >= 3 && section <= 8) || section == 18)
        return {1, 2, 3};
    if (section == 19)
        return {3, 6};
    return {};
}

QPair<QString, QVariantList> rowPageClassifier(int section, int row)
{
    if (section == 19)
        return {QStringLiteral("Q_Republic_Str"), {}};
    // Any row other than 1 and 2 falls to the master level, so the caller must pass a row that
    // rowPagesOf gives.
    const int level = row == 1 ? classifier::kBachelor : row == 2 ? classifier::kSpecialist : classifier::kMaster;
    const int list = (section == 3 || section == 6) ? classifier::kListOrder1061 : classifier::kListWithOkso;
    return {QStringLiteral("Q_DIC_NPS"), {classifier::kHigherEducation, list, level}};
}

QList<TotalRule> totalRules(int vo)
{
    if (vo == 0)
        return {};
    QList<int> withRow4{3, 4, 5, 6, 7, 8};
    // formsOfStudyOf offers section 18 in form of study 1 only, so its totals join the rules just
    // there.
    if (vo == 1)
        withRow4 << 18;
    return {{withRow4, {1, 2, 3}, 0}, {withRow4, {1, 2, 3}, 4}, {{19}, {3, 6}, 0}};
}

QList<DerivedTotal> totalsFedBy(int section, int vo, int row)
{
    QList<DerivedTotal> out;
    for (const TotalRule &rule : totalRules(vo)) {
        // Section 19, row 6, vo 3 passes only the last rule and yields row 6 fed by row 6; section
        // 18 with vo 3 passes none.
        if (!rule.sections.contains(section) || !rule.rows.contains(row))
            continue;
        if (rule.totalRow == 0)
            out.append(DerivedTotal{row, {row}});
        else
            out.append(DerivedTotal{rule.totalRow, rule.rows});
    }
    return out;
}

namespace {

// Keys stay distinct while row numbers are below 1000: section 19, row 6 gives 19006.
qint64 pageKey(int section, int row) { return qint64(section) * 1000 + row; }

} // namespace

FormRows FormRows::load(Database &db, int formId)
{
    FormRows f;
    QSqlQuery s = db.exec(QStringLiteral("SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM = ?"), {formId});
    while (s.next())
        f.m_sections.insert(s.value(0).toInt());
    QSqlQuery r = db.exec(QStringLiteral("SELECT ID_SECTION, ID_ROW_NUM FROM T_FORM_ROW WHERE ID_FORM = ?"), {formId});
    while (r.next())
        f.m_rows[r.value(0).toInt()].insert(r.value(1).toInt());
    // Through the packages' own query, so that a column counts here exactly
    // when a package would carry it; the field is matched as the package
    // writer matches it, in any case.
    QSqlQuery c = db.callSaved(QString::fromLatin1(pkgq::kColumns), {formId});
    while (c.next())
        f.m_columns[c.value(0).toInt()].insert(c.value(2).toString().toUpper());
    for (int section : std::as_const(f.m_sections)) {
        for (int row : rowPagesOf(section)) {
            const auto [name, params] = rowPageClassifier(section, row);
            QSqlQuery q = db.callSaved(name, params);
            const int id = q.record().indexOf(QStringLiteral("ID_DIC"));
            // Without this check value(-1) would read as 0 for each record, and fault would then
            // refuse every speciality code of the page.
            if (id < 0)
                throw DbError(QStringLiteral("Запрос %1 не возвращает ID_DIC").arg(name));
            QSet<qint64> &entries = f.m_entries[pageKey(section, row)];
            while (q.next())
                entries.insert(q.value(id).toLongLong());
        }
    }
    return f;
}

QString FormRows::fault(int section, int vo, int row, int dicVal) const
{
    if (!m_sections.contains(section))
        return QStringLiteral("раздел %1 не входит в форму").arg(section);
    const QList<int> forms = formsOfStudyOf(section);
    // A section without forms of study demands vo 0, the others one of their list: section 13
    // takes 1 and refuses both 0 and 3.
    if (forms.isEmpty() ? vo != 0 : !forms.contains(vo))
        return QStringLiteral("в разделе %1 нет формы обучения %2").arg(section).arg(vo);
    // Code 0 marks a plain row, looked up in the form description; a speciality row is checked
    // against the row pages and their classifier instead.
    if (dicVal == 0) {
        if (!m_rows.value(section).contains(row))
            return QStringLiteral("в разделе %1 нет строки %2").arg(section).arg(row);
        return {};
    }
    if (!rowPagesOf(section).contains(row))
        return QStringLiteral("в разделе %1 нет страницы строк %2 со специальностями (код %3)")
            .arg(section)
            .arg(row)
            .arg(dicVal);
    if (!m_entries.value(pageKey(section, row)).contains(dicVal))
        return QStringLiteral("код %1 строки %2 раздела %3 не входит в классификатор раздела")
            .arg(dicVal)
            .arg(row)
            .arg(section);
    return {};
}

bool FormRows::hasValueColumn(int section, const QString &field) const
{
    // The stored names are upper case and field is compared as given, so "gr3" finds nothing.
    return m_columns.value(section).contains(field);
}

qsizetype FormRows::placeCount() const
{
    qsizetype places = 0;
    for (int section : m_sections) {
        qsizetype perForm = m_rows.value(section).size();
        for (int row : rowPagesOf(section))
            perForm += m_entries.value(pageKey(section, row)).size();
        // A section not split by form of study still counts once, hence the minimum of 1. Section
        // 19 with 10 plain rows and 5 entries on each of its two pages has (10 + 5 + 5) * 4 = 80
        // places.
        places += perForm * std::max<qsizetype>(1, formsOfStudyOf(section).size());
    }
    return places;
}

} // namespace qira
