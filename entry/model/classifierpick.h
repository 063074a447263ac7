#pragma once
// The classifier pick dialogs without their windows: which list a speciality
// row page offers, the list itself (filter by classifier, sorting by a column
// title, search), and adding and deleting a speciality row.
//
// A speciality row is added with its six key values only; the database fills
// every value column with 0. A row page never gets the same classifier entry
// twice: the derived totals would count it twice.

#include "data/datarows.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariantList>

namespace qira {
class Database;
}

namespace qira::entry {

// ---- Which list a row page offers -------------------------------------------

// Sections 4, 5, 7, 8 and 18 pick from the list with its classifier column and
// filter (FilteredClassifierDialog); the others from the plain list (PlainClassifierDialog).
bool usesSpecDialog(int section);

struct PickList {
    bool spec = false;        // FilteredClassifierDialog
    QString query;            // saved query
    QVariantList params;      // its positional values
    QString caption;          // window caption of the list
    QString nameTitle;        // title of the name column
};
// The list of a speciality row page (page 0-2; 0-1 in section 19). Empty query
// for any other page.
PickList pickListFor(int section, int page);

// ---- The list ---------------------------------------------------------------

// The values of the filter "Выбор классификатора" (radio items 1 and 2; item 0
// shows the whole list).
QString typeOrder1061();
QString typeOkso();

struct ClassifierEntry {
    int idDic = 0;
    QString kod;
    QString name;
    QString type; // the classifier column of Q_DIC_NPS; empty elsewhere
};

// One column of a list: the field shown and its title.
struct ListColumn {
    QString field; // TYPE, KOD, NAME
    QString title;
};

class ClassifierList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles {
        IdDicRole = Qt::UserRole + 1,
        // Header: the sort marker of the column, 1 up, 0 down.
        SortMarkerUpRole,
    };

    explicit ClassifierList(QObject *parent = nullptr);

    // Columns shown, in order (PlainClassifierDialog: KOD, NAME; FilteredClassifierDialog:
    // TYPE, KOD, NAME).
    void setColumns(const QList<ListColumn> &columns);
    void setColumnTitle(int col, const QString &title);
    // Reads the saved query; it must return ID_DIC, KOD and NAME (and TYPE when
    // a TYPE column is shown). Throws DbError. Filter and sort start afresh.
    void open(Database &db, const QString &query, const QVariantList &params);
    // Drops every entry (the list is closed).
    void close();

    // Only the entries of this classifier type; empty: every entry.
    void setTypeFilter(const QString &type);
    QString typeFilter() const { return m_typeFilter; }
    // The list's filter as text: "TYPE = 'ОКСО'"; empty when off.
    QString filterText() const;

    // A click on a column title: a column whose marker is down sorts ascending
    // and its marker goes up; otherwise it sorts descending and its marker goes
    // down. Other columns keep their markers. Returns the sort text
    // ("[KOD] DESC").
    QString clickTitle(int col);
    bool markerUp(int col) const;
    // The sort in force ("[NAME] ASC"); empty while unsorted (query order).
    QString sortText() const { return m_sortText; }

    // The first entry at or after row `from` (wrapping round) whose code, name
    // or classifier contains text, case-insensitively; -1 when none.
    int find(const QString &text, int from) const;

    ClassifierEntry entry(int row) const;
    int entryCount() const { return int(m_all.size()); } // before the filter

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString textOf(const ClassifierEntry &e, const QString &field) const;
    void rebuild();

    QList<ListColumn> m_columns;
    QList<bool> m_markerUp;
    QList<ClassifierEntry> m_all;   // query order
    QList<int> m_shown;             // indexes into m_all after filter and sort
    QString m_typeFilter;
    QString m_sortField;
    bool m_sortAscending = true;
    QString m_sortText;
};

// ---- Adding and deleting speciality rows ------------------------------------

// The message of a refused duplicate; what names the entry ("KOD NAME").
QString duplicateSpecialityText(const QString &what);

// Appends the speciality row with this key (DIC_VAL the picked ID_DIC, never 0)
// and brings the derived totals of its organisation and form of study up to
// date, in one transaction. False, and nothing written, when the row page
// holds that entry already. Throws DbError.
bool addSpecialityRow(Database &db, const DataKey &key);

// Deletes the speciality row with this key and rewrites the derived totals of
// its organisation and form of study, in one transaction. False when there was
// no such row (nothing is changed then). Throws DbError.
bool deleteSpecialityRow(Database &db, const DataKey &key);

} // namespace qira::entry
