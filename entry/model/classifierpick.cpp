/*
 * Works out which classifier list a speciality page picks from, holds that list as a filterable,
 * sortable table model, and stores or deletes the picked row. A PickList supplies the saved query
 * and its values, and ClassifierList::open() reads the result into m_all in query order. Filtering
 * and sorting never touch m_all: rebuild() recomputes m_shown, a list of indexes into it, and row
 * numbers passed to find(), entry() and data() are positions in m_shown. The add and delete
 * functions are independent of the model and keep the derived totals in step within their own
 * transaction.
 */
#include "entry/model/classifierpick.h"

#include "data/database.h"
#include "data/queries.h"
#include "data/transaction.h"
#include "entry/model/derivedtotals.h"
#include "entry/model/sectionload.h"

#include <QCollator>
#include <QLocale>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace qira::entry {

// ---------------------------------------------------------------- which list

bool usesSpecDialog(int section)
{
    return section == 4 || section == 5 || section == 7 || section == 8 || section == 18;
}

PickList pickListFor(int section, int page)
{
    // Returned unchanged for a page without speciality rows, so callers recognise that case by the
    // empty query.
    PickList out;
    if (!isSpecialitySection(section) || specialityRowOfPage(section, page) == 0)
        return out;
    // The list of states takes no query values and leaves spec false, so it opens as a plain list.
    if (section == 19) {
        out.query = QStringLiteral("Q_Republic_Str");
        out.caption = QStringLiteral("Справочник по государствам");
        out.nameTitle = QStringLiteral("Наименование государства");
        return out;
    }
    // Indexed by page, so page 1 takes kSpecialist. The lookup has no bounds check of its own and
    // relies on the early return above.
    static const int levels[] = {classifier::kBachelor, classifier::kSpecialist, classifier::kMaster};
    const bool specialist = page == 1;
    out.caption = specialist ? QStringLiteral("Справочник по специальностям")
                             : QStringLiteral("Справочник по направлениям подготовки");
    const QString listTitle =
        specialist ? QStringLiteral("Наименование специальности по перечню направлений подготовки (специальностей)")
                   : QStringLiteral("Наименование направления подготовки по перечню направлений подготовки "
                                    "(специальностей)");
    out.spec = usesSpecDialog(section);
    if (out.spec) {
        out.query = QStringLiteral("Q_DIC_NPS");
        out.params = {classifier::kHigherEducation, classifier::kListWithOkso, levels[page]};
        out.nameTitle = listTitle;
    } else {
        // Sections 2.1.1 and 2.1.4: the admission sections offer the current list only.
        out.query = QStringLiteral("Q_DIC_NPS_PR");
        out.params = {classifier::kHigherEducation, classifier::kListOrder1061, levels[page]};
        out.nameTitle = section == 3
                            ? QStringLiteral("Наименование направления подготовки по перечню, утвержденному "
                                             "приказом 1061")
                            : listTitle;
    }
    return out;
}

// ---------------------------------------------------------------- the list

QString typeOrder1061() { return QStringLiteral("Перечень по приказу 1061"); }
// Compared whole and case-sensitively with the TYPE text of each entry, so the spelling must match
// what the query returns.
QString typeOkso() { return QStringLiteral("ОКСО"); }

ClassifierList::ClassifierList(QObject *parent) : QAbstractTableModel(parent) {}

// Call this before open(), which looks at the columns to decide whether the query has to return
// TYPE.
void ClassifierList::setColumns(const QList<ListColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    m_markerUp = QList<bool>(columns.size(), true);
    endResetModel();
}

void ClassifierList::setColumnTitle(int col, const QString &title)
{
    if (col < 0 || col >= m_columns.size())
        return;
    m_columns[col].title = title;
    emit headerDataChanged(Qt::Horizontal, col, col);
}

void ClassifierList::open(Database &db, const QString &query, const QVariantList &params)
{
    // Entries are gathered in a local list first, so an exception while reading leaves the list
    // shown so far untouched.
    QList<ClassifierEntry> entries;
    QSqlQuery q = db.callSaved(query, params);
    const QSqlRecord rec = q.record();
    const int id = rec.indexOf(QStringLiteral("ID_DIC"));
    const int kod = rec.indexOf(QStringLiteral("KOD"));
    const int name = rec.indexOf(QStringLiteral("NAME"));
    const int type = rec.indexOf(QStringLiteral("TYPE"));
    const bool wantsType =
        std::any_of(m_columns.begin(), m_columns.end(), [](const ListColumn &c) { return c.field == "TYPE"; });
    if (id < 0 || kod < 0 || name < 0 || (wantsType && type < 0))
        throw DbError(QStringLiteral("Запрос %1 не возвращает %2").arg(query, wantsType
                                                                              ? QStringLiteral("ID_DIC, KOD, NAME и TYPE")
                                                                              : QStringLiteral("ID_DIC, KOD и NAME")));
    while (q.next()) {
        ClassifierEntry e;
        e.idDic = q.value(id).toInt();
        e.kod = q.value(kod).toString();
        e.name = q.value(name).toString();
        // TYPE is kept whenever the query returns it, even if no column shows it, because the type
        // filter compares this field.
        if (type >= 0)
            e.type = q.value(type).toString();
        entries.append(e);
    }
    beginResetModel();
    m_all = entries;
    m_typeFilter.clear();
    m_sortField.clear();
    m_sortText.clear();
    // Every marker starts up, which makes the first click on any column sort it descending.
    m_markerUp = QList<bool>(m_columns.size(), true);
    endResetModel();
    rebuild();
}

// Columns, filter and sort settings stay as they were; the next open() clears the filter and the
// sort.
void ClassifierList::close()
{
    beginResetModel();
    m_all.clear();
    m_shown.clear();
    endResetModel();
}

void ClassifierList::setTypeFilter(const QString &type)
{
    m_typeFilter = type;
    rebuild();
}

// For display only: rebuild() compares the type itself and does not use this text.
QString ClassifierList::filterText() const
{
    return m_typeFilter.isEmpty() ? QString() : QStringLiteral("TYPE = '%1'").arg(m_typeFilter);
}

// After open(), clicking KOD gives "[KOD] DESC" and clicking it again "[KOD] ASC". Clicking NAME
// next gives "[NAME] DESC", since its own marker is still up. A column out of range changes
// nothing and returns the sort text in force.
QString ClassifierList::clickTitle(int col)
{
    if (col < 0 || col >= m_columns.size())
        return m_sortText;
    m_sortField = m_columns[col].field;
    m_sortAscending = !m_markerUp[col];
    m_markerUp[col] = m_sortAscending;
    m_sortText = QStringLiteral("[%1] %2").arg(m_sortField, m_sortAscending ? QStringLiteral("ASC")
                                                                            : QStringLiteral("DESC"));
    emit headerDataChanged(Qt::Horizontal, col, col);
    rebuild();
    return m_sortText;
}

bool ClassifierList::markerUp(int col) const { return m_markerUp.value(col, true); }

// An unknown field yields an empty string, so a search finds nothing in it and a sort on it leaves
// the query order.
QString ClassifierList::textOf(const ClassifierEntry &e, const QString &field) const
{
    if (field == QLatin1String("KOD"))
        return e.kod;
    if (field == QLatin1String("NAME"))
        return e.name;
    if (field == QLatin1String("TYPE"))
        return e.type;
    return QString();
}

// Starts again from m_all each time, so entries that compare equal fall back to query order, not
// to the order of the previous sort.
void ClassifierList::rebuild()
{
    QList<int> shown;
    for (int i = 0; i < m_all.size(); ++i)
        if (m_typeFilter.isEmpty() || m_all[i].type == m_typeFilter)
            shown << i;
    if (!m_sortField.isEmpty()) {
        // Names sort as a Russian reader expects (ё beside е, case ignored).
        QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Digits compare character by character, so a code starting with "10" comes before one
        // starting with "9".
        collator.setNumericMode(false);
        std::stable_sort(shown.begin(), shown.end(), [&](int a, int b) {
            const int c = collator.compare(textOf(m_all[a], m_sortField), textOf(m_all[b], m_sortField));
            // Descending order needs its own strict comparison: negating c < 0 would return true
            // for equal entries, which std::stable_sort does not allow.
            return m_sortAscending ? c < 0 : c > 0;
        });
    }
    beginResetModel();
    m_shown = shown;
    endResetModel();
}

int ClassifierList::find(const QString &text, int from) const
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty() || m_shown.isEmpty())
        return -1;
    const int n = int(m_shown.size());
    // Row from is itself examined first, and values outside the list are clamped. With 5 rows,
    // from = 3 visits 3, 4, 0, 1, 2, while from = 9 starts at row 4.
    const int start = qBound(0, from, n - 1);
    for (int k = 0; k < n; ++k) {
        const int row = (start + k) % n;
        const ClassifierEntry &e = m_all[m_shown[row]];
        // Only the columns on show are searched, so a match in TYPE counts only where that column
        // is displayed.
        for (const ListColumn &c : m_columns)
            if (textOf(e, c.field).contains(wanted, Qt::CaseInsensitive))
                return row;
    }
    return -1;
}

// Takes a row as shown, after filter and sort. Out of range it returns an entry with idDic 0, a
// key that adding and deleting refuse.
ClassifierEntry ClassifierList::entry(int row) const
{
    if (row < 0 || row >= m_shown.size())
        return {};
    return m_all[m_shown[row]];
}

int ClassifierList::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_shown.size()); }

int ClassifierList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ClassifierList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size() || index.column() >= m_columns.size())
        return {};
    const ClassifierEntry &e = m_all[m_shown[index.row()]];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return textOf(e, m_columns[index.column()].field);
    // The same for every column, so the entry can be identified from whichever cell is selected.
    case IdDicRole:
        return e.idDic;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant ClassifierList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return m_columns[section].title;
    case SortMarkerUpRole:
        return m_markerUp.value(section, true);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    default:
        return {};
    }
}

// ---------------------------------------------------------------- rows

QString duplicateSpecialityText(const QString &what)
{
    return QStringLiteral("Запись \"%1\" уже есть на этой странице.\r\n"
                          "Одну запись классификатора нельзя добавить дважды: итоговые строки учли бы её два раза.")
        .arg(what);
}

namespace {

// The order must match both the placeholders of kWhereKey and the column list of the INSERT below,
// since values are bound by position.
QVariantList keyValues(const DataKey &key)
{
    return {key.id, key.form, key.vo, key.section, key.row, key.dicVal};
}

const char *kWhereKey = "ID = ? AND ID_FORM = ? AND ID_VO = ? AND ID_SECTION = ? AND ID_ROW = ? AND DIC_VAL = ?";

// DIC_VAL 0 marks the plain and total rows of T_DATA. Letting it through would make a delete hit a
// total row instead of a speciality row.
void checkSpecialityKey(const DataKey &key)
{
    if (key.dicVal == 0)
        throw DbError(QStringLiteral("запись классификатора без кода (ID_DIC = 0)"));
}

} // namespace

bool addSpecialityRow(Database &db, const DataKey &key)
{
    checkSpecialityKey(key);
    Transaction tx(db);
    const bool exists =
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_DATA WHERE %1").arg(QLatin1String(kWhereKey)), keyValues(key))
            .toInt() > 0;
    if (exists)
        return false; // the transaction rolls back: it wrote nothing
    db.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            keyValues(key));
    // Runs before the commit so that it sees the new row and a failure undoes the insert as well.
    // The zeros of the new row change no sum, but the first speciality row of a group can bring
    // its total row into being.
    rewriteDerivedTotals(db, int(key.id), key.form, key.vo);
    tx.commit();
    return true;
}

bool deleteSpecialityRow(Database &db, const DataKey &key)
{
    checkSpecialityKey(key);
    Transaction tx(db);
    QSqlQuery q = db.exec(QStringLiteral("DELETE FROM T_DATA WHERE %1").arg(QLatin1String(kWhereKey)), keyValues(key));
    // Qt reports -1 when the count is unknown; that is treated like 0, and leaving without a
    // commit rolls back.
    if (q.numRowsAffected() <= 0)
        return false;
    // When the last speciality row of a group has gone, this removes the group's total row too.
    rewriteDerivedTotals(db, int(key.id), key.form, key.vo);
    tx.commit();
    return true;
}

} // namespace qira::entry
