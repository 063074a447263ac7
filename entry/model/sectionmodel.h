#pragma once
// The table model behind every data grid of data entry.
//
// One SectionModel shows one grid's rows of one organisation, form and form of
// study: the section grid or the appendix grid of a built section, the totals
// page "Итоговые строки" of a speciality section (its plain rows, with its
// appendix grid where it has one), or one speciality row page. Columns are the
// heading columns first (frozenColumnCount() of them) and then the value
// columns.
//
// A typed value is written to T_DATA at once, by its key, in one bound UPDATE
// of that one cell: no edit is ever left pending in the model, so a page
// change, an organisation change or the close box cannot lose it.
//
// Another window of the program may change the file while a page is shown.
// Before each write the model asks the connection whether anyone else
// committed since the page was read; when someone did, the cell's stored value
// is compared with the one the page read: still the same, the typed value is
// stored and pageOutdated() asks for the page to be read again; changed (or
// the row gone), nothing is stored and rowChanged() (rowMissing()) says so.
//
// Roles:
//   Qt::DisplayRole       value in the column's display format (',' decimal,
//                         halves away from zero); "X" for a blocked cell that
//                         hides its value; the row name / number / speciality
//                         in heading columns
//   Qt::EditRole          the text to start editing from (the edit format)
//   Qt::ToolTipRole       heading cells: their full text (they are cut with an
//                         ellipsis)
//   Qt::BackgroundRole    blockedColor() for blocked and greyed cells
//   Qt::TextAlignmentRole right for value columns; heading columns by the
//                         description's Alignment
//   CellStateRole         the CellState (fixedgrids.h) as int
//   ValueRole             the stored value as double (value columns)
// headerData(col, Horizontal, DisplayRole/ToolTipRole): the column title as
// stored, "|" between its levels, top level first.

#include "entry/model/fixedgrids.h"
#include "entry/model/sectionload.h"
#include "entry/model/typing.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QVector>

namespace qira {
class Database;
}

namespace qira::entry {

// Which grid of a page a model feeds.
enum class GridKind {
    Section,       // the section grid: a built section, or the totals page of a speciality section
    Appendix,      // the appendix grid below it (built sections and totals pages)
    SpecialityRows // a speciality row page: the speciality rows of one T_DATA row
};

// What a model shows.
struct SectionView {
    int inst = 0;    // organisation (T_INSTITUTION.ID)
    int form = 0;    // FormId
    int vo = 0;      // form of study (CurrentStudyForm)
    int section = 0; // ID_SECTION, the page's Tag
    GridKind grid = GridKind::Section;
    int page = 0;    // SpecialityRows: index of the row page (0, 1, 2; 0, 1 in section 19)
    bool operator==(const SectionView &) const = default;
};

class SectionModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles { CellStateRole = Qt::UserRole + 1, ValueRole };

    explicit SectionModel(Database &db, QObject *parent = nullptr);
    ~SectionModel() override;

    // Binds the model to view and loads it. For a Section or Appendix grid the
    // section's missing plain rows are created first (one transaction). An
    // empty view (section 0) shows nothing. Throws DbError; the model is then
    // empty.
    void setView(const SectionView &view);
    const SectionView &view() const { return m_view; }

    // Reads the rows again for the same view (creating missing plain rows as a
    // load does). A failure is shown through the message service and leaves the
    // model empty.
    void reload();
    // Drops every row and column.
    void clear();
    // The model follows its connection by itself: it empties when the
    // connection is about to close and reads its view again, without creating
    // rows, when the connection opens again (Database::events()).

    // Number of heading columns, which stay in place while the value columns
    // scroll: 2 on built and totals grids (name, row number), 1 on a
    // speciality row page (the speciality).
    int frozenColumnCount() const { return m_frozen; }

    // The key filter of this grid (typing.h): SectionOneCodes on the grids of
    // section 1, None on every grid of a speciality section (row pages, totals
    // and their appendix), SignsToBlank on the built sections' grids.
    KeyFilter keyFilter() const;
    static KeyFilter keyFilterFor(const SectionView &view);

    // Column facts for the view: the description's width (pixels), the field
    // (GRn for a value column), whether it is a heading column, and the
    // decimals of its display and edit formats (-1: unrounded).
    int columnWidth(int col) const;
    // The characters of the widest value a column shows in its display format:
    // a minus sign and ten digits, with the decimal separator and the format's
    // decimals where it has them (a separator in an unrounded column); 0 for a
    // heading column. The grid widens a column whose description's width is
    // too narrow for it in the grid's font; a wider value never widens it.
    int valueLength(int col) const;
    QString columnField(int col) const;
    bool isHeadingColumn(int col) const;
    int displayDecimals(int col) const;
    int editDecimals(int col) const;
    // The column of a field, -1 when not shown.
    int columnOfField(const QString &field) const;

    // Row facts: the T_DATA row number and DIC_VAL of a model row.
    int rowNumber(int row) const;
    int dicVal(int row) const;
    // The model row of a T_DATA row number (and DIC_VAL on a row page), -1 when
    // not shown.
    int rowOf(int rowNumber, int dicVal = 0) const;

    CellState cellState(const QModelIndex &index) const;
    // What the user is told when a write found its row gone, once the page
    // has been read again.
    static QString rowMissingText();
    // What the user is told when a write found its cell changed by another
    // window, once the page has been read again.
    static QString rowChangedText();
    // The light grey of a blocked cell.
    static QColor blockedColor();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // value: the typed text (QString). Applies the typing rule and writes the
    // one cell by its key at once. A refusal shows its message (caption
    // "Ошибка", error icon), keeps the stored value and returns false; so does
    // a blocked cell or a heading column (without a message). A row that is no
    // longer in T_DATA is refused without a message: rowMissing() is emitted
    // for whoever shows the page to read it again and tell the user; a cell
    // whose stored value another window changed since the page was read is
    // refused the same way with rowChanged().
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // A value was stored in T_DATA (after the write).
    void valueStored(int rowNumber, int dicVal, const QString &field, double value);
    // A typed value was not stored because its row is gone from T_DATA (deleted
    // in another copy of the program meanwhile).
    void rowMissing();
    // A typed value was not stored because another window changed the stored
    // value of its cell after the page was read.
    void rowChanged();
    // A typed value was stored, but another window changed the file after the
    // page was read: other cells may show what is no longer stored.
    void pageOutdated();

private:
    struct Column {
        ColumnDesc desc;
        int gr = 0;          // n of GRn for a value column, else 0
        int displayDecimals = -1;
        int editDecimals = -1;
    };
    struct Row {
        int number = 0;
        int dicVal = 0;
        QString name;    // row name or speciality
        QString display; // row number as shown ("01")
        QVector<double> values; // GR3..GR63, index n - 3
    };

    void load(bool createRows);
    void buildColumns();
    void readRows(bool createRows);
    void reconnected();
    double valueAt(int row, int gr) const;

    Database &m_db;
    SectionView m_view;
    QList<Column> m_columns;
    QList<Row> m_rows;
    QList<BlockedCell> m_blocked; // built section grids only
    int m_frozen = 0;
    qint64 m_readVersion = -1; // the connection's data_version when the rows were read
};

} // namespace qira::entry
