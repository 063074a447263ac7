#pragma once
// What a section load decides before a grid shows anything: the form of study,
// the information line, the missing plain rows, the row limits between a
// section's main and appendix tables, the classifier of a speciality row page,
// the blocked cells and the number formats of the description.
//
// No widgets here: the main window asks these functions and binds the answers
// to its pages; the section models (sectionmodel.h) use them to load.

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>

namespace qira {
class Database;
}

namespace qira::entry {

// ---- The sections --------------------------------------------------------

// Sections 3-8 ("Раздел 2.1.1" to "Раздел 2.1.6"), 18 ("Раздел 2.11") and 19
// ("Раздел 2.12"): designed pages with speciality row pages and a totals page.
bool isSpecialitySection(int section);
// The eight speciality sections in page order: 3, 4, 5, 6, 7, 8, 18, 19.
QList<int> specialitySections();

// Number of row pages of a speciality section (3; 2 in section 19); the totals
// page "Итоговые строки" has the index that follows them (3; 2 in section 19).
int rowPageCount(int section);
int totalsPageIndex(int section);
// The T_DATA row a row page shows: page 0, 1, 2 -> rows 1, 2, 3; in section 19
// page 0 -> row 3, page 1 -> row 6. 0 for any other page.
int specialityRowOfPage(int section, int page);

// First and last value column (n of GRn) of a speciality section's designed
// grids: 3: 4-17, 4: 5-63, 5: 5-26, 6: 4-6, 7: 5-21, 8: 5-12, 18: 5-33,
// 19: 4-48. {0, 0} for other sections.
struct ColumnRange {
    int first = 0;
    int last = 0;
};
ColumnRange specialityValueColumns(int section);

// Edit (and display) format of a value column on a speciality row page: "0"
// (whole numbers) for GR3-GR32, none (unrounded) for GR33-GR63.
QString specialityRowFormat(int grColumn);

// ---- Form of study and the information line -------------------------------

// Form of study of a radio item index: 0 -> 1, 1 -> 3, 2 -> 5, 3 -> 7; -1 for
// any other index (no item selected).
int voOfRadioIndex(int index);

// CurrentStudyForm after a load of the page with this Tag: 0 for sections 1, 2 and
// 21-29; for sections 3-20 the form of study of the radio item (previous when
// no item is selected); previous for any other Tag.
int currentStudyFormFor(int tag, int radioIndex, int previous);

// The information line above the pages: the page caption + the suffix of the
// form of study, in its colour (0 maroon ". Без учета формы обучения",
// 1 blue ". Очная форма обучения", 3 teal ". Очно-заочная форма обучения",
// 5 purple ". Заочная форма обучения", 7 red ". Аттестация экстернов"). Another
// value gives the caption alone in black.
struct InfoLineText {
    QString text;
    QColor color;
};
InfoLineText infoLine(const QString &pageCaption, int vo);

// ---- Reading the section --------------------------------------------------

// Creates the plain rows of the section that the description lists and T_DATA
// lacks yet, for this organisation, form and form of study (the saved queries
// Q_Count_Primary_Add and Q_Primary_Add), in one transaction. True when rows
// were created. Throws DbError.
bool addRecord(Database &db, int inst, int form, int vo, int section);

// The last row number of the section's main table and the first of its appendix
// table; 0 where the description lists none (an appendix grid then filters from
// row 0, that is it would show every row). Throws DbError.
struct RowLimits {
    int num = 0;
    int numAppendix = 0;
};
RowLimits rowLimits(Database &db, int form, int section);

// The classifier of a speciality row page: the saved query and its positional
// values. Sections 3-8 and 18: Q_DIC_NPS with 1, the section's list (1 in
// sections 3 and 6, else 2) and the level of the page (62, 65, 68); section
// 19: Q_Republic_Str without values. Empty query for any other page.
struct ClassifierQuery {
    QString query;
    QVariantList params;
};
ClassifierQuery classifierFor(int section, int page);

// ID_DIC -> KOD_NAME of a classifier query, for the speciality name column.
QList<QPair<int, QString>> classifierNames(Database &db, const ClassifierQuery &classifier);

// One blocked cell of a built section grid: the row number (ID_ROW) and the
// grid column position counted from 1.
struct BlockedCell {
    int row = 0;
    int col = 0;
    bool operator==(const BlockedCell &) const = default;
};
// The blocked cells of a built section (T_Cell_ReadOnly), in table order.
// Throws DbError.
QList<BlockedCell> cellReadOnly(Database &db, int form, int section);

// One grid column as the description gives it (T_FORM_COL or
// T_FORM_COL_Appendix), ordered by ID_COLUMN_NUM.
struct ColumnDesc {
    int number = 0;        // ID_COLUMN_NUM, from 1
    bool heading = false;  // ID_Type_Col 1: a row name or number
    QString title;         // NAME, "|" between title levels
    int width = 0;         // Width
    QString field;         // Field: GR3..GR63, ID_ROW, ID_ROW_NAME, ID_ROW_NUM_Display
    int alignment = 0;     // Alignment "1" left, "2" centre, "3" right; 0 default
    QString displayFormat; // FieldDisplayFormat (value columns)
    QString editFormat;    // FieldEditFormat (value columns)
};
// The columns of a section's grid (appendix false) or appendix grid. A value
// column must name GR3..GR63 (GR3..GR32 in the appendix) and a heading column
// one of the row fields; anything else is refused with DbError, so no text of
// the description ever reaches SQL.
QList<ColumnDesc> columnsOf(Database &db, int form, int section, bool appendix);

// One row of the description (T_FORM_ROW).
struct RowDesc {
    int number = 0;    // ID_ROW_NUM
    QString display;   // ID_ROW_NUM_Display ("01")
    QString name;      // NAME_TAB_ROW
    int sectionType = 1; // 1 main table, 2 appendix table
};
QList<RowDesc> rowsOf(Database &db, int form, int section);

} // namespace qira::entry
