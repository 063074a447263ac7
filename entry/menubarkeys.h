#pragma once
// The keyboard for the main window's bar of large buttons, which stands where a
// menu bar would: Alt (pressed and released alone) and F10 put the focus on its
// first entry; Left and Right move along it; Down, Enter or Space open an
// entry's drop-down, whose entries the arrows, Enter and Esc work; Left and
// Right in an open drop-down go on to the neighbouring one; Esc, Alt or F10
// leave the bar and give the focus back to where it was. An entry without a
// drop-down runs on Enter or Space. The mouse works the bar as before.

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;

namespace qira {

class MenuBarKeys : public QObject {
    Q_OBJECT
public:
    // bar is the window's bar; window is the one whose keys reach it.
    MenuBarKeys(QToolBar *bar, QWidget *window);
    ~MenuBarKeys() override;

    // The focus goes to the bar's first entry (Alt, F10).
    void enter();
    // The focus goes back to where it was before the bar took it.
    void leave();
    bool isActive() const { return m_active; }
    // The entry that has the focus while the bar is active.
    QToolButton *currentButton() const;
    // The drop-down opened from the keyboard, while it is open.
    QMenu *openMenu() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The bar's entries that are shown and enabled, in order.
    QList<QToolButton *> buttons() const;
    void focusButton(QToolButton *button);
    // Moves by step along the bar (wrapping); opens the drop-down there when
    // one was open.
    void move(int step, bool openThere);
    void openDropDown(QToolButton *button);
    void runEntry(QToolButton *button);
    void dropDownClosing(QMenu *menu);
    bool barKey(QToolButton *button, int key);
    bool menuKey(QMenu *menu, int key);
    // Ends bar mode without moving the focus (it went elsewhere).
    void deactivate();

    QToolBar *m_bar;
    QWidget *m_window;
    bool m_active = false;
    bool m_altAlone = false;  // Alt is down and nothing else was pressed since
    bool m_keepBar = false;   // the drop-down closes, the bar stays active
    QPointer<QWidget> m_return;
    QPointer<QMenu> m_menu;
    QPointer<QToolButton> m_current;
};

} // namespace qira
