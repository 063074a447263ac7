/*
 * Lets the user pick a classifier entry and stores it as a speciality row of one row page. A
 * factory chooses the plain or the filtered dialog. The derived constructor runs build(), and
 * loadList() must follow before the dialog is shown, because it fills the columns and rows of the
 * view that build() made. Adding, by button, double click or Enter, goes through
 * addCurrentEntry(), which writes to the database and emits rowAdded so that the owner can reload
 * its page. Sorting, filtering and searching work on the shared list model and move the current
 * row, which is what the next add takes.
 */
#include "entry/classifierdialog.h"

#include "core/guard.h"
#include "core/messages.h"
#include "data/database.h"
#include "entry/model/sectionload.h"
#include "entry/multilevelheader.h"
#include "entry/sectionpages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QKeyEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace qira {

namespace {

// The "not found" message repeats the search text; a page of pasted text would
// push the message box past the screen's edge, so it shows the first part of it.
constexpr qsizetype kSearchTextShown = 100;

// Surrounding blanks go first, then up to 100 UTF-16 units pass unchanged. A text of 250 units
// comes back as its first 100 plus an ellipsis.
QString shownSearchText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() <= kSearchTextShown)
        return t;
    qsizetype cut = kSearchTextShown;
    // If the unit at index 99 opens a surrogate pair, its second half lies beyond the cut, so 99
    // units are kept instead of 100.
    if (t.at(cut - 1).isHighSurrogate()) // never half a character
        --cut;
    return t.left(cut) + QChar(0x2026);
}

// Titles of several words wrapped at the column's width, with each column's sort
// marker (up or down) drawn at its right edge.
class SortMarkerHeader : public MultiLevelHeaderView {
public:
    explicit SortMarkerHeader(QWidget *parent) : MultiLevelHeaderView(parent) {}

protected:
    // The base class paints first, so the arrows land on top of the finished titles. They are
    // redrawn on each paint from the model's header data; no sort state is kept here.
    void paintEvent(QPaintEvent *event) override
    {
        MultiLevelHeaderView::paintEvent(event);
        if (!model())
            return;
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::WindowText));
        for (int i = 0; i < count(); ++i) {
            const int x = sectionViewportPosition(i);
            const int w = sectionSize(i);
            // The arrow covers the strip from 12 to 4 pixels before the section's right edge. A
            // section narrower than 16 pixels gets none, as it would have little room for anything
            // else.
            if (isSectionHidden(i) || w < 16)
                continue;
            // The direction comes from the model for each column separately, so every visible
            // column that is wide enough shows an arrow, not just the one sorted last.
            const bool up = model()->headerData(i, Qt::Horizontal, entry::ClassifierList::SortMarkerUpRole).toBool();
            const qreal cx = x + w - 8;
            const qreal cy = height() / 2.0;
            QPainterPath arrow;
            if (up) {
                arrow.moveTo(cx - 4, cy + 2);
                arrow.lineTo(cx + 4, cy + 2);
                arrow.lineTo(cx, cy - 3);
            } else {
                arrow.moveTo(cx - 4, cy - 2);
                arrow.lineTo(cx + 4, cy - 2);
                arrow.lineTo(cx, cy + 3);
            }
            arrow.closeSubpath();
            p.drawPath(arrow);
        }
    }
};

// Room beside each title for its sort marker: the titles keep clear of it.
class HeaderStyle : public QProxyStyle {
public:
    // The margin of 14 pixels is 2 more than the 12 the arrow reaches in from the right edge.
    // Other metrics pass through to the underlying style.
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_HeaderMargin)
            return 14;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Code and classifier stay on one line; only the name wraps.
class OneLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The flag is cleared after the base call, since the option arrives with wrapping on from the
    // view's setWordWrap(true). Size hints use the same option, so these columns do not make a row
    // taller by wrapping.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features &= ~QStyleOptionViewItem::WrapText;
    }
};

const QString kHint = QStringLiteral("Для поиска записи в таблице нажмите [Ctrl]+[F] ");

} // namespace

// ---------------------------------------------------------------- ClassifierDialog

ClassifierDialog::ClassifierDialog(const PickTarget &target, bool spec, QWidget *parent)
    : QDialog(parent), m_target(target), m_spec(spec)
{
    // The dialog deletes itself once closed, so a holder needs a guarded pointer, such as the
    // QPointer in ClassifierController.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Классификатор"));
    setModal(true);
    m_list = new entry::ClassifierList(this);
}

ClassifierDialog::~ClassifierDialog() = default;

// Called from the derived constructors, not from the base one: while the base constructor runs, a
// virtual call would not yet reach the derived addTopControls(). It must run once, before
// loadList() or any other method that uses listView.
void ClassifierDialog::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    addTopControls(layout);

    listView = new QTableView(this);
    listView->setObjectName(QStringLiteral("listView"));
    auto *header = new SortMarkerHeader(listView);
    listView->setHorizontalHeader(header);
    // A header view created by hand is not clickable by default, and without this sectionClicked
    // would not fire and the titles could not sort.
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    auto *headerStyle = new HeaderStyle;
    // setStyle() does not take ownership, so the header is made the parent and the style is freed
    // with it.
    headerStyle->setParent(header);
    header->setStyle(headerStyle);
    listView->verticalHeader()->hide();
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView->setSelectionMode(QAbstractItemView::SingleSelection);
    listView->setWordWrap(true);
    listView->setModel(m_list);
    layout->addWidget(listView, 1);

    hintLabel = new QLabel(kHint, this);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    layout->addWidget(hintLabel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    addButton = new QPushButton(QStringLiteral("Добавить"), this);
    addButton->setObjectName(QStringLiteral("addButton"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one
    // of them. Enter is handled in eventFilter() instead.
    addButton->setAutoDefault(false);
    closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAutoDefault(false);
    buttons->addWidget(addButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(addButton, &QPushButton::clicked, this, [this] { guard([&] { addCurrentEntry(); }); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(listView, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            guard([&] { addCurrentEntry(); });
    });
    connect(header, &QHeaderView::sectionClicked, this, [this](int col) { sortByTitle(col); });
    // Ctrl+F belongs to the grid, as its own search; so does Enter.
    listView->installEventFilter(this);
    auto *oneLine = new OneLineDelegate(listView);
    // The filtered dialog has two fixed columns, classifier and code, and the plain one has the
    // code alone. The name column after them keeps the view's own delegate and wraps.
    for (int col = 0; col < (m_spec ? 2 : 1); ++col)
        listView->setItemDelegateForColumn(col, oneLine);
    // Row heights follow the wrapped names whenever the list or the name
    // column's width changes, once the layout has settled.
    auto *fitRows = new QTimer(this);
    // With a zero interval and a single shot, a burst of resets and column resizes restarts the
    // same timer and ends in one pass over the row heights.
    fitRows->setSingleShot(true);
    fitRows->setInterval(0);
    connect(fitRows, &QTimer::timeout, listView, &QTableView::resizeRowsToContents);
    connect(m_list, &QAbstractItemModel::modelReset, fitRows, qOverload<>(&QTimer::start));
    connect(header, &QHeaderView::sectionResized, fitRows, qOverload<>(&QTimer::start));

    resize(m_spec ? 820 : 760, 560);
}

// Needs build() to have run. Reading the list can throw, so the caller loads before showing the
// dialog and deletes it on failure.
void ClassifierDialog::loadList()
{
    // The fixed columns' titles first, the name column's with the list.
    const entry::PickList pick = entry::pickListFor(m_target.section, m_target.page);
    QList<entry::ListColumn> columns;
    if (m_spec)
        columns << entry::ListColumn{QStringLiteral("TYPE"), QStringLiteral("Класси- фикатор")};
    columns << entry::ListColumn{QStringLiteral("KOD"), QStringLiteral("Код")};
    columns << entry::ListColumn{QStringLiteral("NAME"), pick.nameTitle};
    m_list->setColumns(columns);
    QHeaderView *header = listView->horizontalHeader();
    // The index steps past the classifier column only when there is one: the code column is
    // section 1 in the filtered dialog and section 0 in the plain one. The name column gets no
    // width here because the last section stretches.
    int col = 0;
    if (m_spec)
        header->resizeSection(col++, 70);
    header->resizeSection(col, 83);

    if (pick.query.isEmpty() || !m_target.db)
        return; // not a row page: an empty list, and "Добавить" closes the dialog
    m_list->open(*m_target.db, pick.query, pick.params);
    setWindowTitle(pick.caption);
    if (m_spec) {
        // The classifier column is at least as wide as its longest value, so
        // neither "Перечень по приказу 1061" nor "ОКСО" is cut.
        const QFontMetrics fm(listView->font());
        int widest = 0;
        for (const QString &type : {entry::typeOrder1061(), entry::typeOkso()})
            widest = qMax(widest, fm.horizontalAdvance(type));
        // 70 pixels is the floor and 14 are added to the text: a widest value of 150 gives 164,
        // while one of 40 gives 54 and so stays at 70.
        header->resizeSection(0, qMax(70, widest + 14));
    }
    if (m_list->rowCount() > 0)
        listView->selectRow(0);
}

// The dialog stays open after a successful add, so several entries can be added in turn. Database
// errors are not caught here; the callers wrap the call in guard().
void ClassifierDialog::addCurrentEntry()
{
    if (m_list->rowCount() == 0) {
        close();
        return;
    }
    const int idRow = entry::specialityRowOfPage(m_target.section, m_target.page);
    if (idRow == 0 || !m_target.db)
        return;
    const QModelIndex current = listView->currentIndex();
    // With no current row the first one is taken, which exists because the empty list has already
    // returned above.
    const entry::ClassifierEntry picked = m_list->entry(current.isValid() ? current.row() : 0);
    const DataKey key{m_target.inst, m_target.form, m_target.vo, m_target.section, idRow, picked.idDic};
    // A false result means nothing was added: the user is told of the duplicate, and rowAdded is
    // not emitted, so the page is not reloaded for nothing.
    if (!entry::addSpecialityRow(*m_target.db, key)) {
        showWarning(entry::duplicateSpecialityText(picked.kod + QLatin1Char(' ') + picked.name));
        return;
    }
    emit rowAdded(idRow, picked.idDic);
}

// Row numbers change with the sort, so the entry is remembered by its idDic and looked up again
// afterwards. An idDic of 0 stands for no current row and skips the search.
void ClassifierDialog::sortByTitle(int col)
{
    // The entry chosen stays chosen wherever the sort puts it.
    const QModelIndex current = listView->currentIndex();
    const int idDic = current.isValid() ? m_list->entry(current.row()).idDic : 0;
    m_list->clickTitle(col);
    for (int r = 0; idDic != 0 && r < m_list->rowCount(); ++r)
        if (m_list->entry(r).idDic == idDic) {
            listView->selectRow(r);
            listView->scrollTo(m_list->index(r, 0));
            break;
        }
    // The arrows are painted from header data, so the header has to be repainted to show the new
    // direction.
    listView->horizontalHeader()->viewport()->update();
}

// The search starts on the row after the current one, and a hit becomes current, so repeated calls
// walk through the matches. In a list of 10 rows, current row 3 starts at 4, and current row 9
// gives 10, which is past the end and starts at 0 again.
bool ClassifierDialog::findNext(const QString &text)
{
    const QModelIndex current = listView->currentIndex();
    const int from = current.isValid() ? current.row() + 1 : 0;
    const int row = m_list->find(text, from >= m_list->rowCount() ? 0 : from);
    if (row < 0) {
        showInformation(QStringLiteral("Запись, содержащая \"%1\", не найдена.").arg(shownSearchText(text)));
        return false;
    }
    listView->selectRow(row);
    listView->scrollTo(m_list->index(row, 0));
    keepSearchClearOf(row);
    return true;
}

// Moves the search window only when it covers the given row; its horizontal position stays. A row
// of -1, a hidden search window or a row whose top is scrolled out above the view leaves it where
// it is.
void ClassifierDialog::keepSearchClearOf(int row)
{
    if (!m_search || !m_search->isVisible() || row < 0)
        return;
    QTableView *grid = listView;
    const int top = grid->rowViewportPosition(row);
    if (top < 0)
        return;
    // Both rectangles must be in screen coordinates to be compared, hence the mapping from the
    // viewport; frameGeometry() already is for a top-level window.
    const QRect found(grid->viewport()->mapToGlobal(QPoint(0, top)), QSize(grid->viewport()->width(), grid->rowHeight(row)));
    const QRect frame = m_search->frameGeometry();
    if (!frame.intersects(found))
        return;
    // Below the row where the screen has room for it, else above.
    const QRect screen = (m_search->screen() ? m_search->screen() : this->screen())->availableGeometry();
    constexpr int gap = 8;
    // QRect::bottom() is the last pixel inside, hence the +1. A row at 300 of height 20 ends at
    // 319, so the window goes to 328. For a row at 1000 on a screen ending at 1079, a window 120
    // high would reach from 1028 to 1148, so it goes above, to 872.
    int y = found.bottom() + 1 + gap;
    if (y + frame.height() > screen.bottom() + 1)
        y = found.top() - gap - frame.height();
    // The result is held within the screen. The inner qMax keeps the upper limit from falling
    // below the lower one when the window is taller than the screen; its top edge then stays
    // visible.
    m_search->move(frame.x(), qBound(screen.top(), y, qMax(screen.top(), screen.bottom() + 1 - frame.height())));
}

void ClassifierDialog::showSearch()
{
    auto *search = new QDialog(this);
    search->setAttribute(Qt::WA_DeleteOnClose);
    search->setObjectName(QStringLiteral("searchDialog"));
    search->setWindowTitle(QStringLiteral("Поиск"));
    auto *layout = new QVBoxLayout(search);
    auto *label = new QLabel(QStringLiteral("Текст для поиска (код или наименование):"), search);
    auto *text = new QLineEdit(search);
    text->setObjectName(QStringLiteral("searchText"));
    auto *buttons = new QHBoxLayout;
    auto *next = new QPushButton(QStringLiteral("Найти далее"), search);
    next->setObjectName(QStringLiteral("findNextButton"));
    next->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), search);
    buttons->addStretch(1);
    buttons->addWidget(next);
    buttons->addWidget(close);
    layout->addWidget(label);
    layout->addWidget(text);
    layout->addLayout(buttons);
    // The search window is the connection's context, so the connection ends with it and the
    // captured line edit, its child, is not used after deletion.
    connect(next, &QPushButton::clicked, search, [this, text] { findNext(text->text()); });
    connect(close, &QPushButton::clicked, search, &QDialog::reject);
    search->resize(380, search->sizeHint().height());
    m_search = search;
    // open() is modal to this dialog but returns at once. It has to precede the next call, which
    // ignores a window that is not visible yet.
    search->open();
    keepSearchClearOf(listView->currentIndex().row());
    // What is typed at once goes into the text, Enter to «Найти далее».
    text->setFocus();
}

// Watches the table's key presses before the table handles them. The keypad flag is masked out so
// that Enter on the numeric pad counts too, while Ctrl+Shift+F and Ctrl+Enter match neither case
// and go on as usual.
bool ClassifierDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == listView && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            showSearch();
            return true;
        }
        // Enter on a row picks it, as a double click does.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (listView->currentIndex().isValid())
                guard([&] { addCurrentEntry(); });
            // Plain Enter is consumed even when no row is current, so it does not travel on to the
            // table or the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The close button and the window's own close both arrive here through reject(), which makes this
// the one place to release the list.
void ClassifierDialog::done(int result)
{
    // Closing by either way closes the list.
    m_list->close();
    QDialog::done(result);
}

// ---------------------------------------------------------------- the two dialogs

PlainClassifierDialog::PlainClassifierDialog(const PickTarget &target, QWidget *parent) : ClassifierDialog(target, false, parent)
{
    setObjectName(QStringLiteral("plainClassifier"));
    build();
}

// Passing true adds the classifier column, the wider window and the second one-line column in the
// base class.
FilteredClassifierDialog::FilteredClassifierDialog(const PickTarget &target, QWidget *parent)
    : ClassifierDialog(target, true, parent)
{
    setObjectName(QStringLiteral("filteredClassifier"));
    build();
}

// Runs inside build() before listView exists, so nothing here may touch the table.
void FilteredClassifierDialog::addTopControls(QVBoxLayout *layout)
{
    noteLabel = new QLabel(
        QStringLiteral("Перечень по приказу 1061 - перечень специальностей и направлений подготовки высшего "
                       "образования, утвержденный приказом Министерства образования и науки Российской Федерации "
                       "от 12.09.2013 № 1061.\n"
                       "ОКСО - Общероссийский классификатор специальностей по образованию ОК 009-2003, введенный в "
                       "действие с 1 января 2004 г."),
        this);
    noteLabel->setObjectName(QStringLiteral("noteLabel"));
    noteLabel->setWordWrap(true);
    noteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noteLabel->setFrameShape(QFrame::StyledPanel);
    noteLabel->setMargin(4);
    layout->addWidget(noteLabel);

    filterGroup = new RadioGroup({QStringLiteral("Все НП(С)"), QStringLiteral("1 - по приказу 1061"),
                                   QStringLiteral("2 - ОКСО")},
                                  3, this);
    filterGroup->setObjectName(QStringLiteral("filterGroup"));
    filterGroup->setTitle(QStringLiteral("Выбор классификатора"));
    // The first choice is set before the signal is connected, so setting it cannot run
    // applyFilter(), which needs the listView that build() makes later.
    filterGroup->setItemIndex(0);
    connect(filterGroup, &RadioGroup::clicked, this, [this] { applyFilter(); });
    layout->addWidget(filterGroup);
}

// Index 0 and any value other than 1 or 2 take the default branch.
void FilteredClassifierDialog::applyFilter()
{
    switch (filterGroup->itemIndex()) {
    case 1:
        list()->setTypeFilter(entry::typeOrder1061());
        break;
    case 2:
        list()->setTypeFilter(entry::typeOkso());
        break;
    default:
        list()->setTypeFilter(QString());
        break;
    }
    // Unlike sorting, filtering does not keep the chosen entry, which may have dropped out of the
    // list; the first remaining row becomes current.
    if (list()->rowCount() > 0)
        listView->selectRow(0);
}

// The dialog comes back built but without rows and not shown: the caller runs loadList() first
// and, if that throws, deletes the dialog itself, since it was never closed.
ClassifierDialog *createClassifierDialog(const PickTarget &target, QWidget *parent)
{
    if (entry::usesSpecDialog(target.section))
        return new FilteredClassifierDialog(target, parent);
    return new PlainClassifierDialog(target, parent);
}

} // namespace qira
