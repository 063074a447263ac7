/*
 * Turns a section number, a page and the form description in the database into what a grid needs
 * before it can show anything. The first functions are pure lookups that answer from the section,
 * page or tag alone; the later ones take an open Database and read the description tables or run
 * saved queries. SectionModel::load joins them: it takes the columns first, then adds missing
 * rows, reads the row limits and row names, and last the blocked cells. Nothing is cached here, so
 * each call reads the database afresh, and the only write is the one in addRecord.
 */
#include "entry/model/sectionload.h"

#include "data/database.h"
#include "data/formrows.h"
#include "data/queries.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qira::entry {

bool isSpecialitySection(int section)
{
    // The same eight numbers are spelled out again in specialitySections and
    // specialityValueColumns; a section added to one has to be added to all of them.
    return (section >= 3 && section <= 8) || section == 18 || section == 19;
}

QList<int> specialitySections() { return {3, 4, 5, 6, 7, 8, 18, 19}; }

int rowPageCount(int section) { return int(rowPagesOf(section).size()); }

// Row pages are counted from 0, so their count is also the index of the page after them; -1 means
// the section has no totals page.
int totalsPageIndex(int section) { return isSpecialitySection(section) ? rowPageCount(section) : -1; }

// An index outside the list, negative ones included, falls back to 0, which classifierFor and
// SectionModel take as "no such page".
int specialityRowOfPage(int section, int page) { return rowPagesOf(section).value(page, 0); }

ColumnRange specialityValueColumns(int section)
{
    switch (section) {
    case 3: return {4, 17};
    case 4: return {5, 63};
    case 5: return {5, 26};
    case 6: return {4, 6};
    case 7: return {5, 21};
    case 8: return {5, 12};
    case 18: return {5, 33};
    case 19: return {4, 48};
    default: return {0, 0};
    }
}

QString specialityRowFormat(int grColumn)
{
    // The limit lies inside some sections: in section 4, GR32 gets "0" while GR33 gets a null
    // string.
    return grColumn <= 32 ? QStringLiteral("0") : QString();
}

int voOfRadioIndex(int index)
{
    switch (index) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 5;
    case 3: return 7;
    default: return -1;
    }
}

int currentStudyFormFor(int tag, int radioIndex, int previous)
{
    // The tag is tested before the radio item, so a selection left over from another page cannot
    // affect these sections. Tag 5 with radio index 2 gives 5; with index -1 it keeps the previous
    // value.
    if (tag == 1 || tag == 2 || (tag >= 21 && tag <= 29))
        return 0;
    if (tag >= 3 && tag <= 20) {
        const int vo = voOfRadioIndex(radioIndex);
        return vo < 0 ? previous : vo;
    }
    return previous;
}

InfoLineText infoLine(const QString &pageCaption, int vo)
{
    switch (vo) {
    case 0: return {pageCaption + QStringLiteral(". Без учета формы обучения"), QColor(128, 0, 0)};
    case 1: return {pageCaption + QStringLiteral(". Очная форма обучения"), QColor(0, 0, 255)};
    case 3: return {pageCaption + QStringLiteral(". Очно-заочная форма обучения"), QColor(0, 128, 128)};
    case 5: return {pageCaption + QStringLiteral(". Заочная форма обучения"), QColor(128, 0, 128)};
    case 7: return {pageCaption + QStringLiteral(". Аттестация экстернов"), QColor(255, 0, 0)};
    default: return {pageCaption, QColor(0, 0, 0)};
    }
}

bool addRecord(Database &db, int inst, int form, int vo, int section)
{
    // Both saved queries bind this one list by position, so its order must match the parameters of
    // each.
    const QVariantList keys = {QString::number(inst), QString::number(form), QString::number(vo),
                               QString::number(section)};
    bool added = false;
    // Counting and inserting in one transaction: either every missing row of
    // the section is there afterwards or none was written.
    db.transaction([&] {
        QSqlQuery count = db.callSaved(QStringLiteral("Q_Count_Primary_Add"), keys);
        // Whether a row comes back decides, not the value in it: an empty result means nothing is
        // missing.
        if (count.next()) {
            // Closes the cursor of the SELECT so that it is not still open while the insert runs
            // and the transaction ends.
            count.finish();
            db.callSaved(QStringLiteral("Q_Primary_Add"), keys);
            added = true;
        }
    });
    return added;
}

RowLimits rowLimits(Database &db, int form, int section)
{
    // A CASE without ELSE yields NULL for the other type, and Max and Min skip NULLs, so one scan
    // gives both limits. Main rows 1-5 and appendix rows 6-8 give 5 and 6.
    QSqlQuery q = db.exec(QStringLiteral(
                              "SELECT Max(CASE WHEN SECTION_TYPE = 1 THEN ID_ROW_NUM END) AS Num,\n"
                              "       Min(CASE WHEN SECTION_TYPE = 2 THEN ID_ROW_NUM END) AS Num_Appendix\n"
                              "FROM T_FORM_ROW WHERE ID_FORM = ? AND ID_SECTION = ?"),
                          {form, section});
    RowLimits r;
    // An aggregate without GROUP BY returns one row even when no description row matches; both
    // values are then NULL and end up as 0.
    if (q.next()) {
        // An empty limit counts as 0, as does anything that is no whole number.
        bool ok = false;
        const int num = q.value(0).toString().toInt(&ok);
        r.num = ok ? num : 0;
        const int app = q.value(1).toString().toInt(&ok);
        r.numAppendix = ok ? app : 0;
    }
    return r;
}

ClassifierQuery classifierFor(int section, int page)
{
    const int row = specialityRowOfPage(section, page);
    if (row == 0)
        return {};
    const auto [query, params] = rowPageClassifier(section, row);
    return {query, params};
}

QList<QPair<int, QString>> classifierNames(Database &db, const ClassifierQuery &classifier)
{
    QList<QPair<int, QString>> out;
    if (classifier.query.isEmpty())
        return out;
    QSqlQuery q = db.callSaved(classifier.query, classifier.params);
    // Columns are found by name, so the saved query may order them freely or return more. A
    // missing one is refused before the loop, since it would otherwise read as id 0 or an empty
    // name.
    const int idCol = q.record().indexOf(QStringLiteral("ID_DIC"));
    const int nameCol = q.record().indexOf(QStringLiteral("KOD_NAME"));
    if (idCol < 0 || nameCol < 0)
        throw DbError(QStringLiteral("Запрос %1 не возвращает ID_DIC и KOD_NAME").arg(classifier.query));
    while (q.next())
        out.append({q.value(idCol).toInt(), q.value(nameCol).toString()});
    return out;
}

QList<BlockedCell> cellReadOnly(Database &db, int form, int section)
{
    QList<BlockedCell> out;
    // ID_Col is compared with the grid position plus one in SectionModel::cellState, which fits
    // because columnsOf insists on columns numbered 1, 2, 3 without gaps.
    QSqlQuery q = db.exec(QStringLiteral("SELECT ID_Row, ID_Col FROM T_Cell_ReadOnly\n"
                                         "WHERE ID_Form = ? AND ID_Section = ? ORDER BY rowid"),
                          {form, section});
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toInt()});
    return out;
}

namespace {

// The n of a value field GRn within [3, last], else 0.
int grNumber(const QString &field, int last)
{
    // Case and form are strict: "gr5", "GR05" and "GR100" do not match. The captured text is one
    // or two digits, so its conversion cannot fail.
    static const QRegularExpression re(QStringLiteral("^GR([1-9][0-9]?)$"));
    const QRegularExpressionMatch m = re.match(field);
    if (!m.hasMatch())
        return 0;
    const int n = m.captured(1).toInt();
    return n >= 3 && n <= last ? n : 0;
}

bool isRowField(const QString &field)
{
    return field == QLatin1String("ID_ROW") || field == QLatin1String("ID_ROW_NAME") ||
           field == QLatin1String("ID_ROW_NUM_Display");
}

} // namespace

QList<ColumnDesc> columnsOf(Database &db, int form, int section, bool appendix)
{
    // A table name cannot be bound as a parameter, so it is put into the text; it is one of these
    // two constants and never comes from data.
    const QString table = appendix ? QStringLiteral("T_FORM_COL_Appendix") : QStringLiteral("T_FORM_COL");
    QSqlQuery q = db.exec(QStringLiteral("SELECT ID_COLUMN_NUM, ID_Type_Col, NAME, Width, Field, Alignment,\n"
                                         "       FieldDisplayFormat, FieldEditFormat\n"
                                         "FROM %1 WHERE ID_FORM = ? AND ID_SECTION = ?\n"
                                         "ORDER BY ID_COLUMN_NUM")
                              .arg(table),
                          {form, section});
    QList<ColumnDesc> out;
    // The highest GR number accepted, so GR33 is valid in the section grid but refused in the
    // appendix.
    const int last = appendix ? 32 : 63;
    while (q.next()) {
        ColumnDesc c;
        c.number = q.value(0).toInt();
        c.heading = q.value(1).toInt() == 1;
        c.title = q.value(2).toString();
        c.width = q.value(3).toInt();
        // Trimmed because the field check below compares exactly, and padding would make a valid
        // name unknown.
        c.field = q.value(4).toString().trimmed();
        const QString align = q.value(5).toString().trimmed();
        c.alignment = (align == QLatin1String("1") || align == QLatin1String("2") || align == QLatin1String("3"))
                          ? align.toInt()
                          : 0;
        c.displayFormat = q.value(6).toString();
        c.editFormat = q.value(7).toString();
        const bool known = c.heading ? isRowField(c.field) : grNumber(c.field, last) > 0;
        // One unknown field refuses the whole grid. The field text is substituted last, so a
        // percent sign in it cannot be taken for a later placeholder.
        if (!known)
            throw DbError(QStringLiteral("%1: раздел %2, графа %3: неизвестное поле \"%4\"")
                              .arg(table)
                              .arg(section)
                              .arg(c.number)
                              .arg(c.field));
        // Relies on the ORDER BY above: each number must be one more than the columns collected so
        // far. With 1, 2, 4 the third column is expected to be 3, and the error names 3; a
        // repeated number stops here too.
        if (c.number != out.size() + 1)
            throw DbError(QStringLiteral("%1: раздел %2: пропущена графа %3").arg(table).arg(section).arg(out.size() + 1));
        out.append(c);
    }
    return out;
}

QList<RowDesc> rowsOf(Database &db, int form, int section)
{
    // Rows of both tables come back together. SectionModel::readRows takes the printed number only
    // from rows of the wanted SECTION_TYPE, but the name from the first row with that number.
    QSqlQuery q = db.exec(QStringLiteral("SELECT ID_ROW_NUM, ID_ROW_NUM_Display, NAME_TAB_ROW, SECTION_TYPE\n"
                                         "FROM T_FORM_ROW WHERE ID_FORM = ? AND ID_SECTION = ?\n"
                                         "ORDER BY ID_ROW_NUM"),
                          {form, section});
    QList<RowDesc> out;
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt()});
    return out;
}

} // namespace qira::entry
