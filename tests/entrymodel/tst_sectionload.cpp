// What a section load decides: form of study, information line, classifier of
// a row page, missing plain rows, row limits, blocked cells, column checks; and
// the lock tables of the designed grids.
#include "modelfixture.h"

#include "entry/model/fixedgrids.h"
#include "entry/model/sectionload.h"

#include <QTest>

using namespace qira;
using namespace qira::entry;

// The slots work on free functions and keep no state in the class. Those that need data build a
// ModelDb of their own, while those that decide from numbers alone run without one.
class TstSectionLoad : public QObject {
    Q_OBJECT
private slots:
    void currentVo_data();
    void currentVo();
    void panelInfoLine_data();
    void panelInfoLine();
    void rowPages();
    void classifiers_data();
    void classifiers();
    void addRecordCreatesMissingRowsOnce();
    void addRecordIsOneTransaction();
    void rowLimitsSplitMainAndAppendix();
    void blockedCellsInTableOrder();
    void descriptionFieldsAreChecked_data();
    void descriptionFieldsAreChecked();
    void columnTitles();
    void rowPageLocks_data();
    void rowPageLocks();
    void totalsLocks_data();
    void totalsLocks();
};

// Where a section is split, the selected item gives the form of study as twice its index plus one:
// 0, 1, 2 and 3 become 1, 3, 5 and 7.
void TstSectionLoad::currentVo_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("radio");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("vo");
    // These sections give 0 whatever is selected and whatever came before. Section 2 has no item
    // selected and still does not keep its 3, so this rule goes before the one about a missing
    // selection.
    QTest::newRow("section 1 not split") << 1 << 2 << 5 << 0;
    QTest::newRow("section 2 not split") << 2 << -1 << 3 << 0;
    QTest::newRow("section 21 not split") << 21 << 0 << 5 << 0;
    QTest::newRow("section 29 not split") << 29 << 0 << 5 << 0;
    QTest::newRow("section 10 Заочная") << 10 << 2 << 1 << 5;
    QTest::newRow("section 3 Очная") << 3 << 0 << 7 << 1;
    QTest::newRow("section 19 экстерны") << 19 << 3 << 1 << 7;
    QTest::newRow("section 20 Очно-заочная") << 20 << 1 << 0 << 3;
    // In a split section, -1 for the selection leaves the form of study as it was.
    QTest::newRow("no item selected keeps") << 12 << -1 << 3 << 3;
    // Tags 0 and 30 lie just outside sections 1 to 29. There the previous value stays even though
    // an item is selected.
    QTest::newRow("tag 0 keeps") << 0 << 0 << 5 << 5;
    QTest::newRow("tag 30 keeps") << 30 << 0 << 7 << 7;
}

void TstSectionLoad::currentVo()
{
    QFETCH(int, tag);
    QFETCH(int, radio);
    QFETCH(int, previous);
    QFETCH(int, vo);
    QCOMPARE(currentStudyFormFor(tag, radio, previous), vo);
}

// The five values are those that currentStudyFormFor can give in the table above, with 0 for
// sections that are not split.
void TstSectionLoad::panelInfoLine_data()
{
    QTest::addColumn<int>("vo");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::newRow("0 maroon") << 0 << "Раздел 3.1. Без учета формы обучения" << QColor(128, 0, 0);
    QTest::newRow("1 blue") << 1 << "Раздел 3.1. Очная форма обучения" << QColor(0, 0, 255);
    QTest::newRow("3 teal") << 3 << "Раздел 3.1. Очно-заочная форма обучения" << QColor(0, 128, 128);
    QTest::newRow("5 purple") << 5 << "Раздел 3.1. Заочная форма обучения" << QColor(128, 0, 128);
    QTest::newRow("7 red") << 7 << "Раздел 3.1. Аттестация экстернов" << QColor(255, 0, 0);
}

void TstSectionLoad::panelInfoLine()
{
    QFETCH(int, vo);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    // The caller passes the bare section name. The full stop, the space and the form of study are
    // added by infoLine.
    const InfoLineText p = infoLine(QStringLiteral("Раздел 3.1"), vo);
    QCOMPARE(p.text, text);
    QCOMPARE(p.color, color);
}

void TstSectionLoad::rowPages()
{
    // Goes through sections 1 to 29 so that the test for one section and the list of sections
    // cannot drift apart.
    for (int s = 1; s <= 29; ++s) {
        const bool spec = isSpecialitySection(s);
        QCOMPARE(spec, specialitySections().contains(s));
        QCOMPARE(rowPageCount(s), spec ? (s == 19 ? 2 : 3) : 0);
        // Row pages count from 0, so the totals page that follows them has an index equal to their
        // number: 3, or 2 in section 19. Sections without row pages give -1, which is no page
        // index.
        QCOMPARE(totalsPageIndex(s), spec ? rowPageCount(s) : -1);
    }
    // Pages become stored row numbers. In section 4 pages 0 and 2 are rows 1 and 3, while in
    // section 19 the two pages are rows 3 and 6, so adding one to the page is not enough.
    QCOMPARE(specialityRowOfPage(4, 0), 1);
    QCOMPARE(specialityRowOfPage(4, 2), 3);
    QCOMPARE(specialityRowOfPage(4, 3), 0); // the totals page
    QCOMPARE(specialityRowOfPage(19, 0), 3);
    QCOMPARE(specialityRowOfPage(19, 1), 6);
    QCOMPARE(specialityRowOfPage(19, 2), 0);
    // 0 also stands for a section that has no row pages, so it must not be used as a row number.
    QCOMPARE(specialityRowOfPage(10, 0), 0);
    // The format changes between these two columns: 32 still has one of its own, 33 gets an empty
    // one.
    QCOMPARE(specialityRowFormat(32), QStringLiteral("0"));
    QCOMPARE(specialityRowFormat(33), QString());
}

// Sections 3 and 6 pass 1 as the middle parameter, sections 5 and 18 pass 2. The query name is the
// same for both, unlike in the pick dialogs, where the first two use Q_DIC_NPS_PR.
void TstSectionLoad::classifiers_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QVariantList>("params");
    QTest::newRow("2.1.1 bachelor") << 3 << 0 << "Q_DIC_NPS" << QVariantList{1, 1, 62};
    QTest::newRow("2.1.3 specialist") << 5 << 1 << "Q_DIC_NPS" << QVariantList{1, 2, 65};
    QTest::newRow("2.1.4 master") << 6 << 2 << "Q_DIC_NPS" << QVariantList{1, 1, 68};
    QTest::newRow("2.11 master") << 18 << 2 << "Q_DIC_NPS" << QVariantList{1, 2, 68};
    QTest::newRow("2.12 row 06") << 19 << 1 << "Q_Republic_Str" << QVariantList{};
    QTest::newRow("totals page") << 4 << 3 << "" << QVariantList{};
    QTest::newRow("built section") << 10 << 0 << "" << QVariantList{};
}

void TstSectionLoad::classifiers()
{
    QFETCH(int, section);
    QFETCH(int, page);
    QFETCH(QString, query);
    QFETCH(QVariantList, params);
    const ClassifierQuery c = classifierFor(section, page);
    QCOMPARE(c.query, query);
    QCOMPARE(c.params, params);
    // The names are read only where there is a query, to show that it exists, accepts these
    // parameters and finds something. The empty cases have nothing to run and need no database.
    if (!query.isEmpty()) {
        ModelDb f;
        QVERIFY(!classifierNames(f.db, c).isEmpty());
    }
}

void TstSectionLoad::addRecordCreatesMissingRowsOnce()
{
    ModelDb f;
    // True means that rows were added. The second call further down finds nothing missing and must
    // answer false.
    QVERIFY(addRecord(f.db, ModelDb::kOrg, kFormId, 5, 10));
    // The expected number comes from the form's own description, so the test still holds if rows
    // are added to that section.
    const int described = f.count("SELECT COUNT(*) FROM T_FORM_ROW WHERE ID_FORM = ? AND ID_SECTION = 10", {kFormId});
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA WHERE ID = ? AND ID_VO = 5 AND ID_SECTION = 10 AND DIC_VAL = 0",
                     {ModelDb::kOrg}),
             described);
    QVERIFY(!addRecord(f.db, ModelDb::kOrg, kFormId, 5, 10));
    // One missing row comes back, the others keep their values.
    f.setValue(ModelDb::kOrg, 5, 10, 1, 0, 3, 9);
    // Only row 2 is removed. Row 1 was given a 9 beforehand, so a reload that rewrote existing
    // rows would show up as a lost value.
    f.db.exec("DELETE FROM T_DATA WHERE ID = ? AND ID_SECTION = 10 AND ID_ROW = 2", {ModelDb::kOrg});
    QVERIFY(addRecord(f.db, ModelDb::kOrg, kFormId, 5, 10));
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA WHERE ID = ? AND ID_SECTION = 10", {ModelDb::kOrg}), described);
    QCOMPARE(f.stored(ModelDb::kOrg, 5, 10, 1, 0, 3).toDouble(), 9.0);
    QCOMPARE(f.stored(ModelDb::kOrg, 5, 10, 2, 0, 3).toDouble(), 0.0);
}

void TstSectionLoad::addRecordIsOneTransaction()
{
    // The TEMP trigger belongs to this connection, so addRecord has to be called on the same f.db.
    // RAISE(ABORT) undoes only the statement that failed; rows from earlier statements disappear
    // only if the transaction is rolled back.
    ModelDb f;
    // The insert fails at the fifth row: none of the rows stays.
    f.db.exec("CREATE TEMP TRIGGER refuse5 BEFORE INSERT ON T_DATA WHEN NEW.ID_ROW = 5"
              " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    QVERIFY_THROWS_EXCEPTION(DbError, addRecord(f.db, ModelDb::kOrg, kFormId, 5, 10));
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA"), 0);
}

void TstSectionLoad::rowLimitsSplitMainAndAppendix()
{
    ModelDb f;
    // Rows of the main table and of the appendix are counted apart. Section 10 below has no
    // appendix and gives 0 for it.
    const RowLimits withAppendix = rowLimits(f.db, kFormId, 21);
    QCOMPARE(withAppendix.num, 24);
    QCOMPARE(withAppendix.numAppendix, 25);
    const RowLimits plain = rowLimits(f.db, kFormId, 10);
    QCOMPARE(plain.num, 23);
    QCOMPARE(plain.numAppendix, 0);
    // A section the form does not describe gives two zeros and no error, so callers see it as a
    // section without rows.
    const RowLimits none = rowLimits(f.db, kFormId, 99);
    QCOMPARE(none.num, 0);
    QCOMPARE(none.numAppendix, 0);
}

void TstSectionLoad::blockedCellsInTableOrder()
{
    ModelDb f;
    // The table has no entry for this section before the insert, so the cells found later come
    // from this test.
    QVERIFY(cellReadOnly(f.db, kFormId, 2).isEmpty());
    // Five cells go in and three must come out: the one of section 9 and the one of form 1 are
    // left out. The rest keep the order of insertion, row 3 before row 1, and the repeated cell is
    // not merged.
    f.db.exec("INSERT INTO T_Cell_ReadOnly (ID_Form, ID_Section, ID_Row, ID_Col) VALUES (?, 2, 3, 5), (?, 2, 1, 4),"
              " (?, 9, 1, 3), (?, 2, 3, 5), (1, 2, 2, 2)",
              {kFormId, kFormId, kFormId, kFormId});
    const QList<BlockedCell> cells = cellReadOnly(f.db, kFormId, 2);
    QCOMPARE(cells, (QList<BlockedCell>{{3, 5}, {1, 4}, {3, 5}}));
}

// Each text becomes the SET part of an update on column 5 of section 10, so one field of the
// description is changed at a time.
void TstSectionLoad::descriptionFieldsAreChecked_data()
{
    QTest::addColumn<QString>("update");
    QTest::addColumn<bool>("refused");
    // Begins with a valid column name, so checking only the start of the field would let it
    // through.
    QTest::newRow("value column naming SQL") << "Field = 'GR3; DROP TABLE T_DATA'" << true;
    QTest::newRow("value column beyond GR63") << "Field = 'GR64'" << true;
    // The column exists in the data table but holds a key, not a value, so being a real column is
    // not enough.
    QTest::newRow("value column on a row field") << "Field = 'ID_ROW'" << true;
    // Column 5 becomes 40, which leaves nothing between 4 and 6.
    QTest::newRow("gap in the numbers") << "ID_COLUMN_NUM = 40" << true;
    QTest::newRow("title with levels is fine") << "NAME = 'Всего|из них'" << false;
}

void TstSectionLoad::descriptionFieldsAreChecked()
{
    QFETCH(QString, update);
    QFETCH(bool, refused);
    ModelDb f;
    // The fragment is set into the statement with arg() because it holds column names as well as
    // values, and names cannot be bound as parameters.
    f.db.exec(QStringLiteral("UPDATE T_FORM_COL SET %1 WHERE ID_SECTION = 10 AND ID_COLUMN_NUM = 5").arg(update));
    // A bad description makes the whole call throw. In the good case column 5 is at index 4, as
    // the list counts from 0.
    if (refused)
        QVERIFY_THROWS_EXCEPTION(DbError, columnsOf(f.db, kFormId, 10, false));
    else
        QCOMPARE(columnsOf(f.db, kFormId, 10, false).at(4).title, QStringLiteral("Всего|из них"));
    // The appendix stops at GR32.
    f.db.exec("UPDATE T_FORM_COL_Appendix SET Field = 'GR33' WHERE ID_SECTION = 21 AND ID_Type_Col = 2");
    // GR33 would be within range in the main table, which goes to GR63, so the limit depends on
    // the last argument. Section 21 is untouched by the update above, and the result is the same
    // for each case.
    QVERIFY_THROWS_EXCEPTION(DbError, columnsOf(f.db, kFormId, 21, true));
}

void TstSectionLoad::columnTitles()
{
    ModelDb f;
    for (int s = 1; s <= 29; ++s) {
        const QList<ColumnDesc> cols = columnsOf(f.db, kFormId, s, false);
        for (const ColumnDesc &c : cols) {
            // Skipped because the lines below take the column number from the field name.
            if (c.heading)
                continue;
            // Drops the two letters GR, so GR17 gives 17 and the neutral title ends in 17.
            const int n = c.field.mid(2).toInt();
            const QString neutral = QStringLiteral("Графа %1").arg(n);
            const QString where = QStringLiteral("section %1 %2: %3").arg(s).arg(c.field, c.title);
            if (!isSpecialitySection(s)) {
                // Only the codes of section 1.1 are named; the rest are placeholders.
                if (s == 1 && n == 3)
                    QCOMPARE(c.title, QStringLiteral("Код: 1 – да, 2 – нет (графа 3)"));
                else
                    QVERIFY2(c.title == neutral, qPrintable(where));
                continue;
            }
            // A speciality section's column says what it holds, in levels, and
            // still gives the number the check protocol names it by.
            QVERIFY2(c.title.contains(QLatin1Char('|')) || s == 18, qPrintable(where));
            // Two endings will do: the number in brackets after the last level, or the neutral
            // title as a level of its own.
            QVERIFY2(c.title.endsWith(QStringLiteral("(графа %1)").arg(n)) || c.title.endsWith("|" + neutral),
                     qPrintable(where));
            QVERIFY2(c.title.size() <= 255, qPrintable(where));
            // Titles are split at the bar, so a doubled or leading bar would put an empty level
            // into the header.
            QVERIFY2(!c.title.contains(QStringLiteral("||")) && !c.title.startsWith('|'), qPrintable(where));
        }
    }
    // Parts share the levels of their total, so the header merges them.
    const QList<ColumnDesc> s19 = columnsOf(f.db, kFormId, 19, false);
    // Turns a GR number into a list index. In section 19, GR4 is at index 2, so GR8 is at 6 and
    // GR18 at 16. This holds only while the columns run on without gaps.
    auto levels = [&](int gr) { return s19.at(gr - 4 + 2).title.split('|'); };
    // GR4 and GR8 agree in their first two levels, GR4 and GR18 only need the top one in common,
    // and GR18 and GR19 must part at the second.
    QCOMPARE(levels(4).mid(0, 2), levels(8).mid(0, 2));
    QCOMPARE(levels(4).at(0), levels(18).at(0));
    QVERIFY(levels(18).at(1) != levels(19).at(1));
    const QList<ColumnDesc> s4 = columnsOf(f.db, kFormId, 4, false);
    // In this section index 2 is GR5, so the offset differs from the one above: 26 - 5 + 2 = 23.
    QCOMPARE(s4.at(26 - 5 + 2).title.split('|').at(0), QStringLiteral("4 курс"));
    // Appendix tables keep their neutral titles.
    QCOMPARE(columnsOf(f.db, kFormId, 4, true).at(2).title, QStringLiteral("Графа 5"));
}

void TstSectionLoad::rowPageLocks_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<int>>("blocked"); // GR columns blocked in every row of the page
    // Nine groups of three columns, five apart: 6 to 8, 11 to 13, and so on up to 46 to 48. The
    // two columns between groups, such as 9 and 10, stay free.
    QList<int> q;
    for (int base = 6; base <= 46; base += 5)
        q << base << base + 1 << base + 2;
    // Both ends are included, so range(17, 18) gives two columns and range(47, 53) gives seven.
    auto range = [](int a, int b) {
        QList<int> r;
        for (int i = a; i <= b; ++i)
            r << i;
        return r;
    };
    QTest::newRow("2.1.2 row 01") << 4 << 1 << range(47, 53);
    QTest::newRow("2.1.2 row 02") << 4 << 2 << QList<int>{};
    QTest::newRow("2.1.2 row 03") << 4 << 3 << range(26, 53);
    QTest::newRow("2.1.5 row 01") << 7 << 1 << range(17, 18);
    QTest::newRow("2.1.5 row 02") << 7 << 2 << QList<int>{};
    QTest::newRow("2.1.5 row 03") << 7 << 3 << range(11, 18);
    QTest::newRow("2.12 row 03") << 19 << 3 << QList<int>{};
    QTest::newRow("2.12 row 06") << 19 << 6 << q;
    // Adds fifteen cases, five sections by three rows, in which no column may be blocked.
    for (int s : {3, 5, 6, 8, 18})
        for (int r : {1, 2, 3})
            QTest::addRow("section %d row %d", s, r) << s << r << QList<int>{};
}

void TstSectionLoad::rowPageLocks()
{
    QFETCH(int, section);
    QFETCH(int, row);
    QFETCH(QList<int>, blocked);
    // Goes through all of GR3 to GR63 and not just the listed columns, so a lock in the wrong
    // place fails as surely as a missing one.
    for (int gr = 3; gr <= 63; ++gr)
        QCOMPARE(rowPageCellState(section, row, gr), blocked.contains(gr) ? CellState::Blocked : CellState::Normal);
}

void TstSectionLoad::totalsLocks_data()
{
    // Each case: a row and three probe columns with the states expected.
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<QList<int>>("states");
    // The states are kept as plain numbers because the table column is a QList<int>; totalsLocks
    // turns the result into a number in the same way.
    const int N = int(CellState::Normal), B = int(CellState::Blocked), G = int(CellState::Greyed),
              L = int(CellState::Locked);
    QTest::newRow("2.1.1 row 01 grey") << 3 << 1 << QList<int>{4, 17} << QList<int>{G, G};
    QTest::newRow("2.1.1 row 05 locked") << 3 << 5 << QList<int>{4, 17} << QList<int>{L, L};
    QTest::newRow("2.1.4 row 04 grey") << 6 << 4 << QList<int>{4, 6} << QList<int>{G, G};
    QTest::newRow("2.11 row 04 grey") << 18 << 4 << QList<int>{5, 33} << QList<int>{G, G};
    QTest::newRow("2.11 row 05 free") << 18 << 5 << QList<int>{5, 33} << QList<int>{N, N};
    QTest::newRow("2.11 row 07 free") << 18 << 7 << QList<int>{5, 33} << QList<int>{N, N};
    QTest::newRow("2.11 row 08 locked") << 18 << 8 << QList<int>{5} << QList<int>{L};
    // The probes stand on both sides of each edge: 46 and 54 just outside the blocked range, 47
    // and 53 at its ends. Inside the range, blocked wins over the grey of the rest of the row.
    QTest::newRow("2.1.2 row 01") << 4 << 1 << QList<int>{46, 47, 53, 54} << QList<int>{G, B, B, G};
    QTest::newRow("2.1.2 row 02") << 4 << 2 << QList<int>{26, 47} << QList<int>{G, G};
    QTest::newRow("2.1.2 row 03 from GR26") << 4 << 3 << QList<int>{25, 26, 27, 53, 54}
                                            << QList<int>{G, B, B, B, G};
    QTest::newRow("2.1.2 row 04") << 4 << 4 << QList<int>{26, 47} << QList<int>{G, G};
    // Row 5 blocks the same columns as row 1, but the others are normal and not grey. Rows 7 and 3
    // are related in the same way, with blocking from GR26.
    QTest::newRow("2.1.2 row 05") << 4 << 5 << QList<int>{46, 47, 53, 54} << QList<int>{N, B, B, N};
    QTest::newRow("2.1.2 row 06") << 4 << 6 << QList<int>{26, 47} << QList<int>{N, N};
    QTest::newRow("2.1.2 row 07 from GR26") << 4 << 7 << QList<int>{25, 26, 53, 54} << QList<int>{N, B, B, N};
    QTest::newRow("2.1.2 row 08 locked") << 4 << 8 << QList<int>{5} << QList<int>{L};
    QTest::newRow("2.1.5 row 01") << 7 << 1 << QList<int>{16, 17, 18, 19} << QList<int>{G, B, B, G};
    QTest::newRow("2.1.5 row 03") << 7 << 3 << QList<int>{10, 11, 18, 19} << QList<int>{G, B, B, G};
    QTest::newRow("2.1.5 row 05") << 7 << 5 << QList<int>{16, 17, 18, 19} << QList<int>{N, B, B, N};
    QTest::newRow("2.1.5 row 07") << 7 << 7 << QList<int>{10, 11, 18, 19} << QList<int>{N, B, B, N};
    QTest::newRow("2.12 row 03") << 19 << 3 << QList<int>{5, 6} << QList<int>{G, G};
    // Follows the groups of three from the row page: 6 and 8 are the ends of the first group, 9
    // falls in the gap after it, and 48 closes the last.
    QTest::newRow("2.12 row 06") << 19 << 6 << QList<int>{5, 6, 8, 9, 48} << QList<int>{G, B, B, G, B};
    QTest::newRow("2.12 row 05") << 19 << 5 << QList<int>{5, 6, 10, 11} << QList<int>{N, B, N, B};
    QTest::newRow("2.12 row 07") << 19 << 7 << QList<int>{4, 46} << QList<int>{N, B};
    // Columns 6 and 48 are blocked in row 6 but free here, so the pattern depends on the row and
    // not on the section alone.
    QTest::newRow("2.12 row 04") << 19 << 4 << QList<int>{4, 6, 48} << QList<int>{N, N, N};
    QTest::newRow("2.12 row 01") << 19 << 1 << QList<int>{6} << QList<int>{N};
    QTest::newRow("2.12 row 08 locked") << 19 << 8 << QList<int>{4} << QList<int>{L};
}

void TstSectionLoad::totalsLocks()
{
    QFETCH(int, section);
    QFETCH(int, row);
    QFETCH(QList<int>, columns);
    QFETCH(QList<int>, states);
    // Columns and states are matched by position, so both lists of a case must have the same
    // length. The message names the GR column, because the case name tells only the section and
    // row.
    for (int i = 0; i < columns.size(); ++i)
        QVERIFY2(int(totalsCellState(section, row, columns[i])) == states[i],
                 qPrintable(QStringLiteral("GR%1").arg(columns[i])));
}

// No window system is started: the colours and cell states tested here are plain values, and
// nothing is drawn.
QTEST_GUILESS_MAIN(TstSectionLoad)
#include "tst_sectionload.moc"
