// Check groups 1 to 13: the ratios inside sections 1.1 to 2.6.
//
// Three kinds of test:
//  - the shape of the expanded catalogue: how many checks each group has, which
//    forms of study it passes over, and that it reads only cells of its own
//    section that the form actually has;
//  - tables of small fixtures, each with the exact protocol it must produce;
//  - one larger fixture with errors planted over all thirteen groups (rounding
//    ties, 10.04 against 10.06, missing rows) and its whole protocol.
//
// Every expected protocol here was worked out by hand from the rules, not taken
// from a run. In the messages of the row-pair rules of groups 3, 4, 5, 6 and 8
// the first letter of "cтрока" is the Latin c: that is how the program has always
// written them, and the texts must stay byte for byte.

#include "checks_fixture.h"
#include "data/defaultdb.h"

#include <QSet>
#include <QSqlQuery>
#include <QtTest>

using qira::testing::ChecksFixture;
using qira::testing::ProtocolRow;
namespace ck = qira::checks;

namespace {

// A plain row of the fixture: form of study, section, row and the cells that are
// not 0.
struct FixtureRow {
    int v = 0, s = 0, r = 0;
    QList<QPair<int, double>> cells;
};
using Rows = QList<FixtureRow>;
using Protocol = QList<ProtocolRow>;

ProtocolRow P(int vo, int section, int strk, const QString &name, const QString &err)
{
    ProtocolRow p;
    p.id = ChecksFixture::kOrg;
    p.form = ChecksFixture::kForm;
    p.vo = vo;
    p.section = section;
    p.strk = strk;
    p.name = name;
    p.err = err;
    return p;
}

void fill(ChecksFixture &f, const Rows &rows)
{
    for (const FixtureRow &r : rows)
        f.setRow(r.v, r.s, r.r, r.cells);
}

QString listing(const Protocol &rows)
{
    QStringList out;
    for (const ProtocolRow &r : rows)
        out << QStringLiteral("  ") + r.toString();
    return out.isEmpty() ? QStringLiteral("  (none)") : out.join(QLatin1Char('\n'));
}

// Compares whole protocols and, when they differ, shows both in full: a wrong
// order or one extra row is then plain to see.
bool sameProtocol(const Protocol &actual, const Protocol &expected)
{
    if (actual == expected)
        return true;
    qWarning().noquote() << "protocol written:\n" + listing(actual) + "\nprotocol expected:\n"
                                + listing(expected);
    return false;
}

QSet<int> range(int a, int b)
{
    QSet<int> out;
    for (int i = a; i <= b; ++i)
        out << i;
    return out;
}

// Name of the message of the code rule of section 1.1 for a row.
QString codeRuleName(const char *row)
{
    return QStringLiteral("Графа 3 строка %1 - проставляется код 1-да или код 2-нет").arg(QLatin1String(row));
}

} // namespace

Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(Protocol)

class TestGroups0113 : public QObject {
    Q_OBJECT

    void addCase(const char *tag, int group, const Rows &rows, const Protocol &expected)
    {
        QTest::newRow(tag) << group << rows << expected;
    }
    void columns()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<Protocol>("expected");
    }
    void runCase()
    {
        QFETCH(int, group);
        QFETCH(Rows, rows);
        QFETCH(Protocol, expected);
        ChecksFixture f;
        fill(f, rows);
        QVERIFY(sameProtocol(f.run(group), expected));
    }

private slots:
    // ---- the expanded catalogue -------------------------------------------------

    void shape_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("count");      // checks over all passes
        QTest::addColumn<QList<int>>("passes");
        QTest::addColumn<QSet<int>>("rowsRead");
        QTest::addColumn<QSet<int>>("columnsRead");

        const QList<int> v0{0}, v135{1, 3, 5}, v1357{1, 3, 5, 7}, v1{1};
        const QSet<int> pairRows = range(1, 3) + range(5, 7);
        // 13 code rows
        QTest::newRow("g01 section 1.1") << 1 << 13 << v0 << range(1, 13) << QSet<int>{3};
        // 3 rows x 12 column pairs
        QTest::newRow("g02 section 1.2") << 2 << 36 << v0 << range(1, 3) << range(3, 18);
        // 3 row pairs in 3 passes
        QTest::newRow("g03 section 2.1.1") << 3 << 9 << v135 << pairRows << QSet<int>{4, 8};
        // per pass: 59 columns x 3 pairs, 3 rows x (7 x (1 + 3) + 1 + 1 + 6 + 3 + 1 + 2), 1
        QTest::newRow("g04 section 2.1.2") << 4 << 3 * (177 + 126 + 1) << v135 << range(1, 8) << range(5, 63);
        // 8 + 1 row pairs in 4 passes
        QTest::newRow("g05 section 2.1.3") << 5 << 36 << v1357 << range(1, 14) << QSet<int>{5};
        QTest::newRow("g06 section 2.1.4") << 6 << 9 << v135 << pairRows << QSet<int>{4};
        // per pass: 17 columns x 3 pairs, 3 rows x (8 + 3)
        QTest::newRow("g07 section 2.1.5") << 7 << 3 * (51 + 33) << v135 << pairRows << range(5, 21);
        QTest::newRow("g08 section 2.1.6") << 8 << 12 << v1357 << pairRows << QSet<int>{5};
        // per pass: 16 rows x 3 sums, 15 columns x 3
        QTest::newRow("g09 section 2.2") << 9 << 4 * (48 + 45) << v1357 << range(1, 16) << range(3, 17);
        // per pass: 9 columns x 6
        QTest::newRow("g10 section 2.3") << 10 << 4 * 54 << v1357 << range(1, 23) << range(3, 11);
        QTest::newRow("g11 section 2.4") << 11 << 4 * 27 << v1357 << range(1, 7) << range(3, 11);
        // per pass: 9 columns x (2 + 5)
        QTest::newRow("g12 section 2.5") << 12 << 4 * 63 << v1357 << range(1, 10) << range(3, 11);
        // 18 rows, 4 columns x 6 pairs, full-time only
        QTest::newRow("g13 section 2.6") << 13 << 18 + 24 << v1 << range(1, 18) << range(3, 6);
    }

    // Every check of group k reads cells of section k in the form of study of its
    // own pass, exactly over the rows and columns the section's rules are about; per-row
    // rules read one row, are skipped without it and report it in STRK, the
    // others report 0 and are never skipped.
    void shape()
    {
        QFETCH(int, group);
        QFETCH(int, count);
        QFETCH(QList<int>, passes);
        QFETCH(QSet<int>, rowsRead);
        QFETCH(QSet<int>, columnsRead);

        const ck::Items<ck::Check> &checks = ck::Catalogue::builtin().group(group);
        QCOMPARE(int(checks.size()), count);

        QList<int> seen;
        QSet<int> rowsSeen, columnsSeen;
        for (const ck::Check &c : checks) {
            const QString where = QStringLiteral("%1:%2").arg(c.file).arg(c.line);
            QVERIFY2(c.group == group, qPrintable(where));
            if (seen.isEmpty() || seen.last() != c.v)
                seen << c.v;
            QVERIFY2(!c.dec2, qPrintable(where));
            for (const ck::CellRef &cell : c.allCells()) {
                const QString at = where + QStringLiteral(" reads ") + cell.toString();
                QVERIFY2(cell.kind == ck::CellRef::Cell, qPrintable(at));
                QVERIFY2(cell.s == group, qPrintable(at));
                QVERIFY2(cell.v == c.v, qPrintable(at));
                QVERIFY2(rowsRead.contains(cell.r), qPrintable(at));
                QVERIFY2(columnsRead.contains(cell.c), qPrintable(at));
                rowsSeen << cell.r;
                columnsSeen << cell.c;
                if (c.strk != 0)
                    QVERIFY2(cell.r == c.strk, qPrintable(at));
            }
            if (c.strk != 0) {
                QVERIFY2(c.skipRows.size() == 1, qPrintable(where));
                const ck::RowRef &skip = c.skipRows.front();
                QVERIFY2(!skip.star && skip.v == c.v && skip.s == group && skip.r == c.strk, qPrintable(where));
            } else {
                QVERIFY2(c.skipRows.empty(), qPrintable(where));
            }
        }
        // passes are the outermost loop: each form of study once, in increasing order
        QCOMPARE(seen, passes);
        // and no row or column of the section's rules is left out
        QCOMPARE(rowsSeen, rowsRead);
        QCOMPARE(columnsSeen, columnsRead);
    }

    // Every cell a check reads exists in the form as the default database
    // describes it: the row in T_FORM_ROW, and the column among the value columns
    // of the main table or, for an appendix row, of the appendix table.
    void cellsExistInTheForm()
    {
        ChecksFixture f;
        qira::loadSeed(f.db());

        QHash<QPair<int, int>, int> rowType; // (section, row) -> SECTION_TYPE
        QSqlQuery q = f.db().exec(QStringLiteral("SELECT ID_SECTION, ID_ROW_NUM, SECTION_TYPE FROM T_FORM_ROW"
                                                 " WHERE ID_FORM = ? AND ID_SECTION BETWEEN 1 AND 13"),
                                  {ChecksFixture::kForm});
        while (q.next())
            rowType.insert({q.value(0).toInt(), q.value(1).toInt()}, q.value(2).toInt());
        QVERIFY(!rowType.isEmpty());

        QSet<QPair<int, QString>> mainCols, appendixCols; // (section, field)
        for (const auto &[table, set] : {std::pair{QStringLiteral("T_FORM_COL"), &mainCols},
                                         std::pair{QStringLiteral("T_FORM_COL_Appendix"), &appendixCols}}) {
            QSqlQuery c = f.db().exec(QStringLiteral("SELECT ID_SECTION, Field FROM %1 WHERE ID_FORM = ?"
                                                     " AND ID_Type_Col = 2")
                                          .arg(table),
                                      {ChecksFixture::kForm});
            while (c.next())
                set->insert({c.value(0).toInt(), c.value(1).toString()});
        }

        for (int k = 1; k <= 13; ++k) {
            for (const ck::Check &c : ck::Catalogue::builtin().group(k)) {
                for (const ck::CellRef &cell : c.allCells()) {
                    const QString at = QStringLiteral("%1:%2 reads %3").arg(c.file).arg(c.line).arg(cell.toString());
                    const int type = rowType.value({cell.s, cell.r}, 0);
                    QVERIFY2(type == 1 || type == 2, qPrintable(at + QStringLiteral(": no such row")));
                    const auto &cols = type == 1 ? mainCols : appendixCols;
                    QVERIFY2(cols.contains({cell.s, QStringLiteral("GR%1").arg(cell.c)}),
                             qPrintable(at + QStringLiteral(": no such column in that table")));
                }
            }
        }
    }

    // ---- sections 1.1 to 2.1.2 ----------------------------------------------------

    void groups01to04_data()
    {
        columns();
        // group 1: the code is 1 or 2 after rounding to one decimal
        addCase("g1 code 1.04 rounds to 1", 1, {{0, 1, 5, {{3, 1.04}}}}, {});
        addCase("g1 code 0", 1, {{0, 1, 5, {}}},
                {P(0, 1, 5, codeRuleName("05"), QStringLiteral("Графа 3 строка 05 = 0"))});
        addCase("g1 row 10 has no extra zero", 1, {{0, 1, 10, {{3, 3}}}},
                {P(0, 1, 10, codeRuleName("10"), QStringLiteral("Графа 3 строка 10 = 3"))});
        addCase("g1 missing row 05 is skipped", 1, {{0, 1, 4, {{3, 2}}}, {0, 1, 6, {{3, 1}}}}, {});
        // 1.05 is stored a little above 1.05 and 1.95 a little below: both leave
        // the codes, though F0 shows them as 1 and 2
        addCase("g1 near ties and row order", 1,
                {{0, 1, 2, {{3, 1.95}}}, {0, 1, 1, {{3, 1.05}}}, {0, 1, 3, {{3, 2.04}}}},
                {P(0, 1, 1, codeRuleName("01"), QStringLiteral("Графа 3 строка 01 = 1")),
                 P(0, 1, 2, codeRuleName("02"), QStringLiteral("Графа 3 строка 02 = 2"))});
        addCase("g1 reads form of study 0 only", 1, {{1, 1, 5, {}}, {3, 1, 7, {{3, 9}}}}, {});

        // group 2
        addCase("g2 10.04 against 10 holds", 2, {{0, 2, 2, {{3, 10}, {4, 10.04}}}}, {});
        addCase("g2 10.06 against 10 fails", 2, {{0, 2, 2, {{3, 10}, {4, 10.06}}}},
                {P(0, 2, 2, QStringLiteral("Графа 4 строка 02 <=  Графа 3 строка 02"), QStringLiteral("10 <= 10"))});
        addCase("g2 other forms of study are not read", 2,
                {{1, 2, 2, {{3, 10}, {4, 10.06}}}, {3, 2, 1, {{4, 5}}}}, {});
        addCase("g2 rows upwards, pairs in their order", 2,
                {{0, 2, 3, {{4, 2}, {15, 1}, {18, 3}}}, {0, 2, 1, {{6, 1}}}},
                {P(0, 2, 1, QStringLiteral("Графа 6 строка 01 <=  Графа 3 строка 01"), QStringLiteral("1 <= 0")),
                 P(0, 2, 3, QStringLiteral("Графа 4 строка 03 <=  Графа 3 строка 03"), QStringLiteral("2 <= 0")),
                 P(0, 2, 3, QStringLiteral("Графа 15 строка 03 <=  Графа 14 строка 03"), QStringLiteral("1 <= 0")),
                 P(0, 2, 3, QStringLiteral("Графа 18 строка 03 <=  Графа 17 строка 03"), QStringLiteral("3 <= 0"))});

        // group 3: column 4 of rows 05-07 against column 8 of rows 01-03
        addCase("g3 right-hand row missing", 3, {{1, 3, 5, {{4, 7}}}},
                {P(1, 3, 0, QStringLiteral("Строка 05 <= cтрока 01 графа 8"), QStringLiteral("7 <= "))});
        addCase("g3 column 8 of row 05 is not compared", 3, {{1, 3, 5, {{4, 3}, {8, 50}}}, {1, 3, 1, {{8, 3}}}},
                {});
        addCase("g3 passes 3 and 5, never 7", 3,
                {{3, 3, 6, {{4, 5}}}, {3, 3, 2, {{8, 4}}}, {5, 3, 7, {{4, 2}}}, {5, 3, 3, {{8, 2.04}}},
                 {7, 3, 5, {{4, 9}}}},
                {P(3, 3, 0, QStringLiteral("Строка 06 <= cтрока 02 графа 8"), QStringLiteral("5 <= 4"))});

        // group 4
        addCase("g4 form of study 7 is not read", 4, {{7, 4, 5, {{5, 3}}}, {7, 4, 8, {{5, 12}}}}, {});
        addCase("g4 no rows at all", 4, {}, {});
        // row 06 is consistent; row 02 repeats it so that 06 <= 02 holds in block A
        const QList<QPair<int, double>> row06{{5, 10}, {7, 5}, {9, 2}, {10, 1}, {11, 1.96},
                                              {54, 10}, {56, 5}, {58, 2}, {59, 1}, {61, 1.96}};
        addCase("g4 course sum 9.96 rounds to 10", 4, {{1, 4, 6, row06}, {1, 4, 2, row06}}, {});
        QList<QPair<int, double>> row06b = row06;
        row06b[4].second = 1.9; // GR11
        addCase("g4 course sum 9.9 fails", 4, {{1, 4, 6, row06b}, {1, 4, 2, row06}},
                {P(1, 4, 6, QStringLiteral("Графа 5 строка 06 =  Сумме граф (7+9+10+11) строки 06"),
                   QStringLiteral("10 = 5+2+1+2")),
                 P(1, 4, 6, QStringLiteral("Графа 61 строка 06 =  Сумме граф (11+18+25+32+39+46+53) строки 06"),
                   QStringLiteral("2 = 2+0+0+0+0+0+0"))});
        addCase("g4 row pairs cover the total column 54", 4,
                {{1, 4, 5, {{5, 5}, {7, 5}, {54, 5}, {56, 5}}}, {1, 4, 1, {{5, 5}, {7, 5}, {54, 4}, {56, 5}}}},
                {P(1, 4, 0, QStringLiteral("Строка 05 графа 54 <= Строка 01 графа 54"), QStringLiteral("5 <= 4"))});
        addCase("g4 disability pairs, single and double blank", 4,
                {{1, 4, 5, {{5, 4}, {7, 4}, {54, 4}, {56, 4}, {6, 1}, {55, 1}, {8, 2}, {57, 2}}},
                 {1, 4, 1, {{5, 4}, {7, 4}, {54, 4}, {56, 4}, {6, 1}, {55, 1}, {8, 2}, {57, 2}}}},
                {P(1, 4, 5, QStringLiteral("Графа 8 строка 05 <= Графа 6 строка 05"), QStringLiteral("2 <= 1")),
                 P(1, 4, 5, QStringLiteral("Графа 57 строка 05 <=  Графа 55 строка 05"), QStringLiteral("2 <= 1"))});
        addCase("g4 block order: row pairs, then row 07's rules", 4, {{5, 4, 7, {{60, 1}, {62, 1}}}},
                {P(5, 4, 0, QStringLiteral("Строка 07 графа 60 <= Строка 03 графа 60"), QStringLiteral("1 <= ")),
                 P(5, 4, 0, QStringLiteral("Строка 07 графа 62 <= Строка 03 графа 62"), QStringLiteral("1 <= ")),
                 P(5, 4, 7, QStringLiteral("Сумма граф (56+58+59) строки 07 >= Графа 60 строки 07"),
                   QStringLiteral("0+0+0 >= 1")),
                 P(5, 4, 7, QStringLiteral("Графа 62 строка 07 <=  Графа 54 строка 07"), QStringLiteral("1 <= 0"))});
        addCase("g4 row 08 against row 04", 4, {{3, 4, 8, {{5, 12}}}, {3, 4, 4, {{54, 10}}}, {5, 4, 8, {{5, 1}}}},
                {P(3, 4, 0, QStringLiteral("Строка 08 <= cтрока 04 графа 54"), QStringLiteral("12 <= 10")),
                 P(5, 4, 0, QStringLiteral("Строка 08 <= cтрока 04 графа 54"), QStringLiteral("1 <= "))});
    }
    void groups01to04() { runCase(); }

    // ---- sections 2.1.3 to 2.1.6 --------------------------------------------------

    void groups05to08_data()
    {
        columns();
        // group 5
        addCase("g5 external attestation is checked", 5, {{7, 5, 5, {{5, 12}}}, {7, 5, 4, {{5, 10}}}},
                {P(7, 5, 0, QStringLiteral("Строка 05 <= cтрока 04 графа 5"), QStringLiteral("12 <= 10"))});
        addCase("g5 row 04 missing", 5, {{1, 5, 5, {{5, 12}}}},
                {P(1, 5, 0, QStringLiteral("Строка 05 <= cтрока 04 графа 5"), QStringLiteral("12 <= "))});
        addCase("g5 rows 14 and 13 name no column", 5, {{3, 5, 14, {{5, 3}}}},
                {P(3, 5, 0, QStringLiteral("Строка 14 <= cтрока 13"), QStringLiteral("3 <= "))});
        addCase("g5 rows 10-12 against the programme totals", 5,
                {{5, 5, 10, {{5, 2}}}, {5, 5, 1, {{5, 1}}}, {5, 5, 12, {{5, 0.75}}}, {5, 5, 3, {{5, 0.7}}},
                 {5, 5, 4, {{5, 9}}}},
                {P(5, 5, 0, QStringLiteral("Строка 10 <= cтрока 01 графа 5"), QStringLiteral("2 <= 1")),
                 P(5, 5, 0, QStringLiteral("Строка 12 <= cтрока 03 графа 5"), QStringLiteral("1 <= 1"))});

        // group 6
        addCase("g6 form of study 7 is not read", 6, {{7, 6, 5, {{4, 5}}}}, {});
        addCase("g6 row pair", 6, {{3, 6, 6, {{4, 2}}}, {3, 6, 2, {{4, 1}}}},
                {P(3, 6, 0, QStringLiteral("Строка 06 <= cтрока 02 графа 4"), QStringLiteral("2 <= 1"))});

        // group 7
        addCase("g7 form of study 7 is not read", 7, {{7, 7, 5, {{5, 1}}}}, {});
        const QList<QPair<int, double>> pairs{{5, 10}, {6, 10.03}, {7, 10}, {8, 10.03}, {19, 20}, {20, 20.06}};
        addCase("g7 totals as the eighth pair, 20.06 > 20", 7, {{1, 7, 5, pairs}, {1, 7, 1, pairs}},
                {P(1, 7, 5, QStringLiteral("Графа 20 строка 05 <= Графа 19 строка 05"), QStringLiteral("20 <= 20"))});
        const QList<QPair<int, double>> odd{{19, 9}, {5, 1}, {7, 1}, {9, 1}, {11, 1}, {13, 1}, {15, 1}, {17, 2}};
        addCase("g7 column 19 against the odd columns", 7, {{1, 7, 6, odd}, {1, 7, 2, odd}},
                {P(1, 7, 6, QStringLiteral("Графа 19 строка 06 =  Сумме граф (5+7+9+11+13+15+17) строки 06"),
                   QStringLiteral("9 = 1+1+1+1+1+1+2"))});
        addCase("g7 column 20 and women", 7,
                {{5, 7, 7, {{5, 1}, {6, 1}, {19, 1}, {21, 2}}}, {5, 7, 3, {{5, 1}, {6, 1}, {19, 1}, {21, 2}}}},
                {P(5, 7, 7, QStringLiteral("Графа 20 строка 07 =  Сумме граф (6+8+10+12+14+16+18) строки 07"),
                   QStringLiteral("0 = 1+0+0+0+0+0+0")),
                 P(5, 7, 7, QStringLiteral("Графа 21 строка 07 <=  Графа 19 строка 07"), QStringLiteral("2 <= 1"))});
        addCase("g7 row pairs cover column 21", 7,
                {{3, 7, 6, {{5, 3}, {19, 3}, {21, 3}}}, {3, 7, 2, {{5, 3}, {19, 3}, {21, 2}}}},
                {P(3, 7, 0, QStringLiteral("Строка 06 графа 21 <= Строка 02 графа 21"), QStringLiteral("3 <= 2"))});
        // a missing row 06 has no rules of its own but still reads as 0 in a pair
        addCase("g7 missing row 06 reads as an empty 0", 7, {{1, 7, 2, {{5, -1}}}},
                {P(1, 7, 0, QStringLiteral("Строка 06 графа 5 <= Строка 02 графа 5"), QStringLiteral(" <= -1"))});
        addCase("g7 present row 06 of zeros", 7, {{1, 7, 2, {{5, -1}}}, {1, 7, 6, {}}},
                {P(1, 7, 0, QStringLiteral("Строка 06 графа 5 <= Строка 02 графа 5"), QStringLiteral("0 <= -1"))});

        // group 8
        addCase("g8 reads external attestation", 8, {{7, 8, 5, {{5, 5}}}},
                {P(7, 8, 0, QStringLiteral("Строка 05 <= cтрока 01 графа 5"), QStringLiteral("5 <= "))});
        // 0.25 rounds down to 0.2 (ties to even), 0.75 up to 0.8
        addCase("g8 ties to even", 8,
                {{1, 8, 6, {{5, 0.25}}}, {1, 8, 2, {{5, 0.2}}}, {1, 8, 7, {{5, 0.75}}}, {1, 8, 3, {{5, 0.7}}}},
                {P(1, 8, 0, QStringLiteral("Строка 07 <= cтрока 03 графа 5"), QStringLiteral("1 <= 1"))});
    }
    void groups05to08() { runCase(); }

    // ---- sections 2.2 to 2.6 ------------------------------------------------------

    void groups09to13_data()
    {
        columns();
        // group 9
        addCase("g9 row sum with rows 01 and 04 missing", 9,
                {{1, 9, 2, {{3, 1}, {7, 1}}}, {1, 9, 3, {{3, 2}, {7, 2}}}, {1, 9, 5, {{3, 4}, {7, 4}}}},
                {P(1, 9, 0, QStringLiteral("Строка 01 графа 3 = Сумме строк (02+03+04+05) графы 3"),
                   QStringLiteral(" = 1+2+0+4")),
                 P(1, 9, 0, QStringLiteral("Строка 01 графа 7 = Сумме строк (02+03+04+05) графы 7"),
                   QStringLiteral(" = 1+2+0+4"))});
        addCase("g9 missing row 05 has no row rules", 9,
                {{1, 9, 1, {{3, 3}, {4, 3}}}, {1, 9, 2, {{3, 3}, {4, 3}}}}, {});
        addCase("g9 present row 05", 9,
                {{1, 9, 1, {{3, 3}, {4, 3}}}, {1, 9, 2, {{3, 3}, {4, 3}}}, {1, 9, 5, {{3, 1}}}},
                {P(1, 9, 5, QStringLiteral("Графа 3 строка 05 =  Сумме граф (4+5+6+7) строки 05"),
                   QStringLiteral("1 = 0+0+0+0")),
                 P(1, 9, 0, QStringLiteral("Строка 01 графа 3 = Сумме строк (02+03+04+05) графы 3"),
                   QStringLiteral("3 = 3+0+0+1"))});
        addCase("g9 row 07 against its columns and in row 06's sum", 9,
                {{3, 9, 7, {{3, 10}, {4, 2}, {5, 3}, {6, 4}}}},
                {P(3, 9, 7, QStringLiteral("Графа 3 строка 07 =  Сумме граф (4+5+6+7) строки 07"),
                   QStringLiteral("10 = 2+3+4+0")),
                 P(3, 9, 0, QStringLiteral("Строка 06 графа 3 = Сумме строк (07+08+09+10+11+13+14+15) графы 3"),
                   QStringLiteral(" = 10+0+0+0+0+0+0+0")),
                 P(3, 9, 0, QStringLiteral("Строка 06 графа 4 = Сумме строк (07+08+09+10+11+13+14+15) графы 4"),
                   QStringLiteral(" = 2+0+0+0+0+0+0+0")),
                 P(3, 9, 0, QStringLiteral("Строка 06 графа 5 = Сумме строк (07+08+09+10+11+13+14+15) графы 5"),
                   QStringLiteral(" = 3+0+0+0+0+0+0+0")),
                 P(3, 9, 0, QStringLiteral("Строка 06 графа 6 = Сумме строк (07+08+09+10+11+13+14+15) графы 6"),
                   QStringLiteral(" = 4+0+0+0+0+0+0+0"))});
        addCase("g9 row 12 is within row 11, not in row 06", 9,
                {{5, 9, 6, {{3, 1}, {4, 1}}}, {5, 9, 11, {{3, 1}, {4, 1}}}, {5, 9, 12, {{3, 1.06}, {4, 1.06}}}},
                {P(5, 9, 0, QStringLiteral("Строка 12 графа 3 <= Строка 11 графа 3"), QStringLiteral("1 <= 1")),
                 P(5, 9, 0, QStringLiteral("Строка 12 графа 4 <= Строка 11 графа 4"), QStringLiteral("1 <= 1"))});
        addCase("g9 external attestation is checked", 9, {{7, 9, 16, {{13, 1}}}},
                {P(7, 9, 16, QStringLiteral("Графа 13 строка 16 =  Сумме граф (14+15+16+17) строки 16"),
                   QStringLiteral("1 = 0+0+0+0"))});

        // group 10
        addCase("g10 row 02 missing", 10, {{1, 10, 3, {{3, 2}}}},
                {P(1, 10, 0, QStringLiteral("Строка 03 графа 3 <= Строка 02 графа 3"), QStringLiteral("2 <= "))});
        addCase("g10 row 03 is not a term of row 01", 10,
                {{3, 10, 1, {{5, 5}}}, {3, 10, 2, {{5, 3}}}, {3, 10, 3, {{5, 3}}}, {3, 10, 4, {{5, 1}}},
                 {3, 10, 5, {{5, 1}}}, {3, 10, 6, {{5, 5}}}},
                {});
        addCase("g10 eight-row sum", 10,
                {{3, 10, 1, {{5, 5}}}, {3, 10, 2, {{5, 3}}}, {3, 10, 4, {{5, 1}}}, {3, 10, 5, {{5, 1}}},
                 {3, 10, 6, {{5, 5}}}, {3, 10, 13, {{5, 0.5}}}},
                {P(3, 10, 0, QStringLiteral("Строка 01 графа 5 = Сумме строк (06+07+08+09+10+11+12+13) графы 5"),
                   QStringLiteral("5 = 5+0+0+0+0+0+0+1"))});
        addCase("g10 rows 14 to 23", 10,
                {{5, 10, 14, {{11, 4}}}, {5, 10, 15, {{11, 2}}}, {5, 10, 16, {{11, 3}}}, {5, 10, 17, {{11, 1}}},
                 {5, 10, 18, {{11, 1}}}, {5, 10, 20, {{11, 4}}}},
                {P(5, 10, 0, QStringLiteral("Строка 16 графа 11 <= Строка 15 графа 11"), QStringLiteral("3 <= 2"))});

        // group 11: rows 02 and 05 keep the two sums of row 01 whole
        addCase("g11 10.04 against 10 holds", 11,
                {{1, 11, 1, {{4, 10}}}, {1, 11, 2, {{4, 10}}}, {1, 11, 5, {{4, 10}}}, {1, 11, 7, {{4, 10.04}}}}, {});
        addCase("g11 10.06 against 10 fails", 11,
                {{1, 11, 1, {{4, 10}}}, {1, 11, 2, {{4, 10}}}, {1, 11, 5, {{4, 10}}}, {1, 11, 7, {{4, 10.06}}}},
                {P(1, 11, 0, QStringLiteral("Строка 07 графа 4 <= Строка 01 графа 4"), QStringLiteral("10 <= 10"))});
        addCase("g11 sum says Суммы", 11,
                {{7, 11, 1, {{3, 5}}}, {7, 11, 2, {{3, 1}}}, {7, 11, 3, {{3, 1}}}, {7, 11, 4, {{3, 1}}},
                 {7, 11, 5, {{3, 2}}}, {7, 11, 6, {{3, 3}}}},
                {P(7, 11, 0, QStringLiteral("Строка 01 графа 3 = Суммы строк (02+03+04) графы 3"),
                   QStringLiteral("5 = 1+1+1"))});

        // group 12
        addCase("g12 row 10 against row 05", 12, {{1, 12, 10, {{3, 1}}}},
                {P(1, 12, 0, QStringLiteral("Строка 10 графа 3 <= Строка 05 графа 3"), QStringLiteral("1 <= "))});
        addCase("g12 rows at least their parts", 12,
                {{3, 12, 1, {{11, 2}}}, {3, 12, 2, {{11, 1}}}, {3, 12, 3, {{11, 1.06}}}, {3, 12, 6, {}},
                 {3, 12, 7, {{11, 0.5}}}},
                {P(3, 12, 0, QStringLiteral("Строка 01 графа 11 >= Суммы строк (02+03) графы 11"),
                   QStringLiteral("2 >= 1+1")),
                 P(3, 12, 0, QStringLiteral("Строка 06 графа 11 >= Суммы строк (07+08) графы 11"),
                   QStringLiteral("0 >= 1+0"))});

        // group 13
        addCase("g13 other forms of study are not read", 13,
                {{3, 13, 1, {{3, 5}}}, {5, 13, 9, {{3, 1}}}, {7, 13, 1, {{3, 1}}}}, {});
        // 0.35 is stored below 0.35: it rounds to 0.3 (a naive x*10 would give 0.4)
        addCase("g13 0.35 rounds to 0.3", 13, {{1, 13, 4, {{3, 0.35}, {4, 0.3}}}}, {});
        addCase("g13 1.25 rounds to 1.2", 13, {{1, 13, 6, {{3, 1.25}, {4, 1.3}}}},
                {P(1, 13, 6, QStringLiteral("Графа 3 строка 06 =  Сумме граф (4+5+6) строки 06"),
                   QStringLiteral("1 = 1+0+0"))});
        addCase("g13 row pairs by column", 13, {{1, 13, 17, {{3, 2}, {5, 2}}}, {1, 13, 15, {{3, 1}, {5, 1}}}},
                {P(1, 13, 0, QStringLiteral("Строка 17 графа 3 <= Строка 15 графа 3"), QStringLiteral("2 <= 1")),
                 P(1, 13, 0, QStringLiteral("Строка 17 графа 5 <= Строка 15 графа 5"), QStringLiteral("2 <= 1"))});
        addCase("g13 missing row 08", 13, {{1, 13, 9, {{3, 1}, {6, 1}}}},
                {P(1, 13, 0, QStringLiteral("Строка 09 графа 3 <= Строка 08 графа 3"), QStringLiteral("1 <= ")),
                 P(1, 13, 0, QStringLiteral("Строка 09 графа 6 <= Строка 08 графа 6"), QStringLiteral("1 <= "))});
    }
    void groups09to13() { runCase(); }

    // ---- all thirteen groups over one fixture -----------------------------------

    void goldenRun()
    {
        ChecksFixture f;
        fill(f, {
                    // group 1: near ties both ways, a zero code, rows missing
                    {0, 1, 3, {{3, 1.05}}},
                    {0, 1, 5, {}},
                    {0, 1, 10, {{3, 1.95}}},
                    {0, 1, 11, {{3, 2.04}}},
                    // group 2: 10.04 holds, 10.06 does not; form of study 1 is not read
                    {0, 2, 1, {{3, 10}, {4, 10.04}}},
                    {0, 2, 2, {{3, 10}, {4, 10.06}}},
                    {1, 2, 1, {{4, 5}}},
                    // group 3: row 01 missing in pass 1; pass 3 holds
                    {1, 3, 5, {{4, 7}}},
                    {3, 3, 6, {{4, 5}, {8, 100}}},
                    {3, 3, 2, {{8, 5}}},
                    // group 4: 2.94 rounds below 3 in the row pair of column 54;
                    // row 08 against row 04; form of study 7 is not read
                    {3, 4, 7, {{5, 3}, {7, 3}, {54, 3}, {56, 3}}},
                    {3, 4, 3, {{5, 3}, {7, 3}, {54, 2.94}, {56, 3}}},
                    {5, 4, 8, {{5, 12}}},
                    {5, 4, 4, {{54, 10}}},
                    {7, 4, 5, {{5, 99}}},
                    // group 5 in the pass for external attestation
                    {7, 5, 5, {{5, 12}}},
                    {7, 5, 4, {{5, 10}}},
                    // group 6 never reads form of study 7
                    {7, 6, 5, {{4, 9}}},
                    // group 7: 20.06 over 20 in the totals pair
                    {5, 7, 5, {{5, 10}, {6, 10.03}, {7, 10}, {8, 10.03}, {19, 20}, {20, 20.06}}},
                    {5, 7, 1, {{5, 10}, {6, 10.03}, {7, 10}, {8, 10.03}, {19, 20}, {20, 20.06}}},
                    // group 8: 0.25 ties down, 0.75 ties up
                    {7, 8, 6, {{5, 0.25}}},
                    {7, 8, 2, {{5, 0.2}}},
                    {7, 8, 7, {{5, 0.75}}},
                    {7, 8, 3, {{5, 0.7}}},
                    // group 9: row 01 and 04 missing in the sum; row 16 inconsistent
                    {1, 9, 2, {{3, 1}, {7, 1}}},
                    {1, 9, 3, {{3, 2}, {7, 2}}},
                    {1, 9, 5, {{3, 4}, {7, 4}}},
                    {3, 9, 16, {{3, 10}, {4, 2}, {5, 3}, {6, 4}, {13, 10}, {14, 2}, {15, 3}, {16, 4}, {17, 0.96}}},
                    // group 10: row 02 missing
                    {5, 10, 3, {{3, 2}}},
                    // group 11: 10.06 fails, 10.04 holds
                    {7, 11, 1, {{4, 10}, {5, 10}}},
                    {7, 11, 2, {{4, 10}, {5, 10}}},
                    {7, 11, 5, {{4, 10}, {5, 10}}},
                    {7, 11, 7, {{4, 10.06}, {5, 10.04}}},
                    // group 12: row 05 missing
                    {1, 12, 10, {{3, 1}}},
                    // group 13: 0.35, 1.25, 1.75 and 0.96 at their rounding edges
                    {1, 13, 4, {{3, 0.35}, {4, 0.3}}},
                    {1, 13, 6, {{3, 1.25}, {4, 1.3}}},
                    {1, 13, 7, {{3, 1.75}, {4, 1.8}}},
                    {1, 13, 8, {{3, 0.96}, {4, 0.96}}},
                    {1, 13, 9, {{3, 1}, {4, 1}}},
                    {3, 13, 1, {{3, 5}}},
                });

        const Protocol expected{
            P(0, 1, 3, codeRuleName("03"), QStringLiteral("Графа 3 строка 03 = 1")),
            P(0, 1, 5, codeRuleName("05"), QStringLiteral("Графа 3 строка 05 = 0")),
            P(0, 1, 10, codeRuleName("10"), QStringLiteral("Графа 3 строка 10 = 2")),
            P(0, 2, 2, QStringLiteral("Графа 4 строка 02 <=  Графа 3 строка 02"), QStringLiteral("10 <= 10")),
            P(1, 3, 0, QStringLiteral("Строка 05 <= cтрока 01 графа 8"), QStringLiteral("7 <= ")),
            P(3, 4, 0, QStringLiteral("Строка 07 графа 54 <= Строка 03 графа 54"), QStringLiteral("3 <= 3")),
            P(5, 4, 0, QStringLiteral("Строка 08 <= cтрока 04 графа 54"), QStringLiteral("12 <= 10")),
            P(7, 5, 0, QStringLiteral("Строка 05 <= cтрока 04 графа 5"), QStringLiteral("12 <= 10")),
            P(5, 7, 5, QStringLiteral("Графа 20 строка 05 <= Графа 19 строка 05"), QStringLiteral("20 <= 20")),
            P(7, 8, 0, QStringLiteral("Строка 07 <= cтрока 03 графа 5"), QStringLiteral("1 <= 1")),
            P(1, 9, 0, QStringLiteral("Строка 01 графа 3 = Сумме строк (02+03+04+05) графы 3"),
              QStringLiteral(" = 1+2+0+4")),
            P(1, 9, 0, QStringLiteral("Строка 01 графа 7 = Сумме строк (02+03+04+05) графы 7"),
              QStringLiteral(" = 1+2+0+4")),
            P(3, 9, 16, QStringLiteral("Графа 3 строка 16 =  Сумме граф (4+5+6+7) строки 16"),
              QStringLiteral("10 = 2+3+4+0")),
            P(5, 10, 0, QStringLiteral("Строка 03 графа 3 <= Строка 02 графа 3"), QStringLiteral("2 <= ")),
            P(7, 11, 0, QStringLiteral("Строка 07 графа 4 <= Строка 01 графа 4"), QStringLiteral("10 <= 10")),
            P(1, 12, 0, QStringLiteral("Строка 10 графа 3 <= Строка 05 графа 3"), QStringLiteral("1 <= ")),
            P(1, 13, 6, QStringLiteral("Графа 3 строка 06 =  Сумме граф (4+5+6) строки 06"),
              QStringLiteral("1 = 1+0+0")),
        };
        QVERIFY(sameProtocol(f.run(1, 13), expected));
    }

    // A database without rows: per-row rules are all skipped and every pair or
    // sum compares 0 with 0.
    void noRowsNoProtocol()
    {
        ChecksFixture f;
        QVERIFY(sameProtocol(f.run(1, 13), {}));
    }
};

QTEST_GUILESS_MAIN(TestGroups0113)
#include "tst_groups_01_13.moc"
