// The section grid on its own, over a plain item model: multi-level titles,
// frozen heading columns, the key filters and committing a pending edit.

#include "entry/multilevelheader.h"
#include "entry/sectiongrid.h"
#include "support/defaultdbfixture.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextLayout>

using namespace qira;

namespace {

using Cell = MultiLevelHeaderView::Cell;

// A model whose horizontal titles are the given texts, with rows of empty text.
std::unique_ptr<QStandardItemModel> modelWithTitles(const QStringList &titles, int rows = 5)
{
    auto model = std::make_unique<QStandardItemModel>(rows, int(titles.size()));
    for (int c = 0; c < titles.size(); ++c)
        model->setHeaderData(c, Qt::Horizontal, titles[c]);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < titles.size(); ++c)
            model->setItem(r, c, new QStandardItem(QString::number(r * 100 + c)));
    return model;
}

// Types text key by key where the user's keys would go: the grid, then its editor.
void typeKeys(SectionGrid &grid, const QString &text)
{
    for (QChar ch : text) {
        QWidget *target = grid.isEditing() ? grid.cellDelegate()->openEditor() : static_cast<QWidget *>(&grid);
        QTest::keyClick(target, ch.toLatin1());
    }
}

// A double click as the mouse makes it: press and release, then the double click.
void doubleClick(QWidget *viewport, QPoint at)
{
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

void pressKey(SectionGrid &grid, Qt::Key key)
{
    QWidget *target = grid.isEditing() ? grid.cellDelegate()->openEditor() : static_cast<QWidget *>(&grid);
    QTest::keyClick(target, key);
}

// The widest line of text laid out between words only (as the header draws
// it) in a room of the given width; wider than the room when a word does not fit.
int widestLine(const QString &text, const QFont &font, int room)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        widest = qMax(widest, qCeil(line.naturalTextWidth()));
    }
    layout.endLayout();
    return widest;
}

QString describe(const Cell &c)
{
    return QStringLiteral("%1 L%2-%3 C%4-%5").arg(c.text).arg(c.firstLevel).arg(c.lastLevel).arg(c.firstVisual).arg(
        c.lastVisual);
}

} // namespace

class TestSectionGrid : public QObject {
    Q_OBJECT
private slots:
    void splitTitle_data();
    void splitTitle();
    void levelsAndMergedCells_data();
    void levelsAndMergedCells();
    void twoLevelsDrawTwoRowsAndOneMergedCell();
    void heightFitsWrappedTitles();
    void titlesWrapBetweenWordsOnly_data();
    void titlesWrapBetweenWordsOnly();
    void narrowedColumnKeepsItsWords();
    void titlesOfTheDefaultDatabaseFit();
    void frozenColumnsStayWhileValuesScroll();
    void everyColumnReachable();
    void keysTypedIntoTheEditor_data();
    void keysTypedIntoTheEditor();
    void pendingEditCommitted();
    void escapeCancelsOnlyTheCellBeingTyped();
    void keyboardStopsOnlyWhereInputIsTaken_data();
    void keyboardStopsOnlyWhereInputIsTaken();
    void untouchedEditorWritesNothing();
    void valueColumnsKeepRoomForTheirWidestValue();
};

void TestSectionGrid::splitTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("levels");
    QTest::newRow("one") << "Графа 5" << QStringList{"Графа 5"};
    QTest::newRow("two") << "Всего|из них очная" << QStringList{"Всего", "из них очная"};
    QTest::newRow("blanks") << " Прием | всего " << QStringList{"Прием", "всего"};
    QTest::newRow("empty") << "" << QStringList{""};
}

void TestSectionGrid::splitTitle()
{
    QFETCH(QString, title);
    QFETCH(QStringList, levels);
    QCOMPARE(MultiLevelHeaderView::splitTitle(title), levels);
}

void TestSectionGrid::levelsAndMergedCells_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("single level") << QStringList{"Наименование", "№ строки", "Графа 3"}
                                  << QStringList{"Наименование L0-0 C0-0", "№ строки L0-0 C1-1", "Графа 3 L0-0 C2-2"};
    // A one-level title beside two-level ones stretches down over both rows.
    QTest::newRow("two levels") << QStringList{"Наименование", "Всего|очная", "Всего|заочная", "Прочие"}
                                << QStringList{"Наименование L0-1 C0-0", "Всего L0-0 C1-2", "Прочие L0-1 C3-3",
                                               "очная L1-1 C1-1", "заочная L1-1 C2-2"};
    QTest::newRow("three levels")
        << QStringList{"A|B|x", "A|B|y", "A|z", "C"}
        << QStringList{"A L0-0 C0-2", "C L0-2 C3-3", "B L1-1 C0-1", "z L1-2 C2-2", "x L2-2 C0-0", "y L2-2 C1-1"};
    // Equal top levels that are not neighbours stay apart; equal lowest levels never merge.
    QTest::newRow("not neighbours") << QStringList{"A|x", "B|x", "A|y"}
                                    << QStringList{"A L0-0 C0-0", "B L0-0 C1-1", "A L0-0 C2-2", "x L1-1 C0-0",
                                                   "x L1-1 C1-1", "y L1-1 C2-2"};
    // A title whose last level is the neighbour's leading level is no part of its group.
    QTest::newRow("leaf beside group") << QStringList{"Всего", "Всего|очная", "Всего|заочная"}
                                       << QStringList{"Всего L0-1 C0-0", "Всего L0-0 C1-2", "очная L1-1 C1-1",
                                                      "заочная L1-1 C2-2"};
}

void TestSectionGrid::levelsAndMergedCells()
{
    QFETCH(QStringList, titles);
    QFETCH(QStringList, cells);
    auto model = modelWithTitles(titles);
    SectionGrid grid;
    grid.setModel(model.get());
    QStringList got;
    for (const Cell &c : grid.titleHeader()->cells())
        got << describe(c);
    QCOMPARE(got, cells);
}

void TestSectionGrid::twoLevelsDrawTwoRowsAndOneMergedCell()
{
    auto model = modelWithTitles({"Наименование", "Прием|очная", "Прием|заочная", "Выпуск"});
    SectionGrid grid;
    grid.setModel(model.get());
    // Widths chosen so that the merged title's text stands clear of the boundary looked at.
    grid.setColumnWidth(0, 120);
    grid.setColumnWidth(1, 200);
    grid.setColumnWidth(2, 80);
    grid.setColumnWidth(3, 120);
    grid.resize(600, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    MultiLevelHeaderView *header = grid.titleHeader();
    QCOMPARE(header->levelCount(), 2);
    const QVector<int> heights = header->levelHeights();
    const int line = header->fontMetrics().height();
    QVERIFY(heights[0] >= line && heights[1] >= line);
    QCOMPARE(header->height(), heights[0] + heights[1]);

    // The merged "Прием" cell covers both its columns in the top row.
    const Cell merged = header->cells().at(1);
    QCOMPARE(merged.text, QStringLiteral("Прием"));
    const QRect top = header->cellRect(merged);
    QCOMPARE(top.left(), header->sectionViewportPosition(1));
    QCOMPARE(top.width(), 280);
    QCOMPARE(top.height(), heights[0]);

    // Drawn: across the boundary of columns 1 and 2 the top row is one ground,
    // while the lower row shows the line between two cells.
    const QImage image = header->grab().toImage();
    const int boundary = header->sectionViewportPosition(2);
    const auto lineAt = [&](int y) {
        const QRgb ground = image.pixel(boundary + 6, y);
        for (int x = boundary - 2; x <= boundary + 1; ++x)
            if (image.pixel(x, y) != ground)
                return true;
        return false;
    };
    QVERIFY(!lineAt(heights[0] / 2));
    QVERIFY(lineAt(heights[0] + heights[1] / 2));
}

void TestSectionGrid::heightFitsWrappedTitles()
{
    const QString longTitle = QStringLiteral("Численность студентов, обучающихся по программам бакалавриата");
    auto model = modelWithTitles({"Наименование", longTitle, "Графа 4"});
    SectionGrid grid;
    grid.setModel(model.get());
    grid.resize(800, 400);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    grid.setColumnWidth(1, 500);
    QApplication::processEvents();
    const int wide = grid.titleHeader()->sizeHint().height();
    grid.setColumnWidth(1, 90);
    QApplication::processEvents();
    const int narrow = grid.titleHeader()->sizeHint().height();
    QVERIFY2(narrow >= wide + 2 * grid.fontMetrics().height(), qPrintable(QStringLiteral("%1 vs %2").arg(narrow).arg(wide)));

    // Every word of the wrapped title fits in the room the header gives it.
    const QRect room = grid.titleHeader()->cellRect(grid.titleHeader()->cells().at(1));
    const QRect need = grid.titleHeader()->fontMetrics().boundingRect(room.adjusted(4, 0, -4, 0),
                                                                       Qt::AlignCenter | Qt::TextWordWrap, longTitle);
    QVERIFY(need.height() <= room.height());
    // The view gave the header the height it asked for.
    QTRY_COMPARE(grid.titleHeader()->height(), narrow);
    // Resizing still works from the header itself.
    grid.titleHeader()->resizeSection(1, 200);
    QCOMPARE(grid.columnWidth(1), 200);
}

void TestSectionGrid::titlesWrapBetweenWordsOnly_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("long words in narrow columns")
        << QStringList{"Наименование", "обучающихся за счет бюджетных ассигнований", "по договорам об оказании платных "
                       "образовательных услуг (графа 11)"}
        << QList<int>{120, 40, 80};
    QTest::newRow("a shared level wider than its columns")
        << QStringList{"Наименование", "Трудоустроенных|а", "Трудоустроенных|б", "Итого"} << QList<int>{100, 20, 20, 60};
    QTest::newRow("three levels, each too narrow")
        << QStringList{"Наименование", "Численность студентов|из них|обучающихся",
                       "Численность студентов|из них|иностранных", "Численность студентов|всего"}
        << QList<int>{100, 30, 30, 30};
    QTest::newRow("wide enough already") << QStringList{"Наименование", "Прием|очная", "Прием|заочная"}
                                         << QList<int>{120, 90, 90};
}

void TestSectionGrid::titlesWrapBetweenWordsOnly()
{
    QFETCH(QStringList, titles);
    QFETCH(QList<int>, widths);
    auto model = modelWithTitles(titles);
    SectionGrid grid;
    grid.setModel(model.get());
    grid.setColumnWidths(widths);
    grid.resize(900, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    MultiLevelHeaderView *header = grid.titleHeader();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // No column got narrower than asked, and every cell's text, wrapped between
    // words, fits the cell: no word is cut or broken inside.
    for (int c = 0; c < widths.size(); ++c)
        QVERIFY2(grid.columnWidth(c) >= widths[c], qPrintable(QString::number(c)));
    for (const Cell &cell : header->cells()) {
        const int room = header->cellRect(cell).width() - 2 * margin;
        QVERIFY2(widestLine(cell.text, header->font(), room) <= room,
                 qPrintable(describe(cell) + QStringLiteral(" in %1 px").arg(room)));
    }
    if (QTest::currentDataTag() == QByteArray("wide enough already"))
        for (int c = 0; c < widths.size(); ++c)
            QCOMPARE(grid.columnWidth(c), widths[c]);
    // The frozen part keeps the same widths as the grid.
    grid.setFrozenColumnCount(1);
    QCOMPARE(grid.frozenView()->columnWidth(0), grid.columnWidth(0));
}

void TestSectionGrid::narrowedColumnKeepsItsWords()
{
    auto model = modelWithTitles({"Наименование", "лиц с ограниченными возможностями здоровья, детей-инвалидов"});
    SectionGrid grid;
    grid.setModel(model.get());
    grid.resize(600, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    MultiLevelHeaderView *header = grid.titleHeader();
    const QFontMetrics fm(header->font());
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);

    // Narrowed by hand, the column stops at its widest word.
    header->resizeSection(1, 10);
    QApplication::processEvents();
    const int narrowest = grid.columnWidth(1);
    QVERIFY(narrowest >= fm.horizontalAdvance(QStringLiteral("возможностями")) + 2 * margin);
    // A word written with a hyphen may break after it, so it asks no more room than its parts.
    QVERIFY(narrowest < fm.horizontalAdvance(QStringLiteral("детей-инвалидов")) + 2 * margin);
    // Widening still works, and the header grows no taller than the text needs.
    header->resizeSection(1, 300);
    QCOMPARE(grid.columnWidth(1), 300);
    QTRY_COMPARE(header->height(), header->sizeHint().height());
}

// The titles the shipped form description gives its speciality sections: every
// level drawn, every title whole in the room its cell gets.
void TestSectionGrid::titlesOfTheDefaultDatabaseFit()
{
    qira::test::DefaultDbFixture f;
    const QList<int> sections = f.levelTitleSections();
    QVERIFY(!sections.isEmpty());
    for (int section : sections) {
        const QStringList values = f.valueTitles(section);
        int levels = 0;
        for (const QString &t : values)
            levels = qMax(levels, int(t.split(QLatin1Char('|')).size()));
        auto model = modelWithTitles(QStringList{QStringLiteral("Наименование"), QStringLiteral("№ строки")} + values, 2);
        SectionGrid grid;
        grid.setModel(model.get());
        for (int c = 2; c < model->columnCount(); ++c)
            grid.setColumnWidth(c, 110);
        grid.resize(900, 600);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QApplication::processEvents();

        MultiLevelHeaderView *header = grid.titleHeader();
        const QString where = QStringLiteral("section %1").arg(section);
        QVERIFY2(header->levelCount() == levels, qPrintable(where));
        // The view gives the header the height it asks for after the widths settle.
        QTRY_COMPARE(header->height(), header->sizeHint().height());
        // The room the text is drawn in: the cell less the style's header margin.
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (const Cell &cell : header->cells()) {
            const QRect room = header->cellRect(cell).adjusted(margin, margin / 2, -margin, -margin / 2);
            const QRect need = header->fontMetrics().boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, cell.text);
            QVERIFY2(need.height() <= room.height(),
                     qPrintable(where + QStringLiteral(": ") + describe(cell)
                                + QStringLiteral(" needs %1x%2 in %3x%4")
                                      .arg(need.width())
                                      .arg(need.height())
                                      .arg(room.width())
                                      .arg(room.height())));
        }
    }
}

void TestSectionGrid::frozenColumnsStayWhileValuesScroll()
{
    QStringList titles{"Наименование", "№ строки"};
    for (int c = 3; c <= 40; ++c)
        titles << QStringLiteral("Всего|Графа %1").arg(c);
    auto model = modelWithTitles(titles);
    SectionGrid grid;
    grid.setModel(model.get());
    grid.setColumnWidth(0, 200);
    grid.setColumnWidth(1, 50);
    grid.setFrozenColumnCount(2);
    grid.resize(700, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    QTableView *frozen = grid.frozenView();
    QVERIFY(frozen->isVisible());
    QCOMPARE(grid.frozenWidth(), 250);
    QCOMPARE(frozen->width(), 250);
    QVERIFY(!frozen->isColumnHidden(0) && !frozen->isColumnHidden(1) && frozen->isColumnHidden(2));
    // Both parts stand under title rows of one height.
    QCOMPARE(frozen->horizontalHeader()->height(), grid.titleHeader()->height());

    QScrollBar *bar = grid.horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    const QRect frozenBefore = frozen->geometry();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    QCOMPARE(frozen->geometry(), frozenBefore);
    QCOMPARE(frozen->columnViewportPosition(0), 0);
    QVERIFY(grid.columnViewportPosition(2) < 0); // the value columns moved

    // Rows scroll together.
    model->setRowCount(80);
    QTRY_VERIFY(grid.verticalScrollBar()->maximum() >= 30);
    grid.verticalScrollBar()->setValue(30);
    QTRY_COMPARE(frozen->verticalScrollBar()->value(), 30);
    QCOMPARE(frozen->rowViewportPosition(30), grid.rowViewportPosition(30));

    // Resizing a heading column resizes the frozen part.
    grid.titleHeader()->resizeSection(0, 260);
    QCOMPARE(frozen->columnWidth(0), 260);
    QCOMPARE(frozen->width(), 310);
}

void TestSectionGrid::everyColumnReachable()
{
    QStringList titles{"Наименование", "№ строки"};
    for (int c = 3; c <= 63; ++c)
        titles << QStringLiteral("Графа %1").arg(c);
    auto model = modelWithTitles(titles);
    SectionGrid grid;
    grid.setModel(model.get());
    grid.setColumnWidth(0, 250);
    grid.setFrozenColumnCount(2);
    grid.resize(600, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const int covered = grid.frozenWidth();
    const int last = model->columnCount() - 1;

    grid.setCurrentIndex(model->index(0, last));
    QRect rect = grid.visualRect(model->index(0, last));
    QVERIFY(rect.left() >= covered);
    QVERIFY(rect.right() < grid.viewport()->width());

    // Back to the first value column: it comes out from under the frozen part.
    grid.setCurrentIndex(model->index(0, 2));
    rect = grid.visualRect(model->index(0, 2));
    QCOMPARE(rect.left(), covered);

    // Moving left with the keyboard from a scrolled position shows each column whole.
    grid.setCurrentIndex(model->index(0, 30));
    for (int c = 29; c >= 2; --c) {
        pressKey(grid, Qt::Key_Left);
        QCOMPARE(grid.currentIndex().column(), c);
        QVERIFY2(grid.visualRect(grid.currentIndex()).left() >= covered, qPrintable(QString::number(c)));
    }
}

void TestSectionGrid::keysTypedIntoTheEditor_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("stored");
    QTest::newRow("row page keeps the sign") << int(entry::KeyFilter::None) << "-5" << "-5";
    QTest::newRow("built grid blanks the sign") << int(entry::KeyFilter::SignsToBlank) << "-5" << " 5";
    QTest::newRow("built grid plus alone") << int(entry::KeyFilter::SignsToBlank) << "+" << " ";
    QTest::newRow("section 1 codes") << int(entry::KeyFilter::SectionOneCodes) << "13a2-0" << "12 0";
}

void TestSectionGrid::keysTypedIntoTheEditor()
{
    QFETCH(int, kind);
    QFETCH(QString, keys);
    QFETCH(QString, stored);
    auto model = modelWithTitles({"Наименование", "Графа 3", "Графа 4"});
    SectionGrid grid;
    grid.setModel(model.get());
    grid.cellDelegate()->setKeyFilter(entry::KeyFilter(kind));
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.setFocus();
    grid.setCurrentIndex(model->index(1, 1));
    // The first key opens the editor and goes through the filter as well.
    typeKeys(grid, keys);
    QVERIFY(grid.isEditing());
    pressKey(grid, Qt::Key_Return);
    QTRY_COMPARE(model->index(1, 1).data().toString(), stored);
    // Enter acts as Tab.
    QCOMPARE(grid.currentIndex(), model->index(1, 2));
    QVERIFY(!grid.isEditing());
}

void TestSectionGrid::pendingEditCommitted()
{
    auto model = modelWithTitles({"Наименование", "Графа 3"});
    SectionGrid grid;
    grid.setModel(model.get());
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QVERIFY(!grid.commitPendingEdit()); // nothing open

    grid.setFocus();
    grid.setCurrentIndex(model->index(2, 1));
    typeKeys(grid, "42");
    QVERIFY(grid.isEditing());
    QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("201"));
    QVERIFY(grid.commitPendingEdit());
    QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("42"));
    QVERIFY(!grid.isEditing());
}

void TestSectionGrid::escapeCancelsOnlyTheCellBeingTyped()
{
    auto model = modelWithTitles({"Наименование", "Графа 3", "Графа 4"});
    SectionGrid grid;
    grid.setModel(model.get());
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.setFocus();
    grid.setCurrentIndex(model->index(0, 1));
    typeKeys(grid, "11");
    pressKey(grid, Qt::Key_Tab);
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("11"));
    typeKeys(grid, "22");
    pressKey(grid, Qt::Key_Escape);
    QVERIFY(!grid.isEditing());
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("2"));
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("11")); // the cell before stays
}

// A grid of 4 rows: heading columns 0 and 1, values in 2 to 4; the cells
// listed in locked take no input.
std::unique_ptr<QStandardItemModel> lockedModel(const QList<QPoint> &locked)
{
    auto model = modelWithTitles({"Наименование", "№", "Графа 3", "Графа 4", "Графа 5"}, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            model->item(r, c)->setEditable(false);
    for (const QPoint &cell : locked)
        model->item(cell.y(), cell.x())->setEditable(false);
    return model;
}

void TestSectionGrid::keyboardStopsOnlyWhereInputIsTaken_data()
{
    QTest::addColumn<QList<QPoint>>("locked"); // (column, row)
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPoint>("to");
    const QList<QPoint> none;
    const QList<QPoint> lastOfRow1{{4, 1}, {3, 1}};
    QTest::newRow("tab wraps to the first value") << none << QPoint(4, 0) << int(Qt::Key_Tab) << 0 << QPoint(2, 1);
    QTest::newRow("enter wraps to the first value") << none << QPoint(4, 0) << int(Qt::Key_Return) << 0
                                                   << QPoint(2, 1);
    QTest::newRow("backtab wraps to the last value") << none << QPoint(2, 1) << int(Qt::Key_Backtab) << 0
                                                    << QPoint(4, 0);
    QTest::newRow("left stops at the first value") << none << QPoint(2, 1) << int(Qt::Key_Left) << 0 << QPoint(2, 1);
    QTest::newRow("home") << none << QPoint(4, 2) << int(Qt::Key_Home) << 0 << QPoint(2, 2);
    QTest::newRow("ctrl+end") << none << QPoint(2, 0) << int(Qt::Key_End) << int(Qt::ControlModifier)
                             << QPoint(4, 3);
    QTest::newRow("end of grid stays") << none << QPoint(4, 3) << int(Qt::Key_Return) << 0 << QPoint(4, 3);
    QTest::newRow("tab over locked cells") << lastOfRow1 << QPoint(2, 1) << int(Qt::Key_Tab) << 0 << QPoint(2, 2);
    QTest::newRow("down over a locked cell") << lastOfRow1 << QPoint(3, 0) << int(Qt::Key_Down) << 0 << QPoint(3, 2);
    QTest::newRow("up with nothing above stays") << QList<QPoint>{{2, 0}} << QPoint(2, 1) << int(Qt::Key_Up) << 0
                                                 << QPoint(2, 1);
    QTest::newRow("from a heading cell, enter") << none << QPoint(1, 2) << int(Qt::Key_Return) << 0 << QPoint(2, 2);
    QTest::newRow("a digit on a heading cell") << none << QPoint(1, 0) << int(Qt::Key_3) << 0 << QPoint(1, 0);
}

void TestSectionGrid::keyboardStopsOnlyWhereInputIsTaken()
{
    QFETCH(QList<QPoint>, locked);
    QFETCH(QPoint, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QPoint, to);
    auto model = lockedModel(locked);
    // The heading texts begin with digits, so a search by the typed text would find "300".
    model->item(3, 1)->setText(QStringLiteral("300"));
    SectionGrid grid;
    grid.setModel(model.get());
    grid.setFrozenColumnCount(2);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.setFocus();
    grid.setCurrentIndex(model->index(from.y(), from.x()));
    QTest::keyClick(&grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(grid.currentIndex(), model->index(to.y(), to.x()));
    QVERIFY(!grid.isEditing());
}

void TestSectionGrid::untouchedEditorWritesNothing()
{
    // Counts what the grid hands to the model.
    class Counting : public QStandardItemModel {
    public:
        using QStandardItemModel::QStandardItemModel;
        bool setData(const QModelIndex &index, const QVariant &value, int role) override
        {
            if (role == Qt::EditRole)
                ++writes;
            return QStandardItemModel::setData(index, value, role);
        }
        int writes = 0;
    };
    Counting model(2, 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("4161")));
    SectionGrid grid;
    grid.setModel(&model);
    grid.show();
    grid.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&grid));
    grid.setFocus();
    const QPoint at = grid.visualRect(model.index(0, 1)).center();
    for (Qt::Key close : {Qt::Key_Return, Qt::Key_Tab}) {
        doubleClick(grid.viewport(), at);
        QVERIFY(grid.isEditing());
        pressKey(grid, close);
        QTRY_VERIFY(!grid.isEditing()); // Enter closes the editor once the event loop is back
    }
    doubleClick(grid.viewport(), at);
    QVERIFY(grid.commitPendingEdit());
    QCOMPARE(model.writes, 0);
    // The same text typed again is written.
    doubleClick(grid.viewport(), at);
    typeKeys(grid, "4161");
    pressKey(grid, Qt::Key_Return);
    QTRY_COMPARE(model.writes, 1);
}

void TestSectionGrid::valueColumnsKeepRoomForTheirWidestValue()
{
    auto model = modelWithTitles({"Наименование", "Графа 3", "Графа 4", "Графа 5"}, 1);
    model->item(0, 1)->setText(QStringLiteral("1234567890"));
    model->item(0, 2)->setText(QStringLiteral("12345678"));
    model->item(0, 3)->setText(QStringLiteral("12345678"));
    SectionGrid grid;
    grid.setModel(model.get());
    QFont big = grid.font();
    big.setPointSize(14);
    grid.setFont(big);
    grid.setValueLengths({0, 10, 8, 0});
    grid.setColumnWidths({30, 40, 40, 40});
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QStyleOptionViewItem option;
    option.initFrom(&grid);
    option.font = grid.font();
    const auto fits = [&](int c) {
        const QModelIndex index = model->index(0, c);
        return grid.itemDelegate()->sizeHint(option, index).width() <= grid.visualRect(index).width();
    };
    QVERIFY(fits(1));
    QVERIFY(fits(2));
    QVERIFY(!fits(3)); // no value length given: the width given stays
    // Narrowed by hand, it comes back to its value's room.
    grid.horizontalHeader()->resizeSection(1, 10);
    QVERIFY(fits(1));
    // A wider value shown later (a total over many rows) leaves the width the
    // description gave (the grid shows such a value in a shorter form).
    const int before = grid.columnWidth(2);
    model->item(0, 2)->setText(QStringLiteral("-123456789012,5"));
    QApplication::processEvents();
    QCOMPARE(grid.columnWidth(2), before);
    // A wider description's width is kept.
    grid.setColumnWidths({30, 400, 40, 40});
    QCOMPARE(grid.columnWidth(1), 400);
}

QTEST_MAIN(TestSectionGrid)
#include "tst_sectiongrid.moc"
