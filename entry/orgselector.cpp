#include "entry/orgselector.h"

#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>

namespace qira {

namespace {
constexpr int kIdRole = Qt::UserRole + 1;

// The icon list of the selector, indexed by the query's icon column.
QIcon institutionIcon(const QStyle *style, int index)
{
    switch (index) {
    case 0: return style->standardIcon(QStyle::SP_DirHomeIcon);
    case 1: return style->standardIcon(QStyle::SP_DirIcon);
    default: return QIcon();
    }
}
} // namespace

OrgSelector::OrgSelector(QWidget *parent)
    : QComboBox(parent), m_model(new QStandardItemModel(this)), m_tree(new QTreeView(this))
{
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setItemsExpandable(false); // every node stays open
    m_tree->setUniformRowHeights(true);
    setModel(m_model);
    setView(m_tree);
    setMaxVisibleItems(10);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(20);

    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        const std::optional<int> id = currentId();
        if (id != m_lastId) {
            m_lastId = id;
            emit currentIdChanged();
        }
    });
}

void OrgSelector::setInstitutions(const QList<Institution> &list)
{
    const QSignalBlocker block(this);
    const std::optional<int> keep = currentId();
    m_model->clear();

    QHash<int, QStandardItem *> byId;
    QList<QStandardItem *> items;
    for (const Institution &inst : list) {
        auto *item = new QStandardItem(institutionIcon(style(), inst.iii), inst.name);
        item->setData(inst.id, kIdRole);
        item->setToolTip(inst.name);
        item->setEditable(false);
        items.append(item);
        if (!byId.contains(inst.id))
            byId.insert(inst.id, item);
    }
    // A branch goes under its head organisation; a head organisation, and a row
    // whose parent is not in the list (the branch database's own row), at the top.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Institution &inst = list.at(i);
        QStandardItem *parent = inst.isHead() ? nullptr : byId.value(inst.parentId);
        if (parent == items.at(i))
            parent = nullptr;
        if (parent)
            parent->appendRow(items.at(i));
        else
            m_model->appendRow(items.at(i));
    }

    // Tree lines only when there is something to connect.
    m_tree->setRootIsDecorated(list.size() > 1);
    m_tree->expandAll();

    setCurrentIndex(-1);
    if (keep)
        setCurrentId(*keep);
    m_lastId = currentId();
}

bool OrgSelector::setCurrentId(int id)
{
    const QModelIndexList found =
        m_model->match(m_model->index(0, 0), kIdRole, id, 1, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    const QModelIndex index = found.first();
    // A combo box selects within its root: select the node among its siblings.
    setRootModelIndex(index.parent());
    setCurrentIndex(index.row());
    setRootModelIndex(QModelIndex());
    m_tree->setCurrentIndex(index);
    return true;
}

std::optional<int> OrgSelector::currentId() const
{
    const QVariant v = currentData(kIdRole);
    if (!v.isValid())
        return std::nullopt;
    return v.toInt();
}

void OrgSelector::showPopup()
{
    emit aboutToPopup();
    m_tree->expandAll();
    QComboBox::showPopup();
}

void OrgSelector::hidePopup()
{
    QComboBox::hidePopup();
    emit closedUp();
}

} // namespace qira

namespace qira {

void OrgSelector::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_F4:
    case Qt::Key_Space:
        showPopup();
        event->accept();
        return;
    default:
        break;
    }
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        event->accept(); // no search by typing outside the drop-down
        return;
    }
    QComboBox::keyPressEvent(event);
}

void OrgSelector::wheelEvent(QWheelEvent *event) { event->ignore(); }

} // namespace qira
