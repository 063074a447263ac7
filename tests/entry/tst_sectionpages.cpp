// The section pages of the main window on the default form database, driven
// through their widgets: what is built, what each load shows, typing through the
// grids, derived totals after commitPendingEdits, and no pending edit ever dropped.

#include "support/programfolder.h"
#include "support/datarows.h"
#include "support/dbdump.h"
#include "support/testdb.h"

#include "core/formglobals.h"
#include "core/messages.h"
#include "data/defaultdb.h"
#include "data/dm.h"
#include "entry/classifier_controller.h"
#include "entry/model/classifierpick.h"
#include "entry/model/fixedgrids.h"
#include "checks/checkrun.h"
#include "exchange/merge.h"
#include "entry/model/sectionload.h"
#include "entry/multilevelheader.h"
#include "entry/orgselector.h"
#include "entry/sectiongrid.h"
#include "entry/sectionpages.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"
#include "entry/branchmergedialog.h"
#include "exchange/ziparchive.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <cmath>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTabWidget>
#include <QTest>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QStringEncoder>
#include <QHelpEvent>
#include <QToolTip>

using namespace qira;
using namespace qira::test;
using entry::SectionModel;

namespace {

constexpr int kHead = 1;
constexpr int kBranch = 2;

} // namespace

class TestSectionPages : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void builtPages();
    void designedPages();
    void panelInfoAndFormOfStudy_data();
    void panelInfoAndFormOfStudy();
    void eachChoiceShowsItsOwnValues();
    void keyFiltersOfTheGrids();
    void totalsAfterCheckBrowse();
    void pendingEditSurvivesPageChange();
    void pendingEditSurvivesOrganisationChange();
    void pendingEditSurvivesCloseBox();
    void rowDeletedInAnotherWindow();
    void rowReplacedByAMergeInAnotherWindow();
    void pageChangedInAnotherWindow_data();
    void pageChangedInAnotherWindow();
    void pendingEditSurvivesTheReloadOfAChangedPage();
    void multiLevelTitlesOnABuiltPage();
    void totalsPagesLockAndPaint();
    void enterAndTabGoToTheNextInput();
    void keysRightAfterAClickReachTheClickedCell();
    void keysOnACellWithoutInputMoveNothing();
    void editorClosedUnchangedWritesNothing();
    void valueColumnsShowTheirWidestValue();
    void hugeValueKeepsTheColumnWidth();
    void longSpecialityNamesHaveTheirToolTip();

private:
    // The default database with a head organisation and its branch; extra runs
    // on the file before the program starts.
    void start(const std::function<void(Database &)> &extra = {});
    void closeWindow();
    SectionPages *pages() const { return windows.mainWindow()->sectionPages(); }
    void showSection(int tag);
    void chooseVo(int tag, int item);
    void showRowPage(int tag, int page);
    void chooseOrganisation(int id);
    // Types text into a cell of the grid, key by key; Enter when finish.
    void typeInto(SectionGrid *grid, int row, int col, const QString &text, bool finish);
    // Real key events, as the keyboard sends them: each goes to the widget that
    // has the focus (the grid, or its editor once one is open).
    void keys(const QString &text);
    void key(Qt::Key key);
    // A mouse click (or double click) on a cell, in the frozen part for a heading column.
    void clickCell(SectionGrid *grid, int row, int col, bool twice = false);
    // Writes one cell through a connection of its own, as another instance would.
    void writeFromOutside(const DataRow &row) const;
    double stored(int inst, int vo, int section, int row, int dic, int gr) const;
    QList<int> programmes(int kval, int count) const;

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<ScopedMessageRecorder> recorder;
    std::unique_ptr<DataModule> dm;
    WidgetStartWindows windows;
};

void TestSectionPages::init()
{
    folder = std::make_unique<ProgramFolder>();
    recorder = std::make_unique<ScopedMessageRecorder>();
}

void TestSectionPages::cleanup()
{
    closeWindow();
    recorder.reset();
    folder.reset();
}

void TestSectionPages::start(const std::function<void(Database &)> &extra)
{
    buildDefaultDatabase(folder->dbPath());
    {
        Database db(QStringLiteral("setup"));
        db.connect(folder->dbPath());
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"),
                {kHead, kHead, QStringLiteral("Университет")});
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"),
                {kBranch, kHead, QStringLiteral("Филиал")});
        if (extra)
            extra(db);
    }
    dm = std::make_unique<DataModule>();
    QVERIFY(dm->start(windows));
    QVERIFY(windows.mainWindow());
    QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));
}

void TestSectionPages::closeWindow()
{
    if (windows.mainWindow())
        windows.mainWindow()->close();
    flushDeletes();
    dm.reset();
}

void TestSectionPages::showSection(int tag)
{
    QTabWidget *pc = windows.mainWindow()->sectionTabs;
    for (int i = 0; i < pc->count(); ++i)
        if (pc->widget(i)->property("Tag").toInt() == tag) {
            pc->setCurrentIndex(i);
            return;
        }
    QFAIL("no such section page");
}

void TestSectionPages::chooseVo(int tag, int item)
{
    RadioGroup *group = pages()->radioGroup(tag);
    QVERIFY(group);
    group->findChildren<QRadioButton *>().at(item)->click();
}

void TestSectionPages::showRowPage(int tag, int page) { pages()->innerPages(tag)->setCurrentIndex(page); }

void TestSectionPages::chooseOrganisation(int id)
{
    // As the user does it: open the drop-down, pick the node, Enter.
    OrgSelector *selector = windows.mainWindow()->institutionSelector;
    if (selector->currentId() == std::optional<int>(id))
        return;
    selector->showPopup();
    QVERIFY(selector->view()->isVisible());
    const QModelIndex node = selector->treeModel()
                                 ->match(selector->treeModel()->index(0, 0), Qt::UserRole + 1, id, 1,
                                         Qt::MatchExactly | Qt::MatchRecursive)
                                 .value(0);
    QVERIFY(node.isValid());
    selector->view()->setCurrentIndex(node);
    QTest::keyClick(selector->view(), Qt::Key_Return);
    QTRY_VERIFY(!selector->view()->isVisible());
    QCOMPARE(selector->currentId(), std::optional<int>(id));
}

void TestSectionPages::typeInto(SectionGrid *grid, int row, int col, const QString &text, bool finish)
{
    QVERIFY(grid && grid->model());
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(row, col));
    for (QChar ch : text) {
        QWidget *target = grid->isEditing() ? grid->cellDelegate()->openEditor() : static_cast<QWidget *>(grid);
        QTest::keyClick(target, ch.toLatin1());
    }
    if (finish) {
        QVERIFY(grid->isEditing());
        QTest::keyClick(grid->cellDelegate()->openEditor(), Qt::Key_Return);
        QTRY_VERIFY(!grid->isEditing());
    }
}

void TestSectionPages::keys(const QString &text)
{
    for (QChar ch : text) {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, ch.toLatin1());
        QApplication::processEvents(); // as between two keystrokes
    }
}

void TestSectionPages::key(Qt::Key key)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, key);
    // The editor hands its text over once the event loop is back (Enter).
    QApplication::processEvents();
}

void TestSectionPages::clickCell(SectionGrid *grid, int row, int col, bool twice)
{
    QVERIFY(grid && grid->model());
    const QModelIndex index = grid->model()->index(row, col);
    QVERIFY2(index.isValid(), qPrintable(QStringLiteral("%1 %2 of %3").arg(row).arg(col).arg(grid->model()->rowCount())));
    QTableView *view = col < grid->frozenColumnCount() ? grid->frozenView() : grid;
    view->scrollTo(index);
    QApplication::processEvents();
    const QPoint at = view->visualRect(index).center();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    if (twice) {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(grid->currentIndex(), index);
}

void TestSectionPages::writeFromOutside(const DataRow &row) const
{
    Database other(uniqueConnectionName(QStringLiteral("other")));
    other.connect(folder->dbPath());
    updateRow(other, row);
}

double TestSectionPages::stored(int inst, int vo, int section, int row, int dic, int gr) const
{
    const QList<QVariantList> rows = folder->rows(
        QStringLiteral("SELECT GR%1 FROM T_DATA WHERE ID = %2 AND ID_FORM = %3 AND ID_VO = %4 AND ID_SECTION = %5"
                       " AND ID_ROW = %6 AND DIC_VAL = %7")
            .arg(gr)
            .arg(inst)
            .arg(kFormId)
            .arg(vo)
            .arg(section)
            .arg(row)
            .arg(dic));
    return rows.isEmpty() ? qQNaN() : rows.first().first().toDouble();
}

QList<int> TestSectionPages::programmes(int kval, int count) const
{
    QList<int> out;
    for (const QVariantList &r :
         folder->rows(QStringLiteral("SELECT ID_DIC FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = %1 ORDER BY ID_DIC "
                                     "LIMIT %2")
                          .arg(kval)
                          .arg(count)))
        out << r.first().toInt();
    return out;
}

// ---------------------------------------------------------------- building

void TestSectionPages::builtPages()
{
    start();
    QTabWidget *pc = windows.mainWindow()->sectionTabs;
    QCOMPARE(pc->count(), 29);
    for (int i = 0; i < 29; ++i)
        QCOMPARE(pc->widget(i)->property("Tag").toInt(), i + 1);
    QCOMPARE(pc->tabText(8), QStringLiteral("Раздел 2.2"));

    // After start the first page is active and loaded.
    QCOMPARE(pc->currentIndex(), 0);
    SectionGrid *first = pages()->grid(QStringLiteral("sectionGrid1"));
    QVERIFY(first->model());
    QVERIFY(first->model()->rowCount() > 0);
    QCOMPARE(first->frozenColumnCount(), 2);

    // A page's controls are made when it is first shown, and show at once.
    QWidget *page22 = pc->findChild<QWidget *>(QStringLiteral("sectionPage22"));
    QVERIFY(page22);
    QVERIFY(!page22->findChild<QLabel *>(QStringLiteral("titleLabel22")));
    showSection(22);

    // Title, then red note, then the grid; section 21 has neither note nor radio group.
    auto *title = page22->findChild<QLabel *>(QStringLiteral("titleLabel22"));
    auto *note = page22->findChild<QLabel *>(QStringLiteral("noteLabel22"));
    QVERIFY(title && note);
    QVERIFY(title->isVisible() && note->isVisible());
    QVERIFY(title->font().bold());
    QCOMPARE(title->text(), QStringLiteral("Раздел 3.2. Показатели раздела 3.2"));
    QCOMPARE(note->text(),
             QStringLiteral("Заполняется с периодичностью 1 раз в 3 года, очередной отчет - за 2020/2021 учебный год"));
    QCOMPARE(note->palette().color(QPalette::WindowText), QColor(Qt::red));
    auto *grid22 = pages()->grid(QStringLiteral("sectionGrid22"));
    QVERIFY(page22->layout()->indexOf(title) < page22->layout()->indexOf(note));
    QVERIFY(page22->layout()->indexOf(note) < page22->layout()->indexOf(grid22));
    QVERIFY(grid22->isVisible() && grid22->model());
    showSection(21);
    QVERIFY(pc->findChild<QWidget *>(QStringLiteral("titleLabel21")));
    QVERIFY(!pc->findChild<QWidget *>(QStringLiteral("noteLabel21")));
    QVERIFY(!pages()->radioGroup(21));
    showSection(13);
    QVERIFY(pages()->radioGroup(13));
    QCOMPARE(pages()->radioGroup(13)->items(), QStringList{QStringLiteral("Очная")});
    showSection(10);
    QCOMPARE(pages()->radioGroup(10)->items().size(), 4);
    showSection(9);
    QVERIFY(pc->findChild<QLabel *>(QStringLiteral("noteLabel9"))->font().italic());

    // An appendix: grid, splitter, caption and units, appendix grid below.
    showSection(14);
    auto *splitter = pc->findChild<QSplitter *>(QStringLiteral("appendixSplitter14"));
    QVERIFY(splitter);
    QCOMPARE(splitter->widget(0), pages()->grid(QStringLiteral("sectionGrid14")));
    QCOMPARE(pc->findChild<QLabel *>(QStringLiteral("appendixTitle14"))->text(),
             QStringLiteral("Справка к разделу 2.7"));
    QCOMPARE(pc->findChild<QLabel *>(QStringLiteral("appendixUnits14"))->text(),
             QStringLiteral("Код по ОКЕИ: человек-792"));
    SectionGrid *appendix = pages()->grid(QStringLiteral("appendixGrid14"));
    QVERIFY(appendix && appendix->isVisible() && appendix->model());
    QVERIFY(appendix->model()->rowCount() > 0);
    QCOMPARE(pages()->boundGrids().size(), 2);
    QVERIFY(recorder->messages.isEmpty());
}

void TestSectionPages::designedPages()
{
    start();
    QTabWidget *pc = windows.mainWindow()->sectionTabs;
    QCOMPARE(pc->tabText(3), QStringLiteral("Раздел 2.1.2"));
    // Every designed page shown once, as the user reaches it.
    for (int section : entry::specialitySections())
        showSection(section);
    QWidget *page = pc->widget(3);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("titleLabel4"))->text(),
             QStringLiteral("2.1.2. Распределение численности студентов по курсам, направлениям подготовки и "
                            "специальностям"));
    QCOMPARE(pages()->radioGroup(4)->items(),
             (QStringList{QStringLiteral("Очная "), QStringLiteral("Очно-заочная"), QStringLiteral("Заочная")}));
    QCOMPARE(pages()->radioGroup(7)->items().at(1), QStringLiteral("Очно-заочная (вечерняя)"));
    QCOMPARE(pages()->radioGroup(18)->items(), QStringList{QStringLiteral("Очная")});

    QTabWidget *inner = pages()->innerPages(4);
    QCOMPARE(inner->objectName(), QStringLiteral("rowPages4"));
    QCOMPARE(inner->count(), 4);
    QCOMPARE(inner->tabText(0), QStringLiteral("Бакалавриат (стр.01)"));
    QCOMPARE(inner->tabText(3), QStringLiteral("Итоговые строки"));
    QCOMPARE(pages()->innerPages(8)->tabText(1), QStringLiteral("Специалитет (строка 02)"));
    QCOMPARE(inner->currentIndex(), 0);
    QCOMPARE(pages()->innerPages(19)->currentIndex(), 2); // 2.12 opens on its totals
    QCOMPARE(pages()->innerPages(19)->tabText(1),
             QStringLiteral("В рамках квоты Правительства РФ (иностр.государства), стр.06"));

    QStringList texts;
    for (QLabel *label : inner->widget(2)->findChildren<QLabel *>())
        texts << label->text();
    QVERIFY(texts.contains(QStringLiteral("Строка 03. Программы магистратуры")));
    QVERIFY(texts.contains(QStringLiteral("Код по ОКЕИ: человек-792")));
    QStringList units;
    for (QLabel *label : pages()->innerPages(3)->widget(0)->findChildren<QLabel *>())
        units << label->text();
    QVERIFY(units.contains(QStringLiteral("Код по ОКЕИ: единица-642; человек-792")));

    // Every designed grid is there by its name.
    for (const char *name :
         {"rowGrid3_1", "totalsGrid4", "appendixGrid4", "rowGrid7_3", "rowGrid18_1", "rowGrid18_3",
          "rowGrid19_1", "rowGrid19_2", "totalsGrid19", "appendixGrid3", "appendixGrid8", "appendixGrid6"})
        QVERIFY2(pages()->grid(QString::fromLatin1(name)), name);

    // A row page: the speciality column frozen, then the section's value columns.
    showSection(4);
    SectionGrid *rows = pages()->grid(QStringLiteral("rowGrid4_1"));
    QVERIFY(rows->model());
    QCOMPARE(rows->frozenColumnCount(), 1);
    QCOMPARE(rows->model()->columnCount(), 1 + 59);
    // The totals page: its plain rows with the name and number frozen, the appendix grid below.
    showRowPage(4, 3);
    SectionGrid *totals = pages()->grid(QStringLiteral("totalsGrid4"));
    QVERIFY(totals->model() && totals->model()->rowCount() >= 4);
    QCOMPARE(totals->frozenColumnCount(), 2);
    QVERIFY(pages()->grid(QStringLiteral("appendixGrid4"))->model());
    QVERIFY(!rows->model()); // a grid not shown has no model
    QVERIFY(recorder->messages.isEmpty());
}

void TestSectionPages::panelInfoAndFormOfStudy_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("vo");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::newRow("2.3 Заочная") << 10 << 2 << 5 << "Раздел 2.3. Заочная форма обучения" << QColor(0x80, 0, 0x80);
    QTest::newRow("2.3 Аттестация") << 10 << 3 << 7 << "Раздел 2.3. Аттестация экстернов" << QColor(Qt::red);
    QTest::newRow("3.1 not split") << 21 << -1 << 0 << "Раздел 3.1. Без учета формы обучения" << QColor(0x80, 0, 0);
    QTest::newRow("2.1.3 Очно-заочная") << 5 << 1 << 3 << "Раздел 2.1.3. Очно-заочная форма обучения"
                                        << QColor(0, 0x80, 0x80);
    QTest::newRow("2.11 Очная") << 18 << 0 << 1 << "Раздел 2.11. Очная форма обучения" << QColor(Qt::blue);
}

void TestSectionPages::panelInfoAndFormOfStudy()
{
    QFETCH(int, tag);
    QFETCH(int, item);
    QFETCH(int, vo);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    start();
    showSection(tag);
    if (item >= 0)
        chooseVo(tag, item);
    QCOMPARE(CurrentStudyForm, vo);
    QCOMPARE(windows.mainWindow()->infoLine->text(), text);
    QCOMPARE(windows.mainWindow()->infoLine->palette().color(QPalette::WindowText), color);
    for (SectionGrid *grid : pages()->boundGrids())
        QCOMPARE(static_cast<SectionModel *>(grid->model())->view().vo, vo);
}

// ---------------------------------------------------------------- loading and typing

void TestSectionPages::eachChoiceShowsItsOwnValues()
{
    QList<int> bachelors;
    start([&](Database &db) {
        QSqlQuery q = db.exec(QStringLiteral("SELECT ID_DIC FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 62 "
                                             "ORDER BY ID_DIC LIMIT 2"));
        while (q.next())
            bachelors << q.value(0).toInt();
        const auto add = [&](int inst, int row, int dic, double v) {
            insertRow(db, {inst, 1, 4, row, dic, {{5, v}}});
        };
        add(kHead, 1, bachelors[0], 11);
        add(kHead, 1, bachelors[1], 12);
        add(kBranch, 1, bachelors[0], 21);
    });

    // A built section: organisation x form of study, each typed and read back.
    showSection(10);
    SectionGrid *grid = pages()->grid(QStringLiteral("sectionGrid10"));
    const int col = static_cast<SectionModel *>(grid->model())->columnOfField(QStringLiteral("GR3"));
    QVERIFY(col > 0);
    struct Case {
        int inst, item;
        QString typed;
    };
    const QList<Case> cases{{kHead, 0, "101"}, {kHead, 1, "103"}, {kBranch, 0, "201"}, {kBranch, 2, "205"}};
    for (const Case &c : cases) {
        chooseOrganisation(c.inst);
        chooseVo(10, c.item);
        QCOMPARE(grid->model()->index(0, col).data().toString(), QStringLiteral("0"));
        typeInto(grid, 0, col, c.typed, true);
    }
    for (const Case &c : cases) {
        chooseOrganisation(c.inst);
        chooseVo(10, c.item);
        QCOMPARE(grid->model()->index(0, col).data().toString(), c.typed);
    }
    QCOMPARE(stored(kBranch, 5, 10, 1, 0, 3), 205.0);

    // Speciality row pages: each organisation and row page its own rows.
    chooseOrganisation(kHead);
    showSection(4);
    chooseVo(4, 0);
    SectionGrid *rows = pages()->grid(QStringLiteral("rowGrid4_1"));
    QCOMPARE(rows->model()->rowCount(), 2);
    QCOMPARE(rows->model()->index(1, 1).data().toString(), QStringLiteral("12"));
    showRowPage(4, 1);
    QCOMPARE(pages()->grid(QStringLiteral("rowGrid4_2"))->model()->rowCount(), 0);
    showRowPage(4, 0);
    chooseOrganisation(kBranch);
    QCOMPARE(rows->model()->rowCount(), 1);
    QCOMPARE(rows->model()->index(0, 1).data().toString(), QStringLiteral("21"));
    chooseVo(4, 1);
    QCOMPARE(rows->model()->rowCount(), 0);
    QVERIFY(recorder->messages.isEmpty());
}

void TestSectionPages::keyFiltersOfTheGrids()
{
    int dic = 0;
    start([&](Database &db) {
        dic = db.scalar(QStringLiteral("SELECT MIN(ID_DIC) FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 62")).toInt();
        insertRow(db, {kHead, 1, 3, 1, dic});
    });
    QCOMPARE(pages()->grid(QStringLiteral("sectionGrid1"))->cellDelegate()->keyFilter(),
             entry::KeyFilter::SectionOneCodes);

    // In a built grid the minus becomes a blank: 5 is stored.
    showSection(9);
    SectionGrid *built = pages()->grid(QStringLiteral("sectionGrid9"));
    QCOMPARE(built->cellDelegate()->keyFilter(), entry::KeyFilter::SignsToBlank);
    typeInto(built, 0, 2, QStringLiteral("-5"), true);
    QCOMPARE(stored(kHead, 1, 9, 1, 0, 3), 5.0);

    // On a speciality row page the same keys store a negative value.
    showSection(3);
    SectionGrid *rows = pages()->grid(QStringLiteral("rowGrid3_1"));
    QCOMPARE(rows->cellDelegate()->keyFilter(), entry::KeyFilter::None);
    typeInto(rows, 0, 1, QStringLiteral("-5"), true);
    QCOMPARE(stored(kHead, 1, 3, 1, dic, 4), -5.0);

    // The totals page and its appendix are laid out with the rest of the
    // speciality section: a sign is typed there as on the row pages.
    showRowPage(3, entry::totalsPageIndex(3));
    SectionGrid *totals = pages()->grid(QStringLiteral("totalsGrid3"));
    SectionGrid *totalsAppendix = pages()->grid(QStringLiteral("appendixGrid3"));
    QCOMPARE(totals->cellDelegate()->keyFilter(), entry::KeyFilter::None);
    QCOMPARE(totalsAppendix->cellDelegate()->keyFilter(), entry::KeyFilter::None);
    auto *appendixModel = static_cast<SectionModel *>(totalsAppendix->model());
    QVERIFY(appendixModel->rowCount() > 0);
    const int appendixColumn = appendixModel->frozenColumnCount();
    typeInto(totalsAppendix, 0, appendixColumn, QStringLiteral("-4"), true);
    QCOMPARE(stored(kHead, 1, 3, appendixModel->rowNumber(0), 0,
                    appendixModel->columnField(appendixColumn).mid(2).toInt()),
             -4.0);
    showSection(18);
    showRowPage(18, entry::totalsPageIndex(18));
    SectionGrid *totals211 = pages()->grid(QStringLiteral("totalsGrid18"));
    auto *totalsModel = static_cast<SectionModel *>(totals211->model());
    const int totalsColumn = totalsModel->frozenColumnCount();
    typeInto(totals211, totalsModel->rowOf(5), totalsColumn, QStringLiteral("-4"), true);
    QCOMPARE(stored(kHead, 1, 18, 5, 0, totalsModel->columnField(totalsColumn).mid(2).toInt()), -4.0);

    // A built section's appendix grid keeps blanking the sign.
    showSection(21);
    SectionGrid *builtAppendix = pages()->grid(QStringLiteral("appendixGrid21"));
    QCOMPARE(builtAppendix->cellDelegate()->keyFilter(), entry::KeyFilter::SignsToBlank);
    auto *builtAppendixModel = static_cast<SectionModel *>(builtAppendix->model());
    const int vo21 = CurrentStudyForm;
    const int builtColumn = builtAppendixModel->frozenColumnCount();
    typeInto(builtAppendix, 0, builtColumn, QStringLiteral("-4"), true);
    QCOMPARE(stored(kHead, vo21, 21, builtAppendixModel->rowNumber(0), 0,
                    builtAppendixModel->columnField(builtColumn).mid(2).toInt()),
             4.0);

    // Section 1: only its codes reach the cell.
    showSection(1);
    SectionGrid *codes = pages()->grid(QStringLiteral("sectionGrid1"));
    typeInto(codes, 0, 2, QStringLiteral("3a1"), true);
    QCOMPARE(stored(kHead, 0, 1, 1, 0, 3), 1.0);
    QVERIFY(recorder->messages.isEmpty());
}

void TestSectionPages::totalsAfterCheckBrowse()
{
    // Two specialities on each row page of every speciality section, for every form of study.
    start([&](Database &db) {
        QList<int> dics;
        QSqlQuery q = db.exec(QStringLiteral("SELECT ID_DIC FROM T_DIC_NPS WHERE LIST_ID = 1 ORDER BY ID_DIC LIMIT 2"));
        while (q.next())
            dics << q.value(0).toInt();
        QList<int> states;
        QSqlQuery s = db.exec(QStringLiteral("SELECT ID_DIC FROM T_DIC_REPUBLIC ORDER BY ID_DIC LIMIT 2"));
        while (s.next())
            states << s.value(0).toInt();
        for (int section : entry::specialitySections())
            for (int vo : {1, 3, 5, 7})
                for (int page = 0; page < entry::rowPageCount(section); ++page)
                    for (int k = 0; k < 2; ++k) {
                        const int row = entry::specialityRowOfPage(section, page);
                        const int dic = section == 19 ? states[k] : dics[k];
                        const int first = entry::specialityValueColumns(section).first;
                        insertRow(db, {kHead, vo, section, row, dic,
                                       {{first, double(10 * page + k + 1)}, {first + 1, double(vo)}}});
                    }
    });

    for (int section : entry::specialitySections()) {
        showSection(section);
        const int items = pages()->radioGroup(section)->items().size();
        for (int item = 0; item < items; ++item) {
            showSection(section);
            chooseVo(section, item);
            showRowPage(section, 0);
            SectionGrid *grid = pages()->boundGrids().value(0);
            QVERIFY(grid && grid->model()->rowCount() == 2);
            // A value typed and left pending; commitPendingEdits stores it and the totals.
            typeInto(grid, 0, 1, QStringLiteral("7"), false);
            windows.mainWindow()->commitPendingEdits();
            const int vo = entry::voOfRadioIndex(item);
            const QString where = QStringLiteral("WHERE ID = %1 AND ID_FORM = %2 AND ID_VO = %3 AND ID_SECTION = %4")
                                      .arg(kHead)
                                      .arg(kFormId)
                                      .arg(vo)
                                      .arg(section);
            QString sums, totals;
            for (int gr = 3; gr <= 63; ++gr) {
                sums += QStringLiteral("%1SUM(GR%2)").arg(gr == 3 ? "" : ", ").arg(gr);
                totals += QStringLiteral("%1GR%2").arg(gr == 3 ? "" : ", ").arg(gr);
            }
            const QList<int> totalRows = section == 19 ? QList<int>{3, 6} : QList<int>{1, 2, 3, 4};
            for (int row : totalRows) {
                const QString rows = row == 4 ? QStringLiteral("ID_ROW IN (1, 2, 3)") : QStringLiteral("ID_ROW = %1").arg(row);
                const QList<QVariantList> expected =
                    folder->rows(QStringLiteral("SELECT %1 FROM T_DATA %2 AND %3 AND DIC_VAL <> 0").arg(sums, where, rows));
                const QList<QVariantList> got = folder->rows(
                    QStringLiteral("SELECT %1 FROM T_DATA %2 AND ID_ROW = %3 AND DIC_VAL = 0").arg(totals, where).arg(row));
                QVERIFY2(got.size() == 1, qPrintable(QStringLiteral("section %1 vo %2 row %3").arg(section).arg(vo).arg(row)));
                for (int i = 0; i < 61; ++i)
                    QVERIFY2(got[0][i].toDouble() == expected[0][i].toDouble(),
                             qPrintable(QStringLiteral("section %1 vo %2 row %3 GR%4").arg(section).arg(vo).arg(row).arg(i + 3)));
            }
            const int first = entry::specialityValueColumns(section).first;
            QCOMPARE(stored(kHead, vo, section, totalRows.first(), 0, first), 7.0 + 2.0);
        }
    }
    QVERIFY(recorder->messages.isEmpty());
}

// ---------------------------------------------------------------- no edit dropped

void TestSectionPages::pendingEditSurvivesPageChange()
{
    start();
    showSection(9);
    typeInto(pages()->grid(QStringLiteral("sectionGrid9")), 1, 2, QStringLiteral("42"), false);
    showSection(11);
    QCOMPARE(stored(kHead, 1, 9, 2, 0, 3), 42.0);

    // Form of study and row page changes commit as well.
    showSection(10);
    typeInto(pages()->grid(QStringLiteral("sectionGrid10")), 0, 2, QStringLiteral("8"), false);
    chooseVo(10, 1);
    QCOMPARE(stored(kHead, 1, 10, 1, 0, 3), 8.0);
    QVERIFY(recorder->messages.isEmpty());
}

void TestSectionPages::pendingEditSurvivesOrganisationChange()
{
    start();
    showSection(12);
    typeInto(pages()->grid(QStringLiteral("sectionGrid12")), 0, 2, QStringLiteral("17"), false);
    chooseOrganisation(kBranch);
    QCOMPARE(stored(kHead, 1, 12, 1, 0, 3), 17.0); // for the organisation it was typed for
    QVERIFY(std::isnan(stored(kBranch, 1, 12, 1, 0, 3)) || stored(kBranch, 1, 12, 1, 0, 3) == 0.0);
}

void TestSectionPages::pendingEditSurvivesCloseBox()
{
    int dic = 0;
    start([&](Database &db) {
        dic = db.scalar(QStringLiteral("SELECT MIN(ID_DIC) FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 62")).toInt();
        insertRow(db, {kHead, 1, 5, 1, dic});
    });
    showSection(5);
    typeInto(pages()->grid(QStringLiteral("rowGrid5_1")), 0, 1, QStringLiteral("33"), false);
    closeWindow();
    QCOMPARE(stored(kHead, 1, 5, 1, dic, 5), 33.0);
    QCOMPARE(stored(kHead, 1, 5, 1, 0, 5), 33.0); // and the totals it feeds
}

// ---------------------------------------------------------------- rows gone meanwhile

// Two copies of the program on one database: the other one deletes a speciality
// row this window still shows. Typing into it stores nothing, the page is read
// again and the user is told why; the rows left take values as before.
void TestSectionPages::rowDeletedInAnotherWindow()
{
    QList<int> dics;
    start([&](Database &db) {
        QSqlQuery q = db.exec(QStringLiteral("SELECT ID_DIC FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 62 "
                                             "ORDER BY ID_DIC LIMIT 3"));
        while (q.next())
            dics << q.value(0).toInt();
        for (int k = 0; k < 3; ++k)
            insertRow(db, {kHead, 1, 5, 1, dics[k], {{5, double(k + 1)}}});
    });
    showSection(5);
    showRowPage(5, 0);
    SectionGrid *grid = pages()->grid(QStringLiteral("rowGrid5_1"));
    SectionModel *rows = pages()->rowsModel();
    QCOMPARE(rows->rowCount(), 3);

    // The other window: "Удалить запись" on the second row.
    Database other(uniqueConnectionName(QStringLiteral("other")));
    other.connect(folder->dbPath());
    QVERIFY(entry::deleteSpecialityRow(other, DataKey{kHead, kFormId, 1, 5, 1, dics[1]}));

    typeInto(grid, rows->rowOf(1, dics[1]), 1, QStringLiteral("7"), true);
    QTRY_COMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Warning);
    QCOMPARE(recorder->messages[0].text, SectionModel::rowMissingText());
    QVERIFY2(recorder->messages[0].text.contains(QStringLiteral("удалена в другом окне программы")) &&
                 recorder->messages[0].text.contains(QStringLiteral("текущие данные")),
             qPrintable(recorder->messages[0].text));
    // The page shows what the file holds: the deleted row is gone, nothing was made up.
    QCOMPARE(pages()->rowsModel(), rows);
    QCOMPARE(grid->model(), rows);
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(rows->rowOf(1, dics[1]), -1);
    QVERIFY(std::isnan(stored(kHead, 1, 5, 1, dics[1], 5)));
    QCOMPARE(stored(kHead, 1, 5, 1, 0, 5), 1.0 + 3.0); // the totals as the other window left them

    // The rows left are typed into as before.
    typeInto(grid, rows->rowOf(1, dics[2]), 1, QStringLiteral("8"), true);
    windows.mainWindow()->commitPendingEdits();
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(stored(kHead, 1, 5, 1, dics[2], 5), 8.0);
    QCOMPARE(stored(kHead, 1, 5, 1, 0, 5), 1.0 + 8.0);

    // "Удалить запись" here on a row the other window deleted first: told, and
    // the page shows what is left.
    QVERIFY(entry::deleteSpecialityRow(other, DataKey{kHead, kFormId, 1, 5, 1, dics[2]}));
    grid->setCurrentIndex(rows->index(rows->rowOf(1, dics[2]), 0));
    recorder->answers << Ok;
    windows.mainWindow()->classifier().rowMenu()->actions().at(1)->trigger();
    QCOMPARE(recorder->messages.size(), 3);
    QCOMPARE(recorder->messages[1].text, QStringLiteral("Удалить запись?"));
    QCOMPARE(recorder->messages[2].text, SectionModel::rowMissingText());
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(rows->dicVal(0), dics[0]);
    QCOMPARE(stored(kHead, 1, 5, 1, dics[0], 5), 1.0); // the row left untouched
}

// The other copy merged the branch's package meanwhile: the branch's rows were
// replaced, and a plain row this window shows is not among the new ones.
void TestSectionPages::rowReplacedByAMergeInAnotherWindow()
{
    start();
    chooseOrganisation(kBranch);
    showSection(9);
    SectionGrid *grid = pages()->grid(QStringLiteral("sectionGrid9"));
    SectionModel *model = pages()->sectionModel();
    QVERIFY(model->rowCount() >= 2);

    // The package holds row 1 of the section only.
    exchange::BranchPackage pkg;
    pkg.institutions << QVariantMap{{QStringLiteral("ID"), kBranch}, {QStringLiteral("NAME"), QStringLiteral("Филиал")}};
    exchange::PackageRow row1{kBranch, 1, 9, 1, 0, std::vector<double>(61, 0.0)};
    row1.values[0] = 11; // GR3
    pkg.rows << row1;
    Database other(uniqueConnectionName(QStringLiteral("other")));
    other.connect(folder->dbPath());
    exchange::replaceBranch(other, pkg, 0, kBranch, kHead, kFormId);

    typeInto(grid, model->rowOf(2), 2, QStringLiteral("5"), true);
    QTRY_COMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Warning);
    QCOMPARE(recorder->messages[0].text, SectionModel::rowMissingText());
    // Read again: the merged value shows, the section's rows are all there again
    // (as any load makes them), and the typed value went nowhere.
    QCOMPARE(model->index(model->rowOf(1), 2).data(SectionModel::ValueRole).toDouble(), 11.0);
    QCOMPARE(model->index(model->rowOf(2), 2).data(SectionModel::ValueRole).toDouble(), 0.0);
    QCOMPARE(stored(kBranch, 1, 9, 2, 0, 3), 0.0);
    typeInto(grid, model->rowOf(2), 2, QStringLiteral("6"), true);
    QCOMPARE(stored(kBranch, 1, 9, 2, 0, 3), 6.0);
    QCOMPARE(stored(kBranch, 1, 9, 1, 0, 3), 11.0);
    QCOMPARE(recorder->messages.size(), 1);
}

// ---------------------------------------------------------------- rows changed meanwhile

namespace {

// What the other window does while this one shows section 9 of an organisation
// whose rows 1 and 2 hold GR3 = 2 and GR4 = 44.
enum class Elsewhere {
    SameCell,        // stores 9 in the cell this window is typing into
    OtherCell,       // stores 9 in GR4 of row 2
    CheckRun,        // runs the checks: only the protocol changes
    MergeOtherCells, // merges the branch's package: row 1 GR3 = 1, row 2 GR4 = 5
    MergeSameCell,   // the same merge, this window typing into row 1 GR3
};

} // namespace

// Another window changes the file while this one shows a page and the clerk
// types into it. A change to the very cell typed into keeps the other window's
// value and says so; any other change (other cells, a merge of the
// organisation, the protocol of a check run) lets the clerk's value be stored.
// Either way the page then shows what the file holds, at the same place.
void TestSectionPages::pageChangedInAnotherWindow_data()
{
    QTest::addColumn<int>("org");
    QTest::addColumn<int>("elsewhere");
    QTest::addColumn<int>("typedRow");
    QTest::addColumn<int>("typedGr");
    QTest::addColumn<bool>("clerkStored");
    // The page once read again: GR3 of row 1 and GR4 of row 2.
    QTest::addColumn<double>("row1Gr3");
    QTest::addColumn<double>("row2Gr4");

    QTest::newRow("the cell typed into") << kHead << int(Elsewhere::SameCell) << 1 << 3 << false << 9.0 << 44.0;
    QTest::newRow("another cell of the page") << kHead << int(Elsewhere::OtherCell) << 1 << 3 << true << 7.0 << 9.0;
    QTest::newRow("a check run") << kHead << int(Elsewhere::CheckRun) << 1 << 3 << true << 7.0 << 44.0;
    QTest::newRow("a merge, other cells") << kBranch << int(Elsewhere::MergeOtherCells) << 2 << 3 << true << 1.0 << 5.0;
    QTest::newRow("a merge, the cell typed into")
        << kBranch << int(Elsewhere::MergeSameCell) << 1 << 3 << false << 1.0 << 5.0;
}

void TestSectionPages::pageChangedInAnotherWindow()
{
    QFETCH(int, org);
    QFETCH(int, elsewhere);
    QFETCH(int, typedRow);
    QFETCH(int, typedGr);
    QFETCH(bool, clerkStored);
    QFETCH(double, row1Gr3);
    QFETCH(double, row2Gr4);

    folder->writeSettings(QStringLiteral("пакет"));
    start([&](Database &db) {
        putRow(db, {org, 1, 9, 1, 0, {{3, 2}}});
        putRow(db, {org, 1, 9, 2, 0, {{4, 44}}});
    });
    chooseOrganisation(org);
    showSection(9);
    QCOMPARE(CurrentStudyForm, 1);
    SectionGrid *grid = pages()->grid(QStringLiteral("sectionGrid9"));
    SectionModel *model = pages()->sectionModel();
    const int col = model->columnOfField(QStringLiteral("GR%1").arg(typedGr));
    const auto shown = [&](int row, int gr) {
        return model->index(model->rowOf(row), model->columnOfField(QStringLiteral("GR%1").arg(gr)))
            .data(SectionModel::ValueRole)
            .toDouble();
    };
    const double before = shown(typedRow, typedGr);
    QPointer<BranchMergeDialog> mergeWindow;
    auto closeMergeWindow = qScopeGuard([&] {
        BranchMergeDialog::setFileChooser({});
        delete mergeWindow.data();
    });

    // The clerk has begun typing when the other window acts.
    typeInto(grid, model->rowOf(typedRow), col, QStringLiteral("7"), false);
    QVERIFY(grid->isEditing());
    Database other(uniqueConnectionName(QStringLiteral("other")));
    other.connect(folder->dbPath());
    switch (Elsewhere(elsewhere)) {
    case Elsewhere::SameCell:
        updateRow(other, {org, 1, 9, typedRow, 0, {{typedGr, 9}}});
        break;
    case Elsewhere::OtherCell:
        updateRow(other, {org, 1, 9, 2, 0, {{4, 9}}});
        break;
    case Elsewhere::CheckRun:
        QCOMPARE(checks::runControl(other, org, kFormId).outcome, checks::ControlOutcome::Protocol);
        QVERIFY(other.scalar(QStringLiteral("SELECT COUNT(*) FROM T_ERROR")).toInt() > 0);
        break;
    case Elsewhere::MergeOtherCells:
    case Elsewhere::MergeSameCell: {
        // The merge window, on a connection of its own, replaces the branch
        // with a package that holds rows 1 and 2 of the section.
        QStringEncoder cp1251("windows-1251");
        const QString zip = folder->file(QStringLiteral("dbqira1f.zip"));
        exchange::writeSingleEntry(
            zip, QStringLiteral("dbqira1f.xml"),
            cp1251.encode(QStringLiteral(
                              "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Report><Service><ReportName>dbqira1f"
                              "</ReportName><CodeTemplate>%1</CodeTemplate></Service><Institutions><Institution>"
                              "<ID>%2</ID><PARENT_ID>0</PARENT_ID><NAME>Филиал</NAME></Institution></Institutions>"
                              "<Data><Sections INSTITUTION_ID=\"%2\"><Section ID=\"9\">"
                              "<Row ID=\"1\" VO=\"1\" DIC_VAL=\"0\"><Column Field=\"GR3\">1</Column></Row>"
                              "<Row ID=\"2\" VO=\"1\" DIC_VAL=\"0\"><Column Field=\"GR4\">5</Column></Row>"
                              "</Section></Sections></Data></Report>\n")
                              .arg(FormCode)
                              .arg(org)),
            QStringLiteral("пакет"));
        BranchMergeDialog::setFileChooser([zip](QWidget *) { return zip; });
        mergeWindow = windows.mainWindow()->createMergeDialog(kHead);
        // Beside the main window, which keeps the focus and its open editor.
        mergeWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        mergeWindow->show();
        mergeWindow->chooseFileAction->trigger();
        QVERIFY(mergeWindow->loadAction->isEnabled());
        recorder->answers << Yes;
        mergeWindow->loadAction->trigger();
        QCOMPARE(recorder->messages.size(), 2);
        QCOMPARE(recorder->messages[1].text, QStringLiteral("Филиал заменен в БД"));
        recorder->messages.clear();
        QVERIFY(grid->isEditing());
        break;
    }
    }

    // Tab hands the value over; the page is read again once the editor is closed.
    QTest::keyClick(grid->cellDelegate()->openEditor(), Qt::Key_Tab);
    QVERIFY(!grid->isEditing());
    const QModelIndex place = grid->currentIndex();
    const int placeRow = model->rowNumber(place.row());
    const QString placeField = model->columnField(place.column());
    QApplication::processEvents();

    QCOMPARE(stored(org, 1, 9, typedRow, 0, typedGr), clerkStored ? 7.0 : (elsewhere == int(Elsewhere::SameCell) ? 9.0 : 1.0));
    QVERIFY(before != 7.0);
    QCOMPARE(shown(1, 3), row1Gr3);
    QCOMPARE(shown(2, 4), row2Gr4);
    QCOMPARE(pages()->sectionModel(), model);
    QCOMPARE(grid->model(), model);
    // The clerk's place is kept.
    QVERIFY(grid->currentIndex().isValid());
    QCOMPARE(model->rowNumber(grid->currentIndex().row()), placeRow);
    QCOMPARE(model->columnField(grid->currentIndex().column()), placeField);
    if (mergeWindow && !qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR")) {
        // Both windows as the clerk sees them once the page was read again.
        const QDir shots(qEnvironmentVariable("QIRA_SHOT_DIR"));
        const QString name = clerkStored ? QStringLiteral("stored") : QStringLiteral("refused");
        mergeWindow->grab().save(shots.filePath(QStringLiteral("two-windows-%1-merge.png").arg(name)));
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            windows.mainWindow()->grab().save(shots.filePath(QStringLiteral("two-windows-%1-main.png").arg(name)));
        } else {
            // The main window as drawn on the screen, then the merge window
            // low on the right, clear of the main window's first columns.
            QScreen *screen = windows.mainWindow()->screen();
            mergeWindow->hide();
            QTest::qWait(300);
            screen->grabWindow(windows.mainWindow()->winId()).save(shots.filePath(QStringLiteral("two-windows-%1-main.png").arg(name)));
            mergeWindow->move(windows.mainWindow()->frameGeometry().left() + 545,
                              screen->availableGeometry().bottom() + 1 - mergeWindow->frameGeometry().height());
            mergeWindow->show();
            QTest::qWait(300);
            screen->grabWindow(0).save(shots.filePath(QStringLiteral("two-windows-%1-screen.png").arg(name)));
        }
    }
    if (clerkStored) {
        QVERIFY2(recorder->messages.isEmpty(), qPrintable(recorder->messages.value(0).text));
    } else {
        QCOMPARE(recorder->messages.size(), 1);
        QCOMPARE(recorder->messages[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(recorder->messages[0].icon, MsgIcon::Warning);
        QCOMPARE(recorder->messages[0].text, QStringLiteral("Эта запись изменена в другом окне программы, введенное "
                                                            "значение не записано.\nНа странице показаны текущие данные."));
    }

    // The page read again is up to date: the next value typed over the other
    // window's one is the clerk's and is stored, with no word.
    recorder->messages.clear();
    typeInto(grid, model->rowOf(typedRow), col, QStringLiteral("8"), true);
    QCOMPARE(stored(org, 1, 9, typedRow, 0, typedGr), 8.0);
    QVERIFY(recorder->messages.isEmpty());
}

// A value typed after the other window's change is stored and the page is read
// again: an editor the clerk opened before the reload came is handed over
// first, not dropped.
void TestSectionPages::pendingEditSurvivesTheReloadOfAChangedPage()
{
    start([&](Database &db) {
        putRow(db, {kHead, 1, 9, 1, 0, {{3, 2}}});
        putRow(db, {kHead, 1, 9, 2, 0, {{3, 3}}});
    });
    showSection(9);
    SectionGrid *grid = pages()->grid(QStringLiteral("sectionGrid9"));
    SectionModel *model = pages()->sectionModel();
    const int gr3 = model->columnOfField(QStringLiteral("GR3"));
    const int gr4 = model->columnOfField(QStringLiteral("GR4"));
    writeFromOutside({kHead, 1, 9, 2, 0, {{4, 9}}});

    // No event loop between the keys: the reload waits behind them. Tab hands
    // the first value over and goes on to GR4, where the next key opens an editor.
    grid->setFocus();
    grid->setCurrentIndex(model->index(model->rowOf(1), gr3));
    QTest::keyClick(grid, '5');
    QTest::keyClick(grid->cellDelegate()->openEditor(), Qt::Key_Tab);
    QCOMPARE(grid->currentIndex(), model->index(model->rowOf(1), gr4));
    QTest::keyClick(grid, '6');
    QVERIFY(grid->isEditing());
    QApplication::processEvents();

    QVERIFY(!grid->isEditing());
    QCOMPARE(stored(kHead, 1, 9, 1, 0, 3), 5.0);
    QCOMPARE(stored(kHead, 1, 9, 1, 0, 4), 6.0);
    QCOMPARE(model->index(model->rowOf(2), gr4).data(SectionModel::ValueRole).toDouble(), 9.0);
    QCOMPARE(model->index(model->rowOf(1), gr4).data(SectionModel::ValueRole).toDouble(), 6.0);
    QVERIFY(recorder->messages.isEmpty());
}

// ---------------------------------------------------------------- titles and blocked cells

void TestSectionPages::multiLevelTitlesOnABuiltPage()
{
    start([](Database &db) {
        db.exec(QStringLiteral("UPDATE T_FORM_COL SET NAME = 'Принято|на очную' WHERE ID_FORM = ? AND ID_SECTION = 9 "
                               "AND Field = 'GR3'"),
                {kFormId});
        db.exec(QStringLiteral("UPDATE T_FORM_COL SET NAME = 'Принято|на заочную' WHERE ID_FORM = ? AND "
                               "ID_SECTION = 9 AND Field = 'GR4'"),
                {kFormId});
    });
    showSection(9);
    SectionGrid *grid = pages()->grid(QStringLiteral("sectionGrid9"));
    MultiLevelHeaderView *header = grid->titleHeader();
    QCOMPARE(header->levelCount(), 2);
    int merged = 0;
    for (const MultiLevelHeaderView::Cell &cell : header->cells())
        if (cell.text == QStringLiteral("Принято")) {
            ++merged;
            QCOMPARE(cell.lastVisual - cell.firstVisual, 1);
            QCOMPARE(cell.firstLevel, 0);
            QCOMPARE(cell.lastLevel, 0);
        }
    QCOMPARE(merged, 1);
    // The frozen part lines up with the two title rows.
    QCOMPARE(grid->frozenView()->horizontalHeader()->height(), header->height());
}

void TestSectionPages::totalsPagesLockAndPaint()
{
    start();
    struct Case {
        int section;
        int row;   // plain row number
        int gr;
        entry::CellState state;
    };
    using S = entry::CellState;
    // Row 03 of 2.1.2 (and row 07 with it) is blocked from GR26, as on its row page.
    const QList<Case> cases{
        {4, 1, 46, S::Greyed},  {4, 1, 47, S::Blocked}, {4, 3, 25, S::Greyed}, {4, 3, 26, S::Blocked},
        {4, 5, 47, S::Blocked}, {4, 5, 46, S::Normal},  {4, 6, 50, S::Normal}, {4, 7, 26, S::Blocked},
        {3, 2, 10, S::Greyed},  {18, 4, 5, S::Greyed},  {18, 6, 5, S::Normal}, {19, 5, 6, S::Blocked},
        {19, 5, 5, S::Normal},  {19, 4, 6, S::Normal},  {19, 6, 5, S::Greyed}, {19, 6, 6, S::Blocked},
    };
    for (const Case &c : cases) {
        const QString name = QStringLiteral("section %1 row %2 GR%3").arg(c.section).arg(c.row).arg(c.gr);
        showSection(c.section);
        showRowPage(c.section, entry::totalsPageIndex(c.section));
        SectionGrid *grid = pages()->boundGrids().value(0);
        auto *model = static_cast<SectionModel *>(grid->model());
        const int row = model->rowOf(c.row);
        const int col = model->columnOfField(QStringLiteral("GR%1").arg(c.gr));
        QVERIFY2(row >= 0 && col >= 0, qPrintable(name));
        const QModelIndex index = model->index(row, col);
        QVERIFY2(model->cellState(index) == c.state, qPrintable(name));

        // Painting: grey ground where locked-and-grey; "X" hides a value, value painting keeps it.
        grid->selectionModel()->clear(); // the current cell is drawn in the selection colour
        grid->scrollTo(index);
        QApplication::processEvents();
        const QRect rect = grid->visualRect(index);
        const QImage image = grid->viewport()->grab().toImage();
        const QColor ground = image.pixelColor(rect.left() + 2, rect.bottom() - 2);
        if (c.state == S::Normal) {
            QVERIFY2(ground != SectionModel::blockedColor(), qPrintable(name));
        } else {
            QVERIFY2(ground == SectionModel::blockedColor(), qPrintable(name));
            const QString shown = index.data().toString();
            QVERIFY2(c.state == S::Blocked ? shown == QStringLiteral("X") : shown != QStringLiteral("X"),
                     qPrintable(name));
        }
        // Typing: a locked cell keeps its value, an open one takes the key.
        const double before = stored(kHead, 1, c.section, c.row, 0, c.gr);
        typeInto(grid, row, col, QStringLiteral("9"), false);
        grid->commitPendingEdit();
        QCOMPARE(stored(kHead, 1, c.section, c.row, 0, c.gr), c.state == S::Normal ? 9.0 : before);
    }
    // An appendix grid never shows a blocked cell.
    showSection(4);
    showRowPage(4, 3);
    auto *appendix = static_cast<SectionModel *>(pages()->grid(QStringLiteral("appendixGrid4"))->model());
    for (int r = 0; r < appendix->rowCount(); ++r)
        for (int c = appendix->frozenColumnCount(); c < appendix->columnCount(); ++c)
            QVERIFY(appendix->cellState(appendix->index(r, c)) == S::Normal);
}

// ---------------------------------------------------------------- moving with the keyboard

void TestSectionPages::enterAndTabGoToTheNextInput()
{
    start();
    windows.mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(windows.mainWindow()));

    // Section 1.1, as a clerk types it: a click on row 01, then 1 Enter 2 Enter 1 Enter 2 Enter.
    showSection(1);
    SectionGrid *grid = pages()->grid(QStringLiteral("sectionGrid1"));
    auto *model = static_cast<SectionModel *>(grid->model());
    const int first = model->frozenColumnCount();
    QCOMPARE(model->columnCount(), first + 1); // one value column: Enter leaves the row
    clickCell(grid, model->rowOf(1), first);
    for (const char *typed : {"1", "2", "1", "2"}) {
        keys(QString::fromLatin1(typed));
        key(Qt::Key_Return);
    }
    for (int row = 1; row <= 4; ++row)
        QCOMPARE(stored(kHead, 0, 1, row, 0, 3), row % 2 ? 1.0 : 2.0);
    QCOMPARE(grid->currentIndex(), model->index(model->rowOf(5), first));
    QVERIFY(recorder->messages.isEmpty());

    // Tab from the last value column of a row goes on at the next row's first
    // value column; Shift+Tab comes back; Enter and Tab move alike while typing.
    showSection(9);
    grid = pages()->grid(QStringLiteral("sectionGrid9"));
    model = static_cast<SectionModel *>(grid->model());
    const int vo = CurrentStudyForm;
    const int firstValue = model->frozenColumnCount();
    const int lastValue = model->columnCount() - 1;
    const int lastGr = model->columnField(lastValue).mid(2).toInt();
    clickCell(grid, 0, lastValue);
    key(Qt::Key_Tab);
    QCOMPARE(grid->currentIndex(), model->index(1, firstValue));
    key(Qt::Key_Backtab);
    QCOMPARE(grid->currentIndex(), model->index(0, lastValue));
    keys("7");
    key(Qt::Key_Tab);
    QCOMPARE(grid->currentIndex(), model->index(1, firstValue));
    QVERIFY(!grid->isEditing());
    keys("8");
    key(Qt::Key_Enter);
    QCOMPARE(stored(kHead, vo, 9, model->rowNumber(0), 0, lastGr), 7.0);
    QCOMPARE(stored(kHead, vo, 9, model->rowNumber(1), 0, 3), 8.0);
    QCOMPARE(grid->currentIndex(), model->index(1, firstValue + 1));
    // Left from the first value column and Home stay among the values.
    key(Qt::Key_Home);
    QCOMPARE(grid->currentIndex(), model->index(1, firstValue));
    key(Qt::Key_Left);
    QCOMPARE(grid->currentIndex(), model->index(1, firstValue));

    // Locked cells are stepped over: in 2.1.2's totals, row 05 blocks GR47 to
    // GR53, so Tab from GR46 goes on at GR54; from its last value column Tab
    // goes on at row 06; rows 01 to 04 are derived and locked, so Up from row
    // 05 stays, and the first cell the keyboard reaches is in row 05.
    showSection(4);
    showRowPage(4, entry::totalsPageIndex(4));
    grid = pages()->boundGrids().value(0);
    model = static_cast<SectionModel *>(grid->model());
    const int gr5 = model->frozenColumnCount();
    QCOMPARE(model->columnField(gr5), QStringLiteral("GR5"));
    clickCell(grid, model->rowOf(5), model->columnOfField(QStringLiteral("GR46")));
    key(Qt::Key_Tab);
    QCOMPARE(grid->currentIndex(), model->index(model->rowOf(5), model->columnOfField(QStringLiteral("GR54"))));
    key(Qt::Key_End);
    key(Qt::Key_Tab);
    QCOMPARE(grid->currentIndex(), model->index(model->rowOf(6), gr5));
    key(Qt::Key_Up);
    QCOMPARE(grid->currentIndex(), model->index(model->rowOf(5), gr5));
    key(Qt::Key_Up);
    QCOMPARE(grid->currentIndex(), model->index(model->rowOf(5), gr5));
    key(Qt::Key_PageUp);
    QCOMPARE(grid->currentIndex(), model->index(model->rowOf(5), gr5));
    key(Qt::Key_Backtab);
    QCOMPARE(grid->currentIndex(), model->index(model->rowOf(5), gr5)); // nothing before it takes input
    QVERIFY(recorder->messages.isEmpty());
}

void TestSectionPages::keysRightAfterAClickReachTheClickedCell()
{
    int dic = 0;
    start([&](Database &db) {
        dic = db.scalar(QStringLiteral("SELECT MIN(ID_DIC) FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 62")).toInt();
        insertRow(db, {kHead, 1, 3, 1, dic, {{5, 44}}});
    });
    windows.mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(windows.mainWindow()));
    // Longer than a double click may take: whatever the grid would do once a
    // click turned out not to be the first half of one has been done by then.
    const int pastDoubleClick = QApplication::doubleClickInterval() + 200;
    // The editor open now sits over this cell.
    const auto editorOn = [](SectionGrid *grid, const QModelIndex &index) {
        QWidget *editor = grid->cellDelegate()->openEditor();
        return editor && editor->isVisible() && grid->visualRect(index).contains(editor->geometry().center());
    };

    // Section 1.1: 12 Enter in row 01 makes row 02 current and selected; a
    // click on it and 2 Enter at once store 2 there, and no editor opens on
    // row 03, where Enter went on to.
    showSection(1);
    SectionGrid *grid = pages()->grid(QStringLiteral("sectionGrid1"));
    auto *model = static_cast<SectionModel *>(grid->model());
    const int col = model->frozenColumnCount();
    clickCell(grid, model->rowOf(1), col);
    keys("12");
    key(Qt::Key_Return);
    QCOMPARE(grid->currentIndex(), model->index(model->rowOf(2), col));
    QVERIFY(grid->selectionModel()->isSelected(grid->currentIndex()));
    clickCell(grid, model->rowOf(2), col);
    keys("2");
    key(Qt::Key_Return);
    QTest::qWait(pastDoubleClick);
    QCOMPARE(stored(kHead, 0, 1, 1, 0, 3), 12.0);
    QCOMPARE(stored(kHead, 0, 1, 2, 0, 3), 2.0);
    QCOMPARE(grid->currentIndex(), model->index(model->rowOf(3), col));
    QVERIFY(!grid->isEditing());
    // The same without Enter: the editor holding the digit stays on the clicked
    // cell, and what it holds is stored when the grid is left.
    clickCell(grid, model->rowOf(3), col);
    keys("1");
    QTest::qWait(pastDoubleClick);
    QVERIFY(editorOn(grid, model->index(model->rowOf(3), col)));
    QCOMPARE(qobject_cast<QLineEdit *>(grid->cellDelegate()->openEditor())->text(), QStringLiteral("1"));
    pages()->commitPendingEdits();
    QCOMPARE(stored(kHead, 0, 1, 3, 0, 3), 1.0);

    // A speciality row page: the selected cell clicked, keys at once, and
    // slowly, one key after the double-click interval.
    showSection(3);
    showRowPage(3, 0);
    SectionGrid *rows = pages()->grid(QStringLiteral("rowGrid3_1"));
    auto *rowsModel = static_cast<SectionModel *>(rows->model());
    const int gr5 = rowsModel->columnOfField(QStringLiteral("GR5"));
    const int gr6 = rowsModel->columnOfField(QStringLiteral("GR6"));
    QVERIFY(gr5 > 0 && gr6 > 0);
    for (bool slowly : {false, true}) {
        const int gr = slowly ? gr6 : gr5;
        const QModelIndex cell = rowsModel->index(0, gr);
        clickCell(rows, 0, gr); // selected beforehand
        QVERIFY(rows->selectionModel()->isSelected(cell));
        clickCell(rows, 0, gr);
        if (slowly)
            QTest::qWait(pastDoubleClick);
        keys("-3");
        if (slowly)
            QTest::qWait(pastDoubleClick);
        keys("5");
        QTest::qWait(pastDoubleClick);
        QVERIFY2(editorOn(rows, cell), slowly ? "slowly" : "at once");
        QCOMPARE(qobject_cast<QLineEdit *>(rows->cellDelegate()->openEditor())->text(), QStringLiteral("-35"));
        key(Qt::Key_Return);
        QTest::qWait(pastDoubleClick);
        QVERIFY(!rows->isEditing());
        QCOMPARE(stored(kHead, 1, 3, 1, dic, rowsModel->columnField(gr).mid(2).toInt()), -35.0);
    }
    // A double click still opens the editor on the cell, holding its value.
    clickCell(rows, 0, gr5, true);
    QVERIFY(editorOn(rows, rowsModel->index(0, gr5)));
    QCOMPARE(qobject_cast<QLineEdit *>(rows->cellDelegate()->openEditor())->text(), QStringLiteral("-35"));
    key(Qt::Key_Escape);
    QVERIFY(!rows->isEditing());
    QVERIFY(recorder->messages.isEmpty());
}

void TestSectionPages::keysOnACellWithoutInputMoveNothing()
{
    start();
    windows.mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(windows.mainWindow()));
    showSection(1);
    SectionGrid *grid = pages()->grid(QStringLiteral("sectionGrid1"));
    auto *model = static_cast<SectionModel *>(grid->model());
    QVERIFY(model->rowCount() >= 10);
    QString before = dumpFile(folder->dbPath());

    // A digit typed on the row number or the row name neither searches for a
    // row beginning with it nor lands anywhere.
    grid->setFocus();
    for (int col = 0; col < model->frozenColumnCount(); ++col) {
        clickCell(grid, model->rowOf(2), col);
        grid->setFocus();
        const QModelIndex here = grid->currentIndex();
        keys("1");
        QCOMPARE(grid->currentIndex(), here);
        QVERIFY(!grid->isEditing());
        keys("2");
        QCOMPARE(grid->currentIndex(), here);
    }
    QCOMPARE(dumpFile(folder->dbPath()), before);
    // A blocked cell: locked, so typing leaves the cell and the current cell as they are.
    showSection(4);
    showRowPage(4, entry::totalsPageIndex(4));
    SectionGrid *totals = pages()->boundGrids().value(0);
    auto *totalsModel = static_cast<SectionModel *>(totals->model());
    before = dumpFile(folder->dbPath());
    clickCell(totals, totalsModel->rowOf(1), totalsModel->frozenColumnCount());
    totals->setFocus();
    const QModelIndex here = totals->currentIndex();
    keys("12");
    QCOMPARE(totals->currentIndex(), here);
    QVERIFY(!totals->isEditing());
    pages()->commitPendingEdits();
    QCOMPARE(dumpFile(folder->dbPath()), before);
}

// ---------------------------------------------------------------- closing an editor

void TestSectionPages::editorClosedUnchangedWritesNothing()
{
    int dic = 0;
    int whole = 0;
    start([&](Database &db) {
        dic = db.scalar(QStringLiteral("SELECT MIN(ID_DIC) FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 62")).toInt();
        // A fraction in a whole-number column, as a branch package brings it.
        whole = entry::specialityValueColumns(3).first;
        insertRow(db, {kHead, 1, 3, 1, dic, {{whole, 4160.6}}});
        putRow(db, {kHead, 1, 9, 1, 0, {{3, 4}}});
    });
    windows.mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(windows.mainWindow()));

    // The rounded text shown is not written back, whichever way the editor closes.
    showSection(3);
    showRowPage(3, 0);
    SectionGrid *rows = pages()->grid(QStringLiteral("rowGrid3_1"));
    auto *rowsModel = static_cast<SectionModel *>(rows->model());
    const int col = rowsModel->columnOfField(QStringLiteral("GR%1").arg(whole));
    for (Qt::Key close : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Escape}) {
        clickCell(rows, 0, col, true);
        QVERIFY(rows->isEditing());
        QCOMPARE(qobject_cast<QLineEdit *>(rows->cellDelegate()->openEditor())->text(), QStringLiteral("4161"));
        key(close);
        QTRY_VERIFY(!rows->isEditing());
        QCOMPARE(stored(kHead, 1, 3, 1, dic, whole), 4160.6);
    }
    // ... nor when the grid commits an open editor (a command, a page change).
    clickCell(rows, 0, col, true);
    QVERIFY(rows->isEditing());
    pages()->commitPendingEdits();
    QCOMPARE(stored(kHead, 1, 3, 1, dic, whole), 4160.6);
    // Typing the text shown is typing: it is written.
    clickCell(rows, 0, col, true);
    keys("4161");
    key(Qt::Key_Return);
    QCOMPARE(stored(kHead, 1, 3, 1, dic, whole), 4161.0);

    // Another instance writes after this one read the page: an editor opened
    // and closed untouched here keeps the other's value.
    showSection(9);
    SectionGrid *grid = pages()->grid(QStringLiteral("sectionGrid9"));
    auto *model = static_cast<SectionModel *>(grid->model());
    const int vo = CurrentStudyForm;
    QCOMPARE(vo, 1);
    const int row = model->rowOf(1);
    const int gr3 = model->columnOfField(QStringLiteral("GR3"));
    QCOMPARE(model->index(row, gr3).data().toString(), QStringLiteral("4"));
    writeFromOutside({kHead, vo, 9, 1, 0, {{3, 9}}});
    clickCell(grid, row, gr3, true);
    QVERIFY(grid->isEditing());
    key(Qt::Key_Return);
    QTRY_VERIFY(!grid->isEditing());
    QCOMPARE(stored(kHead, vo, 9, 1, 0, 3), 9.0);
    // A value typed over a value the clerk has not seen yet is not written:
    // the page shows the other's value, and says why.
    clickCell(grid, row, gr3, true);
    keys("5");
    key(Qt::Key_Return);
    QCOMPARE(stored(kHead, vo, 9, 1, 0, 3), 9.0);
    QTRY_COMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].text, SectionModel::rowChangedText());
    QCOMPARE(model->index(row, gr3).data().toString(), QStringLiteral("9"));
    // Typed over the value shown, it is the clerk's and is written.
    clickCell(grid, row, gr3, true);
    keys("5");
    key(Qt::Key_Return);
    QCOMPARE(stored(kHead, vo, 9, 1, 0, 3), 5.0);
    QCOMPARE(recorder->messages.size(), 1);
}

// ---------------------------------------------------------------- widths

void TestSectionPages::valueColumnsShowTheirWidestValue()
{
    // Every value column of some pages holds its widest value: a minus sign,
    // ten digits, and the decimals of its format ("-1234567890,5" with one).
    struct Page {
        int section;
        int rowPage; // -1: a built section
    };
    const QList<Page> pageList{{1, -1}, {9, -1}, {21, -1}, {26, -1}, {27, -1}, {3, 0}, {4, 3}, {19, 2}};
    int dic = 0;
    int dic2 = 0;
    start([&](Database &db) {
        const QList<int> two = programmes(62, 2);
        dic = two.value(0);
        dic2 = two.value(1);
        insertRow(db, {kHead, 1, 3, 1, dic});
        // Two speciality rows whose sum is wider than ten digits.
        insertRow(db, {kHead, 1, 5, 1, dic, {{5, 9999999999.0}, {6, -9999999999.0}}});
        insertRow(db, {kHead, 1, 5, 1, dic2, {{5, 9999999999.0}, {6, -9999999999.0}}});
    });
    // The shown text of a cell fits its column: as the item view measures it,
    // and as its characters are wide in the grid's font with the view's margins.
    const auto shownWhole = [](SectionGrid *grid, const QModelIndex &index) {
        QStyleOptionViewItem option;
        option.initFrom(grid);
        option.font = grid->font();
        option.rect = grid->visualRect(index);
        const int width = grid->visualRect(index).width();
        const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
        const int text = QFontMetrics(grid->font()).horizontalAdvance(grid->shownText(index));
        return grid->itemDelegate()->sizeHint(option, index).width() <= width && text + 2 * margin <= width;
    };
    for (const Page &p : pageList) {
        showSection(p.section);
        if (p.rowPage >= 0)
            showRowPage(p.section, p.rowPage);
        for (SectionGrid *grid : pages()->boundGrids()) {
            auto *model = static_cast<SectionModel *>(grid->model());
            QVERIFY(model->rowCount() > 0);
            const int vo = CurrentStudyForm;
            Cells cells;
            QHash<int, QString> texts; // column -> the text it must show
            for (int c = model->frozenColumnCount(); c < model->columnCount(); ++c) {
                const int decimals = model->displayDecimals(c);
                double value = -1234567890.0;
                QString text = QStringLiteral("-1234567890");
                if (decimals > 0) {
                    value -= 0.5;
                    text += u',' + QStringLiteral("5").leftJustified(decimals, u'0');
                }
                cells << qMakePair(model->columnField(c).mid(2).toInt(), value);
                texts.insert(c, text);
            }
            writeFromOutside({kHead, vo, p.section, model->rowNumber(0), model->dicVal(0), cells});
            model->reload();
            QApplication::processEvents();
            for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
                const QModelIndex index = model->index(0, it.key());
                const QString name = QStringLiteral("%1 section %2 %3: %4")
                                         .arg(grid->objectName())
                                         .arg(p.section)
                                         .arg(model->columnField(it.key()), index.data().toString());
                if (model->cellState(index) == entry::CellState::Blocked)
                    continue;
                QCOMPARE(index.data().toString(), it.value());
                QCOMPARE(grid->shownText(index), it.value()); // whole, not shortened
                QVERIFY2(grid->columnWidth(it.key()) >= model->columnWidth(it.key()), qPrintable(name));
                QVERIFY2(shownWhole(grid, index), qPrintable(name));
            }
            // The pictures show the columns of fractions where a page has them.
            for (auto it = texts.cbegin(); it != texts.cend(); ++it)
                if (model->displayDecimals(it.key()) != 0)
                    grid->scrollTo(model->index(0, it.key()));
            if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR"))
                windows.mainWindow()->grab().save(QDir(qEnvironmentVariable("QIRA_SHOT_DIR"))
                                         .filePath(QStringLiteral("wide-values-%1.png").arg(grid->objectName())));
        }
    }

    // A derived total wider than ten digits is shown whole where it fits the
    // column, else with an exponent; the column keeps its width either way.
    showSection(5);
    showRowPage(5, 0);
    pages()->commitPendingEdits(); // leaving a row page brings the totals up to date
    showRowPage(5, entry::totalsPageIndex(5));
    SectionGrid *totals = pages()->grid(QStringLiteral("totalsGrid5"));
    auto *totalsModel = static_cast<SectionModel *>(totals->model());
    for (int gr : {5, 6}) {
        const QModelIndex index = totalsModel->index(totalsModel->rowOf(1), totalsModel->columnOfField(QStringLiteral("GR%1").arg(gr)));
        QCOMPARE(index.data().toString(), gr == 5 ? QStringLiteral("19999999998") : QStringLiteral("-19999999998"));
        const QString shown = totals->shownText(index);
        QVERIFY2(shown == index.data().toString() || shown == (gr == 5 ? QStringLiteral("2E10") : QStringLiteral("-2E10")),
                 qPrintable(shown));
        QVERIFY2(shownWhole(totals, index), qPrintable(shown));
    }

    // The clerk cannot narrow a value column below its widest value either.
    showSection(9);
    SectionGrid *grid = pages()->grid(QStringLiteral("sectionGrid9"));
    const int col = grid->frozenColumnCount();
    grid->horizontalHeader()->resizeSection(col, 20);
    const QModelIndex index = grid->model()->index(0, col);
    QVERIFY(index.data().toString().size() >= 11);
    QVERIFY(shownWhole(grid, index));
    QVERIFY(recorder->messages.isEmpty());
}

namespace {

// The tool tip the view shows for the cell at index, as the mouse resting on it asks for.
QString toolTipOf(QAbstractItemView *view, const QModelIndex &index)
{
    QToolTip::hideText();
    const QPoint at = view->visualRect(index).center();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

// A value far wider than the column, typed (9,99e307 is eight characters) or
// stored by another window, leaves every column as wide as before; the cell
// shows it with an exponent and its tool tip gives it whole.
void TestSectionPages::hugeValueKeepsTheColumnWidth()
{
    start([&](Database &db) { putRow(db, {kHead, 1, 9, 2, 0, {{4, 9.99e307}}}); });
    showSection(9);
    SectionGrid *grid = pages()->grid(QStringLiteral("sectionGrid9"));
    SectionModel *model = pages()->sectionModel();
    const int gr3 = model->columnOfField(QStringLiteral("GR3"));
    const int gr4 = model->columnOfField(QStringLiteral("GR4"));
    QList<int> widths;
    for (int c = 0; c < model->columnCount(); ++c)
        widths << grid->columnWidth(c);
    const auto widthsNow = [&] {
        QList<int> now;
        for (int c = 0; c < model->columnCount(); ++c)
            now << grid->columnWidth(c);
        return now;
    };
    const QModelIndex stored4 = model->index(model->rowOf(2), gr4);
    QVERIFY(stored4.data().toString().size() > 300);
    QCOMPARE(grid->shownText(stored4), QStringLiteral("9,99E307"));
    QCOMPARE(toolTipOf(grid, stored4), stored4.data().toString());

    typeInto(grid, model->rowOf(1), gr3, QStringLiteral("9,99e307"), true);
    QCOMPARE(stored(kHead, 1, 9, 1, 0, 3), 9.99e307);
    QApplication::processEvents();
    QCOMPARE(widthsNow(), widths);
    const QModelIndex typed = model->index(model->rowOf(1), gr3);
    QCOMPARE(grid->shownText(typed), QStringLiteral("9,99E307"));
    QCOMPARE(toolTipOf(grid, typed), typed.data().toString());
    QVERIFY(QFontMetrics(grid->font()).horizontalAdvance(grid->shownText(typed)) < grid->columnWidth(gr3));
    if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR"))
        windows.mainWindow()->grab().save(QDir(qEnvironmentVariable("QIRA_SHOT_DIR")).filePath(QStringLiteral("huge-value.png")));
    // Read again (another page and back): still the same widths.
    showSection(10);
    showSection(9);
    QCOMPARE(widthsNow(), widths);
    // A value that fits is shown as it is, with no tool tip.
    typeInto(grid, model->rowOf(1), gr3, QStringLiteral("1234567890"), true);
    QCOMPARE(grid->shownText(typed), QStringLiteral("1234567890"));
    QCOMPARE(toolTipOf(grid, typed), QString());
    QVERIFY(recorder->messages.isEmpty());
}

// A speciality's name longer than its column shows whole as the cell's tool tip.
void TestSectionPages::longSpecialityNamesHaveTheirToolTip()
{
    int dic = 0;
    start([&](Database &db) {
        dic = db.scalar(QStringLiteral("SELECT ID_DIC FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 62 "
                                       "ORDER BY length(NAME) DESC LIMIT 1")).toInt();
        insertRow(db, {kHead, 1, 3, 1, dic});
    });
    showSection(3);
    showRowPage(3, 0);
    SectionGrid *grid = pages()->grid(QStringLiteral("rowGrid3_1"));
    SectionModel *rows = pages()->rowsModel();
    QCOMPARE(rows->rowCount(), 1);
    const QModelIndex name = rows->index(0, 0);
    const QString whole = name.data().toString();
    QVERIFY(!whole.isEmpty());
    QVERIFY2(QFontMetrics(grid->font()).horizontalAdvance(whole) > grid->columnWidth(0), qPrintable(whole));
    QCOMPARE(toolTipOf(grid->frozenView(), name), whole);
}

QTEST_MAIN(TestSectionPages)
#include "tst_sectionpages.moc"
