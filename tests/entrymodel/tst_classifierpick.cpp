// The classifier pick dialogs without their windows: the list each row page
// offers, the list's filter, title-click sorting and search, and adding and
// deleting speciality rows with the derived totals following in one
// transaction.
#include "modelfixture.h"

#include "core/formglobals.h"
#include "entry/model/classifierpick.h"

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QSet>
#include <QTest>

using namespace qira;
using namespace qira::entry;

namespace {

// Reads the display text from the top row down, so the result has the list's present sort order
// and leaves out rows hidden by its filter. The sort and filter tests rely on both.
QStringList column(const ClassifierList &list, int col)
{
    QStringList out;
    for (int r = 0; r < list.rowCount(); ++r)
        out << list.index(r, col).data().toString();
    return out;
}

// Drops order and repeats. Comparing the result with an expected set proves that those texts occur
// and no other does, but not how often.
QSet<QString> distinct(const QStringList &values) { return QSet<QString>(values.begin(), values.end()); }

// The positions matter: tests address TYPE as 0, KOD as 1 and NAME as 2. Lists without a TYPE
// column take mid(1), which moves code and name to 0 and 1 and keeps the name last.
QList<ListColumn> specColumns()
{
    return {{QStringLiteral("TYPE"), QStringLiteral("Класси- фикатор")},
            {QStringLiteral("KOD"), QStringLiteral("Код")},
            {QStringLiteral("NAME"), QStringLiteral("Наименование")}};
}

} // namespace

// Qt Test pairs a slot with the _data slot of the same name and runs it once for each row of that
// table. Slots that need a database build their own ModelDb on the stack, so nothing is handed
// from one test to the next through a member.
class TestClassifierPick : public QObject {
    Q_OBJECT
private slots:
    void pickList_data();
    void pickList();
    void listsReadFromTheDatabase_data();
    void listsReadFromTheDatabase();
    void titleClicksSort();
    void filterByClassifier();
    void findWrapsRound();
    void addAppendsZerosAndTotals();
    void duplicateRefusedWritesNothing();
    void deleteRewritesTotals();
    void failedAddLeavesNothing();
};

// Pages count from 0. In the programme rows, pages 0, 1 and 2 ask for levels 62, 65 and 68 as the
// last parameter. The middle parameter follows the dialog kind: 1 where spec is false, 2 where it
// is true.
void TestClassifierPick::pickList_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("spec");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("nameTitle");

    const QString directions = QStringLiteral("Справочник по направлениям подготовки");
    const QString specialities = QStringLiteral("Справочник по специальностям");
    const QString dirTitle =
        QStringLiteral("Наименование направления подготовки по перечню направлений подготовки (специальностей)");
    const QString specTitle =
        QStringLiteral("Наименование специальности по перечню направлений подготовки (специальностей)");
    // Among these cases only section 3 expects this title, and it does so on the specialist page
    // too, although the caption there still changes to the specialities one.
    const QString order1061 =
        QStringLiteral("Наименование направления подготовки по перечню, утвержденному приказом 1061");

    QTest::newRow("2.1.1 bachelor") << 3 << 0 << false << "Q_DIC_NPS_PR" << QVariantList{1, 1, 62} << directions
                                    << order1061;
    QTest::newRow("2.1.1 specialist") << 3 << 1 << false << "Q_DIC_NPS_PR" << QVariantList{1, 1, 65} << specialities
                                      << order1061;
    QTest::newRow("2.1.4 master") << 6 << 2 << false << "Q_DIC_NPS_PR" << QVariantList{1, 1, 68} << directions
                                  << dirTitle;
    QTest::newRow("2.1.4 specialist") << 6 << 1 << false << "Q_DIC_NPS_PR" << QVariantList{1, 1, 65} << specialities
                                      << specTitle;
    QTest::newRow("2.1.2 specialist") << 4 << 1 << true << "Q_DIC_NPS" << QVariantList{1, 2, 65} << specialities
                                      << specTitle;
    QTest::newRow("2.1.3 bachelor") << 5 << 0 << true << "Q_DIC_NPS" << QVariantList{1, 2, 62} << directions
                                    << dirTitle;
    QTest::newRow("2.1.5 master") << 7 << 2 << true << "Q_DIC_NPS" << QVariantList{1, 2, 68} << directions
                                  << dirTitle;
    QTest::newRow("2.1.6 bachelor") << 8 << 0 << true << "Q_DIC_NPS" << QVariantList{1, 2, 62} << directions
                                    << dirTitle;
    QTest::newRow("2.11 specialist") << 18 << 1 << true << "Q_DIC_NPS" << QVariantList{1, 2, 65} << specialities
                                     << specTitle;
    // Both row pages of section 19 pick from the same list of states, so the page number changes
    // nothing and the query takes no parameters.
    QTest::newRow("2.12 row 03") << 19 << 0 << false << "Q_Republic_Str" << QVariantList{}
                                 << "Справочник по государствам" << "Наименование государства";
    QTest::newRow("2.12 row 06") << 19 << 1 << false << "Q_Republic_Str" << QVariantList{}
                                 << "Справочник по государствам" << "Наименование государства";
    // One page past the last row page gives an empty pick list: page 3 in section 4, page 2 in
    // section 19. The dialog kind does not depend on the page, so section 4 still expects true
    // here.
    QTest::newRow("totals page") << 4 << 3 << true << QString() << QVariantList{} << QString() << QString();
    QTest::newRow("2.12 totals page") << 19 << 2 << false << QString() << QVariantList{} << QString() << QString();
    QTest::newRow("not a speciality section") << 9 << 0 << false << QString() << QVariantList{} << QString()
                                              << QString();
}

void TestClassifierPick::pickList()
{
    QFETCH(int, section);
    QFETCH(int, page);
    QFETCH(bool, spec);
    QFETCH(QString, query);
    QFETCH(QVariantList, params);
    QFETCH(QString, caption);
    QFETCH(QString, nameTitle);
    // The choice is made from the two numbers alone, so this test needs no database. That the
    // named queries exist and return the right rows is checked in listsReadFromTheDatabase.
    const PickList p = pickListFor(section, page);
    QCOMPARE(usesSpecDialog(section), spec);
    QCOMPARE(p.query, query);
    QCOMPARE(p.params, params);
    QCOMPARE(p.caption, caption);
    QCOMPARE(p.nameTitle, nameTitle);
}

// The expected rows are given as plain SQL over the classifier tables, not through the named
// query, so a wrong parameter cannot spoil both sides of the comparison alike.
void TestClassifierPick::listsReadFromTheDatabase_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("table"); // what the list must hold, as SQL over the classifier tables
    QTest::newRow("2.1.1 master: current list only")
        << 3 << 2 << "SELECT ID_DIC FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 68";
    // Matches the parameters {1, 2, 62}: with 2 in the middle the list takes in LIST_ID 1 and 2,
    // while {1, 1, 68} in the case above stops at LIST_ID 1.
    QTest::newRow("2.1.2 bachelor: with ОКСО")
        << 4 << 0 << "SELECT ID_DIC FROM T_DIC_NPS WHERE LIST_ID IN (1, 2) AND KVAL = 62";
    QTest::newRow("2.12: every state") << 19 << 1 << "SELECT ID_DIC FROM T_DIC_REPUBLIC";
}

void TestClassifierPick::listsReadFromTheDatabase()
{
    QFETCH(int, section);
    QFETCH(int, page);
    QFETCH(QString, table);
    ModelDb f;
    ClassifierList list;
    // Created before the columns are set and the list is opened, so that it watches those changes
    // too. In QtTest mode a broken model rule counts as a failure of this test.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const PickList p = pickListFor(section, page);
    // Only the spec dialog shows TYPE. Asking for it from the other queries would make open()
    // throw, as the end of this test shows.
    QList<ListColumn> columns = p.spec ? specColumns() : specColumns().mid(1);
    list.setColumns(columns);
    list.open(f.db, p.query, p.params);

    QList<int> expected;
    QSqlQuery q = f.db.exec(table + QStringLiteral(" ORDER BY ID_DIC"));
    while (q.next())
        expected << q.value(0).toInt();
    QList<int> shown;
    // The identifier is read through a role of column 0, so it is found whether that column is
    // TYPE or KOD.
    for (int r = 0; r < list.rowCount(); ++r)
        shown << list.index(r, 0).data(ClassifierList::IdDicRole).toInt();
    // The dialog has its own row order, so both sides are put in identifier order first. They stay
    // lists and not sets, so a row shown twice still fails.
    std::sort(shown.begin(), shown.end());
    // Without this, an empty classifier table and an empty list would agree and the test would
    // prove nothing.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(shown, expected);
    // Every row shows its code and name, never a blank.
    const int nameCol = int(columns.size()) - 1;
    // An empty string equals a null QString in Qt, so this catches blank texts of either kind.
    // With three columns the name is at 2 and the code at 1; with two they are at 1 and 0.
    QVERIFY(!column(list, nameCol).contains(QString()));
    QVERIFY(!column(list, nameCol - 1).contains(QString()));
    if (p.spec)
        QCOMPARE(distinct(column(list, 0)),
                 (QSet<QString>{typeOrder1061(), typeOkso()}));

    // A list without the columns a dialog shows is refused with its name.
    ClassifierList wrong;
    // Asks for all three columns, TYPE among them, from a query that does not supply it. The error
    // must carry the query's name, so that a report tells which list is at fault.
    wrong.setColumns(specColumns());
    try {
        wrong.open(f.db, QStringLiteral("Q_DIC_NPS_PR"), {1, 1, 62});
        QFAIL("a list without TYPE was opened");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("Q_DIC_NPS_PR")), qPrintable(e.text()));
    }
}

// The first click on a column sorts it descending; the next ascending; a
// click elsewhere leaves the other markers as they were.
void TestClassifierPick::titleClicksSort()
{
    ModelDb f;
    ClassifierList list;
    list.setColumns(specColumns());
    list.open(f.db, QStringLiteral("Q_DIC_NPS"), {1, 2, 62});
    // With only a few rows a list could be in the right order by chance.
    QVERIFY(list.rowCount() > 3);
    // Markers start up although no sort is set yet, which is why the empty sort text is checked
    // separately.
    for (int c = 0; c < 3; ++c)
        QVERIFY(list.markerUp(c));
    QCOMPARE(list.sortText(), QString());

    // Takes the list by value and sorts the copy by plain QString comparison, not by language
    // rules. That serves for the codes; names are checked with a collator further down.
    auto sorted = [](QStringList v, bool ascending) {
        std::stable_sort(v.begin(), v.end(), [&](const QString &a, const QString &b) {
            return ascending ? a < b : b < a;
        });
        return v;
    };

    QCOMPARE(list.clickTitle(0), QStringLiteral("[TYPE] DESC"));
    QVERIFY(!list.markerUp(0));
    QCOMPARE(column(list, 0).first(), typeOrder1061()); // "П…" before "О…" when descending
    QCOMPARE(column(list, 0).last(), typeOkso());
    // The sort text names only the column clicked last, even though TYPE still shows its turned
    // marker. Markers and sort text are therefore separate state.
    QCOMPARE(list.clickTitle(1), QStringLiteral("[KOD] DESC"));
    QVERIFY(!list.markerUp(1));
    QVERIFY(!list.markerUp(0)); // TYPE keeps its marker
    QCOMPARE(column(list, 1), sorted(column(list, 1), false));
    QCOMPARE(list.clickTitle(1), QStringLiteral("[KOD] ASC"));
    QVERIFY(list.markerUp(1));
    QCOMPARE(column(list, 1), sorted(column(list, 1), true));
    QCOMPARE(list.clickTitle(2), QStringLiteral("[NAME] DESC"));
    // Names in Russian alphabetical order, ё beside е, case ignored.
    QCollator russian{QLocale(QLocale::Russian, QLocale::Russia)};
    russian.setCaseSensitivity(Qt::CaseInsensitive);
    const QStringList names = column(list, 2);
    // Neighbours are compared with >= and not >, because two entries may share a name or differ
    // only in case.
    for (int i = 1; i < names.size(); ++i)
        QVERIFY2(russian.compare(names[i - 1], names[i]) >= 0, qPrintable(names[i - 1] + " / " + names[i]));
    QCOMPARE(list.clickTitle(2), QStringLiteral("[NAME] ASC"));
    // Turned round, the ascending names must equal the descending ones exactly: A, B, C against C,
    // B, A.
    QStringList ascending = column(list, 2);
    std::reverse(ascending.begin(), ascending.end());
    QCOMPARE(ascending, names);
    // A third click makes NAME descending again, so the two header flags now differ: NAME down,
    // KOD up after its own second click. A header that gave one flag for both columns would fail
    // here.
    list.clickTitle(2);
    QCOMPARE(list.headerData(2, Qt::Horizontal, ClassifierList::SortMarkerUpRole).toBool(), false);
    QCOMPARE(list.headerData(1, Qt::Horizontal, ClassifierList::SortMarkerUpRole).toBool(), true);

    // Opening again starts afresh.
    list.open(f.db, QStringLiteral("Q_DIC_NPS"), {1, 2, 62});
    // NAME was left descending just before, so an empty sort text and a raised marker can only
    // come from open() resetting them.
    QCOMPARE(list.sortText(), QString());
    QVERIFY(list.markerUp(2));
}

void TestClassifierPick::filterByClassifier()
{
    ModelDb f;
    ClassifierList list;
    list.setColumns(specColumns());
    list.open(f.db, QStringLiteral("Q_DIC_NPS"), {1, 2, 65});
    const int all = list.rowCount();
    const int okso = f.count(QStringLiteral("SELECT COUNT(*) FROM T_DIC_NPS WHERE LIST_ID = 2 AND KVAL = 65"));
    // Both kinds must be present, or the filter would have nothing to hide or nothing to keep.
    QVERIFY(okso > 0 && okso < all);

    list.setTypeFilter(typeOkso());
    QCOMPARE(list.filterText(), QStringLiteral("TYPE = 'ОКСО'"));
    QCOMPARE(list.rowCount(), okso);
    QCOMPARE(distinct(column(list, 0)), QSet<QString>{typeOkso()});
    // A sort keeps the filter; the filter keeps the sort.
    list.clickTitle(1);
    // The sort was set while the filter was on, and the row count must not grow back to the whole
    // list.
    QCOMPARE(list.rowCount(), okso);
    list.setTypeFilter(typeOrder1061());
    // The list holds just these two kinds, so what one filter shows is what the other hides.
    QCOMPARE(list.rowCount(), all - okso);
    QCOMPARE(list.sortText(), QStringLiteral("[KOD] DESC"));
    list.setTypeFilter(QString());
    QCOMPARE(list.filterText(), QString());
    QCOMPARE(list.rowCount(), all);

    // A list with nothing of that classifier shows nothing.
    list.open(f.db, QStringLiteral("Q_DIC_NPS"), {1, 1, 65});
    // The parameters {1, 1, 65} leave out LIST_ID 2, so no row of this kind was read and the
    // filter leaves an empty list.
    list.setTypeFilter(typeOkso());
    QCOMPARE(list.rowCount(), 0);
    // Asking for a row that is not there gives an entry with identifier 0. That is also the
    // DIC_VAL of total and plain rows, so callers can tell it from a real pick.
    QCOMPARE(list.entry(0).idDic, 0);
}

void TestClassifierPick::findWrapsRound()
{
    ModelDb f;
    ClassifierList list;
    list.setColumns(specColumns().mid(1));
    list.open(f.db, QStringLiteral("Q_Republic_Str"), {});
    QVERIFY(list.rowCount() > 2);
    // Taken in the order shown, since find() answers with row numbers of that same order.
    const QString last = list.entry(list.rowCount() - 1).name;
    const QString first = list.entry(0).name;
    // By any part of the name, whatever its case; from the row given, round to the top.
    QCOMPARE(list.find(last.mid(1, 4).toUpper(), 0), list.rowCount() - 1);
    // Starting at row 1, the search has to run past the end and come back to row 0.
    QCOMPARE(list.find(first, 1), 0);
    // The code is searched as well as the name.
    QCOMPARE(list.find(list.entry(1).kod, 0), 1);
    QCOMPARE(list.find(QStringLiteral("нет такого государства"), 0), -1);
    // Blank text counts as nothing to look for. It must not stop at the first name that has spaces
    // in it.
    QCOMPARE(list.find(QStringLiteral("  "), 0), -1);
}

// The row gets its six keys and 0 in every value column; the totals of its
// organisation and form of study follow at once.
void TestClassifierPick::addAppendsZerosAndTotals()
{
    ModelDb f;
    const int dic = f.programmes(65, 1).first();
    const DataKey key{ModelDb::kOrg, kFormId, 3, 4, 2, dic};
    QVERIFY(addSpecialityRow(f.db, key));
    QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM T_DATA WHERE ID = ? AND ID_FORM = ? AND ID_VO = 3"
                                    " AND ID_SECTION = 4 AND ID_ROW = 2 AND DIC_VAL = ?"),
                     {ModelDb::kOrg, kFormId, dic}),
             1);
    // In SQL a sum is NULL as soon as one term is, so adding GR3 to GR63 tests 61 columns in a
    // single expression.
    QStringList sum;
    for (int gr = 3; gr <= 63; ++gr)
        sum << QStringLiteral("GR%1").arg(gr);
    // stored() opens a second connection, so it sees the row only once the add has been committed.
    QCOMPARE(f.stored(ModelDb::kOrg, 3, 4, 2, dic, 63).toDouble(), 0.0);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT %1 FROM T_DATA WHERE DIC_VAL = ?").arg(sum.join('+')), {dic})
                 .toDouble(),
             0.0);
    QVERIFY(!f.db.scalar(QStringLiteral("SELECT %1 FROM T_DATA WHERE DIC_VAL = ?").arg(sum.join('+')), {dic})
                 .isNull());
    // Total rows 2 and 4 of that section exist now (all zeros).
    QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM T_DATA WHERE ID = ? AND ID_VO = 3 AND ID_SECTION = 4"
                                    " AND DIC_VAL = 0 AND ID_ROW IN (2, 4)"),
                     {ModelDb::kOrg}),
             2);

    // The same entry on another row page, form of study or organisation is another row.
    QVERIFY(addSpecialityRow(f.db, DataKey{ModelDb::kOrg, kFormId, 3, 4, 1, dic}));
    // One part of the key differs from the first row in each of these adds: the row page, then the
    // form of study (5 for 3), then the organisation.
    QVERIFY(addSpecialityRow(f.db, DataKey{ModelDb::kOrg, kFormId, 5, 4, 2, dic}));
    QVERIFY(addSpecialityRow(f.db, DataKey{ModelDb::kOther, kFormId, 3, 4, 2, dic}));
}

void TestClassifierPick::duplicateRefusedWritesNothing()
{
    ModelDb f;
    const int state = f.states(1).first();
    const DataKey key{ModelDb::kOrg, kFormId, 1, 19, 6, state};
    QVERIFY(addSpecialityRow(f.db, key));
    // The 7 marks the first row. If the second add replaced it with a fresh row, the value read
    // back would be 0.
    f.setValue(ModelDb::kOrg, 1, 19, 6, state, 10, 7);
    // A duplicate is an ordinary answer, false, and not a DbError. Callers must look at the result
    // to know whether a row was written.
    QVERIFY(!addSpecialityRow(f.db, key));
    QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM T_DATA WHERE DIC_VAL = ?"), {state}), 1);
    QCOMPARE(f.stored(ModelDb::kOrg, 1, 19, 6, state, 10).toDouble(), 7.0);
    // The refusal must also end the transaction it began, or later writes on this connection would
    // stay uncommitted inside it.
    QCOMPARE(f.db.transactionDepth(), 0);
    QVERIFY(duplicateSpecialityText(QStringLiteral("643 РОССИЯ")).contains(QStringLiteral("\"643 РОССИЯ\"")));
}

void TestClassifierPick::deleteRewritesTotals()
{
    ModelDb f;
    const QList<int> dics = f.programmes(62, 2);
    for (int dic : dics)
        QVERIFY(addSpecialityRow(f.db, DataKey{ModelDb::kOrg, kFormId, 1, 3, 1, dic}));
    // GR4 holds 5 and 7, so a full total would be 12. After the first row is deleted, total rows 1
    // and 4 must both read 7.
    f.setValue(ModelDb::kOrg, 1, 3, 1, dics[0], 4, 5);
    f.setValue(ModelDb::kOrg, 1, 3, 1, dics[1], 4, 7);
    // A value typed into the grid reaches the totals at the next commit; a delete does it at once.
    QVERIFY(deleteSpecialityRow(f.db, DataKey{ModelDb::kOrg, kFormId, 1, 3, 1, dics[0]}));
    QCOMPARE(f.stored(ModelDb::kOrg, 1, 3, 1, 0, 4).toDouble(), 7.0);
    QCOMPARE(f.stored(ModelDb::kOrg, 1, 3, 4, 0, 4).toDouble(), 7.0);
    // Deleting a row that is already gone returns false and does not throw.
    QVERIFY(!deleteSpecialityRow(f.db, DataKey{ModelDb::kOrg, kFormId, 1, 3, 1, dics[0]}));
    // The last one gone, rows 1 and 4 go with it.
    QVERIFY(deleteSpecialityRow(f.db, DataKey{ModelDb::kOrg, kFormId, 1, 3, 1, dics[1]}));
    // The check is for NULL and not 0: the total rows themselves must be gone, not merely emptied.
    QVERIFY(f.stored(ModelDb::kOrg, 1, 3, 1, 0, 4).isNull());
    QVERIFY(f.stored(ModelDb::kOrg, 1, 3, 4, 0, 4).isNull());
    // A plain row is never a speciality row.
    QVERIFY_THROWS_EXCEPTION(DbError, deleteSpecialityRow(f.db, DataKey{ModelDb::kOrg, kFormId, 1, 3, 1, 0}));
    // DIC_VAL 0 is the key of total and plain rows, so both calls throw instead of returning false
    // as they do for a duplicate or an absent row.
    QVERIFY_THROWS_EXCEPTION(DbError, addSpecialityRow(f.db, DataKey{ModelDb::kOrg, kFormId, 1, 3, 1, 0}));
}

// An organisation that is not there: the insert is refused and nothing stays.
void TestClassifierPick::failedAddLeavesNothing()
{
    ModelDb f;
    // The programme is a real one, which leaves organisation 999 as the only part of the key that
    // can fail; the fixture has just 101 and 102.
    const int dic = f.programmes(62, 1).first();
    QVERIFY_THROWS_EXCEPTION(DbError, addSpecialityRow(f.db, DataKey{999, kFormId, 1, 3, 1, dic}));
    // Counts the whole table, so a total row left behind would be noticed as well as the
    // speciality row.
    QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM T_DATA")), 0);
    QCOMPARE(f.db.transactionDepth(), 0);
}

// Runs on a core application without a window system, which is enough because only models and data
// are used. The moc file is included since the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestClassifierPick)
#include "tst_classifierpick.moc"
