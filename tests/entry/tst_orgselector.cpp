// The organisation selector on its own: the tree it builds from a list, the
// icons of its rows, and who changed the organisation.

#include "entry/orgselector.h"

#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

using namespace qira;

namespace {

// "id:parent" per organisation, named by its id; the branch database's own row
// has parent 0 and no organisation 0 exists.
QList<Institution> parse(const QString &spec)
{
    QList<Institution> list;
    for (const QString &pair : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Institution inst;
        inst.id = pair.section(QLatin1Char(':'), 0, 0).toInt();
        inst.parentId = pair.section(QLatin1Char(':'), 1, 1).toInt();
        inst.name = QString::number(inst.id);
        inst.iconIndex = inst.isHead() ? 0 : 1;
        list << inst;
    }
    return list;
}

// The tree as text: "1(2 3(4)) 5" for 1 with children 2 and 3, 3 with child 4, and 5.
QString shape(const QStandardItem *parent)
{
    QStringList out;
    for (int r = 0; r < parent->rowCount(); ++r) {
        const QStandardItem *item = parent->child(r);
        out << item->text() + (item->rowCount() ? QLatin1Char('(') + shape(item) + QLatin1Char(')') : QString());
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestOrgSelector : public QObject {
    Q_OBJECT
private slots:
    void tree_data();
    void tree();
    void oneIconPerKind();
    void programChangesAreNoChoice();
    void openingCanBeRefused();
    void dropDownShowsTenRowsAndScrolls();
};

void TestOrgSelector::tree_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("tree");
    QTest::newRow("branches under their head organisation")
        << "1:1 2:1 5:5 17:1 999000:0" << "1(2 17) 5 999000";
    QTest::newRow("a branch of a branch") << "1:1 2:1 3:2" << "1(2(3))";
    QTest::newRow("parent not in the list") << "1:1 4:9" << "1 4";
    // Parents that lead round in a circle would hide every member of it.
    QTest::newRow("two branches naming each other") << "1:1 2:3 3:2" << "1 2 3";
    QTest::newRow("circle of three, a branch hanging on it") << "1:1 2:3 3:4 4:2 5:2 6:1" << "1(6) 2(5) 3 4";
    QTest::newRow("a chain leading into a circle") << "7:8 8:9 9:8" << "8(7) 9";
    QTest::newRow("nothing but circles") << "1:2 2:1 3:4 4:3" << "1 2 3 4";
}

void TestOrgSelector::tree()
{
    QFETCH(QString, list);
    QFETCH(QString, tree);
    OrgSelector selector;
    const QList<Institution> orgs = parse(list);
    selector.setInstitutions(orgs);
    QCOMPARE(shape(selector.treeModel()->invisibleRootItem()), tree);
    // Every organisation can be made current.
    for (const Institution &inst : orgs) {
        QVERIFY(selector.setCurrentId(inst.id));
        QCOMPARE(selector.currentId(), std::optional<int>(inst.id));
        QCOMPARE(selector.currentText(), inst.name);
    }
}

void TestOrgSelector::oneIconPerKind()
{
    OrgSelector selector;
    selector.setInstitutions(parse("1:1 2:1 3:1 5:5 6:5"));
    const QStandardItemModel *m = selector.treeModel();
    const QIcon head = m->item(0)->icon();
    const QIcon branch = m->item(0)->child(0)->icon();
    QVERIFY(!head.isNull());
    QVERIFY(!branch.isNull());
    QVERIFY(head.cacheKey() != branch.cacheKey());
    // Rows of one kind share one icon rather than each holding pixmaps of its own.
    QCOMPARE(m->item(1)->icon().cacheKey(), head.cacheKey());
    for (const QStandardItem *item : {m->item(0)->child(1), m->item(1)->child(0)})
        QCOMPARE(item->icon().cacheKey(), branch.cacheKey());
}

void TestOrgSelector::programChangesAreNoChoice()
{
    OrgSelector selector;
    QSignalSpy changed(&selector, &OrgSelector::currentIdChanged);
    QSignalSpy chosen(&selector, &OrgSelector::institutionChosen);
    selector.setInstitutions(parse("1:1 2:1 5:5"));
    QCOMPARE(changed.count(), 0);
    QVERIFY(selector.setCurrentId(2));
    QVERIFY(selector.setCurrentId(5));
    QVERIFY(!selector.setCurrentId(4));
    QCOMPARE(selector.currentId(), std::optional<int>(5));
    QCOMPARE(changed.count(), 2);
    // A refill keeps the current organisation and says nothing.
    selector.setInstitutions(parse("1:1 2:1 5:5 6:5"));
    QCOMPARE(selector.currentId(), std::optional<int>(5));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(chosen.count(), 0);
}

void TestOrgSelector::openingCanBeRefused()
{
    OrgSelector selector;
    selector.setInstitutions(parse("1:1 2:1"));
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    auto refuse = connect(&selector, &OrgSelector::aboutToPopup, &selector, [&] { selector.keepClosed(); });
    selector.showPopup();
    QVERIFY(!selector.view()->isVisible());
    disconnect(refuse);
    selector.showPopup();
    QVERIFY(selector.view()->isVisible());
    selector.hidePopup();
}

void TestOrgSelector::dropDownShowsTenRowsAndScrolls()
{
    // 152 organisations: 8 head organisations with 18 branches each.
    QStringList spec;
    for (int head = 1; head <= 8; ++head) {
        const int id = head * 100;
        spec << QStringLiteral("%1:%1").arg(id);
        for (int b = 1; b <= 18; ++b)
            spec << QStringLiteral("%1:%2").arg(id + b).arg(id);
    }
    const QList<Institution> orgs = parse(spec.join(QLatin1Char(' ')));
    QCOMPARE(orgs.size(), 152);

    // The selector under a bar, as in the main window.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *bar = new QWidget(&window);
    bar->setFixedHeight(80);
    layout->addWidget(bar);
    auto *selector = new OrgSelector(&window);
    layout->addWidget(selector);
    layout->addStretch();
    window.resize(700, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    selector->setInstitutions(orgs);
    QVERIFY(selector->setCurrentId(718)); // far down the list

    selector->showPopup();
    QTreeView *tree = selector->tree();
    QTRY_VERIFY(tree->isVisible());
    const int rowHeight = tree->visualRect(selector->treeModel()->index(0, 0)).height();
    QVERIFY(rowHeight > 0);
    // Ten rows high, the rest behind a scroll bar.
    const int shown = tree->viewport()->height();
    QVERIFY2(shown >= 10 * rowHeight && shown < 11 * rowHeight,
             qPrintable(QStringLiteral("%1 px for rows of %2 px").arg(shown).arg(rowHeight)));
    QVERIFY(tree->verticalScrollBar()->isVisible());
    QVERIFY(tree->verticalScrollBar()->maximum() > 0);
    // It opens under the selector and leaves what stands above it uncovered.
    QWidget *popup = tree->window();
    QVERIFY(popup != &window);
    QVERIFY(popup->geometry().top() >= selector->mapToGlobal(QPoint(0, selector->height())).y() - 1);
    QVERIFY(popup->geometry().height() < 12 * rowHeight);
    // The current organisation is among the rows shown.
    const QModelIndex current = tree->currentIndex();
    QCOMPARE(current.data(Qt::UserRole + 1).toInt(), 718);
    QVERIFY(tree->viewport()->rect().contains(tree->visualRect(current)));
    if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR")) {
        QPixmap shot = window.grab();
        // The drop-down is a window of its own: put it where it stands.
        QPainter painter(&shot);
        painter.drawPixmap(window.mapFromGlobal(popup->geometry().topLeft()), popup->grab());
        painter.end();
        shot.save(QDir(qEnvironmentVariable("QIRA_SHOT_DIR")).filePath(QStringLiteral("org-dropdown.png")));
    }
    selector->hidePopup();
}

QTEST_MAIN(TestOrgSelector)
#include "tst_orgselector.moc"
