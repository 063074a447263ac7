#include "entry/classifier_controller.h"

#include "core/formglobals.h"
#include "core/guard.h"
#include "core/messages.h"
#include "data/database.h"
#include "entry/classifierdialog.h"
#include "entry/model/classifierpick.h"
#include "entry/model/sectionload.h"
#include "entry/model/sectionmodel.h"
#include "entry/sectiongrid.h"
#include "entry/sectionpages.h"

#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>

namespace qira {

namespace {

// The ellipsis button of a row-page grid's name column. It sits at the right
// edge of the name cell of the current row (of the first line while the grid
// is empty) and follows the grid: every repaint of the grid (a new current row,
// a scroll, a resize, a reload) places it again.
class rowMenuButton : public QToolButton {
public:
    rowMenuButton(SectionGrid *grid, QMenu *menu) : QToolButton(grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("rowMenuButton"));
        setText(QStringLiteral("..."));
        setToolTip(QStringLiteral("Добавить или удалить запись"));
        setMenu(menu);
        setPopupMode(QToolButton::InstantPopup);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        setFocusPolicy(Qt::NoFocus);
        // No drop-down arrow: the button is the ellipsis alone.
        setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        hide();
        grid->viewport()->installEventFilter(this);
        grid->installEventFilter(this);
    }

    // Where the button belongs now; an empty rectangle hides it.
    QRect wantedGeometry() const
    {
        const QAbstractItemModel *model = m_grid->model();
        const auto *rows = qobject_cast<const entry::SectionModel *>(model);
        if (!rows || rows->view().grid != entry::GridKind::SpecialityRows || rows->columnCount() == 0)
            return {};
        const QRect viewport = m_grid->viewport()->geometry();
        int top = 0;
        int height = m_grid->verticalHeader()->defaultSectionSize();
        if (rows->rowCount() > 0) {
            const QModelIndex current = m_grid->currentIndex();
            const QRect cell = m_grid->visualRect(rows->index(current.isValid() ? current.row() : 0, 0));
            top = cell.top();
            height = cell.height();
        }
        if (top < 0 || top + height > viewport.height())
            return {};
        const int width = qMax(18, height);
        const int nameWidth = m_grid->columnWidth(0);
        if (nameWidth < width * 2)
            return {};
        return QRect(viewport.left() + nameWidth - width, viewport.top() + top, width, height);
    }

    void place()
    {
        m_pending = false;
        const QRect wanted = wantedGeometry();
        if (wanted.isEmpty()) {
            hide();
            return;
        }
        if (geometry() != wanted)
            setGeometry(wanted);
        // Above the frozen name column, which is made on first need.
        raise();
        show();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            // Moved after the paint, never inside it.
            if (!m_pending) {
                m_pending = true;
                QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        return QToolButton::eventFilter(watched, event);
    }

private:
    SectionGrid *m_grid;
    bool m_pending = false;
};

} // namespace

ClassifierController::ClassifierController(CommandContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context))
{
    m_popup = new QMenu(m_context.window);
    m_popup->setObjectName(QStringLiteral("rowMenu"));
    m_add = m_popup->addAction(QStringLiteral("Добавить запись"));
    m_add->setObjectName(QStringLiteral("addRowAction"));
    m_delete = m_popup->addAction(QStringLiteral("Удалить запись"));
    m_delete->setObjectName(QStringLiteral("deleteRowAction"));
    connect(m_add, &QAction::triggered, this, [this] { guard([&] { addSpecialityRow(); }); });
    connect(m_delete, &QAction::triggered, this, [this] { guard([&] { removeSpecialityRow(); }); });
}

ClassifierController::~ClassifierController()
{
    if (m_dialog)
        delete m_dialog.data();
}

ClassifierDialog *ClassifierController::openDialog() const { return m_dialog.data(); }

void ClassifierController::attach(SectionPages *pages)
{
    if (m_pages)
        disconnect(m_pages, &SectionPages::pageBuilt, this, nullptr);
    m_pages = pages;
    if (!pages)
        return;
    // A page's grids are made when it is first shown: they get theirs then.
    connect(pages, &SectionPages::pageBuilt, this, &ClassifierController::attachGrids);
    attachGrids();
}

void ClassifierController::attachGrids()
{
    SectionPages *pages = m_pages;
    if (!pages)
        return;
    for (int section : entry::specialitySections()) {
        QTabWidget *inner = pages->innerPages(section);
        if (!inner)
            continue;
        for (int p = 0; p < entry::rowPageCount(section) && p < inner->count(); ++p) {
            SectionGrid *grid = pages->grid(inner->widget(p)->property("grid").toString());
            if (!grid || grid->findChild<QToolButton *>(QStringLiteral("rowMenuButton"), Qt::FindDirectChildrenOnly))
                continue;
            new rowMenuButton(grid, m_popup);
            grid->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint &at) {
                // The row under the mouse becomes current, as a click would make it.
                const QModelIndex index = grid->indexAt(at);
                if (index.isValid())
                    grid->setCurrentIndex(index);
                m_popup->popup(grid->viewport()->mapToGlobal(at));
            });
        }
    }
}

SectionGrid *ClassifierController::boundRowGrid() const
{
    if (!m_pages)
        return nullptr;
    entry::SectionModel *rows = m_pages->rowsModel();
    for (SectionGrid *grid : m_pages->boundGrids())
        if (rows && grid->model() == rows)
            return grid;
    return nullptr;
}

void ClassifierController::commitOpenEditors() const
{
    if (!m_pages)
        return;
    for (SectionGrid *grid : m_pages->boundGrids())
        grid->commitPendingEdit();
}

void ClassifierController::addSpecialityRow()
{
    if (!m_pages)
        return;
    const std::optional<Institution> current = m_context.currentInstitution();
    if (!current)
        return;
    // A value being typed is stored before the row page reads its rows again.
    commitOpenEditors();

    PickTarget target;
    target.db = &m_context.db;
    target.inst = current->id;
    target.form = FormId;
    target.vo = CurrentStudyForm;
    target.section = m_pages->visibleSection();
    const QTabWidget *inner = m_pages->innerPages(target.section);
    target.page = inner ? inner->currentIndex() : -1;

    if (m_dialog)
        m_dialog->close();
    ClassifierDialog *dialog = createClassifierDialog(target, m_context.window);
    try {
        dialog->loadList();
    } catch (...) {
        delete dialog;
        throw;
    }
    connect(dialog, &ClassifierDialog::rowAdded, this, &ClassifierController::rowAdded);
    m_dialog = dialog;
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

void ClassifierController::rowAdded(int row, int dicVal)
{
    // The row page shows the new row at once, as the current one.
    entry::SectionModel *rows = m_pages ? m_pages->rowsModel() : nullptr;
    if (!rows)
        return;
    rows->reload();
    if (SectionGrid *grid = boundRowGrid()) {
        const int at = rows->rowOf(row, dicVal);
        if (at >= 0)
            grid->setCurrentIndex(rows->index(at, 0));
    }
}

void ClassifierController::removeSpecialityRow()
{
    if (messages().show(captionMessage(), MsgIcon::Information, QStringLiteral("Удалить запись?"), Ok | Cancel) !=
        Ok)
        return;
    if (!m_pages)
        return;
    // Cells are written as they are typed: an edit still open is stored first,
    // so the delete never meets a half-edited row.
    commitOpenEditors();
    SectionGrid *grid = boundRowGrid();
    entry::SectionModel *rows = m_pages->rowsModel();
    if (!grid || rows->rowCount() == 0)
        return;
    const QModelIndex current = grid->currentIndex();
    const int at = current.isValid() ? current.row() : 0;
    const entry::SectionView &view = rows->view();
    const DataKey key{view.inst, view.form, view.vo, view.section, rows->rowNumber(at), rows->dicVal(at)};
    const bool deleted = entry::deleteSpecialityRow(m_context.db, key);
    rows->reload();
    if (rows->rowCount() > 0)
        grid->setCurrentIndex(rows->index(qMin(at, rows->rowCount() - 1), 0));
    // Another copy of the program deleted it first: the page shows what is stored now.
    if (!deleted)
        showWarning(entry::SectionModel::rowMissingText());
}

} // namespace qira
