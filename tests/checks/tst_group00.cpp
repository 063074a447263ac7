// Check group 0, the ratios between sections, on small fixtures: each case sets a
// few cells and expects exactly the protocol rows listed, in order.

#include "checks_fixture.h"

#include <QtTest>

using namespace qira;
using namespace qira::checks;
using qira::testing::ChecksFixture;
using qira::testing::ProtocolRow;

namespace {

// Cells as text: "v,s,r: c=x, c=x; v,s,r" (a row with no cells listed is created
// with zeros).
void apply(ChecksFixture &f, const QString &cells)
{
    // Only truly empty parts are dropped, so a text may end in ";", as the one from consistentRow1
    // does, and have more rows appended. A part holding just a blank is kept and would fail at
    // key[1], so leave no blank after a final ";".
    for (const QString &rowText : cells.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList kv = rowText.split(QLatin1Char(':'));
        const QStringList key = kv[0].split(QLatin1Char(','));
        QList<QPair<int, double>> values;
        if (kv.size() > 1)
            for (const QString &cv : kv[1].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QStringList p = cv.split(QLatin1Char('='));
                values.append({p[0].trimmed().toInt(), p[1].trimmed().toDouble()});
            }
        f.setRow(key[0].trimmed().toInt(), key[1].trimmed().toInt(), key[2].trimmed().toInt(), values);
    }
}

// Expected rows as "v|Name|ERR"; group 0 writes Section_ID 0 and STRK 0 throughout.
QStringList shown(const QList<ProtocolRow> &rows)
{
    QStringList out;
    for (const ProtocolRow &r : rows) {
        // Name and error go into one arg call, so a percent sign followed by a digit inside the
        // name can't be taken for the place of the error text.
        out << QStringLiteral("%1|%2|%3").arg(r.vo).arg(r.name, r.err);
        // The keys that are the same in all group 0 rows are checked here instead of in each
        // expected list. A row with a wrong key adds a second string, so the comparison fails and
        // shows the whole row.
        if (r.section != 0 || r.strk != 0 || r.dicVal != 0 || r.id != ChecksFixture::kOrg
            || r.form != ChecksFixture::kForm)
            out << QStringLiteral("bad keys: ") + r.toString();
    }
    return out;
}

// Has to run before the first newRow of a data slot. The column names and types must match the
// QFETCH lines of runCase.
void addCases()
{
    QTest::addColumn<QString>("cells");
    QTest::addColumn<QStringList>("expected");
}

// Runs one data row on a fixture of its own, so no cells carry over between cases. A failing
// QCOMPARE returns only from this function, which is why the test slots do nothing after calling
// it.
void runCase()
{
    QFETCH(QString, cells);
    QFETCH(QStringList, expected);
    ChecksFixture f;
    apply(f, cells);
    const QStringList got = shown(f.run(0));
    // QCOMPARE on lists reports just the first difference or the sizes, so the full protocol is
    // printed first.
    if (got != expected)
        qWarning().noquote() << "protocol:" << got.join(QStringLiteral("\n  "));
    QCOMPARE(got, expected);
}

// 2.1.1, 2.1.2 and 2.1.3 row 1 values together with the 2.12, 2.13 and 1.2 cells
// that repeat them, so only the rule under test can fail.
QString consistentRow1(int v, double c8, double c54, double c5)
{
    // With v=1, c8=7, c54=125, c5=2 the 7 goes to column 8 of 2.1.1, 4 of 2.12 and 3 of 2.13; the
    // 125 to 54 of 2.1.2, 9 of 2.12, 5 of 2.13 and 5 of 1.2; the 2 to 5 of 2.1.3, 14 of 2.12 and 7
    // of 2.13. Leave out one copy and its own rule adds a protocol row to the case.
    return QStringLiteral("%1,3,1: 8=%2; %1,4,1: 54=%3; %1,5,1: 5=%4; %1,19,1: 4=%2, 9=%3, 14=%4;"
                          " %1,20,1: 3=%2, 5=%3, 7=%4; 0,2,1: 5=%3;")
        .arg(v)
        .arg(c8)
        .arg(c54)
        .arg(c5);
}

} // namespace

// QtTest calls a slot's _data partner first and then the slot once for each row it added. The
// expected lists are compared in order, so they fix the sequence of the rules as well as their
// texts, uneven blanks included.
class TestGroup00 : public QObject {
    Q_OBJECT
private slots:
    // Form of study 0: sections 3.1, 3.3.1, 3.4, 3.5, 3.7.1, 3.7.2 and 1.2.
    void sectionsNotSplitByForm_data()
    {
        // Section numbers in the cells: 2 is 1.2, 21 is 3.1, 23 is 3.3.1, 25 is 3.4, 26 is 3.5, 28
        // is 3.7.1 and 29 is 3.7.2.
        addCases();
        QTest::newRow("missing row reads 0") << "0,26,1: 3=5"
                                             << QStringList{"0|Раздел 3.5 Графа 3 строка 01 <= Раздел 3.1 Графа 3 строка 08|5 <= 0"};
        // Both sides are rounded to one decimal before they are compared: 10.04 becomes 10.0 and
        // equals 10, while 10.06 in the next case becomes 10.1 and doesn't. Messages show whole
        // numbers, hence a failure that reads "10 = 10".
        QTest::newRow("10.04 = 10 holds") << "0,21,1: 3=10.04; 0,28,1: 3=10" << QStringList{};
        QTest::newRow("10.06 = 10 fails, shown 10 = 10")
            << "0,21,1: 3=10.06; 0,28,1: 3=10"
            << QStringList{"0|Раздел 3.1 Графа 3 строка 01 = Раздел 3.7.1 Графа 3 строка 01|10 = 10"};
        // Ties go to the even digit: 0.25 gives 0.2 and 0.75 gives 0.8. Rows 3 and 4 of 3.1 are
        // also compared with rows 2 and 3 of 3.4, so those are filled in to keep that rule quiet.
        QTest::newRow("0.25 = 0.2 and 0.75 = 0.8 hold") << "0,21,3: 3=0.25; 0,28,3: 3=0.2; 0,21,4: 3=0.75; 0,28,4: 3=0.8;"
                                                           "0,25,2: 3=0.25; 0,25,3: 3=0.8"
                                                        << QStringList{};
        // The display rounds a half up, so 2.5 is shown as 3, unlike the ties to even used when
        // comparing.
        QTest::newRow("2.5 against 3.4 shows 3 = 3")
            << "0,21,24: 3=2.5; 0,28,24: 3=3.4"
            << QStringList{"0|Раздел 3.1 Графа 3 строка 24 = Раздел 3.7.1 Графа 3 строка 24|3 = 3"};
        // Row 20 of 3.4 is paired with row 23 of 3.1, not with the next row as row 08 is with 09.
        // The 9s in rows 21 and 22 must give no message.
        QTest::newRow("row 20 of 3.4 against row 23 of 3.1")
            << "0,25,20: 3=4; 0,25,21: 3=9; 0,25,22: 3=9"
            << QStringList{"0|Раздел 3.4 Графа 3 строка 20 = Раздел 3.1 Графа 3 строка 23|4 = 0"};
        QTest::newRow("3.1 row against both partners")
            << "0,21,9: 3=7"
            << QStringList{"0|Раздел 3.4 Графа 3 строка 08 = Раздел 3.1 Графа 3 строка 09|0 = 7",
                           "0|Раздел 3.1 Графа 3 строка 09 = Раздел 3.7.1 Графа 3 строка 09|7 = 0"};
        // In this block a missing row still counts as 0 in the comparison, but its whole side of
        // the message is left empty. In the single-cell rules above a missing row is printed as 0.
        QTest::newRow("block 2, 3.7.1 row missing")
            << "0,21,5: 12=40"
            << QStringList{"0|Раздел 3.1 Графа 12 строка 05 =  Раздел 3.7.1 Сумме граф (5+7+9+11+13+15+17+19+21+23) строки 05|40 = "};
        QTest::newRow("block 2, 3.1 row missing")
            << "0,28,5: 5=1, 7=2"
            << QStringList{"0|Раздел 3.1 Графа 12 строка 05 =  Раздел 3.7.1 Сумме граф (5+7+9+11+13+15+17+19+21+23) строки 05| = 1+2+0+0+0+0+0+0+0+0"};
        QTest::newRow("block 2, both present")
            << "0,21,5: 12=40; 0,28,5: 5=1, 7=2"
            << QStringList{"0|Раздел 3.1 Графа 12 строка 05 =  Раздел 3.7.1 Сумме граф (5+7+9+11+13+15+17+19+21+23) строки 05|40 = 1+2+0+0+0+0+0+0+0+0"};
        QTest::newRow("block 2, sum holds") << "0,21,5: 12=40; 0,28,5: 5=1, 7=2, 23=37" << QStringList{};
        // The three 7s in 3.1, 3.7.1 and 3.4 satisfy the equalities on row 09, which leaves the
        // "<=" rule of 3.5 as the one under test.
        QTest::newRow("block 3, 7.04 against 7 holds") << "0,21,9: 3=7; 0,28,9: 3=7; 0,25,8: 3=7; 0,26,2: 3=7.04"
                                                       << QStringList{};
        QTest::newRow("block 3, 7.06 against 7 fails")
            << "0,21,9: 3=7; 0,28,9: 3=7; 0,25,8: 3=7; 0,26,2: 3=7.06"
            << QStringList{"0|Раздел 3.5 Графа 3 строка 02 <= Раздел 3.1 Графа 3 строка 09|7 <= 7"};
        QTest::newRow("block 3, all rule 5 before rule 6 before rule 7")
            << "0,26,5: 3=1, 6=1; 0,29,1: 3=1"
            << QStringList{"0|Раздел 3.5 Графа 3 строка 05 <= Раздел 3.1 Графа 3 строка 23|1 <= 0",
                           "0|Раздел 3.5 Графа 6 строка 05 <= Раздел 3.3.1 Графа 3 строка 19|1 <= 0",
                           "0|Раздел 3.7.2 Графа 3 строка 01 = Раздел 3.3.1 Графа 3 строка 04|1 = 0"};
        // Column 9 is the third of the summed odd columns, so the 1 stands third among the terms:
        // 3 against 1.
        QTest::newRow("block 4, one blank after =")
            << "0,23,16: 12=3; 0,29,4: 9=1"
            << QStringList{"0|Раздел 3.3.1 Графа 12 строка 16 = Раздел 3.7.2 Сумме граф (5+7+9+11+13+15+17+19+21+23) строки 04|3 = 0+0+1+0+0+0+0+0+0+0"};
        QTest::newRow("block 4, left row missing")
            << "0,29,5: 23=2.5"
            << QStringList{"0|Раздел 3.3.1 Графа 12 строка 19 = Раздел 3.7.2 Сумме граф (5+7+9+11+13+15+17+19+21+23) строки 05| = 0+0+0+0+0+0+0+0+0+3"};
        QTest::newRow("1.2 against the database sum, row 02")
            << "0,2,2: 5=6"
            << QStringList{"0|Раздел 1.2 строка 02 графа 5 = сумме строки 02 графы 54 раздела 2.1.2 и строки 02 графы 19 "
                           "раздела 2.1.5 по сумме всех форм обучения|6 = 0"};
    }
    void sectionsNotSplitByForm() { runCase(); }

    // The pass over forms of study: 2.3, 2.4, 2.5, 2.8, 2.9, 2.10.
    void firstBlocksOfThePass_data()
    {
        // Further section numbers: 3 to 8 are 2.1.1 to 2.1.6, 10 is 2.3, 11 is 2.4, 12 is 2.5, 15
        // is 2.8, 16 is 2.9 and 17 is 2.10. The first number of a row is now the form of study and
        // comes back as the first field of the message.
        addCases();
        QTest::newRow("2.3 12.04 against 12 holds") << "1,10,1: 4=12.04; 1,4,1: 60=12" << QStringList{};
        QTest::newRow("2.3 12.06 against 12 fails")
            << "1,10,1: 4=12.06; 1,4,1: 60=12"
            << QStringList{"1|Раздел 2.3 Графа 4 строка 01 = Раздел 2.1.2 Графа 60 строка 01|12 = 12"};
        QTest::newRow("2.3 last rule of the block")
            << "5,5,3: 17=2"
            << QStringList{"5|Раздел 2.3 Графа 11 строка 14 = Раздел 2.1.3 Графа 17 строка 03|0 = 2"};
        QTest::newRow("2.4")
            << "3,11,1: 9=1"
            << QStringList{"3|Раздел 2.4 Графа 9 строка 01 = Раздел 2.1.1 Графа 16 строка 03|1 = 0"};
        // The sum is 10+0+7 = 17 against 16. A missing row inside the sum is printed as 0, whereas
        // a missing 2.1.1 row leaves the left side empty, as a later case shows.
        QTest::newRow("2.5 rows 1 and 5, row 4 missing")
            << "1,12,1: 3=10; 1,12,5: 3=7; 1,3,1: 9=16"
            << QStringList{"1|Раздел 2.1.1 графа 9 строка 01 = Раздел 2.5 графа 3 сумма строк (01+04+05)|16 = 10+0+7"};
        QTest::newRow("2.5 holds at 17") << "1,12,1: 3=10; 1,12,5: 3=7; 1,3,1: 9=17" << QStringList{};
        QTest::newRow("2.5 with the 2.1.1 row missing")
            << "1,12,1: 3=10; 1,12,5: 3=7"
            << QStringList{"1|Раздел 2.1.1 графа 9 строка 01 = Раздел 2.5 графа 3 сумма строк (01+04+05)| = 10+0+7"};
        QTest::newRow("2.5 rows 2 and 3 are not read") << "7,12,2: 3=10; 7,12,3: 3=7" << QStringList{};
        // Column 7 of 2.8 takes part in two rules, so its 3 gives two messages, the second from
        // 2.9. The 0.04 in column 9 rounds to 0.0 and gives none.
        QTest::newRow("2.8 with row 2 of 2.1.1 missing")
            << "1,15,1: 7=3, 9=0.04"
            << QStringList{"1|Раздел 2.8 Графа 7 строка 01 = Раздел 2.1.1 Графа 4 строка 02|3 = 0",
                           "1|Раздел 2.9 Графа 9 строка 01 = Раздел 2.8 Графа 7 строка 01|0 = 3"};
        // The columns add up to 1+2+1 = 4 against 5, and the message shows the total, not the
        // terms. The remaining cells repeat these values in 2.9 and 2.12 so that their rules hold.
        QTest::newRow("2.8 sum of columns 10, 12, 13")
            << "3,15,1: 4=5, 3=1; 3,3,1: 10=1, 12=2, 13=1, 4=1; 3,16,1: 3=1, 4=5; 3,19,1: 5=1, 6=2, 7=1"
            << QStringList{"3|Раздел 2.8 Графа 4 строка 01 = Раздел 2.1.1 сумма граф (10+12+13) строки 01|5 = 4"};
        QTest::newRow("2.9 row 9")
            << "7,16,9: 10=2"
            << QStringList{"7|Раздел 2.9 Графа 10 строка 09 = Раздел 2.1.1 Графа 14 строка 02|2 = 0"};
        QTest::newRow("2.10 in the order 3, 5, 4, 6")
            << "3,17,1: 3=1, 4=1, 5=1, 6=1"
            << QStringList{"3|Раздел 2.10 Графа 3 строка 01 = Раздел 2.1.1 Графа 4 строка 03|1 = 0",
                           "3|Раздел 2.10 Графа 5 строка 01 = Раздел 2.1.1 Графа 7 строка 03|1 = 0",
                           "3|Раздел 2.10 Графа 4 строка 01 = Раздел 2.1.1 сумма граф (10+12+13) строки 03|1 = 0",
                           "3|Раздел 2.10 Графа 6 строка 01 = Раздел 2.1.1 Графа 16 строка 03|1 = 0"};
        // The rows are entered as 7, 1, 5 but reported as 1, 5, 7: the order comes from the pass,
        // not from the order of insertion.
        QTest::newRow("forms of study in order 1, 3, 5, 7")
            << "7,17,1: 3=1; 1,17,1: 3=2; 5,17,1: 3=3"
            << QStringList{"1|Раздел 2.10 Графа 3 строка 01 = Раздел 2.1.1 Графа 4 строка 03|2 = 0",
                           "5|Раздел 2.10 Графа 3 строка 01 = Раздел 2.1.1 Графа 4 строка 03|3 = 0",
                           "7|Раздел 2.10 Графа 3 строка 01 = Раздел 2.1.1 Графа 4 строка 03|1 = 0"};
        QTest::newRow("form of study 0 rows are not read by the pass") << "0,17,1: 3=1" << QStringList{};
    }
    void firstBlocksOfThePass() { runCase(); }

    // 2.11 (full-time only) and 2.12.
    void sections211And212_data()
    {
        // Section 18 is 2.11, 19 is 2.12 and 20 is 2.13.
        addCases();
        QTest::newRow("2.11 only in the pass v = 1") << "3,18,1: 5=9; 5,18,5: 5=1; 7,18,2: 5=3" << QStringList{};
        // The sum is 10+15+4 = 29 against 30. The same three cells of 2.1.3 are each compared with
        // a column of 2.12 too, and as that row is missing they give three more messages.
        QTest::newRow("2.11 row 2, no blank before =")
            << "1,18,2: 5=30; 1,5,2: 10=10, 12=15, 13=4"
            << QStringList{"1|Раздел 2.11 Графа 5 строка 02= Раздел 2.1.3 сумма граф (10+12+13) строки 02|30 = 29",
                           "1|Раздел 2.12 Графа 30 строка 01 = Раздел 2.1.3 Графа 10 строка 02|0 = 10",
                           "1|Раздел 2.12 Графа 31 строка 01 = Раздел 2.1.3 Графа 12 строка 02|0 = 15",
                           "1|Раздел 2.12 Графа 32 строка 01 = Раздел 2.1.3 Графа 13 строка 02|0 = 4"};
        QTest::newRow("2.11 rows 5-7 with row 4 of 2.1.3 missing")
            << "1,18,5; 1,18,6: 5=3; 1,18,7"
            << QStringList{"1|Раздел 2.11 Графа 5 строка 06 = Раздел 2.1.3 Графа 12 строка 04|3 = 0"};
        // One cell is read by three sections: 2.12 and 2.13 should repeat the 12, and it is also a
        // term of the 2.2 balance, where 0+0-0+12-0 = 12 stands against 0.
        QTest::newRow("2.12 without row 1")
            << "1,3,1: 8=12"
            << QStringList{"1|Раздел 2.12 Графа 4 строка 01 = Раздел 2.1.1 Графа 8 строка 01|0 = 12",
                           "1|Раздел 2.13 Графа 3 строка 01 = Раздел 2.1.1 Графа 8 строка 01|0 = 12",
                           "1|Раздел 2.2 графа 3 строка 16 + Раздел 2.2 графа 3 строка 01 - Раздел 2.2 графа 3 строка "
                           "06 + Раздел 2.1.1 графа 8 строка 01 - Раздел 2.1.3 графа 5 строка 01 = Раздел 2.1.2 графа "
                           "54 строке 01|0+0-0+12-0 = 0"};
        QTest::newRow("2.12 10.04 against 10 holds") << "3,19,1: 10=10.04; 3,4,1: 56=10" << QStringList{};
        QTest::newRow("2.12 10.06 against 10 fails")
            << "3,19,1: 10=10.06; 3,4,1: 56=10"
            << QStringList{"3|Раздел 2.12 Графа 10 строка 01 = Раздел 2.1.2 Графа 56 строка 01|10 = 10"};
        // Columns 4 and 5 are both compared with the same 5 in 2.1.4, so column 4 holds and column
        // 5, with 6, fails.
        QTest::newRow("2.12 row 5 columns 4 and 5 against one cell")
            << "5,19,5: 4=5, 5=6; 5,6,1: 4=5"
            << QStringList{"5|Раздел 2.12 Графа 5 строка 05 = Раздел 2.1.4 Графа 4 строка 01|6 = 5"};
        QTest::newRow("2.12 last rule")
            << "7,8,3: 5=1"
            << QStringList{"7|Раздел 2.12 Графа 44 строка 05 = Раздел 2.1.6 Графа 5 строка 03|0 = 1",
                           "7|Раздел 2.12 Графа 45 строка 05 = Раздел 2.1.6 Графа 5 строка 03|0 = 1"};
        // The 4 in 2.1.5 also enters the sum that 1.2 is checked against, so a message for form of
        // study 0 comes first, before those of the pass. Column 24 repeats the 4 and holds; column
        // 25 is left at 0.
        QTest::newRow("2.12 row 5 against 2.1.5")
            << "3,7,2: 19=4; 3,19,5: 24=4"
            << QStringList{"0|Раздел 1.2 строка 02 графа 5 = сумме строки 02 графы 54 раздела 2.1.2 и строки 02 графы 19 "
                           "раздела 2.1.5 по сумме всех форм обучения|0 = 4",
                           "3|Раздел 2.12 Графа 25 строка 05 = Раздел 2.1.5 Графа 19 строка 02|0 = 4"};
    }
    void sections211And212() { runCase(); }

    // 2.13 and 2.2.
    void sections213And22_data()
    {
        // Section 9 is 2.2. Its cases start from consistentRow1 wherever row 1 has values, because
        // the balance shares cells with 2.12, 2.13 and 1.2.
        addCases();
        QTest::newRow("2.13 against a missing row 3 of 2.1.2")
            << "1,20,1: 17=4"
            << QStringList{"1|Раздел 2.13 Графа 17 строка 01 = Раздел 2.1.2 Графа 54 строка 03|4 = 0"};
        QTest::newRow("2.13 last rule")
            << "3,5,3: 16=0.5"
            << QStringList{"3|Раздел 2.13 Графа 20 строка 01 = Раздел 2.1.3 Графа 16 строка 03|0 = 1"};
        // 120+15-10+7-2 = 130. The case after this one sets 2.1.2 to 130 and holds.
        QTest::newRow("2.2 sum 130 against 125")
            << consistentRow1(1, 7, 125, 2) + "1,9,16: 3=120; 1,9,1: 3=15; 1,9,6: 3=10"
            << QStringList{"1|Раздел 2.2 графа 3 строка 16 + Раздел 2.2 графа 3 строка 01 - Раздел 2.2 графа 3 строка 06 "
                           "+ Раздел 2.1.1 графа 8 строка 01 - Раздел 2.1.3 графа 5 строка 01 = Раздел 2.1.2 графа 54 "
                           "строке 01|120+15-10+7-2 = 125"};
        QTest::newRow("2.2 holds") << consistentRow1(3, 7, 130, 2) + "3,9,16: 3=120; 3,9,1: 3=15; 3,9,6: 3=10"
                                   << QStringList{};
        QTest::newRow("2.2 without row 6")
            << consistentRow1(5, 7, 125, 2) + "5,9,16: 3=120; 5,9,1: 3=15"
            << QStringList{"5|Раздел 2.2 графа 3 строка 16 + Раздел 2.2 графа 3 строка 01 - Раздел 2.2 графа 3 строка 06 "
                           "+ Раздел 2.1.1 графа 8 строка 01 - Раздел 2.1.3 графа 5 строка 01 = Раздел 2.1.2 графа 54 "
                           "строке 01|120+15-0+7-2 = 125"};
        QTest::newRow("2.2 without row 16")
            << consistentRow1(1, 7, 125, 2) + "1,9,1: 3=15; 1,9,6: 3=10"
            << QStringList{"1|Раздел 2.2 графа 3 строка 16 + Раздел 2.2 графа 3 строка 01 - Раздел 2.2 графа 3 строка 06 "
                           "+ Раздел 2.1.1 графа 8 строка 01 - Раздел 2.1.3 графа 5 строка 01 = Раздел 2.1.2 графа 54 "
                           "строке 01|0+15-10+7-2 = 125"};
        // The comparison uses the exact total, 2.5+1 = 3.5 against 3, though the message prints
        // the 2.5 as 2 and so reads as if it held. The next case, 3.5 against 3.5, would fail if
        // the whole-number terms were compared.
        QTest::newRow("2.2 whole-number terms, 3.5 against 3")
            << consistentRow1(1, 0, 3, 0) + "1,9,16: 3=2.5; 1,9,1: 3=1; 1,9,6"
            << QStringList{"1|Раздел 2.2 графа 3 строка 16 + Раздел 2.2 графа 3 строка 01 - Раздел 2.2 графа 3 строка 06 "
                           "+ Раздел 2.1.1 графа 8 строка 01 - Раздел 2.1.3 графа 5 строка 01 = Раздел 2.1.2 графа 54 "
                           "строке 01|2+1-0+0-0 = 3"};
        QTest::newRow("2.2 whole-number terms, 3.5 against 3.5")
            << consistentRow1(1, 0, 3.5, 0) + "1,9,16: 3=2.5; 1,9,1: 3=1; 1,9,6" << QStringList{};
        // The 1 in row 06 is subtracted, so the left side is -1 against 0.
        QTest::newRow("2.2 third rule, column 13")
            << "3,9,6: 13=1"
            << QStringList{"3|Раздел 2.2 графа 13 строка 16 + Раздел 2.2 графа 13 строка 01 - Раздел 2.2 графа 13 строка "
                           "06 + Раздел 2.1.1 графа 8 строка 03 - Раздел 2.1.3 графа 5 строка 03 = Раздел 2.1.2 графа 54 "
                           "строке 03|0+0-1+0-0 = 0"};
        QTest::newRow("2.2 not in the pass v = 7") << "7,9,16: 3=5; 7,9,1: 8=5; 7,9,6: 13=5" << QStringList{};
    }
    void sections213And22() { runCase(); }

    // P(r) counts every form of study and every form of the organisation, its
    // plain rows only; the left side is the row of form of study 0 of this form.
    void databaseSumOverAllForms()
    {
        // The expected sum is 6 from 2.1.2 in form of study 1 plus 4 from 2.1.5 in form of study
        // 3, both stored under another form, which equals the 10 in 1.2.
        ChecksFixture f;
        apply(f, "0,2,2: 5=10");
        f.setRow(1, 4, 2, {{54, 6}}, ChecksFixture::kOrg, 9999);
        f.setRow(3, 7, 2, {{19, 4}}, ChecksFixture::kOrg, 9999);
        // This row is not a plain one. If its 50 were counted, the sum would be 60 and the first
        // run would report a failure.
        qira::test::insertRow(f.db(), {ChecksFixture::kOrg, 1, 4, 2, 12, {{54, 50}}, 9999});
        // A left side taken from the wrong form would read 99 here instead of 10.
        f.setRow(0, 2, 2, {{5, 99}}, ChecksFixture::kOrg, 9999);
        QCOMPARE(shown(f.run(0)), QStringList{});
        // An empty protocol would also result if the rule never ran. Changing the left side to 11
        // proves that it runs and that its right side is 10.
        f.setCell(0, 2, 2, 5, 11);
        QCOMPARE(shown(f.run(0)),
                 QStringList{"0|Раздел 1.2 строка 02 графа 5 = сумме строки 02 графы 54 раздела 2.1.2 и строки 02 "
                             "графы 19 раздела 2.1.5 по сумме всех форм обучения|11 = 10"});
    }

    // Group 0 on no rows at all writes nothing, and two calls write twice.
    void noRowsAndRepeatedCalls()
    {
        ChecksFixture f;
        QVERIFY(f.run(0).isEmpty());
        apply(f, "0,26,1: 3=5");
        f.run(0);
        const ControlData data = f.load();
        // Calls the group directly on freshly loaded data. Its row has to be added to the one
        // already written, not replace it, and the organisation and form passed here must match
        // the fixture's for the two rows to be equal.
        runRatioGroup(f.db(), data, QStringLiteral("1001"), 2306, 0);
        // Checked before the indexing below, since a failure returns here and element 1 is then
        // never touched.
        QCOMPARE(f.protocol().size(), 2);
        QCOMPARE(f.protocol()[0], f.protocol()[1]);
    }
};

// Builds a main without a GUI application, so the test needs no display. The moc file is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestGroup00)
#include "tst_group00.moc"
