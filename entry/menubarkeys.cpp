#include "entry/menubarkeys.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace qira {

namespace {
// The drop-down of a bar entry: the menu of the action the bar made it for.
QMenu *dropDownOf(QToolButton *button)
{
    if (QMenu *menu = button->menu())
        return menu;
    return button->defaultAction() ? button->defaultAction()->menu<QMenu *>() : nullptr;
}
} // namespace

MenuBarKeys::MenuBarKeys(QToolBar *bar, QWidget *window) : QObject(window), m_bar(bar), m_window(window)
{
    // The entry the keys act on stands out as a menu bar's chosen entry does
    // (the style draws no mark of the focus on a bar's flat buttons).
    m_bar->setStyleSheet(m_bar->styleSheet() +
                         QStringLiteral("QToolButton:focus { background-color: palette(highlight); "
                                        "color: palette(highlighted-text); border: none; border-radius: 3px; }"));
    // Alt is seen wherever the focus is in the window, as a menu bar sees it:
    // the key goes to the focused widget first, which may keep it.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!m_active || !now)
            return;
        if (buttons().contains(now) || (m_menu && (now == m_menu || m_menu->isAncestorOf(now))))
            return;
        // A click elsewhere took the focus: the bar is left where the clerk went.
        deactivate();
    });
    for (QAction *action : m_bar->actions())
        if (QMenu *menu = action->menu<QMenu *>())
            connect(menu, &QMenu::aboutToHide, this, [this, menu] { dropDownClosing(menu); });
}

void MenuBarKeys::dropDownClosing(QMenu *menu)
{
    if (m_menu != menu)
        return; // opened by the mouse: the button looks after itself
    m_menu = nullptr;
    if (auto *button = qobject_cast<QToolButton *>(m_bar->widgetForAction(menu->menuAction())))
        button->setDown(false);
    // An entry was chosen, or a click outside closed the drop-down: the bar is
    // done with, before the entry's command runs.
    if (!m_keepBar)
        leave();
}

MenuBarKeys::~MenuBarKeys() { qApp->removeEventFilter(this); }

QList<QToolButton *> MenuBarKeys::buttons() const
{
    QList<QToolButton *> list;
    for (QAction *action : m_bar->actions()) {
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
            continue;
        if (auto *button = qobject_cast<QToolButton *>(m_bar->widgetForAction(action)))
            list << button;
    }
    return list;
}

QToolButton *MenuBarKeys::currentButton() const { return m_active ? m_current.data() : nullptr; }

QMenu *MenuBarKeys::openMenu() const { return m_menu && m_menu->isVisible() ? m_menu.data() : nullptr; }

void MenuBarKeys::enter()
{
    const QList<QToolButton *> list = buttons();
    if (list.isEmpty() || m_active)
        return;
    QWidget *focus = QApplication::focusWidget();
    m_return = focus && focus->window() == m_window ? focus : nullptr;
    m_active = true;
    focusButton(list.first());
}

void MenuBarKeys::focusButton(QToolButton *button)
{
    m_current = button;
    // The bar's buttons take no focus from a click or Tab; given it here, they
    // show it as the entry the keys act on.
    button->setFocus(Qt::MenuBarFocusReason);
}

void MenuBarKeys::deactivate()
{
    m_active = false;
    m_altAlone = false;
    m_current = nullptr;
}

void MenuBarKeys::leave()
{
    if (!m_active)
        return;
    if (QMenu *menu = openMenu()) {
        m_keepBar = true; // this is the leaving
        menu->hide();
        m_keepBar = false;
    }
    QToolButton *had = m_current;
    deactivate();
    if (m_return)
        m_return->setFocus(Qt::MenuBarFocusReason);
    else if (had)
        had->clearFocus();
    m_return = nullptr;
}

void MenuBarKeys::move(int step, bool openThere)
{
    const QList<QToolButton *> list = buttons();
    if (list.isEmpty())
        return;
    const int at = list.indexOf(m_current);
    const int n = int(list.size());
    QToolButton *next = list.at(((at < 0 ? 0 : at) + step + n) % n);
    focusButton(next);
    if (openThere && dropDownOf(next))
        openDropDown(next);
}

void MenuBarKeys::openDropDown(QToolButton *button)
{
    QMenu *menu = dropDownOf(button);
    if (!menu)
        return;
    m_menu = menu;
    button->setDown(true);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    // Opened from the keyboard, the drop-down shows its first entry chosen.
    for (QAction *action : menu->actions())
        if (!action->isSeparator() && action->isVisible() && action->isEnabled()) {
            menu->setActiveAction(action);
            break;
        }
}

void MenuBarKeys::runEntry(QToolButton *button)
{
    QAction *action = button->defaultAction();
    // The focus is back where it was before the command opens its window.
    leave();
    if (action)
        action->trigger();
}

bool MenuBarKeys::barKey(QToolButton *button, int key)
{
    switch (key) {
    case Qt::Key_Left:
        move(-1, false);
        return true;
    case Qt::Key_Right:
        move(1, false);
        return true;
    case Qt::Key_Home:
    case Qt::Key_End: {
        const QList<QToolButton *> list = buttons();
        if (!list.isEmpty())
            focusButton(key == Qt::Key_Home ? list.first() : list.last());
        return true;
    }
    case Qt::Key_Escape:
        leave();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (dropDownOf(button))
            openDropDown(button);
        else if (key != Qt::Key_Down && key != Qt::Key_Up)
            runEntry(button);
        return true;
    default:
        return false;
    }
}

bool MenuBarKeys::menuKey(QMenu *menu, int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        m_keepBar = true;
        menu->hide();
        m_keepBar = false;
        move(key == Qt::Key_Left ? -1 : 1, true);
        return true;
    case Qt::Key_Escape:
        // The drop-down closes; its entry on the bar keeps the focus.
        m_keepBar = true;
        menu->hide();
        m_keepBar = false;
        if (m_current)
            focusButton(m_current);
        return true;
    default:
        return false; // the drop-down's own keys: arrows, Enter
    }
}

bool MenuBarKeys::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress) {
        m_altAlone = false;
        return false;
    }
    // A drop-down opened from the keyboard keeps the entry chosen in it when
    // the pointer, which never went into it, is reported to have left it (as
    // the window system does when the drop-down takes the pointer).
    if (type == QEvent::Leave && watched == m_menu && m_menu->isVisible() &&
        !m_menu->rect().contains(m_menu->mapFromGlobal(QCursor::pos())))
        return true;
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    // Keys of this window, or of the drop-down opened from its bar; never of a
    // modal window over it or of another popup.
    QMenu *menu = openMenu();
    const bool inMenu = menu && (widget == menu || menu->isAncestorOf(widget));
    if (!inMenu && (widget->window() != m_window || QApplication::activePopupWidget() ||
                    QApplication::activeModalWidget()))
        return false;

    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::AltModifier);
    if (type == QEvent::KeyRelease) {
        if (key->key() == Qt::Key_Alt && m_altAlone && !key->isAutoRepeat()) {
            m_altAlone = false;
            if (m_active)
                leave();
            else
                enter();
            return true;
        }
        return false;
    }

    if (key->key() == Qt::Key_Alt) {
        if (!key->isAutoRepeat())
            m_altAlone = mods == Qt::NoModifier;
        return false;
    }
    m_altAlone = false;
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
        if (m_active)
            leave();
        else
            enter();
        return true;
    }
    if (!m_active || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (inMenu)
        return menuKey(menu, key->key());
    if (widget == m_current)
        return barKey(m_current, key->key());
    return false;
}

} // namespace qira
