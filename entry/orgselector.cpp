#include "entry/orgselector.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QWheelEvent>
#include <vector>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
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

// The drop-down opens as a list under the selector. A style that opens a combo
// box's list as a menu over it (Fusion does) makes that menu as tall as all its
// rows, up to the whole screen over the window's menu bar, and takes no notice
// of the rows asked for; as a list it keeps to them and scrolls.
class DropDownListStyle : public QProxyStyle {
public:
    explicit DropDownListStyle(QStyle *base) : QProxyStyle(base) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
} // namespace

OrgSelector::OrgSelector(QWidget *parent)
    : QComboBox(parent), m_model(new QStandardItemModel(this)), m_tree(new QTreeView(this))
{
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setItemsExpandable(false); // every node stays open
    m_tree->setUniformRowHeights(true);
    // The same style as the rest of the window, but for how the list opens.
    auto *style = new DropDownListStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(this);
    setStyle(style);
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
            if (!m_settingCurrent && id)
                emit institutionChosen();
        }
    });
}

void OrgSelector::setInstitutions(const QList<Institution> &list)
{
    const QSignalBlocker block(this);
    const std::optional<int> keep = currentId();
    m_model->clear();

    // One icon per kind, shared by every row: an icon of its own per row costs
    // its pixmaps for every organisation of a large list.
    QHash<int, QIcon> icons;
    auto iconFor = [&](int index) {
        auto it = icons.constFind(index);
        if (it == icons.constEnd())
            it = icons.insert(index, institutionIcon(style(), index));
        return *it;
    };

    const qsizetype n = list.size();
    QHash<int, qsizetype> byId;
    byId.reserve(n);
    QList<QStandardItem *> items;
    items.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const Institution &inst = list.at(i);
        auto *item = new QStandardItem(iconFor(inst.iconIndex), inst.name);
        item->setData(inst.id, kIdRole);
        item->setToolTip(inst.name);
        item->setEditable(false);
        items.append(item);
        if (!byId.contains(inst.id))
            byId.insert(inst.id, i);
    }

    // A branch goes under its head organisation; a head organisation, and a row
    // whose parent is not in the list (the branch database's own row), at the top.
    std::vector<qsizetype> parent(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i) {
        const Institution &inst = list.at(i);
        if (!inst.isHead())
            parent[size_t(i)] = byId.value(inst.parentId, -1);
        if (parent[size_t(i)] == i)
            parent[size_t(i)] = -1;
    }
    // Organisations whose parents lead round in a circle (two branches naming
    // each other) would hang under one another and never show: they go to the
    // top level, so that every organisation can be chosen.
    {
        enum : char { Unseen, OnPath, Done };
        std::vector<char> state(size_t(n), Unseen);
        std::vector<qsizetype> path;
        for (qsizetype start = 0; start < n; ++start) {
            path.clear();
            qsizetype at = start;
            while (at >= 0 && state[size_t(at)] == Unseen) {
                state[size_t(at)] = OnPath;
                path.push_back(at);
                at = parent[size_t(at)];
            }
            if (at >= 0 && state[size_t(at)] == OnPath) {
                // at is on the circle; walk it once and cut every member loose.
                qsizetype member = at;
                do {
                    const qsizetype next = parent[size_t(member)];
                    parent[size_t(member)] = -1;
                    member = next;
                } while (member != at);
            }
            for (qsizetype p : path)
                state[size_t(p)] = Done;
        }
    }

    // The tree is put together before it reaches the model, and the top level
    // goes in with one insertion: the views then lay it out once.
    QList<QStandardItem *> top;
    for (qsizetype i = 0; i < n; ++i) {
        if (parent[size_t(i)] >= 0)
            items.at(parent[size_t(i)])->appendRow(items.at(i));
        else
            top.append(items.at(i));
    }
    if (!top.isEmpty())
        m_model->invisibleRootItem()->appendRows(top);

    // Tree lines only when there is something to connect. The nodes are opened
    // when the drop-down opens (showPopup): laying out a hidden tree of a large
    // list at every refill would only slow the start and the drop-down down.
    m_tree->setRootIsDecorated(n > 1);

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
    m_settingCurrent = true;
    // A combo box selects within its root: select the node among its siblings.
    setRootModelIndex(index.parent());
    setCurrentIndex(index.row());
    setRootModelIndex(QModelIndex());
    m_settingCurrent = false;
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
    m_keepClosed = false;
    emit aboutToPopup();
    if (m_keepClosed)
        return;
    m_tree->expandAll();
    QComboBox::showPopup();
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
