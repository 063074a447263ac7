#pragma once
// Which T_DATA rows belong to the form: the rows a section page can show.
//
// A row from outside (a branch package) is taken only when the form description
// has a place for it: its section is a section of the form, its form of study is
// one the section's page offers (0 where the page has no choice of it), its row
// is one of the section's rows, and a speciality row sits on a row page of its
// section with an entry of that page's classifier. Anything else no grid would
// show, yet it would change the organisation's hash.
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariantList>

namespace qira {
class Database;

// The forms of study a section's page offers (1 "Очная", 3 "Очно-заочная",
// 5 "Заочная", 7 "Аттестация экстернов"); empty for a section that is not split
// by form of study, whose rows have form of study 0.
QList<int> formsOfStudyOf(int section);

// The rows (ID_ROW) of a speciality section's row pages: 1, 2, 3 (sections 3-8
// and 18), 3 and 6 (section 19); empty for any other section.
QList<int> rowPagesOf(int section);

// The saved query and its values that list the classifier of the row page with
// row `row` of a speciality section (row one of rowPagesOf(section)).
QPair<QString, QVariantList> rowPageClassifier(int section, int row);

// The derived total rows of the speciality sections: which plain rows are the
// sums of which speciality rows. Rows 1, 2 and 3 of sections 3-8, and of
// section 18 in full-time study, each total their own speciality rows, and row
// 4 totals the speciality rows of all three; rows 3 and 6 of section 19 each
// total their own. The rows are rewritten from this rule, a typed value and a
// branch package are checked by it, so the three can never disagree.
struct TotalRule {
    QList<int> sections;
    QList<int> rows;  // the speciality rows (ID_ROW) summed
    int totalRow = 0; // 0: each of rows totals its own speciality rows; else the one row totalling all of them
};
// The rules of form of study vo, in the order the totals are written; none for
// vo 0 (no speciality rows are kept without a form of study).
QList<TotalRule> totalRules(int vo);

// A plain total row and the speciality rows (ID_ROW) it sums.
struct DerivedTotal {
    int row = 0;
    QList<int> fedBy;
};
// The total rows that a speciality row of (section, vo, row) is added into:
// section 3, vo 1, row 2 gives row 2 (from row 2) and row 4 (from rows 1-3).
// Empty when the row feeds no total.
QList<DerivedTotal> totalsFedBy(int section, int vo, int row);

class FormRows {
public:
    // Reads the form's sections, their rows and the classifiers of the row pages.
    // Throws DbError.
    static FormRows load(Database &db, int formId);

    // Empty when the row has its place in the form; else what is wrong with it,
    // as a clause of a message ("раздел 999 не входит в форму").
    QString fault(int section, int vo, int row, int dicVal) const;

    // Whether a row of the section has the value column field ("GR3" …
    // "GR63"): a T_FORM_COL column of the section with ID_Type_Col 2, exactly
    // the columns the packages carry (pkgq::kColumns). A value anywhere else
    // would count in the organisation's hash and never travel in a package.
    bool hasValueColumn(int section, const QString &field) const;

    // How many rows one organisation can have at most: the number of places
    // fault() accepts, one per section row and per classifier entry of a row
    // page, in each form of study the section offers. A package keys its rows
    // by exactly these and refuses a repeated one, so an organisation with more
    // rows than this has a row the form cannot take.
    qsizetype placeCount() const;

private:
    QSet<int> m_sections;
    QHash<int, QSet<int>> m_rows;          // section -> its rows in the description
    QHash<qint64, QSet<qint64>> m_entries; // section * 1000 + row page -> classifier entries
    QHash<int, QSet<QString>> m_columns;   // section -> its value columns, "GR3" … "GR63"
};

} // namespace qira
