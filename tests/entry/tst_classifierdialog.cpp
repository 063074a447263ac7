// The classifier pick dialogs driven from the speciality row pages of the main
// window: the ellipsis button and its menu, adding from each dialog and
// deleting again with the totals read back from the database file, a duplicate
// refused, the delete question answered No, an edit still open when deleting,
// sorting by a title click, the classifier filter and the search.

#include "support/programfolder.h"

#include "core/formglobals.h"
#include "core/messages.h"
#include "data/defaultdb.h"
#include "data/dm.h"
#include "entry/classifier_controller.h"
#include "entry/classifierdialog.h"
#include "entry/model/classifierpick.h"
#include "entry/model/sectionmodel.h"
#include "entry/sectiongrid.h"
#include "entry/sectionpages.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace qira;
using namespace qira::test;

namespace {

// ID of the one institution that start() inserts. dicsOf() and stored() filter T_DATA by it, and
// the rows that ellipsisButtonOnRowPages() inserts carry the same 1 as a literal, so the two must
// change together.
constexpr int kHead = 1;

} // namespace

// Qt Test calls init() before and cleanup() after each test function and each data row, so every
// run works on a database of its own. A test calls start(), then showRowPage(), then openDialog(),
// pick() and deleteCurrent(). The outcome is checked twice: in the row model behind the page, and
// through dicsOf() and stored(), which query the database file itself.
class TestClassifierDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void ellipsisButtonOnRowPages();
    void addThenDelete_data();
    void addThenDelete();
    void duplicateRefused();
    void deleteAnsweredNoKeepsTheRow();
    void deleteStoresTheOpenEditFirst();
    void titleClickSorts();
    void filterAndEmptyResult();
    void searchWithCtrlF();
    void enterOnARowPicksIt();
    void enterInTheSearchTextFindsNext();

private:
    // The callback runs on the setup connection, before the data module opens the file, so the
    // main window starts with whatever it inserted or deleted.
    void start(const std::function<void(Database &)> &extra = {});
    SectionPages *pages() const { return windows.mainWindow()->sectionPages(); }
    // The tag is the section number. voItem is the position of the radio button and not the stored
    // form of study: items 0, 1 and 2 stand for ID_VO 1, 3 and 5.
    void showRowPage(int tag, int voItem, int page);
    SectionGrid *rowGrid() const;
    ClassifierDialog *openDialog();
    // Picks the entry of the list with this ID_DIC and presses "Добавить" (or double-clicks it).
    void pick(ClassifierDialog *dialog, int idDic, bool doubleClick);
    void deleteCurrent(MsgButton answer);
    // The classifier IDs stored for one report row, in ascending order and without the total.
    QList<int> dicsOf(int vo, int section, int row) const;
    // The value of one GR column, where dic 0 asks for the total row. The result is a null
    // QVariant both when there is no such row and when the column is NULL.
    QVariant stored(int vo, int section, int row, int dic, int gr) const;

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<ScopedMessageRecorder> recorder;
    std::unique_ptr<DataModule> dm;
    // One object serves all the tests. cleanup() closes the main window it holds, and the next
    // start() hands the object to a new data module.
    WidgetStartWindows windows;
};

void TestClassifierDialog::init()
{
    folder = std::make_unique<ProgramFolder>();
    recorder = std::make_unique<ScopedMessageRecorder>();
}

void TestClassifierDialog::cleanup()
{
    // The window is closed before the data module it was started from is destroyed, and the folder
    // with the database file goes last. The check for null matters when a test ends before it has
    // a main window.
    if (windows.mainWindow())
        windows.mainWindow()->close();
    flushDeletes();
    dm.reset();
    recorder.reset();
    folder.reset();
}

void TestClassifierDialog::start(const std::function<void(Database &)> &extra)
{
    buildDefaultDatabase(folder->dbPath());
    {
        // The block ends the life of the setup connection before the data module is created on the
        // same file.
        Database db(QStringLiteral("setup"));
        db.connect(folder->dbPath());
        // The institution is its own parent: ID and PARENT_ID are both kHead.
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"),
                {kHead, kHead, QStringLiteral("Университет")});
        if (extra)
            extra(db);
    }
    dm = std::make_unique<DataModule>();
    QVERIFY(dm->start(windows));
    QVERIFY(windows.mainWindow());
    QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));
}

void TestClassifierDialog::showRowPage(int tag, int voItem, int page)
{
    QTabWidget *pc = windows.mainWindow()->sectionTabs;
    // Tabs are matched by their "Tag" property and not by position, so their order may change
    // without touching the tests.
    for (int i = 0; i < pc->count(); ++i)
        if (pc->widget(i)->property("Tag").toInt() == tag)
            pc->setCurrentIndex(i);
    QCOMPARE(pages()->visibleSection(), tag);
    // click() is used because setChecked() would not emit clicked(), the signal a user's choice
    // sends.
    pages()->radioGroup(tag)->findChildren<QRadioButton *>().at(voItem)->click();
    pages()->innerPages(tag)->setCurrentIndex(page);
    QVERIFY(rowGrid());
}

SectionGrid *TestClassifierDialog::rowGrid() const
{
    // The row model is shared by the pages, so the grid that has it as its model is the one now on
    // show. QVERIFY returns without a value and cannot stand in a function with a result, so a
    // miss is returned as null and checked in showRowPage().
    for (SectionGrid *grid : pages()->boundGrids())
        if (grid->model() == pages()->rowsModel())
            return grid;
    return nullptr;
}

ClassifierDialog *TestClassifierDialog::openDialog()
{
    // The action is triggered directly, without popping up the menu. The dialog is modal but does
    // not block here: trigger() returns while it is open, and the controller then hands out the
    // pointer.
    QMenu *menu = windows.mainWindow()->classifier().rowMenu();
    menu->actions().at(0)->trigger();
    return windows.mainWindow()->classifier().openDialog();
}

void TestClassifierDialog::pick(ClassifierDialog *dialog, int idDic, bool doubleClick)
{
    entry::ClassifierList *list = dialog->list();
    int row = -1;
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->entry(r).idDic == idDic)
            row = r;
    QVERIFY2(row >= 0, "entry not in the list");
    QTableView *grid = dialog->listView;
    // A row out of sight has a rectangle outside the viewport, where a click would miss it, so the
    // list is scrolled before the rectangle is taken. Column 1 exists in both kinds of dialog: it
    // is the name in the two-column one and the code in the three-column one.
    grid->scrollTo(list->index(row, 1));
    const QRect cell = grid->visualRect(list->index(row, 1));
    // This click only makes the row current. Both ways of adding below then act on the same entry,
    // and the comparison stops the helper if the click landed elsewhere.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(grid->currentIndex().row(), row);
    if (doubleClick)
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    else
        QTest::mouseClick(dialog->addButton, Qt::LeftButton);
}

void TestClassifierDialog::deleteCurrent(MsgButton answer)
{
    // The answer has to be queued first, because the question is asked while trigger() is still
    // running.
    recorder->answers << answer;
    windows.mainWindow()->classifier().rowMenu()->actions().at(1)->trigger();
}

QList<int> TestClassifierDialog::dicsOf(int vo, int section, int row) const
{
    QList<int> out;
    // Totals are kept in the same table under DIC_VAL 0, so they are left out here. The order is
    // by ID and not by time of adding, so expected lists must be sorted in the same way.
    for (const QVariantList &r :
         folder->rows(QStringLiteral("SELECT DIC_VAL FROM T_DATA WHERE ID = %1 AND ID_FORM = %2 AND ID_VO = %3 AND "
                                     "ID_SECTION = %4 AND ID_ROW = %5 AND DIC_VAL <> 0 ORDER BY DIC_VAL")
                          .arg(kHead)
                          .arg(kFormId)
                          .arg(vo)
                          .arg(section)
                          .arg(row)))
        out << r.first().toInt();
    return out;
}

QVariant TestClassifierDialog::stored(int vo, int section, int row, int dic, int gr) const
{
    const QList<QVariantList> rows = folder->rows(
        QStringLiteral("SELECT GR%1 FROM T_DATA WHERE ID = %2 AND ID_FORM = %3 AND ID_VO = %4 AND ID_SECTION = %5"
                       " AND ID_ROW = %6 AND DIC_VAL = %7")
            .arg(gr)
            .arg(kHead)
            .arg(kFormId)
            .arg(vo)
            .arg(section)
            .arg(row)
            .arg(dic));
    return rows.isEmpty() ? QVariant() : rows.first().first();
}

// ---------------------------------------------------------------- the button

void TestClassifierDialog::ellipsisButtonOnRowPages()
{
    // Two entries are put on row 1 of section 3 before the window opens. This gives page 0 a
    // second line for the right click below and leaves page 1 of the same section empty.
    start([](Database &db) {
        db.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) SELECT "
                               "1, 2306, 1, 3, 1, ID_DIC FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 62 "
                               "ORDER BY ID_DIC LIMIT 2"));
    });
    QMenu *menu = windows.mainWindow()->classifier().rowMenu();
    QCOMPARE(menu->objectName(), QStringLiteral("rowMenu"));
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    // The order matters as well as the texts: openDialog() triggers action 0 and deleteCurrent()
    // action 1.
    QCOMPARE(texts, (QStringList{QStringLiteral("Добавить запись"), QStringLiteral("Удалить запись")}));

    // Every row page of every speciality section has the button; the totals grids have none.
    for (int section : entry::specialitySections()) {
        QTabWidget *pc = windows.mainWindow()->sectionTabs;
        pc->setCurrentWidget(pc->findChild<QWidget *>(QStringLiteral("sectionPage%1").arg(section)));
        QTabWidget *inner = pages()->innerPages(section);
        QVERIFY(inner);
        for (int p = 0; p < inner->count(); ++p) {
            auto *grid = pages()->grid(inner->widget(p)->property("grid").toString());
            QVERIFY(grid);
            auto *button = grid->findChild<QToolButton *>(QStringLiteral("rowMenuButton"));
            // The row pages come first among the inner pages and the totals after them. With a row
            // page count of 3, for example, pages 0 to 2 must have the button and page 3 must not.
            QCOMPARE(button != nullptr, p < entry::rowPageCount(section));
            if (button)
                QCOMPARE(button->menu(), menu);
        }
    }

    // On the current row of the name column, at its right edge, over the frozen part.
    showRowPage(3, 0, 0);
    SectionGrid *grid = rowGrid();
    auto *button = grid->findChild<QToolButton *>(QStringLiteral("rowMenuButton"));
    // The button is placed through the event loop, so the test polls instead of checking once.
    QTRY_VERIFY(button->isVisible());
    const QRect cell = grid->visualRect(grid->model()->index(0, 0));
    // visualRect() counts from the viewport and geometry() from the button's parent, so the
    // viewport's offset is added. QRect::right() is left plus width minus 1: a viewport at 30 with
    // a column of 200 gives 229.
    QCOMPARE(button->geometry().right(), grid->viewport()->geometry().left() + grid->columnWidth(0) - 1);
    QCOMPARE(button->geometry().top(), grid->viewport()->geometry().top() + cell.top());
    // A right click opens the same menu over the row under the mouse, which becomes current.
    const QPoint second = grid->visualRect(grid->model()->index(1, 3)).center();
    // The event is built by hand because a right click simulated by QTest sends only mouse events
    // and no context menu event. sendEvent() delivers it at once, so the current row can be
    // compared on the next line.
    QContextMenuEvent click(QContextMenuEvent::Mouse, second, grid->viewport()->mapToGlobal(second));
    QApplication::sendEvent(grid->viewport(), &click);
    QCOMPARE(grid->currentIndex().row(), 1);
    QTRY_VERIFY(menu->isVisible());
    menu->close();
    // The click was in column 3, but the button stays in the name column and only moves down to
    // the row that became current.
    QTRY_COMPARE(button->geometry().top(),
                 grid->viewport()->geometry().top() + grid->visualRect(grid->model()->index(1, 0)).top());

    // An empty row page shows it on its first line, so the first row can be added.
    showRowPage(3, 0, 1);
    // The button is looked up again because this page has a grid of its own.
    button = rowGrid()->findChild<QToolButton *>(QStringLiteral("rowMenuButton"));
    QCOMPARE(rowGrid()->model()->rowCount(), 0);
    QTRY_VERIFY(button->isVisible());
}

// ---------------------------------------------------------------- add, delete

void TestClassifierDialog::addThenDelete_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("voItem");
    // The form of study that the click on voItem must leave in CurrentStudyForm, and the ID_VO
    // under which rows are stored.
    QTest::addColumn<int>("vo");
    QTest::addColumn<int>("page");
    // The stored ID_ROW. It is page + 1 in the sections used here except 19, where page 0 is row 3
    // and page 1 is row 6.
    QTest::addColumn<int>("row");
    // True where the dialog has the classifier filter and therefore a third column in front of the
    // code and the name.
    QTest::addColumn<bool>("spec");
    QTest::addColumn<QString>("caption");
    // The query has no ORDER BY, since the test appends one before running it.
    QTest::addColumn<QString>("entries"); // the list the dialog must show

    QTest::newRow("2.1.1 bachelor") << 3 << 0 << 1 << 0 << 1 << false << "Справочник по направлениям подготовки"
                                    << "SELECT ID_DIC FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 62";
    QTest::newRow("2.1.2 specialist") << 4 << 0 << 1 << 1 << 2 << true << "Справочник по специальностям"
                                      << "SELECT ID_DIC FROM T_DIC_NPS WHERE KVAL = 65";
    QTest::newRow("2.1.4 part-time master") << 6 << 1 << 3 << 2 << 3 << false
                                            << "Справочник по направлениям подготовки"
                                            << "SELECT ID_DIC FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 68";
    QTest::newRow("2.11 master") << 18 << 0 << 1 << 2 << 3 << true << "Справочник по направлениям подготовки"
                                 << "SELECT ID_DIC FROM T_DIC_NPS WHERE KVAL = 68";
    QTest::newRow("2.12 row 06 extramural") << 19 << 2 << 5 << 1 << 6 << false << "Справочник по государствам"
                                            << "SELECT ID_DIC FROM T_DIC_REPUBLIC";
}

void TestClassifierDialog::addThenDelete()
{
    QFETCH(int, section);
    QFETCH(int, voItem);
    QFETCH(int, vo);
    QFETCH(int, page);
    QFETCH(int, row);
    QFETCH(bool, spec);
    QFETCH(QString, caption);
    QFETCH(QString, entries);
    start();
    showRowPage(section, voItem, page);
    QCOMPARE(CurrentStudyForm, vo);

    ClassifierDialog *dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    // Together the two casts prove that the dialog is of exactly one of the two kinds.
    QCOMPARE(qobject_cast<FilteredClassifierDialog *>(dialog) != nullptr, spec);
    QCOMPARE(qobject_cast<PlainClassifierDialog *>(dialog) != nullptr, !spec);
    QCOMPARE(dialog->windowTitle(), caption);
    QCOMPARE(dialog->hintLabel->text(), QStringLiteral("Для поиска записи в таблице нажмите [Ctrl]+[F] "));
    QHeaderView *header = dialog->listView->horizontalHeader();
    // Code and name are the last two columns in both kinds, so the checks count from the end: the
    // code is column 1 of 3 or column 0 of 2.
    QCOMPARE(header->count(), spec ? 3 : 2);
    QCOMPARE(dialog->list()->headerData(header->count() - 2, Qt::Horizontal).toString(), QStringLiteral("Код"));
    QCOMPARE(header->sectionSize(header->count() - 2), 83);
    QCOMPARE(dialog->list()->headerData(header->count() - 1, Qt::Horizontal).toString(),
             entry::pickListFor(section, page).nameTitle);
    if (spec) {
        QCOMPARE(dialog->list()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Класси- фикатор"));
        // At least its designed width, and never narrower than its longest value.
        QVERIFY(header->sectionSize(0) >= 70);
        QVERIFY(header->sectionSize(0) >= dialog->listView->fontMetrics().horizontalAdvance(
                                               entry::typeOrder1061()));
    }
    QList<int> offered;
    for (int r = 0; r < dialog->list()->rowCount(); ++r)
        offered << dialog->list()->entry(r).idDic;
    // The list has a display order of its own. Sorting both sides by ID compares only which
    // entries are offered.
    std::sort(offered.begin(), offered.end());
    QList<int> expected;
    for (const QVariantList &r : folder->rows(entries + QStringLiteral(" ORDER BY ID_DIC")))
        expected << r.first().toInt();
    QCOMPARE(offered, expected);

    // Two entries, one by the button and one by a double click; the dialog stays open.
    const int first = expected.at(1);
    const int second = expected.at(0);
    pick(dialog, first, false);
    pick(dialog, second, true);
    QVERIFY(dialog->isVisible());
    QVERIFY2(recorder->messages.isEmpty(), qPrintable(recorder->lastText()));
    QCOMPARE(dicsOf(vo, section, row), (QList<int>{second, first}));
    for (int gr : {entry::specialityValueColumns(section).first, 63}) {
        QCOMPARE(stored(vo, section, row, first, gr).toDouble(), 0.0);
        QVERIFY(!stored(vo, section, row, first, gr).isNull());
    }
    // The row page shows both at once, by their names, the last one added current.
    SectionGrid *grid = rowGrid();
    entry::SectionModel *rows = pages()->rowsModel();
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(grid->currentIndex().row(), rows->rowOf(row, second));
    // The list in the dialog still stands on the entry picked last, so its code and name give the
    // text expected in the row page.
    const entry::ClassifierEntry picked = dialog->list()->entry(dialog->listView->currentIndex().row());
    QCOMPARE(rows->index(rows->rowOf(row, second), 0).data().toString(),
             picked.kod + QLatin1Char(' ') + picked.name);
    QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    QTRY_VERIFY(!windows.mainWindow()->classifier().openDialog());

    // A value on the first one, then the second deleted: the total row is the first's value.
    const int gr = entry::specialityValueColumns(section).first;
    // Model column 1 is the first value column of the section, the one stored in GR with the
    // number gr. The value is passed as text, as an editor would give it.
    QVERIFY(rows->setData(rows->index(rows->rowOf(row, first), 1), QStringLiteral("7")));
    // Deleting acts on the current row, so it is moved explicitly to the entry that has no value.
    grid->setCurrentIndex(rows->index(rows->rowOf(row, second), 0));
    deleteCurrent(Ok);
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].caption, QStringLiteral("Сообщение"));
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Information);
    QCOMPARE(recorder->messages[0].text, QStringLiteral("Удалить запись?"));
    QCOMPARE(recorder->messages[0].buttons, MsgButtons(Ok | Cancel));
    QCOMPARE(dicsOf(vo, section, row), QList<int>{first});
    // The total is kept under DIC_VAL 0. With 7 on the first entry and 0 on the deleted one it
    // must still be 7. Outside section 19 row 4 sums up the rows, and as only one of them is
    // filled it is 7 too.
    QCOMPARE(stored(vo, section, row, 0, gr).toDouble(), 7.0);
    if (section != 19)
        QCOMPARE(stored(vo, section, 4, 0, gr).toDouble(), 7.0);
    QCOMPARE(rows->rowCount(), 1);

    // The last one deleted: its total rows are gone from the file.
    deleteCurrent(Ok);
    QCOMPARE(dicsOf(vo, section, row), QList<int>{});
    // Null is expected here and not 0: with no entry left, the total row itself must be gone.
    QVERIFY(stored(vo, section, row, 0, gr).isNull());
    if (section != 19)
        QVERIFY(stored(vo, section, 4, 0, gr).isNull());
    QCOMPARE(rows->rowCount(), 0);
    // Nothing left to delete: asked, and nothing happens.
    deleteCurrent(Ok);
    // Three questions for two deletes: the question is asked on an empty page too, and its queued
    // answer is used up there.
    QCOMPARE(recorder->messages.size(), 3);
}

void TestClassifierDialog::duplicateRefused()
{
    start();
    showRowPage(5, 0, 0);
    ClassifierDialog *dialog = openDialog();
    const entry::ClassifierEntry e = dialog->list()->entry(2);
    pick(dialog, e.idDic, false);
    QVERIFY(recorder->messages.isEmpty());
    // Both ways of adding are tried on the entry already present, and each must give one warning.
    pick(dialog, e.idDic, true);
    pick(dialog, e.idDic, false);
    QCOMPARE(recorder->messages.size(), 2);
    for (const auto &m : recorder->messages) {
        QCOMPARE(m.caption, QStringLiteral("Ошибка"));
        QCOMPARE(m.icon, MsgIcon::Warning);
        QCOMPARE(m.text, entry::duplicateSpecialityText(e.kod + QLatin1Char(' ') + e.name));
    }
    QCOMPARE(dicsOf(1, 5, 1), QList<int>{e.idDic});
    QCOMPARE(pages()->rowsModel()->rowCount(), 1);
    QVERIFY(dialog->isVisible());
    // The same entry on another form of study is another row.
    dialog->close();
    // Radio item 2 is form of study 5, so the same entry is stored under another ID_VO. The
    // message count staying at 2 shows that it was not refused.
    showRowPage(5, 2, 0);
    dialog = openDialog();
    pick(dialog, e.idDic, false);
    QCOMPARE(recorder->messages.size(), 2);
    QCOMPARE(dicsOf(5, 5, 1), QList<int>{e.idDic});
}

void TestClassifierDialog::deleteAnsweredNoKeepsTheRow()
{
    start();
    // Page 2 of section 8 is stored as row 3, the row number queried below.
    showRowPage(8, 0, 2);
    ClassifierDialog *dialog = openDialog();
    const int dic = dialog->list()->entry(0).idDic;
    pick(dialog, dic, false);
    dialog->close();
    // The question offers Ok and Cancel, so the answer "No" is Cancel here.
    deleteCurrent(Cancel);
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->lastText(), QStringLiteral("Удалить запись?"));
    QCOMPARE(dicsOf(1, 8, 3), QList<int>{dic});
    QCOMPARE(pages()->rowsModel()->rowCount(), 1);
}

// Cells are written as they are typed: an edit still open is stored before
// the delete, and the delete happens.
void TestClassifierDialog::deleteStoresTheOpenEditFirst()
{
    start();
    showRowPage(7, 0, 1);
    ClassifierDialog *dialog = openDialog();
    const int a = dialog->list()->entry(0).idDic;
    const int b = dialog->list()->entry(1).idDic;
    pick(dialog, a, false);
    pick(dialog, b, false);
    dialog->close();
    SectionGrid *grid = rowGrid();
    entry::SectionModel *rows = pages()->rowsModel();
    const int gr = entry::specialityValueColumns(7).first;
    // Typing on b's row, the editor still open, then "Удалить запись": b is deleted.
    grid->setFocus();
    grid->setCurrentIndex(rows->index(rows->rowOf(2, b), 1));
    // A digit typed on the grid opens the editor with it. The check that follows is needed because
    // without an open editor the delete would not exercise this case at all.
    QTest::keyClick(grid, '4');
    QVERIFY(grid->isEditing());
    deleteCurrent(Ok);
    QCOMPARE(dicsOf(1, 7, 2), QList<int>{a});
    // The 4 typed on b was counted and then left with b. The total is back to the 0 of a, where a
    // forgotten recalculation would still show 4.
    QCOMPARE(stored(1, 7, 2, 0, gr).toDouble(), 0.0);

    // The same again on the last row: the 6 is stored, the row deleted, and the total row goes
    // with it instead of staying behind with a 6.
    grid->setCurrentIndex(rows->index(rows->rowOf(2, a), 1));
    QTest::keyClick(grid, '6');
    QVERIFY(grid->isEditing());
    deleteCurrent(Ok);
    QVERIFY(!grid->isEditing());
    QCOMPARE(dicsOf(1, 7, 2), QList<int>{});
    QVERIFY(stored(1, 7, 2, 0, gr).isNull());
}

// ---------------------------------------------------------------- sort, filter, search

void TestClassifierDialog::titleClickSorts()
{
    start();
    showRowPage(4, 0, 0);
    auto *dialog = qobject_cast<FilteredClassifierDialog *>(openDialog());
    QVERIFY(dialog);
    QHeaderView *header = dialog->listView->horizontalHeader();
    entry::ClassifierList *list = dialog->list();
    // Mouse events of a header go to its viewport. The click is aimed at the middle of the title,
    // away from the edges where a press would start a resize.
    auto clickTitle = [&](int col) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(col) + header->sectionSize(col) / 2,
                                 header->height() / 2));
    };
    // The entry is remembered by ID because its row number changes with every sort.
    const int chosen = list->entry(3).idDic;
    dialog->listView->selectRow(3);

    clickTitle(0); // TYPE, descending first
    QCOMPARE(list->sortText(), QStringLiteral("[TYPE] DESC"));
    clickTitle(1); // then KOD, descending; TYPE keeps its marker
    QCOMPARE(list->sortText(), QStringLiteral("[KOD] DESC"));
    QVERIFY(!list->markerUp(1));
    // The markers are kept per column: 0 and 1 have both been sorted descending, while 2 has not
    // been clicked and still points up.
    QVERIFY(!list->markerUp(0));
    QVERIFY(list->markerUp(2));
    QStringList codes;
    for (int r = 0; r < list->rowCount(); ++r)
        codes << list->entry(r).kod;
    QStringList expected = codes;
    std::sort(expected.begin(), expected.end(), std::greater<QString>());
    QCOMPARE(codes, expected);
    // The chosen entry stays chosen.
    QCOMPARE(list->entry(dialog->listView->currentIndex().row()).idDic, chosen);
    clickTitle(1);
    QCOMPARE(list->sortText(), QStringLiteral("[KOD] ASC"));
    // The codes were sorted descending, so the last of them is the smallest and must now come
    // first.
    QCOMPARE(list->entry(0).kod, expected.last());
    clickTitle(2);
    QCOMPARE(list->sortText(), QStringLiteral("[NAME] DESC"));
}

void TestClassifierDialog::filterAndEmptyResult()
{
    // No ОКСО entry for masters in this database.
    start([](Database &db) { db.exec(QStringLiteral("DELETE FROM T_DIC_NPS WHERE LIST_ID = 2 AND KVAL = 68")); });
    showRowPage(4, 0, 1);
    auto *dialog = qobject_cast<FilteredClassifierDialog *>(openDialog());
    QVERIFY(dialog);
    QCOMPARE(dialog->filterGroup->title(), QStringLiteral("Выбор классификатора"));
    QCOMPARE(dialog->filterGroup->items(), (QStringList{QStringLiteral("Все НП(С)"),
                                                         QStringLiteral("1 - по приказу 1061"),
                                                         QStringLiteral("2 - ОКСО")}));
    QCOMPARE(dialog->filterGroup->itemIndex(), 0);
    QVERIFY(dialog->noteLabel->text().contains(QStringLiteral("1061")));
    QVERIFY(dialog->noteLabel->text().contains(QStringLiteral("ОК 009-2003")));
    const int all = dialog->list()->rowCount();
    // The dialog is captured by reference, so the same lambda works on the second dialog after the
    // variable is reassigned below.
    auto choose = [&](int item) { dialog->filterGroup->findChildren<QRadioButton *>().at(item)->click(); };

    struct Case {
        int item;
        QString filter;
        int count;
    };
    // Page 1 offers the entries with KVAL 65, and the counts come from the file. "All" is chosen
    // last, so it has to lift a filter that was really set.
    const QList<Case> cases{
        {2, QStringLiteral("TYPE = 'ОКСО'"),
         folder->rows(QStringLiteral("SELECT COUNT(*) FROM T_DIC_NPS WHERE LIST_ID = 2 AND KVAL = 65"))[0][0].toInt()},
        {1, QStringLiteral("TYPE = 'Перечень по приказу 1061'"),
         folder->rows(QStringLiteral("SELECT COUNT(*) FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 65"))[0][0].toInt()},
        {0, QString(), all},
    };
    for (const Case &c : cases) {
        choose(c.item);
        QCOMPARE(dialog->list()->filterText(), c.filter);
        QCOMPARE(dialog->list()->rowCount(), c.count);
    }
    dialog->close();

    // Masters: "2 - ОКСО" leaves nothing, and "Добавить" closes the dialog without adding.
    showRowPage(4, 0, 2);
    dialog = qobject_cast<FilteredClassifierDialog *>(openDialog());
    choose(2);
    QCOMPARE(dialog->list()->rowCount(), 0);
    QTest::mouseClick(dialog->addButton, Qt::LeftButton);
    QTRY_VERIFY(!windows.mainWindow()->classifier().openDialog());
    QCOMPARE(dicsOf(1, 4, 3), QList<int>{});
    QVERIFY(recorder->messages.isEmpty());
}

void TestClassifierDialog::searchWithCtrlF()
{
    start();
    showRowPage(19, 0, 0);
    ClassifierDialog *dialog = openDialog();
    entry::ClassifierList *list = dialog->list();
    // The last row but one, so the search has to travel down the list.
    const int target = list->rowCount() - 2;
    const entry::ClassifierEntry wanted = list->entry(target);

    dialog->listView->setFocus();
    QTest::keyClick(dialog->listView, Qt::Key_F, Qt::ControlModifier);
    auto *search = dialog->findChild<QDialog *>(QStringLiteral("searchDialog"));
    QVERIFY(search);
    QTRY_VERIFY(search->isVisible());
    auto *text = search->findChild<QLineEdit *>(QStringLiteral("searchText"));
    auto *next = search->findChild<QPushButton *>(QStringLiteral("findNextButton"));
    // The search window leaves the row found in sight: none of it lies under the window.
    const auto foundInSight = [&] {
        QTableView *grid = dialog->listView;
        const int row = grid->currentIndex().row();
        const QRect found(grid->viewport()->mapToGlobal(QPoint(0, grid->rowViewportPosition(row))),
                          QSize(grid->viewport()->width(), grid->rowHeight(row)));
        return grid->rowViewportPosition(row) >= 0 && !search->frameGeometry().intersects(found);
    };
    // Five characters from the second one on, in lower case, test both a match inside a name and
    // one that ignores case. Another country may contain the same letters, so the check below
    // accepts any row holding them.
    text->setText(wanted.name.mid(1, 5).toLower()); // Cyrillic: QTest types Latin-1 only
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(list->entry(dialog->listView->currentIndex().row()).name.contains(
                 wanted.name.mid(1, 5), Qt::CaseInsensitive),
             true);
    QVERIFY(foundInSight());
    QVERIFY(recorder->messages.isEmpty());

    text->setText(QStringLiteral("Атлантида"));
    const int before = dialog->listView->currentIndex().row();
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].caption, QStringLiteral("Сообщение"));
    QCOMPARE(recorder->lastText(), QStringLiteral("Запись, содержащая \"Атлантида\", не найдена."));
    // A search without a result must leave the current row where it was.
    QCOMPARE(dialog->listView->currentIndex().row(), before);

    // A long search text is repeated up to its first 100 characters, then "…";
    // the words around it stay; a text of exactly 100 is repeated whole.
    const struct {
        QString typed;
        QString shown;
    } longTexts[] = {
        {QString(100, u'Ж'), QString(100, u'Ж')},
        {QString(101, u'Ж'), QString(100, u'Ж') + QChar(0x2026)},
        {QStringLiteral("  ") + QString(1000, u'Ж') + QStringLiteral("  "), QString(100, u'Ж') + QChar(0x2026)},
        // An emoji across the cut is not split in half.
        {QString(99, u'Ж') + QStringLiteral("\U0001F600") + QString(10, u'Ж'), QString(99, u'Ж') + QChar(0x2026)},
    };
    // Third case: the spaces around the text are dropped before counting, otherwise only 98
    // letters would be shown. Fourth case: the emoji takes two UTF-16 units, the 100th and the
    // 101st, so a cut after 100 would keep half of it; the text is cut after 99 instead.
    for (const auto &c : longTexts) {
        recorder->clear();
        text->setText(c.typed);
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(recorder->messages.size(), 1);
        QCOMPARE(recorder->lastText(), QStringLiteral("Запись, содержащая \"%1\", не найдена.").arg(c.shown));
    }

    // Rows found one after another, wherever the grid shows them.
    text->setText(QStringLiteral("1"));
    for (int i = 0; i < 12; ++i) {
        QTest::mouseClick(next, Qt::LeftButton);
        QVERIFY2(foundInSight(), qPrintable(QString::number(dialog->listView->currentIndex().row())));
    }
    recorder->clear();
    // The presses above may have left any row current, so the search for the code starts again
    // from the top.
    dialog->listView->selectRow(0);

    // Found by code too, and "Добавить" takes the entry found.
    text->setText(wanted.kod);
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(dialog->listView->currentIndex().row(), target);
    QVERIFY(foundInSight());
    search->close();
    QTest::mouseClick(dialog->addButton, Qt::LeftButton);
    // The entry is stored under row 3, the row of page 0 in section 19.
    QCOMPARE(dicsOf(1, 19, 3), QList<int>{wanted.idDic});
}

// Enter on a row of the list does what a double click does: the row page gets
// the entry, and the dialog stays open for the next one, which the arrows reach.
void TestClassifierDialog::enterOnARowPicksIt()
{
    start();
    showRowPage(4, 0, 1);
    ClassifierDialog *dialog = openDialog();
    QVERIFY(dialog && dialog->isVisible());
    entry::ClassifierList *list = dialog->list();
    QVERIFY(list->rowCount() >= 2);
    QTableView *grid = dialog->listView;
    const QRect cell = grid->visualRect(list->index(0, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // The keys go to the widget that really has the focus in the dialog, after a check that this
    // is the list.
    QWidget *focus = dialog->focusWidget();
    QCOMPARE(focus, static_cast<QWidget *>(grid));
    QTest::keyClick(focus, Qt::Key_Return);
    QTest::keyClick(focus, Qt::Key_Down);
    // Return and the Enter of the keypad are different key codes, so each of them is used once.
    QTest::keyClick(focus, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY2(recorder->messages.isEmpty(), qPrintable(recorder->lastText()));
    QVERIFY(dialog->isVisible());
    QList<int> expected{list->entry(0).idDic, list->entry(1).idDic};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(dicsOf(1, 4, 2), expected);
    QCOMPARE(pages()->rowsModel()->rowCount(), 2);
    // Enter again on the same row: refused with the message a double click gets.
    QTest::keyClick(focus, Qt::Key_Return);
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(dicsOf(1, 4, 2), expected);
    QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    QTRY_VERIFY(!windows.mainWindow()->classifier().openDialog());
}

// In the search window's one-line field Enter presses its default button
// «Найти далее», again and again, and leaves the text as typed.
void TestClassifierDialog::enterInTheSearchTextFindsNext()
{
    start();
    showRowPage(19, 0, 0);
    ClassifierDialog *dialog = openDialog();
    dialog->listView->setFocus();
    QTest::keyClick(dialog->listView, Qt::Key_F, Qt::ControlModifier);
    auto *search = dialog->findChild<QDialog *>(QStringLiteral("searchDialog"));
    QVERIFY(search);
    QTRY_VERIFY(search->isVisible());
    auto *text = search->findChild<QLineEdit *>(QStringLiteral("searchText"));
    // The field must have the focus as soon as the window opens, without a click.
    QCOMPARE(search->focusWidget(), static_cast<QWidget *>(text));
    entry::ClassifierList *list = dialog->list();
    // The code of the second entry whose code holds a "1", typed key by key.
    QList<int> withOne;
    // A "1" in the name counts as well as one in the code, because the search looks at both. The
    // loop stops at the second hit.
    for (int r = 0; r < list->rowCount() && withOne.size() < 2; ++r)
        if (list->entry(r).kod.contains(u'1') || list->entry(r).name.contains(u'1'))
            withOne << r;
    QCOMPARE(withOne.size(), 2);
    QTest::keyClick(search->focusWidget(), Qt::Key_1);
    // With no current row the first Return has to start from the top and find the first hit,
    // whatever row was current when the dialog opened.
    dialog->listView->setCurrentIndex(QModelIndex());
    QTest::keyClick(search->focusWidget(), Qt::Key_Return);
    QCOMPARE(dialog->listView->currentIndex().row(), withOne.at(0));
    QTest::keyClick(search->focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    // The second press goes on from the row just found and does not stop at it again.
    QCOMPARE(dialog->listView->currentIndex().row(), withOne.at(1));
    QVERIFY(search->isVisible());
    QCOMPARE(text->text(), QStringLiteral("1"));
    QVERIFY2(recorder->messages.isEmpty(), qPrintable(recorder->lastText()));
    search->close();
}

// Creates the application object and runs the private slots as tests. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestClassifierDialog)
#include "tst_classifierdialog.moc"
