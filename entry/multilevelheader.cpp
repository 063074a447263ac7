#include "entry/multilevelheader.h"

#include <QAbstractItemModel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QTextBoundaryFinder>

namespace qira {

namespace {

constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;

} // namespace

MultiLevelHeaderView::MultiLevelHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    // Titles of several words are common ("Численность студентов"): they wrap.
    setTextElideMode(Qt::ElideNone);
    connect(this, &QHeaderView::sectionResized, this, [this] {
        invalidate();
        // However a column is narrowed, its titles still wrap between words.
        if (!m_fitting)
            fitColumnsToWords();
    });
    connect(this, &QHeaderView::sectionMoved, this, [this] { invalidate(); });
    connect(this, &QHeaderView::sectionCountChanged, this, [this] { invalidate(); });
    connect(this, &QHeaderView::geometriesChanged, this, [this] { invalidate(); });
}

void MultiLevelHeaderView::setModel(QAbstractItemModel *model)
{
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QHeaderView::setModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { invalidate(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            invalidate();
            fitColumnsToWords();
        });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { invalidate(); });
    }
    invalidate();
}

QStringList MultiLevelHeaderView::splitTitle(const QString &title)
{
    QStringList levels = title.split(QLatin1Char('|'));
    for (QString &level : levels)
        level = level.trimmed();
    return levels;
}

QStringList MultiLevelHeaderView::levelsOf(int logicalIndex) const
{
    if (!model())
        return {QString()};
    return splitTitle(model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString());
}

void MultiLevelHeaderView::setHeightSource(MultiLevelHeaderView *source)
{
    if (m_heightSource)
        disconnect(m_heightSource, nullptr, this, nullptr);
    m_heightSource = source;
    if (source)
        connect(source, &MultiLevelHeaderView::layoutHeightChanged, this, [this] { invalidate(); });
    invalidate();
}

void MultiLevelHeaderView::invalidate()
{
    m_valid = false;
    updateGeometry();
    viewport()->update();
    // Resizing sixty columns one after the other must not relayout the views
    // sixty times: the news goes out once, when the event loop comes back.
    if (!m_notifyPending) {
        m_notifyPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_notifyPending = false;
                emit layoutHeightChanged();
            },
            Qt::QueuedConnection);
    }
}

void MultiLevelHeaderView::changeEvent(QEvent *event)
{
    // Measured texts hold only for the font and style they were measured with.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_wordRoom.clear();
        m_textHeight.clear();
        invalidate();
    }
    QHeaderView::changeEvent(event);
}

int MultiLevelHeaderView::textHeight(const QString &text, int width) const
{
    const auto key = std::make_pair(text, width);
    if (const auto cached = m_textHeight.constFind(key); cached != m_textHeight.cend())
        return *cached;
    const int height = measureTextHeight(text, width);
    m_textHeight.insert(key, height);
    return height;
}

int MultiLevelHeaderView::measureTextHeight(const QString &text, int width) const
{
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    const QFontMetrics fm(font());
    const QRect room(0, 0, qMax(1, width - 2 * margin), 100000);
    // Lines break between words only (fitColumnsToWords makes every word fit).
    const QRect used = fm.boundingRect(room, kTextFlags, text);
    return used.height() + 2 * margin;
}

int MultiLevelHeaderView::wordRoom(const QString &text) const
{
    const auto cached = m_wordRoom.constFind(text);
    if (cached != m_wordRoom.cend())
        return *cached;
    // The widest piece that the line breaking keeps in one line: a word, or a
    // part of a word written with a hyphen ("Очно-|заочная" may break there).
    const QFontMetrics fm(font());
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    int widest = 0;
    int from = 0;
    while (from < text.size()) {
        int to = breaks.toNextBoundary();
        if (to < 0 || to <= from)
            to = int(text.size());
        widest = qMax(widest, fm.horizontalAdvance(text.mid(from, to - from).trimmed()));
        from = to;
    }
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    // One pixel spare: the advance is rounded, the line layout is not.
    const int room = widest == 0 ? 0 : widest + 2 * margin + 1;
    m_wordRoom.insert(text, room);
    return room;
}

void MultiLevelHeaderView::setValueLengths(const QList<int> &lengths)
{
    m_valueLengths = lengths;
}

int MultiLevelHeaderView::valueRoom(int logicalIndex) const
{
    const int length = m_valueLengths.value(logicalIndex);
    if (length <= 0)
        return 0;
    // Values are drawn by the grid in its own font, which need not be the header's.
    const QWidget *grid = parentWidget() ? parentWidget() : this;
    const QFontMetrics fm(grid->font());
    QChar widest = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit)
        if (fm.horizontalAdvance(QLatin1Char(digit)) > fm.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    // The item view keeps a margin on both sides of a cell's text (and its line
    // editor two pixels), and the grid line takes one pixel of the column; one
    // pixel spare, as the advance is rounded and the line layout is not.
    const int margin = qMax(grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1, 2);
    // The room is the description's alone: a value the clerk or a package
    // brings never widens its column (the grid writes one that does not fit
    // in a shorter form instead).
    return fm.horizontalAdvance(QString(length, widest)) + 2 * margin + 2;
}

void MultiLevelHeaderView::fitColumnsToWords()
{
    if (m_fitting || count() == 0)
        return;
    m_fitting = true;
    QHash<int, int> widened; // logical column -> its width before
    {
        const QSignalBlocker quiet(this); // one relayout below, not one per column
        // A value column first gets the room of its widest value; the titles
        // then take what they still lack.
        for (int l = 0; l < count() && l < m_valueLengths.size(); ++l) {
            const int need = valueRoom(l);
            if (need == 0 || isSectionHidden(l) || sectionSize(l) >= need)
                continue;
            widened.insert(l, sectionSize(l));
            resizeSection(l, need);
        }
        const QList<Cell> all = buildCells();
        // Columns of their own first; then a title over several columns gets
        // what it still lacks, spread over them.
        for (int pass = 0; pass < 2; ++pass)
            for (const Cell &cell : all) {
                if ((cell.firstVisual == cell.lastVisual) != (pass == 0))
                    continue;
                QList<int> columns;
                int have = 0;
                for (int v = cell.firstVisual; v <= cell.lastVisual; ++v) {
                    const int l = logicalIndex(v);
                    if (isSectionHidden(l))
                        continue;
                    columns << l;
                    have += sectionSize(l);
                }
                const int need = wordRoom(cell.text);
                if (columns.isEmpty() || have >= need)
                    continue;
                int lack = need - have;
                for (int i = 0; i < columns.size(); ++i) {
                    const int share = lack / int(columns.size() - i);
                    if (!widened.contains(columns[i]))
                        widened.insert(columns[i], sectionSize(columns[i]));
                    resizeSection(columns[i], sectionSize(columns[i]) + share);
                    lack -= share;
                }
            }
    }
    // The views learn the new widths as if each column had been resized on its own.
    for (auto it = widened.cbegin(); it != widened.cend(); ++it)
        emit sectionResized(it.key(), it.value(), sectionSize(it.key()));
    m_fitting = false;
    if (!widened.isEmpty())
        invalidate();
}

QList<MultiLevelHeaderView::Cell> MultiLevelHeaderView::buildCells(int *depthOut) const
{
    QList<Cell> out;
    // The visible columns in the order they are shown, with their title levels.
    QList<int> logical;
    QList<QStringList> levels;
    for (int v = 0; v < count(); ++v) {
        const int l = logicalIndex(v);
        if (isSectionHidden(l))
            continue;
        logical << l;
        levels << levelsOf(l);
    }
    int depth = 1;
    for (const QStringList &lv : levels)
        depth = qMax(depth, int(lv.size()));

    const auto sharesLeading = [&](int a, int b, int level) {
        // Both titles go on below this level, and agree on every level down to it.
        if (levels[a].size() <= level + 1 || levels[b].size() <= level + 1)
            return false;
        for (int i = 0; i <= level; ++i)
            if (levels[a][i] != levels[b][i])
                return false;
        return true;
    };

    for (int level = 0; level < depth; ++level) {
        for (int c = 0; c < logical.size(); ++c) {
            const QStringList &lv = levels[c];
            if (lv.size() - 1 < level)
                continue; // under a title that stretched down already
            Cell cell;
            cell.firstLevel = level;
            cell.text = lv[level];
            cell.firstVisual = visualIndex(logical[c]);
            if (level == lv.size() - 1) {
                cell.lastLevel = depth - 1;
                cell.lastVisual = cell.firstVisual;
            } else {
                int last = c;
                while (last + 1 < logical.size() && sharesLeading(c, last + 1, level))
                    ++last;
                cell.lastLevel = level;
                cell.lastVisual = visualIndex(logical[last]);
                c = last;
            }
            out << cell;
        }
    }
    if (depthOut)
        *depthOut = depth;
    return out;
}

void MultiLevelHeaderView::ensureLayout() const
{
    if (m_valid)
        return;
    m_valid = true;
    int depth = 1;
    m_cells = buildCells(&depth);
    m_heights.clear();

    const int minimum = QFontMetrics(font()).height() + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    m_heights.fill(minimum, depth);
    const auto spanWidth = [&](const Cell &cell) {
        int width = 0;
        for (int v = cell.firstVisual; v <= cell.lastVisual; ++v)
            if (!isSectionHidden(logicalIndex(v)))
                width += sectionSize(logicalIndex(v));
        return width;
    };
    for (const Cell &cell : std::as_const(m_cells))
        if (cell.firstLevel == cell.lastLevel)
            m_heights[cell.firstLevel] = qMax(m_heights[cell.firstLevel], textHeight(cell.text, spanWidth(cell)));
    // A title stretched over several rows only grows the lowest of them, and only
    // when the rows above do not leave it room enough.
    for (const Cell &cell : std::as_const(m_cells)) {
        if (cell.firstLevel == cell.lastLevel)
            continue;
        int have = 0;
        for (int l = cell.firstLevel; l <= cell.lastLevel; ++l)
            have += m_heights[l];
        const int need = textHeight(cell.text, spanWidth(cell));
        if (need > have)
            m_heights[cell.lastLevel] += need - have;
    }
}

int MultiLevelHeaderView::levelCount() const
{
    ensureLayout();
    return int(m_heights.size());
}

QVector<int> MultiLevelHeaderView::levelHeights() const
{
    ensureLayout();
    QVector<int> heights = m_heights;
    // The header may be taller than its own titles need (a frozen part lined up
    // with the scrolling part): the lowest row takes the rest.
    int total = 0;
    for (int h : std::as_const(heights))
        total += h;
    if (!heights.isEmpty() && height() > total && m_heightSource)
        heights.last() += height() - total;
    return heights;
}

QList<MultiLevelHeaderView::Cell> MultiLevelHeaderView::cells() const
{
    ensureLayout();
    return m_cells;
}

QRect MultiLevelHeaderView::cellRect(const Cell &cell) const
{
    const QVector<int> heights = levelHeights();
    int top = 0;
    for (int l = 0; l < cell.firstLevel; ++l)
        top += heights[l];
    int bottom = top;
    for (int l = cell.firstLevel; l <= cell.lastLevel; ++l)
        bottom += heights[l];
    const int first = logicalIndex(cell.firstVisual);
    const int last = logicalIndex(cell.lastVisual);
    const int left = sectionViewportPosition(first);
    const int right = sectionViewportPosition(last) + sectionSize(last);
    return QRect(left, top, right - left, bottom - top);
}

QSize MultiLevelHeaderView::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    if (m_heightSource) {
        size.setHeight(m_heightSource->sizeHint().height());
        return size;
    }
    ensureLayout();
    int total = 0;
    for (int h : std::as_const(m_heights))
        total += h;
    size.setHeight(total);
    return size;
}

QSize MultiLevelHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    // Sized to contents, a column is as wide as its own lowest title level.
    const QStringList lv = levelsOf(logicalIndex);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    return QSize(QFontMetrics(font()).horizontalAdvance(lv.last()) + 2 * margin, sizeHint().height());
}

void MultiLevelHeaderView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    const QList<Cell> all = cells();
    for (const Cell &cell : all) {
        const QRect rect = cellRect(cell);
        if (!rect.intersects(event->rect()))
            continue;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logicalIndex(cell.firstVisual);
        opt.text.clear();
        opt.position = QStyleOptionHeader::Middle;
        opt.state |= QStyle::State_Raised;
        if (isEnabled())
            opt.state |= QStyle::State_Enabled;
        painter.save();
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &painter, this);
        painter.restore();

        const QRect textRoom = rect.adjusted(margin, margin / 2, -margin, -margin / 2);
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(textRoom, kTextFlags, cell.text);
    }
}

} // namespace qira
