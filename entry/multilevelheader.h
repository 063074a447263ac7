#pragma once
// A horizontal header that draws column titles of several levels.
//
// A title "A|B|C" has three levels, the top one first. Each level is one header
// row; a title with fewer levels than its neighbours stretches its last level down
// to the bottom. Neighbouring columns whose titles share their leading levels show
// each shared level as ONE cell spanning them all (a total over its parts). The
// last level of a title never merges: two columns are two cells even when their
// texts are alike. Row heights fit the titles, wrapped at the columns' widths, and
// follow every column resize.

#include <QFontMetrics>
#include <QHash>
#include <utility>
#include <QHeaderView>
#include <QPointer>
#include <QStringList>
#include <QVector>

namespace qira {

class MultiLevelHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit MultiLevelHeaderView(QWidget *parent = nullptr);

    // One drawn header cell: the level rows it covers and the visual columns it spans.
    struct Cell {
        int firstLevel = 0;
        int lastLevel = 0;
        int firstVisual = 0;
        int lastVisual = 0;
        QString text;
    };

    // The levels of a title ("|" splits; blanks around a level are dropped).
    static QStringList splitTitle(const QString &title);

    int levelCount() const;
    // Heights of the level rows, top first.
    QVector<int> levelHeights() const;
    // Every cell of the header over the visible columns, in drawing order.
    QList<Cell> cells() const;
    // The rectangle of a cell in the header's viewport coordinates.
    QRect cellRect(const Cell &cell) const;

    // Another header whose height this one takes (the frozen part of a grid must
    // line up with the scrolling part). nullptr: its own height.
    void setHeightSource(MultiLevelHeaderView *source);

    // Titles or widths changed behind the header's back (signals blocked while
    // many columns were resized at once): measure again.
    void invalidateLayout() { invalidate(); }

    // Widens the columns whose titles have a word wider than their cell (a
    // title over several columns widens them together), so that titles wrap
    // between words and never inside one. Runs by itself after every column
    // resize; a caller that resized with signals blocked calls it.
    void fitColumnsToWords();
    // The width a cell needs for the widest unbreakable piece of text, with
    // the header's margins.
    int wordRoom(const QString &text) const;

    // The characters of the widest value each column shows, by logical column
    // (0 or missing: no value, as in a heading column). fitColumnsToWords keeps
    // such a column at least as wide as that many of the widest digit need in
    // the grid's own font. What the values are never changes a width.
    void setValueLengths(const QList<int> &lengths);
    // The width a column needs for its widest value (0 when it shows none).
    int valueRoom(int logicalIndex) const;

    QSize sizeHint() const override;
    void setModel(QAbstractItemModel *model) override;

signals:
    // The header's height may have changed (after a resize or a new model).
    void layoutHeightChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    void invalidate();
    void ensureLayout() const;
    // The cells over the visible columns, top level first; depth = level rows.
    QList<Cell> buildCells(int *depth = nullptr) const;
    int textHeight(const QString &text, int width) const;
    int measureTextHeight(const QString &text, int width) const;
    QStringList levelsOf(int logicalIndex) const;
    QPointer<MultiLevelHeaderView> m_heightSource;
    mutable bool m_valid = false;
    bool m_notifyPending = false;
    mutable QList<Cell> m_cells;
    mutable QVector<int> m_heights;
    mutable QHash<QString, int> m_wordRoom;
    // textHeight by title and width: a page change lays the same titles out
    // again at the same widths, and the wrapping is the dearest part of it.
    mutable QHash<std::pair<QString, int>, int> m_textHeight;
    QList<int> m_valueLengths;
    bool m_fitting = false;
};

} // namespace qira
