// The main window from the keyboard alone: the bar of large buttons reached with
// Alt and F10 and worked as a menu bar, and the section pages turned with
// Ctrl+Tab, Ctrl+PgDn, Ctrl+Shift+Tab and Ctrl+PgUp wherever the focus is.
// Every key goes to the widget that has the focus (or to the open drop-down),
// as the keyboard would send it.

#include "support/mainwindowfixture.h"
#include "support/modal.h"

#include "entry/menubarkeys.h"
#include "entry/orgselector.h"
#include "entry/sectiongrid.h"
#include "entry/sectionpages.h"
#include "entry/aboutdialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace qira;
using namespace qira::test;

class TestKeyboard : public QObject, public MainWindowFixture {
    Q_OBJECT

    // Where the keyboard's keys go: the open drop-down, else the focus.
    static QWidget *keyTarget()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            return popup;
        return QApplication::focusWidget();
    }
    static void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = keyTarget();
        QVERIFY2(target, "nothing has the focus");
        QTest::keyClick(target, Qt::Key(key), mods);
    }
    // Alt pressed and released alone.
    static void alt()
    {
        QWidget *target = keyTarget();
        QVERIFY(target);
        QTest::keyPress(target, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(target, Qt::Key_Alt, Qt::NoModifier);
    }
    QToolButton *entry(const QString &caption) const
    {
        return qobject_cast<QToolButton *>(windows.mainWindow()->menuBarTools()->widgetForAction(windows.mainWindow()->menuAction(caption)));
    }
    MenuBarKeys *bar() const { return windows.mainWindow()->menuBarKeys(); }
    QString focused() const
    {
        const QWidget *w = QApplication::focusWidget();
        if (auto *button = qobject_cast<const QToolButton *>(w))
            return QStringLiteral("bar:") + button->text();
        return w ? w->objectName() : QStringLiteral("(none)");
    }
    QString openDropDown() const
    {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return QString();
        return menu->title() + QStringLiteral(" / ") + (menu->activeAction() ? menu->activeAction()->text() : QString());
    }
    SectionPages *pages() const { return windows.mainWindow()->sectionPages(); }
    QTabWidget *pc() const { return windows.mainWindow()->sectionTabs; }
    void showSection(int tag)
    {
        for (int i = 0; i < pc()->count(); ++i)
            if (pc()->widget(i)->property("Tag").toInt() == tag)
                pc()->setCurrentIndex(i);
        QCOMPARE(pages()->visibleSection(), tag);
    }
    // Focus into a grid of the page, on a cell that takes input.
    SectionGrid *focusGrid(const QString &name, int row, int col)
    {
        SectionGrid *grid = pages()->grid(name);
        [&] { QVERIFY2(grid && grid->model(), qPrintable(name)); }();
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(row, col));
        return grid;
    }
    QVariant stored(int section, int row, int gr) const
    {
        return folder
            ->rows(QStringLiteral("SELECT GR%1 FROM T_DATA WHERE ID = 1 AND ID_VO = 1 AND ID_SECTION = ? AND ID_ROW = ? "
                                  "AND DIC_VAL = 0")
                       .arg(gr),
                   {section, row})
            .value(0)
            .value(0);
    }

private slots:
    void init()
    {
        startOnDefaultForm({{1, 1, QStringLiteral("Университет")}, {2, 1, QStringLiteral("Филиал")}});
        windows.mainWindow()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(windows.mainWindow()));
    }
    void cleanup() { stop(); }

    // Alt and F10 take the focus to the bar and back; the arrows walk it and
    // its drop-downs, Esc steps back out one level at a time.
    void barIsReachedAndWalkedFromTheKeyboard()
    {
        showSection(9);
        focusGrid(QStringLiteral("sectionGrid9"), 0, 2);
        QCOMPARE(focused(), QStringLiteral("sectionGrid9"));

        alt();
        QVERIFY(bar()->isActive());
        QCOMPARE(focused(), QStringLiteral("bar:Реквизиты"));
        QCOMPARE(bar()->currentButton(), entry(QStringLiteral("Реквизиты")));
        // Along the bar; the head organisation's "Выходной файл" is on it.
        press(Qt::Key_Right);
        QCOMPARE(focused(), QStringLiteral("bar:Выходной файл"));
        press(Qt::Key_Right);
        QCOMPARE(focused(), QStringLiteral("bar:Сервис"));
        press(Qt::Key_Left);
        press(Qt::Key_Left);
        press(Qt::Key_Left); // round to the end
        QCOMPARE(focused(), QStringLiteral("bar:Выйти"));
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        QCOMPARE(focused(), QStringLiteral("bar:Сервис"));

        // Down opens the drop-down on its first entry shown (the branch's own
        // entry is hidden for a head organisation); the arrows walk it.
        press(Qt::Key_Down);
        QCOMPARE(openDropDown(), QStringLiteral("Сервис / Загрузить данные филиала"));
        press(Qt::Key_Down);
        QCOMPARE(openDropDown(), QStringLiteral("Сервис / Создать резервную копию БД"));
        // Right and Left go on to the neighbouring drop-downs.
        press(Qt::Key_Right);
        QCOMPARE(openDropDown(), QStringLiteral("Печатные формы / Отчет"));
        QCOMPARE(bar()->currentButton(), entry(QStringLiteral("Печатные формы")));
        press(Qt::Key_Left);
        QCOMPARE(openDropDown(), QStringLiteral("Сервис / Загрузить данные филиала"));
        if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR")) {
            // For a look by eye: the bar's entry and its drop-down chosen from the keyboard.
            QTest::qWait(200);
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(qEnvironmentVariable("QIRA_SHOT_DIR")).filePath(QStringLiteral("menu-bar-keyboard.png")));
            QCOMPARE(openDropDown(), QStringLiteral("Сервис / Загрузить данные филиала"));
        }
        // Esc closes the drop-down and stays on the bar; Esc again leaves it.
        press(Qt::Key_Escape);
        QCOMPARE(openDropDown(), QString());
        QCOMPARE(focused(), QStringLiteral("bar:Сервис"));
        QVERIFY(bar()->isActive());
        if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR")) {
            QTest::qWait(200);
            windows.mainWindow()->grab().save(
                QDir(qEnvironmentVariable("QIRA_SHOT_DIR")).filePath(QStringLiteral("menu-bar-keyboard-entry.png")));
        }
        press(Qt::Key_Escape);
        QVERIFY(!bar()->isActive());
        QCOMPARE(focused(), QStringLiteral("sectionGrid9"));

        // F10 does as Alt does, both ways; Alt leaves from inside a drop-down.
        press(Qt::Key_F10);
        QCOMPARE(focused(), QStringLiteral("bar:Реквизиты"));
        press(Qt::Key_F10);
        QCOMPARE(focused(), QStringLiteral("sectionGrid9"));
        alt();
        press(Qt::Key_Right);
        press(Qt::Key_Return);
        QCOMPARE(openDropDown(), QStringLiteral("Выходной файл / Сформировать выходной файл"));
        alt();
        QCOMPARE(openDropDown(), QString());
        QVERIFY(!bar()->isActive());
        QCOMPARE(focused(), QStringLiteral("sectionGrid9"));

        // Alt held for a combination with another key is not Alt alone.
        QWidget *grid = QApplication::focusWidget();
        QTest::keyPress(grid, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(grid, Qt::Key_X, Qt::AltModifier);
        QTest::keyRelease(grid, Qt::Key_Alt, Qt::NoModifier);
        QVERIFY(!bar()->isActive());
        QCOMPARE(focused(), QStringLiteral("sectionGrid9"));

        // The focus taken elsewhere (a click on the selector) ends the bar's turn there.
        alt();
        QVERIFY(bar()->isActive());
        windows.mainWindow()->institutionSelector->setFocus(Qt::MouseFocusReason);
        QVERIFY(!bar()->isActive());
        QCOMPARE(focused(), QStringLiteral("institutionSelector"));
        QVERIFY(recorder->messages.isEmpty());
    }

    // Enter on a drop-down's entry runs its command once the focus is back
    // where it was; Enter on an entry without a drop-down runs it too.
    void enterRunsTheEntryChosen()
    {
        showSection(9);
        focusGrid(QStringLiteral("sectionGrid9"), 1, 2);
        alt();
        press(Qt::Key_Left);
        press(Qt::Key_Left);
        press(Qt::Key_Left);
        QCOMPARE(focused(), QStringLiteral("bar:Справка"));
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        QCOMPARE(openDropDown(), QStringLiteral("Справка / О Программе"));
        QString opened;
        QString focusWhileOpen;
        onModal([&](QWidget *w) {
            opened = w->metaObject()->className();
            focusWhileOpen = windows.mainWindow()->focusWidget() ? windows.mainWindow()->focusWidget()->objectName() : QString();
            w->close();
        });
        press(Qt::Key_Return);
        flushDeletes();
        QCOMPARE(opened, QStringLiteral("qira::AboutDialog"));
        QVERIFY(!bar()->isActive());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        // The window's focus was back on the grid while the command ran, and it
        // is there when the window is active again.
        QCOMPARE(focusWhileOpen, QStringLiteral("sectionGrid9"));
        QVERIFY(windows.mainWindow()->focusWidget());
        QCOMPARE(windows.mainWindow()->focusWidget()->objectName(), QStringLiteral("sectionGrid9"));
        windows.mainWindow()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(windows.mainWindow()));
        QCOMPARE(focused(), QStringLiteral("sectionGrid9"));

        // "Выйти", the last entry, closes the window.
        alt();
        press(Qt::Key_End);
        QCOMPARE(focused(), QStringLiteral("bar:Выйти"));
        press(Qt::Key_Return);
        flushDeletes();
        QVERIFY(!windows.mainWindow());
    }

    // Ctrl+Tab and Ctrl+PgDn show the next section, Ctrl+Shift+Tab and Ctrl+PgUp
    // the one before, from a cell, a cell being typed into, the organisation
    // selector and a row page of a speciality section; Tab stays in the grid.
    void sectionsTurnFromAnywhereInThePage()
    {
        struct Case {
            const char *name;
            int key;
            Qt::KeyboardModifiers mods;
            int step;
        };
        const QList<Case> cases{
            {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 1},
            {"Ctrl+PgDn", Qt::Key_PageDown, Qt::ControlModifier, 1},
            {"Ctrl+Shift+Tab", Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, -1},
            {"Ctrl+Shift+Backtab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
            {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, -1},
        };
        const int count = pc()->count();
        for (const Case &c : cases) {
            // From a cell of section 2.2 (index 8).
            showSection(9);
            focusGrid(QStringLiteral("sectionGrid9"), 0, 2);
            press(c.key, c.mods);
            QVERIFY2(pc()->currentIndex() == 8 + c.step, c.name);
            // The keys go on into the grid of the page now shown.
            QVERIFY2(pages()->boundGrids().value(0) && pages()->boundGrids().value(0)->hasFocus(), c.name);
            // Round from the first page to the last and back.
            pc()->setCurrentIndex(c.step > 0 ? count - 1 : 0);
            pages()->boundGrids().value(0)->setFocus();
            press(c.key, c.mods);
            QVERIFY2(pc()->currentIndex() == (c.step > 0 ? 0 : count - 1), c.name);
            // From the organisation selector.
            showSection(9);
            windows.mainWindow()->institutionSelector->setFocus();
            press(c.key, c.mods);
            QVERIFY2(pc()->currentIndex() == 8 + c.step, c.name);
            QVERIFY2(windows.mainWindow()->institutionSelector->hasFocus(), c.name);
            // On a row page of 2.1.2 (index 3) the section turns, not the row page.
            showSection(4);
            pages()->innerPages(4)->setCurrentIndex(1);
            focusGrid(QStringLiteral("rowGrid4_2"), 0, 0);
            press(c.key, c.mods);
            QVERIFY2(pc()->currentIndex() == 3 + c.step, c.name);
        }

        // A value being typed is stored before the page turns.
        showSection(9);
        SectionGrid *grid = focusGrid(QStringLiteral("sectionGrid9"), 1, 2);
        press(Qt::Key_4);
        press(Qt::Key_2);
        QVERIFY(grid->isEditing());
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(pages()->visibleSection(), 10);
        QCOMPARE(stored(9, 2, 3).toDouble(), 42.0);

        // Tab alone moves between the cells of the grid.
        showSection(9);
        grid = focusGrid(QStringLiteral("sectionGrid9"), 1, 2);
        press(Qt::Key_Tab);
        QCOMPARE(pages()->visibleSection(), 9);
        QVERIFY(grid->hasFocus());
        QCOMPARE(grid->currentIndex().row(), 1);
        QVERIFY(grid->currentIndex().column() > 2);
        QVERIFY(recorder->messages.isEmpty());
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
