#include "entry/sectiongrid.h"
#include "entry/multilevelheader.h"
#include "entry/model/sectionmodel.h"
#include "core/numtext.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QHelpEvent>
#include <QToolTip>

namespace qira {

namespace {

// The text an editor was opened with (a property of the editor).
const char *const kGivenText = "qiraGivenText";

// The typed text as the grid's key filter lets it through; empty when dropped.
QString filtered(entry::KeyFilter filter, const QString &typed)
{
    QString out;
    for (QChar ch : typed) {
        const QChar passed = entry::filterKey(filter, ch);
        if (!passed.isNull())
            out += passed;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- CellDelegate

CellDelegate::CellDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QWidget *CellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    // Always a line edit: a number is typed as text and the model's typing rule
    // decides what it means (a spin box would round and clamp on its own).
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_editor = editor;
    return editor;
}

void CellDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    if (m_editor == editor)
        m_editor = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

void CellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QVariant value = index.data(Qt::EditRole);
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        line->setText(QLocale().toString(value.toDouble(), 'g', 15));
    else
        line->setText(value.toString());
    // setText clears the modified flag: from here on it tells whether the
    // clerk typed anything.
    line->setProperty(kGivenText, line->text());
}

void CellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    // The text shown is what the grid read some time ago, in the column's edit
    // format: written back untouched it could undo another instance's newer
    // value or round a stored fraction. Only what the clerk typed is written
    // (typing the shown text again is typing, and writes).
    if (line && !line->isModified() && line->text() == line->property(kGivenText).toString())
        return;
    QStyledItemDelegate::setModelData(editor, model, index);
}

void CellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->rect.width() <= 0 || !index.data(entry::SectionModel::ValueRole).isValid())
        return;
    // A column keeps the width its description gives it, whatever is stored:
    // a value too wide for it is written shorter, with an exponent, and the
    // tool tip gives it whole.
    const QStyle *style = option->widget ? option->widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
    const int room = option->rect.width() - 2 * margin;
    const QFontMetrics &fm = option->fontMetrics;
    if (fm.horizontalAdvance(option->text) <= room)
        return;
    const double value = index.data(entry::SectionModel::ValueRole).toDouble();
    for (int digits = 15; digits >= 1; --digits) {
        option->text = numtext::E(value, digits);
        if (fm.horizontalAdvance(option->text) <= room)
            return;
    }
}

QString CellDelegate::shownText(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    return shown.text;
}

bool CellDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                             const QModelIndex &index)
{
    if (event && event->type() == QEvent::ToolTip && index.data(entry::SectionModel::ValueRole).isValid()) {
        const QString whole = index.data(Qt::DisplayRole).toString();
        if (shownText(option, index) != whole) {
            QToolTip::showText(event->globalPos(), whole, view ? view->viewport() : nullptr, option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool CellDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && m_filter != entry::KeyFilter::None) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *line = qobject_cast<QLineEdit *>(watched);
        const QString typed = key->text();
        const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                               !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (line && printable) {
            const QString passed = filtered(m_filter, typed);
            if (passed != typed) {
                if (!passed.isEmpty())
                    line->insert(passed);
                return true;
            }
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

// ---------------------------------------------------------------- frozen part

namespace {

// The frozen heading columns, laid over the left edge of the grid.
class FrozenPart : public QTableView {
public:
    explicit FrozenPart(QWidget *parent) : QTableView(parent) {}
    void relayout() { updateGeometries(); }
};

} // namespace

// ---------------------------------------------------------------- SectionGrid

SectionGrid::SectionGrid(QWidget *parent) : QTableView(parent)
{
    m_header = new MultiLevelHeaderView(this);
    setHorizontalHeader(m_header);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // Per-pixel scrolling lets a value column stop right beside the frozen part.
    setHorizontalScrollMode(ScrollPerPixel);
    // No editing on a click of the selected cell: the view opens that editor
    // only once the double-click interval is over, drops every key typed
    // meanwhile and then opens it on whatever cell is current by then. A click
    // only makes the cell current; the first key typed opens its editor, and a
    // double click opens it for changing part of the value.
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
    setTabKeyNavigation(true);
    setSelectionMode(SingleSelection);
    setWordWrap(false);

    m_delegate = new CellDelegate(this);
    setItemDelegate(m_delegate);

    connect(m_header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (m_frozen && column < m_frozenCount && m_frozen->columnWidth(column) != size)
            m_frozen->setColumnWidth(column, size);
        updateFrozenGeometry();
    });

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        // Leaving the grid for another control of the same window commits there.
        // A message box or another window taking the focus is not leaving: the
        // grid may be in the middle of handing a value to the model.
        if (!old || !now || now->window() != window())
            return;
        const bool wasInside = old == this || isAncestorOf(old);
        const bool isInside = now == this || isAncestorOf(now);
        if (wasInside && !isInside)
            emit focusLeft();
    });
}

void SectionGrid::setRowsKept(int rows)
{
    if (rows == m_rowsKept)
        return;
    m_rowsKept = rows;
    updateGeometry();
}

QSize SectionGrid::minimumSizeHint() const
{
    // However small the window, the titles and the rows kept under them stay
    // in sight: the window's smallest size follows from this.
    QSize size = QTableView::minimumSizeHint();
    if (!model())
        return size;
    if (m_rowsKept <= 0) {
        // A grid that keeps no rows (the appendix under a page's main grid)
        // gives way down to its frame: on a small screen the main grid keeps
        // its rows first, and this one has what the window has left.
        size.setHeight(2 * frameWidth());
        return size;
    }
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    size.setHeight(std::max(size.height(), 2 * frameWidth() + m_header->sizeHint().height() +
                                               m_rowsKept * verticalHeader()->defaultSectionSize() + bar));
    return size;
}

void SectionGrid::ensureFrozen()
{
    // Made on first need: most grids of the window are never shown in a run,
    // and a second view each would double the cost of building the pages.
    if (m_frozen)
        return;
    auto *frozen = new FrozenPart(this);
    m_frozen = frozen;
    m_frozen->setObjectName(QStringLiteral("frozenPart"));
    m_frozenHeader = new MultiLevelHeaderView(m_frozen);
    m_frozenHeader->setHeightSource(m_header);
    m_frozen->setHorizontalHeader(m_frozenHeader);
    m_frozenHeader->setSectionResizeMode(QHeaderView::Interactive);
    m_frozen->verticalHeader()->hide();
    m_frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->setEditTriggers(NoEditTriggers);
    m_frozen->setSelectionMode(SingleSelection);
    m_frozen->setWordWrap(false);
    m_frozen->setTextElideMode(Qt::ElideRight);
    m_frozen->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
    m_frozen->hide();
    viewport()->stackUnder(m_frozen);

    connect(m_frozen->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_frozen->verticalScrollBar(), &QScrollBar::setValue);
    // The frozen part learns of new rows a moment later than the grid: it takes
    // the grid's position again once its own range allows it.
    connect(m_frozen->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value()); });
    connect(m_frozenHeader, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (!m_syncing && column < m_frozenCount && columnWidth(column) != size)
            setColumnWidth(column, size);
    });
    connect(m_header, &MultiLevelHeaderView::layoutHeightChanged, this, [frozen] { frozen->relayout(); });

    m_frozen->setModel(model());
    if (model())
        m_frozen->setSelectionModel(selectionModel());
}

void SectionGrid::setModel(QAbstractItemModel *model)
{
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QTableView::setModel(model);
    if (m_frozen) {
        m_frozen->setModel(model);
        m_frozen->setSelectionModel(selectionModel());
    }
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, [this] { syncFrozenColumns(); });
        connect(model, &QAbstractItemModel::columnsInserted, this, [this] { syncFrozenColumns(); });
        connect(model, &QAbstractItemModel::columnsRemoved, this, [this] { syncFrozenColumns(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { syncFrozenColumns(); });
    }
    syncFrozenColumns();
    updateGeometry(); // with a model it keeps room for its rows
}

void SectionGrid::setFrozenColumnCount(int count)
{
    m_frozenCount = qMax(0, count);
    if (m_frozenCount > 0)
        ensureFrozen();
    syncFrozenColumns();
}

void SectionGrid::syncFrozenColumns()
{
    if (!m_frozen)
        return;
    const int columns = model() ? model()->columnCount() : 0;
    // The grid's widths rule: showing a column in the frozen part must not hand
    // the frozen part's own default width back to the grid.
    m_syncing = true;
    const QSignalBlocker quiet(m_frozenHeader); // one relayout below, not one per column
    for (int c = 0; c < columns; ++c) {
        m_frozen->setColumnHidden(c, c >= m_frozenCount);
        if (c < m_frozenCount)
            m_frozen->setColumnWidth(c, columnWidth(c));
    }
    m_syncing = false;
    m_frozenHeader->invalidateLayout();
    static_cast<FrozenPart *>(m_frozen)->relayout();
    m_frozen->viewport()->update();
    m_frozen->setVisible(m_frozenCount > 0 && columns > 0);
    updateFrozenGeometry();
}

void SectionGrid::setColumnWidths(const QList<int> &widths)
{
    {
        const QSignalBlocker quiet(m_header); // one relayout at the end, not one per column
        for (int c = 0; c < widths.size() && c < m_header->count(); ++c)
            if (widths[c] > 0)
                m_header->resizeSection(c, widths[c]);
    }
    m_header->fitColumnsToWords();
    m_header->invalidateLayout();
    updateGeometries();
    viewport()->update();
    syncFrozenColumns();
}

void SectionGrid::setValueLengths(const QList<int> &lengths) { m_header->setValueLengths(lengths); }

int SectionGrid::frozenWidth() const
{
    if (!model())
        return 0;
    int width = 0;
    const int columns = qMin(m_frozenCount, model()->columnCount());
    for (int c = 0; c < columns; ++c)
        if (!isColumnHidden(c))
            width += columnWidth(c);
    return width;
}

QString SectionGrid::shownText(const QModelIndex &index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return m_delegate->shownText(option, index);
}

void SectionGrid::updateFrozenGeometry()
{
    if (!m_frozen || m_frozenCount == 0)
        return;
    const int frame = frameWidth();
    m_frozen->setGeometry(frame, frame, frozenWidth(), viewport()->height() + m_header->height());
}

void SectionGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    updateFrozenGeometry();
}

void SectionGrid::updateGeometries()
{
    if (m_inGeometry)
        return;
    m_inGeometry = true;
    QTableView::updateGeometries();
    updateFrozenGeometry();
    if (m_frozen)
        static_cast<FrozenPart *>(m_frozen)->relayout();
    m_inGeometry = false;
    // The titles' height follows the columns' widths: the page's layout learns
    // of the room the rows now need.
    if (const int least = minimumSizeHint().height(); least != m_leastHeight) {
        m_leastHeight = least;
        updateGeometry();
    }
}

void SectionGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    // A frozen column never scrolls; a value column must come out from under the
    // frozen part rather than stop behind it.
    if (!index.isValid())
        return;
    if (index.column() < m_frozenCount) {
        const int column = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(column);
        return;
    }
    QTableView::scrollTo(index, hint);
    const QRect rect = visualRect(index);
    const int covered = frozenWidth();
    if (rect.left() < covered)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (covered - rect.left()));
}

bool SectionGrid::commitPendingEdit()
{
    QWidget *editor = m_delegate->openEditor();
    if (!editor)
        return false;
    commitData(editor);
    // The model may have refused the text (it says why); the editor closes either
    // way, and the cell shows what is stored.
    if (m_delegate->openEditor() == editor)
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void SectionGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Enter acts as Tab: the value is handed over and the next cell that takes
    // input becomes current (Shift+Tab: the one before). The view's own
    // handling of Tab would open an editor on the cell it lands on, and open
    // it again on the same cell at the end of the grid; here the cell is only
    // made current, and the next key typed opens it.
    CursorAction move = MoveNext;
    switch (hint) {
    case QAbstractItemDelegate::SubmitModelCache:
    case QAbstractItemDelegate::EditNextItem:
        break;
    case QAbstractItemDelegate::EditPreviousItem:
        move = MovePrevious;
        break;
    default:
        QTableView::closeEditor(editor, hint);
        return;
    }
    QTableView::closeEditor(editor, hint == QAbstractItemDelegate::SubmitModelCache
                                        ? hint
                                        : QAbstractItemDelegate::NoHint);
    const QModelIndex next = moveCursor(move, Qt::NoModifier);
    if (next.isValid() && next != currentIndex())
        setCurrentIndex(next);
}

void SectionGrid::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
        const QModelIndex next = moveCursor(MoveNext, Qt::NoModifier);
        if (next.isValid() && next != currentIndex())
            setCurrentIndex(next);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void SectionGrid::keyboardSearch(const QString &search)
{
    // The view would jump to the row whose name or number begins with the
    // character typed: a digit meant for a cell would move the clerk to
    // another row, where the next digits land.
    Q_UNUSED(search);
}

bool SectionGrid::takesInput(int row, int column) const
{
    if (isRowHidden(row) || isColumnHidden(column))
        return false;
    const Qt::ItemFlags flags = model()->index(row, column, rootIndex()).flags();
    return (flags & Qt::ItemIsEditable) && (flags & Qt::ItemIsEnabled);
}

QModelIndex SectionGrid::findInput(int row, int column, int rowStep, int columnStep, bool wrap) const
{
    const int rows = model()->rowCount(rootIndex());
    const int columns = model()->columnCount(rootIndex());
    while (true) {
        if (wrap && (column < 0 || column >= columns)) {
            row += columnStep;
            column = columnStep > 0 ? 0 : columns - 1;
        }
        if (row < 0 || row >= rows || column < 0 || column >= columns)
            return {};
        if (takesInput(row, column))
            return model()->index(row, column, rootIndex());
        row += rowStep;
        column += columnStep;
    }
}

QModelIndex SectionGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (!model())
        return QTableView::moveCursor(cursorAction, modifiers);
    const int rows = model()->rowCount(rootIndex());
    const int columns = model()->columnCount(rootIndex());
    if (rows == 0 || columns == 0)
        return {};
    const QModelIndex current = currentIndex();
    // No current cell yet (the grid just got the focus): its first cell that
    // takes input, or none at all on a grid that is wholly locked.
    if (!current.isValid())
        return findInput(0, 0, 0, 1, true);

    const int r = current.row();
    const int c = current.column();
    const bool control = modifiers & Qt::ControlModifier;
    QModelIndex found;
    switch (cursorAction) {
    case MoveNext:
        found = findInput(r, c + 1, 0, 1, true);
        break;
    case MovePrevious:
        found = findInput(r, c - 1, 0, -1, true);
        break;
    case MoveRight:
        found = findInput(r, c + 1, 0, 1, false);
        break;
    case MoveLeft:
        found = findInput(r, c - 1, 0, -1, false);
        break;
    case MoveDown:
        found = findInput(r + 1, c, 1, 0, false);
        break;
    case MoveUp:
        found = findInput(r - 1, c, -1, 0, false);
        break;
    case MoveHome:
        found = control ? findInput(0, 0, 0, 1, true) : findInput(r, 0, 0, 1, false);
        break;
    case MoveEnd:
        found = control ? findInput(rows - 1, columns - 1, 0, -1, true) : findInput(r, columns - 1, 0, -1, false);
        break;
    case MovePageDown:
    case MovePageUp: {
        // As far as the view would page, then back towards the current row to
        // the first row whose cell in this column takes input.
        const QModelIndex target = QTableView::moveCursor(cursorAction, modifiers);
        if (!target.isValid())
            break;
        const int back = cursorAction == MovePageDown ? -1 : 1;
        found = findInput(target.row(), c, back, 0, false);
        if (found.isValid() && (found.row() - r) * back >= 0)
            found = {}; // nothing between here and there
        break;
    }
    }
    // Nowhere to go: the current cell stays.
    return found.isValid() ? found : current;
}

} // namespace qira
