#pragma once
// The grid of a section: a table view with multi-level titles whose heading
// columns (row name and number) stay in place while the value columns scroll.
//
// The frozen heading columns are a second view over the same model and the same
// selection, laid over the left edge of this one; this view scrolls the value
// columns underneath it. Editing goes through CellDelegate, which filters the
// keys a section allows and keeps track of the editor open now, so that a pending
// edit can be committed before anything reloads or closes.

#include "entry/model/typing.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

class QLineEdit;

namespace qira {

class MultiLevelHeaderView;

class CellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CellDelegate(QObject *parent = nullptr);

    // What the editor lets through of the characters typed.
    void setKeyFilter(entry::KeyFilter filter) { m_filter = filter; }
    entry::KeyFilter keyFilter() const { return m_filter; }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // Hands the editor's text to the model only when the clerk changed it: an
    // editor closed as it was opened writes nothing, so neither a stale value
    // (another instance wrote since) nor a rounded one (a fraction shown in a
    // whole-number format) is written back.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // The editor open now, if any.
    QWidget *openEditor() const { return m_editor; }

    // The text a cell shows within option.rect: a value too wide for its
    // column in the exponent form with as many digits as fit ("9,99E307"),
    // every other text as the model gives it.
    QString shownText(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // A value cell shown shorter than it is has the whole value as its tool tip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    entry::KeyFilter m_filter = entry::KeyFilter::SignsToBlank;
    mutable QPointer<QWidget> m_editor;
};

class SectionGrid : public QTableView {
    Q_OBJECT
public:
    explicit SectionGrid(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    // The rows the main grid of a page keeps in sight under its titles in the
    // smallest window (an appendix grid under it keeps none).
    static constexpr int kRowsAlwaysShown = 2;
    void setRowsKept(int rows);
    QSize minimumSizeHint() const override;

    // Columns 0 .. count-1 stay in place while the others scroll.
    void setFrozenColumnCount(int count);
    int frozenColumnCount() const { return m_frozenCount; }
    // Widths of the first columns at once (0 keeps a column's width). A column
    // is never narrower than its title's words or its widest value need.
    void setColumnWidths(const QList<int> &widths);
    // The characters of each column's widest value (0: none); set before the
    // widths (MultiLevelHeaderView::setValueLengths).
    void setValueLengths(const QList<int> &lengths);
    QTableView *frozenView() const { return m_frozen; }
    MultiLevelHeaderView *titleHeader() const { return m_header; }
    CellDelegate *cellDelegate() const { return m_delegate; }

    // Hands the text being typed to the model (which writes it at once) and closes
    // the editor. True when there was an editor.
    bool commitPendingEdit();
    bool isEditing() const { return m_delegate->openEditor() != nullptr; }

    // Width of the frozen part, in pixels.
    int frozenWidth() const;
    // The text the cell at index shows now (CellDelegate::shownText).
    QString shownText(const QModelIndex &index) const;

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

signals:
    // The grid lost the focus to something outside it (not to its own editor or frozen part).
    void focusLeft();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Keyboard movement stops only on cells that take input: heading columns
    // and locked cells are stepped over; with nowhere to go the cell stays.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    // A character typed on a cell that takes no input goes nowhere: no search
    // by row name or number moves the current cell.
    void keyboardSearch(const QString &search) override;

private:
    void ensureFrozen();
    void syncFrozenColumns();
    void updateFrozenGeometry();
    bool takesInput(int row, int column) const;
    // The first cell that takes input from (row, column) on, stepping by
    // (rowStep, columnStep); in reading order when wrap (a row's end goes on
    // at the next row's start). Invalid when there is none.
    QModelIndex findInput(int row, int column, int rowStep, int columnStep, bool wrap) const;

    MultiLevelHeaderView *m_header = nullptr;
    QTableView *m_frozen = nullptr;
    MultiLevelHeaderView *m_frozenHeader = nullptr;
    CellDelegate *m_delegate = nullptr;
    int m_frozenCount = 0;
    int m_leastHeight = 0; // the least height the page's layout was told of
    int m_rowsKept = 0;
    bool m_inGeometry = false;
    bool m_syncing = false;
};

} // namespace qira
