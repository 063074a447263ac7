// Control ratios inside sections 2.7 to 3.7.2 (check groups 14 to 29): the rules as
// the catalogue expands them, the protocol rows they write on small fixtures, and
// one full run over a fixture with errors planted in every group.

#include "checks_fixture.h"

#include <QFile>
#include <QSet>
#include <QTest>
#include <map>

using namespace qira;
using namespace qira::checks;
using qira::testing::ChecksFixture;
using qira::testing::ProtocolRow;

namespace {

// Both constants come from the fixture class, so the key columns that run() compares are the same
// values the fixture uses and are not typed in a second time.
constexpr int kForm = ChecksFixture::kForm;
constexpr int kOrg = ChecksFixture::kOrg;

// A column number and its value. In FxRow below, v is the form of study, s the section and r the
// row; cases spell them positionally, so {1, 14, 3, {{5, 7}}} puts 7 into column 5 of row 03 in
// section 14 for form of study 1.
struct Cell {
    int c;
    double x;
};

// One plain row of T_DATA; the columns not listed hold 0.
struct FxRow {
    int v, s, r;
    QList<Cell> cells;
};
using Fixture = QList<FxRow>;

// One expected protocol row.
struct Prot {
    // strk holds the row number for rules that compare columns within one row, and 0 for rules
    // that compare rows with each other. In err the compared values appear as text: a missing row
    // on the left or right of a comparison leaves that side blank, while a missing term inside a
    // sum is written as 0.
    int vo, sec, strk;
    QString name, err;
};
using Protocol = QList<Prot>;

// Flattens a protocol row to one string so that expected and actual rows compare as plain text.
// The last two texts go in through one two-argument arg() call, which fills both places in a
// single pass, so a percent sign within name could not be taken for a place marker.
QString line(int vo, int sec, int strk, const QString &name, const QString &err)
{
    return QStringLiteral("%1|%2|%3|%4|%5").arg(vo).arg(sec).arg(strk).arg(name, err);
}

// Keeps the order of the list, so a comparison of two results also checks the order in which the
// rules wrote their rows.
QStringList lines(const Protocol &p)
{
    QStringList out;
    for (const Prot &e : p)
        out << line(e.vo, e.sec, e.strk, e.name, e.err);
    return out;
}

// The same values in several rows (a total and its part agree).
Fixture same(int v, int s, std::initializer_list<int> rows, const QList<Cell> &cells)
{
    // Repeating a row lets a sum of rows hold while the rule under test fails. With rows 01 and 02
    // equal and the other terms missing, a rule such as 01 = 02+07+... balances, and what remains
    // is the per-row error in both rows.
    Fixture f;
    for (int r : rows)
        f << FxRow{v, s, r, cells};
    return f;
}

// "+0" repeated: the text of missing terms of a row sum.
QString zeros(int n)
{
    // Each term brings its own plus sign, so the result is appended after at least one written
    // term: "5 = 0+5" followed by zeros(17) spells the nineteen terms of rows 02 to 20.
    return QStringLiteral("+0").repeated(n);
}

} // namespace

// The macro has to stand at global scope, which is why the unnamed namespace is closed first.
// Registration lets QTest store a whole fixture or protocol as one cell of a data table and hand
// it back through QFETCH.
Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(Protocol)

class TestGroups14to29 : public QObject {
    Q_OBJECT

private slots:
    // QTest runs the private slots as tests and pairs a slot with the one of the same name ending
    // in _data, so the two names must be changed together.
    void checkCounts_data();
    void checkCounts();
    void readsOnlyItsSectionInsideTheForm_data();
    void readsOnlyItsSectionInsideTheForm();
    void readsOnlyRowsAndColumnsTheFormHas();

    void sections27to210_data();
    // The five section slots share one body. That works because QFETCH looks up the data row that
    // is current for the running test, whichever function it is called from.
    void sections27to210() { runCase(); }
    void sections211to213_data();
    void sections211to213() { runCase(); }
    void sections31to331_data();
    void sections31to331() { runCase(); }
    void sections332to35_data();
    void sections332to35() { runCase(); }
    void sections36to372_data();
    void sections36to372() { runCase(); }

    void emptySectionsWriteNothing();
    void plantedErrorsGiveTheFullProtocol();

private:
    // Declared outside the slots section so that QTest does not take it for a test of its own;
    // without a data table its QFETCH calls would have nothing to read.
    void runCase();
    // Runs the groups in order over the fixture and returns T_ERROR in insertion order.
    QStringList run(const Fixture &fx, const QList<int> &groups);
};

// Carries one case from fixture to text: the rows are stored, loaded into a ControlData, checked
// group by group, and the resulting protocol is turned into strings in the form that lines() gives
// the expected rows.
QStringList TestGroups14to29::run(const Fixture &fx, const QList<int> &groups)
{
    ChecksFixture f;
    for (const FxRow &row : fx) {
        // setRow() is given number and value pairs, so the local Cell type is converted here. A
        // row with an empty cell list is still stored, which cases use to tell an existing row of
        // zeros from a missing one.
        QList<QPair<int, double>> cells;
        for (const Cell &c : row.cells)
            cells << qMakePair(c.c, c.x);
        f.setRow(row.v, row.s, row.r, cells);
    }
    // Loading comes after the last setRow(), because the groups are given this loaded data as well
    // as the database.
    const ControlData data = f.load();
    // Clears the protocol table just before the groups run, so that the rows read back below come
    // from these groups and not from the preparation.
    f.db().exec(QStringLiteral("DELETE FROM T_ERROR"));
    // The groups run in the order of the list, and this order shows in the result. A case that
    // names groups 21 and 22 must list its expected rows in the same sequence.
    for (int g : groups)
        runRatioGroup(f.db(), data, QString::number(kOrg), kForm, g);

    QStringList out;
    // A row with wrong key columns adds an extra line in front of its normal one. The list then
    // grows longer than the expected one, so the comparison fails and the message shows the
    // offending row.
    for (const ProtocolRow &p : f.protocol()) {
        // Every row carries the organisation, the form and DIC_VAL 0.
        if (p.id != kOrg || p.form != kForm || p.dicVal != 0)
            out << QStringLiteral("bad key columns: ") + p.toString();
        out << line(p.vo, p.section, p.strk, p.name, p.err);
    }
    return out;
}

void TestGroups14to29::runCase()
{
    // The names fetched here must match those set by addColumns(), and the types as well, since
    // QFETCH looks a column up by its name.
    QFETCH(Fixture, fixture);
    QFETCH(QList<int>, groups);
    QFETCH(Protocol, expected);
    // Compares complete lists. A surplus row, a lacking row or two rows in swapped order fail the
    // case just as a wrong text does.
    QCOMPARE(run(fixture, groups), lines(expected));
}

// ---------------------------------------------------------------------------
// The catalogue as expanded

void TestGroups14to29::checkCounts_data()
{
    // A data row gives the forms of study a group goes through, in order, and the number of rules
    // in one such pass. Group 15 has 17 x 4 + 8 x 8 = 132 rules per pass and four passes, so the
    // catalogue must hold 528 checks for it. Groups 21 to 29 have the single pass 0.
    QTest::addColumn<int>("group");
    QTest::addColumn<QList<int>>("passes");
    QTest::addColumn<int>("perPass");

    // Worked out rule by rule: loop lengths times the rules per step.
    // 14: 9 columns x 2 row pairs.
    QTest::newRow("14") << 14 << QList<int>{1} << 9 * 2;
    // 15: 17 rows x 4 column pairs; 8 columns x (2 sums + 6 row pairs).
    QTest::newRow("15") << 15 << QList<int>{1, 3, 5, 7} << 17 * 4 + 8 * 8;
    // 16: 12 rows x 4 triples x 2; 10 + 12 + 8 + 12 x 2 column rules.
    QTest::newRow("16") << 16 << QList<int>{1, 3, 5, 7} << 12 * 4 * 2 + 10 + 12 + 8 + 24;
    // 17: 9 rows x 2 pairs; 4 columns x (4 pairs + 1 sum).
    QTest::newRow("17") << 17 << QList<int>{1, 3, 5, 7} << 9 * 2 + 4 * 5;
    // 18: 3 rows x (1 + 9 + 1); 29 columns x 2.
    QTest::newRow("18") << 18 << QList<int>{1} << 3 * 11 + 29 * 2;
    // 19: 4 rows x 9 groups; 3 rows x 9 groups; 45 columns x 2.
    QTest::newRow("19") << 19 << QList<int>{1, 3, 5, 7} << 4 * 9 + 3 * 9 + 45 * 2;
    // 20: 20 rows x 9 pairs; 18 columns.
    QTest::newRow("20") << 20 << QList<int>{1, 3, 5, 7} << 20 * 9 + 18;
    // 21: 10 columns x 5 + 1 + 3; 3 for column 13; 13 iff rows; 24 rows x 4.
    QTest::newRow("21") << 21 << QList<int>{0} << 10 * 5 + 4 + 3 + 13 + 24 * 4;
    // 22: 15 columns x 5; 24 rows x 3.
    QTest::newRow("22") << 22 << QList<int>{0} << 15 * 5 + 24 * 3;
    // 23: 10 columns x 4 + 2; 3 for column 13; 13 iff rows; 20 rows x 4.
    QTest::newRow("23") << 23 << QList<int>{0} << 10 * 4 + 2 + 3 + 13 + 20 * 4;
    // Its one rule compares column 3 of row 02 with column 3 of row 01.
    QTest::newRow("24") << 24 << QList<int>{0} << 1;
    // 25: 13 columns x 4; 20 rows x 17 pairs.
    QTest::newRow("25") << 25 << QList<int>{0} << 13 * 4 + 20 * 17;
    // 26: 8 columns; 5 rows x 2; 2 single rules.
    QTest::newRow("26") << 26 << QList<int>{0} << 8 + 5 * 2 + 2;
    // 27: (7 + 3) columns x 5; 24 rows x 2 + 1.
    QTest::newRow("27") << 27 << QList<int>{0} << 10 * 5 + 24 * 2 + 1;
    // 28: 21 columns x 5; 24 rows x 11.
    QTest::newRow("28") << 28 << QList<int>{0} << 21 * 5 + 24 * 11;
    // 29: 21 columns; 5 rows x 11.
    QTest::newRow("29") << 29 << QList<int>{0} << 21 + 5 * 11;
}

void TestGroups14to29::checkCounts()
{
    QFETCH(int, group);
    QFETCH(QList<int>, passes);
    QFETCH(int, perPass);

    const Items<Check> &checks = Catalogue::builtin().group(group);
    // The total alone would not notice one pass gaining a rule while another loses one, so the
    // count of each pass is compared again at the end.
    QCOMPARE(int(checks.size()), int(passes.size()) * perPass);
    // The pass is the outermost loop: each form of study's checks form one run.
    std::map<int, int> perV;
    // A form of study is appended when it differs from the one before. Passes that were
    // interleaved would therefore show up as repeats: checks for 1, 3 and 1 again give {1, 3, 1}
    // and not {1, 3}. The empty test comes first because last() needs an element.
    QList<int> order;
    for (const Check &c : checks) {
        QCOMPARE(c.group, group);
        if (order.isEmpty() || order.last() != c.v)
            order << c.v;
        // Indexing the map creates a missing counter with the value 0, so no setup is needed
        // before the increment.
        ++perV[c.v];
    }
    QCOMPARE(order, passes);
    for (int v : passes)
        QCOMPARE(perV[v], perPass);
}

namespace {
struct Area {
    QSet<int> rows;
    int firstCol, lastCol;
};

// Both ends are included, so span(1, 3) gives 1, 2 and 3. If a is greater than b the set stays
// empty.
QSet<int> span(int a, int b)
{
    QSet<int> s;
    for (int i = a; i <= b; ++i)
        s.insert(i);
    return s;
}
} // namespace
Q_DECLARE_METATYPE(QSet<int>)

void TestGroups14to29::readsOnlyItsSectionInsideTheForm_data()
{
    // The table states the exact area a group reads. The test checks it from both sides: a cell
    // outside fails at once, and a listed row or an outermost column that no rule reads fails at
    // the end.
    QTest::addColumn<int>("group");
    QTest::addColumn<QSet<int>>("rows");
    QTest::addColumn<int>("firstCol");
    QTest::addColumn<int>("lastCol");
    QTest::addColumn<bool>("anyForm"); // the iff rules look at a row of any form of study

    // Written as a list because the rows have a gap. With span(2, 6) the test would also expect
    // row 04 to be read, which no rule of this group does.
    QTest::newRow("14") << 14 << QSet<int>{2, 3, 5, 6} << 3 << 11 << false;
    QTest::newRow("15") << 15 << span(1, 17) << 3 << 10 << false;
    QTest::newRow("16") << 16 << span(1, 12) << 3 << 14 << false;
    QTest::newRow("17") << 17 << span(1, 9) << 3 << 6 << false;
    QTest::newRow("18") << 18 << span(1, 7) << 5 << 33 << false;
    QTest::newRow("19") << 19 << span(1, 7) << 4 << 48 << false;
    QTest::newRow("20") << 20 << span(1, 20) << 3 << 20 << false;
    // Column 13 is the last one read here, while group 22 goes on to column 17. A fixture value in
    // column 17 of section 21 must therefore produce nothing.
    QTest::newRow("21") << 21 << span(1, 28) << 3 << 13 << true;
    QTest::newRow("22") << 22 << span(1, 24) << 3 << 17 << false;
    QTest::newRow("23") << 23 << span(1, 22) << 3 << 13 << true;
    QTest::newRow("24") << 24 << QSet<int>{1, 2} << 3 << 3 << false;
    QTest::newRow("25") << 25 << span(1, 20) << 3 << 15 << false;
    QTest::newRow("26") << 26 << span(1, 8) << 3 << 10 << false;
    QTest::newRow("27") << 27 << span(1, 24) << 3 << 12 << false;
    QTest::newRow("28") << 28 << span(1, 24) << 3 << 23 << false;
    // Stops at row 05, although groups 27 and 28 read up to row 24. The case "29 row 06 is not
    // checked" shows the same limit from the protocol side.
    QTest::newRow("29") << 29 << span(1, 5) << 3 << 23 << false;
}

void TestGroups14to29::readsOnlyItsSectionInsideTheForm()
{
    QFETCH(int, group);
    QFETCH(QSet<int>, rows);
    QFETCH(int, firstCol);
    QFETCH(int, lastCol);
    QFETCH(bool, anyForm);

    QSet<int> rowsRead;
    // The start values lie outside the columns in the table above, which run from 3 to 48. If a
    // group read no cell, lo would stay 99 and hi 0, and the comparisons at the end would fail.
    int lo = 99, hi = 0;
    int starChecks = 0;
    for (const Check &c : Catalogue::builtin().group(group)) {
        // Names the rule by its source file and line, so a failure points to the catalogue entry
        // and not merely to the group.
        const QString where = c.file.toString() + QLatin1Char(':') + QString::number(c.line);
        // Kept per check and not per cell, because an if-and-only-if rule compares two columns of
        // a row and must still count as one.
        bool star = false;
        for (const CellRef &cell : c.allCells()) {
            // A cell of this kind is refused first, before its section, row and column are
            // compared with the table.
            QVERIFY2(cell.kind != CellRef::Sql, qPrintable(where));
            QVERIFY2(cell.s == group, qPrintable(where + QStringLiteral(" reads ") + cell.toString()));
            QVERIFY2(rows.contains(cell.r), qPrintable(where + QStringLiteral(" reads ") + cell.toString()));
            QVERIFY2(cell.c >= firstCol && cell.c <= lastCol,
                     qPrintable(where + QStringLiteral(" reads ") + cell.toString()));
            // A star cell is not tied to one form of study, so it is exempt from the comparison
            // with the pass. Other cells must belong to the pass their check runs in; otherwise a
            // part-time rule could read full-time data unnoticed.
            if (cell.kind == CellRef::Star)
                star = true;
            else
                QVERIFY2(cell.v == c.v, qPrintable(where + QStringLiteral(" reads another form of study")));
            rowsRead.insert(cell.r);
            lo = std::min(lo, cell.c);
            hi = std::max(hi, cell.c);
        }
        // Reading across forms of study is allowed for if-and-only-if rules alone. The count at
        // the end expects 13 of them in groups 21 and 23 and none elsewhere.
        if (star) {
            ++starChecks;
            QCOMPARE(c.rel, Rel::Iff);
        }
        // Per-row rules carry their row in STRK and are skipped without it; the rest
        // carry 0 and run whatever rows exist.
        if (c.strk != 0)
            QVERIFY2(!c.skipRows.empty(), qPrintable(where));
        else
            QVERIFY2(c.skipRows.empty(), qPrintable(where));
    }
    // The ranges are tight: the first and last row and column are read.
    QCOMPARE(rowsRead, rows);
    // The loop has already shown that no column lies outside the limits; equality here adds that
    // both limits are really reached.
    QCOMPARE(lo, firstCol);
    QCOMPARE(hi, lastCol);
    QCOMPARE(starChecks, anyForm ? 13 : 0);
}

void TestGroups14to29::readsOnlyRowsAndColumnsTheFormHas()
{
    // The form description: which rows each section has (main table or appendix)
    // and which value columns each of its tables shows.
    auto readTsv = [](const QString &name) {
        // The path is looked up relative to the test sources. If the file is not found, opening it
        // fails and the helper returns an empty list, which leads to the skip further down and not
        // to a failure.
        const QString path = QFINDTESTDATA(QStringLiteral("../../data/seed/") + name);
        QList<QStringList> out;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        bool header = true;
        while (!f.atEnd()) {
            // Line ends are removed before the tests that follow, so a blank line counts as empty
            // with either style of line end, and the last field carries no stray character.
            const QString l = QString::fromUtf8(f.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
            if (l.startsWith(QLatin1Char('#')) || l.isEmpty())
                continue;
            // The first line that is neither a comment nor blank holds the column titles. Comment
            // lines may stand before it without shifting this.
            if (header) {
                header = false;
                continue;
            }
            // Empty fields are kept by split(), so a field's position stays the same in each line.
            // The code below relies on this when it picks fields by number.
            out << l.split(QLatin1Char('\t'));
        }
        return out;
    };
    const auto formRows = readTsv(QStringLiteral("T_FORM_ROW.tsv"));
    const auto mainCols = readTsv(QStringLiteral("T_FORM_COL.tsv"));
    const auto appxCols = readTsv(QStringLiteral("T_FORM_COL_Appendix.tsv"));
    if (formRows.isEmpty() || mainCols.isEmpty())
        QSKIP("no form description seed beside the sources");

    // Fields are read with value(), which yields an empty string for an index past the end, so a
    // short line gives 0 and does not abort the test.
    std::map<std::pair<int, int>, int> rowType; // (section, row) -> 1 main, 2 appendix
    for (const QStringList &f : formRows)
        if (f.value(0).toInt() == kForm)
            rowType[{f.value(1).toInt(), f.value(2).toInt()}] = f.value(7).toInt();
    QSet<std::pair<int, int>> mainSet, appxSet; // (section, column)
    // Takes the lines of this form whose fourth field is 2 and whose seventh field is GR followed
    // by a number. The digits after the prefix become the column number: GR13 in section 21 adds
    // the pair (21, 13).
    auto collect = [](const QList<QStringList> &cols, QSet<std::pair<int, int>> &set) {
        for (const QStringList &f : cols)
            if (f.value(0).toInt() == kForm && f.value(3).toInt() == 2 && f.value(6).startsWith(QLatin1String("GR")))
                set.insert({f.value(1).toInt(), f.value(6).mid(2).toInt()});
    };
    collect(mainCols, mainSet);
    collect(appxCols, appxSet);

    for (int g = 14; g <= 29; ++g) {
        for (const Check &c : Catalogue::builtin().group(g)) {
            for (const CellRef &cell : c.allCells()) {
                const QString what = QStringLiteral("group %1 %2:%3 reads %4")
                                         .arg(g)
                                         .arg(c.file)
                                         .arg(c.line)
                                         .arg(cell.toString());
                // The row is looked up before the column because its type decides which column set
                // applies: type 2 uses the appendix columns, other types the main table. The same
                // column number can thus be valid in one row of a section and not in another.
                const auto it = rowType.find({cell.s, cell.r});
                QVERIFY2(it != rowType.end(), qPrintable(what + QStringLiteral(": no such row")));
                const auto &cols = it->second == 2 ? appxSet : mainSet;
                QVERIFY2(cols.contains({cell.s, cell.c}), qPrintable(what + QStringLiteral(": no such column")));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Small fixtures, one table per block of sections. Each expects the complete
// protocol of the groups it runs, so a rule that runs where it should not shows up.

#define CASE(tag, fx, groups, ...) QTest::newRow(tag) << Fixture(fx) << QList<int> groups << Protocol{__VA_ARGS__}

// Must be called before the first newRow() of a table, since the values of a data row are matched
// to the columns by position and type.
static void addColumns()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QList<int>>("groups");
    QTest::addColumn<Protocol>("expected");
}

void TestGroups14to29::sections27to210_data()
{
    addColumns();
    const QString ge = QStringLiteral("Строка 01 графа 3 = Сумме строк (02+08+10+12+14+16) графы 3");

    // Section 2.7 is checked for full-time study only.
    QTest::newRow("14 only full-time")
        << Fixture{{1, 14, 3, {{5, 7}}}, {3, 14, 3, {{5, 7}}}, {5, 14, 3, {{5, 7}}}, {7, 14, 3, {{5, 7}}}}
        << QList<int>{14}
        << Protocol{{1, 14, 0, "Строка 03 графа 5 <= Строка 02 графа 5", "7 <= "}};
    // The second row pair of the section, tested in its last column, 11. Row 05 exists this time,
    // so both sides are printed: 3 <= 2.
    QTest::newRow("14 second pair")
        << Fixture{{1, 14, 5, {{11, 2}}}, {1, 14, 6, {{11, 3}}}} << QList<int>{14}
        << Protocol{{1, 14, 0, "Строка 06 графа 11 <= Строка 05 графа 11", "3 <= 2"}};

    // One row causes three errors. Column 4 exceeds column 3 (6 against 5), and the missing total
    // row 01 counts as 0 against sums of 5 and 6. The per-row error comes first because that is
    // the order of the rules in this group.
    QTest::newRow("15 per-row pair, totals missing")
        << Fixture{{1, 15, 2, {{3, 5}, {4, 6}}}} << QList<int>{15}
        << Protocol{{1, 15, 2, "Графа 4 строка 02 <=  Графа 3 строка 02", "6 <= 5"},
                    {1, 15, 0, ge, " = 5+0+0+0+0+0"},
                    {1, 15, 0, "Строка 01 графа 4 = Сумме строк (02+08+10+12+14+16) графы 4", " = 6+0+0+0+0+0"}};
    // Rows 03 and 04 both hold 5. If row 05 were added as well, the sum would be 10 and an error
    // would appear.
    QTest::newRow("15 row 05 is no term of row 03")
        << Fixture{{3, 15, 3, {{3, 5}}}, {3, 15, 4, {{3, 5}}}, {3, 15, 5, {{3, 5}}}} << QList<int>{15} << Protocol{};
    // The counterpart of the case before: row 03 holds 10 and rows 04 and 05 hold 5 each. Counting
    // row 05 would make the sum agree and hide the error.
    QTest::newRow("15 row 03 against 04+06+07")
        << Fixture{{5, 15, 3, {{3, 10}}}, {5, 15, 4, {{3, 5}}}, {5, 15, 5, {{3, 5}}}} << QList<int>{15}
        << Protocol{{5, 15, 0, "Строка 03 графа 3 = Сумме строк (04+06+07) графы 3", "10 = 5+0+0"}};
    QTest::newRow("15 last row pair")
        << Fixture{{7, 15, 17, {{9, 1}}}} << QList<int>{15}
        << Protocol{{7, 15, 0, "Строка 17 графа 9 <= Строка 16 графа 9", "1 <= "}};

    // Row 02 with a value in columns 3, 5, 8 and 14 only: the column filters of the
    // two sums decide which rules write.
    QTest::newRow("16 column filters")
        << Fixture{{1, 16, 2, {{3, 1}, {5, 1}, {8, 1}, {14, 1}}}} << QList<int>{16}
        << Protocol{{1, 16, 2, "Графа 5 строка 02 <=  Графа 4 строка 02", "1 <= 0"},
                    {1, 16, 2, "Графа 8 строка 02 <=  Графа 7 строка 02", "1 <= 0"},
                    {1, 16, 2, "Графа 14 строка 02 <=  Графа 13 строка 02", "1 <= 0"},
                    {1, 16, 0, "Строка 01 графа 3 = Сумме строк (02+12) графы 3", " = 1+0"},
                    {1, 16, 0, "Строка 02 графа 3 = Сумме строк (03+04+05) графы 3", "1 = 0+0+0"},
                    {1, 16, 0, "Строка 02 графа 3 = Сумме строк (06,08,09,10) графы 3", "1 = 0+0+0+0"},
                    {1, 16, 0, "Строка 01 графа 5 = Сумме строк (02+12) графы 5", " = 1+0"},
                    {1, 16, 0, "Строка 02 графа 5 = Сумме строк (03+04+05) графы 5", "1 = 0+0+0"},
                    {1, 16, 0, "Строка 02 графа 8 = Сумме строк (03+04+05) графы 8", "1 = 0+0+0"},
                    {1, 16, 0, "Строка 02 графа 14 = Сумме строк (03+04+05) графы 14", "1 = 0+0+0"}};
    // Rows 01 and 03 repeat the 9 of row 02, so the other two sums hold. The third one adds
    // 1+2+3+4 = 10 and differs by one.
    QTest::newRow("16 row 02 against 06,08,09,10")
        << Fixture{{1, 16, 1, {{3, 9}}}, {1, 16, 2, {{3, 9}}}, {1, 16, 3, {{3, 9}}}, {1, 16, 6, {{3, 1}}},
                   {1, 16, 8, {{3, 2}}}, {1, 16, 9, {{3, 3}}}, {1, 16, 10, {{3, 4}}}}
        << QList<int>{16}
        << Protocol{{1, 16, 0, "Строка 02 графа 3 = Сумме строк (06,08,09,10) графы 3", "9 = 1+2+3+4"}};
    // Columns 12 and 13 appear in the sum for row 01, but column 14 does not, although it holds a
    // 3. That column filter is why two sum errors are expected and not three.
    QTest::newRow("16 last triple of row 12")
        << Fixture{{3, 16, 12, {{12, 1}, {13, 2}, {14, 3}}}} << QList<int>{16}
        << Protocol{{3, 16, 12, "Графа 13 строка 12 <=  Графа 12 строка 12", "2 <= 1"},
                    {3, 16, 12, "Графа 14 строка 12 <=  Графа 13 строка 12", "3 <= 2"},
                    {3, 16, 0, "Строка 01 графа 12 = Сумме строк (02+12) графы 12", " = 0+1"},
                    {3, 16, 0, "Строка 01 графа 13 = Сумме строк (02+12) графы 13", " = 0+2"}};

    QTest::newRow("17 row 09 against row 01")
        << Fixture{{1, 17, 9, {{4, 1}}}} << QList<int>{17}
        << Protocol{{1, 17, 9, "Графа 4 строка 09 <=  Графа 3 строка 09", "1 <= 0"},
                    {1, 17, 0, "Строка 09 графа 4 <= Строка 01 графа 4", "1 <= "}};
    // Rows 04, 06 and 08 exist without values, and row 01 does not exist. The terms are written as
    // 0, the missing total as an empty left side.
    QTest::newRow("17 total missing")
        << Fixture{{5, 17, 2, {{3, 1}}}, {5, 17, 4, {}}, {5, 17, 6, {}}, {5, 17, 8, {}}} << QList<int>{17}
        << Protocol{{5, 17, 0, "Строка 01 графа 3 = Сумме строк (02+04+06+08) графы 3", " = 1+0+0+0"}};
    QTest::newRow("17 second column pair")
        << Fixture{{7, 17, 1, {{5, 2}, {6, 3}}}, {7, 17, 2, {{5, 2}, {6, 3}}}} << QList<int>{17}
        << Protocol{{7, 17, 1, "Графа 6 строка 01 <=  Графа 5 строка 01", "3 <= 2"},
                    {7, 17, 2, "Графа 6 строка 02 <=  Графа 5 строка 02", "3 <= 2"}};
}

void TestGroups14to29::sections211to213_data()
{
    addColumns();
    // Column 5 says 10 while columns 8, 10, 13, 15 and 16 add up to 3+2+2+2+0 = 9.
    const QList<Cell> r05{{5, 10}, {8, 3}, {10, 2}, {13, 2}, {15, 2}, {16, 0}};

    QTest::newRow("18 only full-time")
        << Fixture(same(3, 18, {5}, r05) + same(5, 18, {4}, {{5, 1}}) + same(7, 18, {5}, {{6, 9}}))
        << QList<int>{18} << Protocol{};
    // Rows 01 and 04 repeat row 05, so only the per-row sum of row 05 fails.
    QTest::newRow("18 row 05 sum of columns")
        << same(1, 18, {1, 4, 5}, r05) << QList<int>{18}
        << Protocol{{1, 18, 5, "Графа 5 строка 05 =  Сумме граф (8+10+13+15+16) строки 05", "10 = 3+2+2+2+0"}};
    // Columns 5 and 10 are equal and pass; column 11 exceeds column 6 and column 14 exceeds column
    // 13. Rows 01 and 04 hold the same values but report nothing, because the per-row rules start
    // at row 05.
    QTest::newRow("18 pairs in order")
        << same(1, 18, {1, 4, 6}, {{5, 4}, {10, 4}, {6, 3}, {11, 4}, {14, 1}}) << QList<int>{18}
        << Protocol{{1, 18, 6, "Графа 11 строка 06 <=  Графа 6 строка 06", "4 <= 3"},
                    {1, 18, 6, "Графа 14 строка 06 <=  Графа 13 строка 06", "1 <= 0"}};
    // Column 17 holds 5, and its sixteen parts, columns 18 to 33, give 1+3 = 4. Filling the first
    // and the last part shows that the sum covers the whole range.
    QTest::newRow("18 sixteen columns of row 07")
        << same(1, 18, {1, 4, 7}, {{5, 5}, {7, 5}, {8, 5}, {9, 5}, {17, 5}, {18, 1}, {33, 3}}) << QList<int>{18}
        << Protocol{{1, 18, 7,
                     "Графа 17 строка 07 =  Сумме граф (18+19+20+21+22+23+24+25+26+27+28+29+30+31+32+33) строки 07",
                     "5 = 1+0+0+0+0+0+0+0+0+0+0+0+0+0+0+3"}};
    // Rows 01-03 have no per-row rule: column 6 above column 5 in row 01 is not reported.
    QTest::newRow("18 row 04 missing")
        << Fixture{{1, 18, 1, {{5, 1}, {6, 9}}}, {1, 18, 2, {{5, 2}}}, {1, 18, 3, {{5, 3}}}} << QList<int>{18}
        << Protocol{{1, 18, 0, "Строка 04 графа 5 = Сумме строк (01+02+03) графы 5", " = 1+2+3"},
                    {1, 18, 0, "Строка 04 графа 6 = Сумме строк (01+02+03) графы 6", " = 9+0+0"}};

    // Columns 4 to 48 form nine groups of five, a total followed by four parts. The case uses the
    // second group (5 against 1) and the last one (1 against 2). Row 01 is missing, so each of the
    // four filled columns also reports its total; the empty columns stay silent because 0 equals
    // 0.
    QTest::newRow("19 groups of five")
        << Fixture{{3, 19, 2, {{9, 5}, {10, 1}, {44, 1}, {48, 2}}}} << QList<int>{19}
        << Protocol{{3, 19, 2, "Графа 9 строка 02 =  Сумме граф (10+11+12+13) строки 02", "5 = 1+0+0+0"},
                    {3, 19, 2, "Графа 44 строка 02 =  Сумме граф (45+46+47+48) строки 02", "1 = 0+0+0+2"},
                    {3, 19, 0, "Строка 01 графа 9 = Сумме строк (02+03+04) графы 9", " = 5+0+0"},
                    {3, 19, 0, "Строка 01 графа 10 = Сумме строк (02+03+04) графы 10", " = 1+0+0"},
                    {3, 19, 0, "Строка 01 графа 44 = Сумме строк (02+03+04) графы 44", " = 1+0+0"},
                    {3, 19, 0, "Строка 01 графа 48 = Сумме строк (02+03+04) графы 48", " = 2+0+0"}};
    // Columns 6 to 8 of row 06 are never compared with column 4.
    QTest::newRow("19 first part only")
        << Fixture{{1, 19, 6, {{4, 5}, {5, 4}, {6, 7}}}} << QList<int>{19}
        << Protocol{{1, 19, 6, "Графа 4 строка 06 =  Графа 5 строка 06", "5 = 4"},
                    {1, 19, 0, "Строка 05 графа 4 = Сумме строк (06+07) графы 4", " = 5+0"},
                    {1, 19, 0, "Строка 05 графа 5 = Сумме строк (06+07) графы 5", " = 4+0"},
                    {1, 19, 0, "Строка 05 графа 6 = Сумме строк (06+07) графы 6", " = 7+0"}};
    // The missing row 06 keeps its place as the first term, giving 0+1. Column 48 causes no
    // per-row error, since rows 05 to 07 compare the first part of a group and not the fourth.
    QTest::newRow("19 column 48, middle row missing")
        << Fixture{{7, 19, 5, {{48, 2}}}, {7, 19, 7, {{48, 1}}}} << QList<int>{19}
        << Protocol{{7, 19, 0, "Строка 05 графа 48 = Сумме строк (06+07) графы 48", "2 = 0+1"}};

    QTest::newRow("20 5.04 rounds to 5.0")
        << Fixture{{1, 20, 1, {{3, 5}, {4, 5.04}}}, {1, 20, 3, {{3, 5}, {4, 5.04}}}} << QList<int>{20} << Protocol{};
    // The comparison uses tenths but the text shows whole numbers: 5.06 becomes 5.1 and exceeds
    // 5.0, yet both sides print as 5. Row 01 holds 5.04, so the total fails for the same reason.
    QTest::newRow("20 5.06 rounds to 5.1")
        << Fixture{{1, 20, 1, {{3, 5}, {4, 5.04}}}, {1, 20, 3, {{3, 5}, {4, 5.06}}}} << QList<int>{20}
        << Protocol{{1, 20, 3, "Графа 4 строка 03 <=  Графа 3 строка 03", "5 <= 5"},
                    {1, 20, 0, "Строка 01 графа 4 = Сумме строк (02-20) графы 4", "5 = 0+5" + zeros(17)}};
    QTest::newRow("20 single term among nineteen")
        << Fixture{{5, 20, 1, {{3, 4}}}, {5, 20, 10, {{3, 4}}}} << QList<int>{20} << Protocol{};
    // Row 10 is the ninth of the terms that start at row 02, so eight zeros stand before the 4 and
    // ten after it.
    QTest::newRow("20 single term among nineteen, unequal")
        << Fixture{{5, 20, 1, {{3, 5}}}, {5, 20, 10, {{3, 4}}}} << QList<int>{20}
        << Protocol{{5, 20, 0, "Строка 01 графа 3 = Сумме строк (02-20) графы 3",
                     "5 = 0+0+0+0+0+0+0+0+4+0+0+0+0+0+0+0+0+0+0"}};
    QTest::newRow("20 last pair of row 20")
        << Fixture{{7, 20, 1, {{19, 1}, {20, 2}}}, {7, 20, 20, {{19, 1}, {20, 2}}}} << QList<int>{20}
        << Protocol{{7, 20, 1, "Графа 20 строка 01 <=  Графа 19 строка 01", "2 <= 1"},
                    {7, 20, 20, "Графа 20 строка 20 <=  Графа 19 строка 20", "2 <= 1"}};
}

void TestGroups14to29::sections31to331_data()
{
    addColumns();
    // Group 21 writes the row number without a leading zero in this text, whereas group 23 writes
    // 03. The rule name has 0.0 with a point, but the reported values use a decimal comma.
    const QString iff21 = QStringLiteral("графа 13 строка 7 = 0.0 тогда и только тогда, когда графа 3 строка 7 = 0");

    // The row of section 3.1 is kept under a form of study other than 0: only the
    // if-and-only-if rule sees it.
    QTest::newRow("21 iff 0.04 against 5")
        << Fixture{{1, 21, 7, {{13, 0.04}, {3, 5}}}} << QList<int>{21}
        << Protocol{{0, 21, 7, iff21, "графа 13 строка 7 = 0,0; графа 3 строка 7 = 5"}};
    // 0.06 rounds to 0.1, so both columns are non-zero and the rule holds. Together with the 0.04
    // case this fixes where column 13 starts to count as zero.
    QTest::newRow("21 iff 0.06 against 5") << Fixture{{1, 21, 7, {{13, 0.06}, {3, 5}}}} << QList<int>{21} << Protocol{};
    QTest::newRow("21 iff both zero") << Fixture{{3, 21, 7, {}}} << QList<int>{21} << Protocol{};
    QTest::newRow("21 iff both non-zero") << Fixture{{3, 21, 7, {{13, 0.3}, {3, 1}}}} << QList<int>{21} << Protocol{};
    // The opposite direction: column 3 rounds to zero while column 13 does not. The row is stored
    // under form of study 5, but the error is written under 0, the pass of this group.
    QTest::newRow("21 iff zero against 0.04")
        << Fixture{{5, 21, 19, {{3, 0.04}, {13, 2.25}}}} << QList<int>{21}
        << Protocol{{0, 21, 19,
                     "графа 13 строка 19 = 0.0 тогда и только тогда, когда графа 3 строка 19 = 0",
                     "графа 13 строка 19 = 2,3; графа 3 строка 19 = 0"}};
    // The first row in key order decides: form of study 1 before 3.
    QTest::newRow("21 iff first form of study")
        << Fixture{{3, 21, 8, {{3, 5}}}, {1, 21, 8, {{3, 5}, {13, 1}}}} << QList<int>{21} << Protocol{};
    // Row 08 under form of study 1 has no value in column 13 and fails. The row under 3 would
    // satisfy the rule, but it comes later in key order and does not rescue it.
    QTest::newRow("21 iff first form of study, failing")
        << Fixture{{1, 21, 8, {{3, 5}}}, {3, 21, 8, {{3, 5}, {13, 1}}}} << QList<int>{21}
        << Protocol{{0, 21, 8, "графа 13 строка 8 = 0.0 тогда и только тогда, когда графа 3 строка 8 = 0",
                     "графа 13 строка 8 = 0,0; графа 3 строка 8 = 5"}};

    // Rows 01 and 02 agree, so the column rules hold and both rows fail the same way.
    QTest::newRow("21 whole numbers shown")
        << same(0, 21, {1, 2}, {{3, 10}, {4, 6.4}, {10, 2.3}, {11, 1.4}}) << QList<int>{21}
        << Protocol{{0, 21, 1, "Графа 3 строка 1 >= Сумме граф (4+10+11) строки 1", "10 >= 6+2+1"},
                    {0, 21, 2, "Графа 3 строка 2 >= Сумме граф (4+10+11) строки 2", "10 >= 6+2+1"}};
    // The parts add up to 2.5+3.5+4.1 = 10.1, which exceeds 10. In the text the halves go to the
    // even neighbour, so 2.5 shows as 2 and 3.5 as 4, and the printed parts seem to add up to
    // exactly 10.
    QTest::newRow("21 whole numbers, ties to even")
        << same(0, 21, {1, 2}, {{3, 10}, {4, 2.5}, {10, 3.5}, {11, 4.1}}) << QList<int>{21}
        << Protocol{{0, 21, 1, "Графа 3 строка 1 >= Сумме граф (4+10+11) строки 1", "10 >= 2+4+4"},
                    {0, 21, 2, "Графа 3 строка 2 >= Сумме граф (4+10+11) строки 2", "10 >= 2+4+4"}};
    // Row 08 holds a 2 in the same column but is no term of the total, so the sum reads 1+2 and
    // not 1+2+2.
    QTest::newRow("21 listed rows only")
        << Fixture{{0, 21, 2, {{7, 1}}}, {0, 21, 7, {{7, 2}}}, {0, 21, 8, {{7, 2}}}} << QList<int>{21}
        << Protocol{{0, 21, 0, "Строка 01 графа 7 = Сумме строк (02+07+19+20+21+22+23+24) графы 7",
                     " = 1+2+0+0+0+0+0+0"}};
    QTest::newRow("21 row 08 missing")
        << Fixture{{0, 21, 9, {{7, 5}}}, {0, 21, 10, {{7, 5}}}} << QList<int>{21}
        << Protocol{{0, 21, 0, "Строка 09 графа 7 <= Строка 08 графа 7", "5 <= "}};
    // Column 4 of rows 25 and 27 breaks the same relation, but the rule looks at column 3 alone
    // and one error is expected.
    QTest::newRow("21 rows 25-28 in column 3 only")
        << Fixture{{0, 21, 27, {{3, 3}, {4, 3}}}, {0, 21, 25, {{4, 3}}}} << QList<int>{21}
        << Protocol{{0, 21, 0, "Строка 27 <= Строка 08 графа 3", "3 <= "}};
    // Both values are above zero in tenths, so they exceed the missing rows, but they print as 0
    // in whole numbers. The text "0 <= " is thus a real error.
    QTest::newRow("21 row 25 against row 02")
        << Fixture{{0, 21, 25, {{3, 0.35}}}, {0, 21, 28, {{3, 0.46}}}} << QList<int>{21}
        << Protocol{{0, 21, 0, "Строка 25 графа 3 <= Строка 02 графа 3", "0 <= "},
                    {0, 21, 0, "Строка 28 <= Строка 08 графа 3", "0 <= "}};
    // Row 09 holds 40.2 and its parts give 20.1+20.0 = 40.1, a difference of one tenth. Column 13
    // is printed in tenths: an existing row shows 20,0, a missing one a plain 0. Column 3 is
    // filled so that its own sums and the if-and-only-if rules hold.
    QTest::newRow("21 column 13 in tenths")
        << Fixture{{0, 21, 1, {{3, 2}}}, {0, 21, 7, {{3, 2}, {13, 40.2}}}, {0, 21, 8, {{3, 2}, {13, 40.2}}},
                   {0, 21, 9, {{3, 2}, {13, 40.2}}}, {0, 21, 10, {{3, 1}, {13, 20.1}}}, {0, 21, 11, {{3, 1}, {13, 20}}}}
        << QList<int>{21}
        << Protocol{{0, 21, 0, "Строка 9 графа 13 = Сумме строк (10+11+12+13+14+15+16+17) графы 13",
                     "40,2 = 20,1+20,0+0+0+0+0+0+0"}};
    // A value of column 13 in row 02 is checked by group 22 and not by group 21.
    QTest::newRow("21 and 22 column 13 and 17")
        << Fixture{{0, 21, 2, {{13, 1}, {17, 1}}}, {0, 22, 2, {{17, 1}}}} << QList<int>{21, 22}
        << Protocol{{0, 22, 0, "Строка 01 графа 17 = Сумме строк (02+07+19+20+21+22+23+24) графы 17",
                     " = 1+0+0+0+0+0+0+0"},
                    {0, 22, 2, "Графа 3 строка 02 =  Сумме граф (10+17) строки 02", "0 = 0+1"}};

    // Column 10 equals column 11, so the split of column 10 holds and the sum 4+5 against 10 is
    // the one that fails. Rows 01 and 24 are the two ends of the per-row loop.
    QTest::newRow("22 row 01 and 24 sums of columns")
        << same(0, 22, {1, 24}, {{3, 10}, {4, 10}, {10, 4}, {11, 4}, {17, 5}}) << QList<int>{22}
        << Protocol{{0, 22, 1, "Графа 3 строка 01 =  Сумме граф (10+17) строки 01", "10 = 4+5"},
                    {0, 22, 24, "Графа 3 строка 24 =  Сумме граф (10+17) строки 24", "10 = 4+5"}};
    // Three values in one column set off both kinds of rule. The four relations between rows come
    // first with strk 0; then rows 05, 08 and 09 each report that column 10 is 0 while one of its
    // parts, column 13, is not.
    QTest::newRow("22 row sums over column 13")
        << Fixture{{0, 22, 9, {{13, 3}}}, {0, 22, 8, {{13, 2}}}, {0, 22, 5, {{13, 1}}}} << QList<int>{22}
        << Protocol{{0, 22, 0, "Строка 07 графа 13 = Сумме строк (08+18) графы 13", " = 2+0"},
                    {0, 22, 0, "Строка 09 графа 13 = Сумме строк (10+11+12+13+14+15+16+17) графы 13",
                     "3 = 0+0+0+0+0+0+0+0"},
                    {0, 22, 0, "Строка 02 графа 13 >= Сумме строк (03+04+05+06) графы 13", " >= 0+0+1+0"},
                    {0, 22, 0, "Строка 09 графа 13 <= Строка 08 графа 13", "3 <= 2"},
                    {0, 22, 5, "Графа 10 строка 05 =  Сумме граф (11+12+13+14+15+16) строки 05", "0 = 0+0+1+0+0+0"},
                    {0, 22, 8, "Графа 10 строка 08 =  Сумме граф (11+12+13+14+15+16) строки 08", "0 = 0+0+2+0+0+0"},
                    {0, 22, 9, "Графа 10 строка 09 =  Сумме граф (11+12+13+14+15+16) строки 09", "0 = 0+0+3+0+0+0"}};

    QTest::newRow("23 iff row 03")
        << Fixture{{5, 23, 3, {{13, 0.04}, {3, 5}}}} << QList<int>{23}
        << Protocol{{0, 23, 3, "графа 13 строка 03 = 0.0 тогда и только тогда, когда графа 3 строка 03 = 0",
                     "графа 13 строка 03 = 0,0; графа 3 строка 03 = 5"}};
    // Row 04 repeats row 03, which satisfies the sum for row 03. Adding it to row 01 as well would
    // give 10 against 5. Column 13 is filled so that the if-and-only-if rule of row 03 is met.
    QTest::newRow("23 row 04 is no term of row 01")
        << Fixture{{0, 23, 1, {{3, 5}}}, {0, 23, 3, {{3, 5}, {13, 1}}}, {0, 23, 4, {{3, 5}, {13, 1}}}}
        << QList<int>{23} << Protocol{};
    QTest::newRow("23 rows 21 and 22 in column 3")
        << Fixture{{0, 23, 21, {{3, 2}, {4, 2}}}, {0, 23, 22, {{3, 1}, {4, 1}}}} << QList<int>{23}
        << Protocol{{0, 23, 0, "Строка 21 <= Строка 05 графа 3", "2 <= "},
                    {0, 23, 0, "Строка 22 <= Строка 04 графа 3", "1 <= "}};
    // Column 3 prints whole numbers and column 13 tenths, with 0.45 shown as 0,5. Row 05 exceeds
    // row 04 in column 13 but equals it in column 3, so the comparison of these rows is reported
    // once.
    QTest::newRow("23 column 13 in tenths")
        << Fixture{{0, 23, 4, {{3, 1}, {13, 0.3}}}, {0, 23, 5, {{3, 1}, {13, 0.45}}}} << QList<int>{23}
        << Protocol{{0, 23, 0, "Строка 03 графа 3 = Сумме строк (04+14) графы 3", " = 1+0"},
                    {0, 23, 0, "Строка 05 графа 3 = Сумме строк (06+07+08+09+10+11+12+13) графы 3",
                     "1 = 0+0+0+0+0+0+0+0"},
                    {0, 23, 0, "Строка 03 графа 13 = Сумме строк (04+14) графы 13", " = 0,3+0"},
                    {0, 23, 0, "Строка 05 графа 13 <= Строка 04 графа 13", "0,5 <= 0,3"},
                    {0, 23, 0, "Строка 05 графа 13 = Сумме строк (06+07+08+09+10+11+12+13) графы 13",
                     "0,5 = 0+0+0+0+0+0+0+0"}};
    QTest::newRow("23 per-row rules")
        << Fixture{{0, 23, 1, {{3, 3}, {4, 2}, {5, 2}, {6, 1}, {12, 4}}}, {0, 23, 2, {{3, 3}, {4, 2}, {5, 2}, {6, 1}, {12, 4}}}}
        << QList<int>{23}
        << Protocol{{0, 23, 1, "Графа 4 строка 01 >=  Сумме граф (5+6) строки 01", "2 >= 2+1"},
                    {0, 23, 1, "Графа 12 строка 01 <=  Графа 3 строка 01", "4 <= 3"},
                    {0, 23, 2, "Графа 4 строка 02 >=  Сумме граф (5+6) строки 02", "2 >= 2+1"},
                    {0, 23, 2, "Графа 12 строка 02 <=  Графа 3 строка 02", "4 <= 3"}};
}

void TestGroups14to29::sections332to35_data()
{
    addColumns();

    QTest::newRow("24 row 01 missing")
        << Fixture{{0, 24, 2, {{3, 7}, {4, 9}}}} << QList<int>{24}
        << Protocol{{0, 24, 0, "Строка 02 графа 3 <= Строка 01 графа 3", "7 <= "}};
    // The same error as above, stored under form of study 1. This group reads form of study 0 and
    // has no star cells, so nothing is written.
    QTest::newRow("24 other forms of study unread")
        << Fixture{{1, 24, 2, {{3, 7}}}} << QList<int>{24} << Protocol{};

    // The terms are written in row order, the missing row 04 as 0 in its place.
    const Fixture rows25 = same(0, 25, {1}, {{3, 10}, {4, 10}, {5, 10}}) + same(0, 25, {2, 5}, {{3, 4}, {4, 4}, {5, 4}})
                           + same(0, 25, {3}, {{3, 3}, {4, 3}, {5, 3}});
    // The terms read 4+3+0+4 = 11 against 10. The fixture adds row 05 before row 03, so the
    // expected order comes from the rule and not from insertion. The odd spacing in "3> =" belongs
    // to the rule's text and must be kept.
    QTest::newRow("25 row 01 against 02-05")
        << rows25 << QList<int>{25}
        << Protocol{{0, 25, 0, "Строка 01 графа 3> = Сумме строк (02+03+04+05) графы 3", "10 >= 4+3+0+4"},
                    {0, 25, 0, "Строка 01 графа 4> = Сумме строк (02+03+04+05) графы 4", "10 >= 4+3+0+4"},
                    {0, 25, 0, "Строка 01 графа 5> = Сумме строк (02+03+04+05) графы 5", "10 >= 4+3+0+4"}};
    // mid(1) drops the first fixture row, which is row 01. The sums stay the same and the left
    // side becomes blank.
    QTest::newRow("25 row 01 missing")
        << Fixture(rows25.mid(1)) << QList<int>{25}
        << Protocol{{0, 25, 0, "Строка 01 графа 3> = Сумме строк (02+03+04+05) графы 3", " >= 4+3+0+4"},
                    {0, 25, 0, "Строка 01 графа 4> = Сумме строк (02+03+04+05) графы 4", " >= 4+3+0+4"},
                    {0, 25, 0, "Строка 01 графа 5> = Сумме строк (02+03+04+05) графы 5", " >= 4+3+0+4"}};
    // Row 06 equals rows 07 and 17, 2+3 = 5. Rows 08 and 09 hold 1 each to satisfy their own sum;
    // counted into row 06 they would make it fail.
    QTest::newRow("25 rows 08-16 are no terms of row 06")
        << Fixture{{0, 25, 6, {{3, 5}}}, {0, 25, 7, {{3, 2}}}, {0, 25, 17, {{3, 3}}}, {0, 25, 8, {{3, 1}}},
                   {0, 25, 9, {{3, 1}}}}
        << QList<int>{25} << Protocol{};
    QTest::newRow("25 missing row 12 counts 0")
        << Fixture{{0, 25, 6, {{3, 3}}}, {0, 25, 7, {{3, 3}}}, {0, 25, 8, {{3, 3}}}, {0, 25, 9, {{3, 2}}}}
        << QList<int>{25}
        << Protocol{{0, 25, 0, "Строка 08 графа 3 = Сумме строк (09+10+11+12+13+14+15+16) графы 3",
                     "3 = 2+0+0+0+0+0+0+0"}};
    QTest::newRow("25 pair (6, 4)")
        << same(0, 25, {1, 3}, {{3, 4}, {4, 4}, {6, 5}}) << QList<int>{25}
        << Protocol{{0, 25, 1, "Графа 6 строка 01 <=  Графа 4 строка 01", "5 <= 4"},
                    {0, 25, 3, "Графа 6 строка 03 <=  Графа 4 строка 03", "5 <= 4"}};
    // The errors come in the order of the pairs in the rule, not by column number: column 15
    // against 14 is reported before column 14 against 8.
    QTest::newRow("25 pairs of row 20 in order")
        << Fixture{{0, 25, 20, {{3, 1}, {4, 1}, {7, 1}, {9, 2}, {10, 1}, {13, 1}, {14, 1}, {15, 2}}}} << QList<int>{25}
        << Protocol{{0, 25, 20, "Графа 9 строка 20 <=  Графа 8 строка 20", "2 <= 0"},
                    {0, 25, 20, "Графа 15 строка 20 <=  Графа 14 строка 20", "2 <= 1"},
                    {0, 25, 20, "Графа 14 строка 20 <=  Графа 8 строка 20", "1 <= 0"}};
    QTest::newRow("25 10.04 against 10")
        << Fixture{{0, 25, 6, {{3, 10}}}, {0, 25, 7, {{3, 10}}}, {0, 25, 8, {{3, 10.04}}}, {0, 25, 9, {{3, 10.04}}}}
        << QList<int>{25} << Protocol{};
    // 10.06 rounds to 10.1 and exceeds 10.0, though the text shows 10 on both sides. Rows 08 and
    // 09 are equal, so the sum for row 08 adds no second error.
    QTest::newRow("25 10.06 against 10")
        << Fixture{{0, 25, 6, {{3, 10}}}, {0, 25, 7, {{3, 10}}}, {0, 25, 8, {{3, 10.06}}}, {0, 25, 9, {{3, 10.06}}}}
        << QList<int>{25} << Protocol{{0, 25, 0, "Строка 08 графа 3 <= Строка 07 графа 3", "10 <= 10"}};

    QTest::newRow("26 whole numbers 10.5")
        << Fixture{{0, 26, 1, {{3, 10.5}, {4, 6}, {5, 5}}}} << QList<int>{26}
        << Protocol{{0, 26, 1, "Графа 3 строка 1 >= Сумме граф (4+5) строки 1", "10 >= 6+5"}};
    // The parts add up to 10.6 against 10.4, so the rule fails even though the printed "10 >= 5+5"
    // looks satisfied. The check works on the values and not on the printed numbers.
    QTest::newRow("26 whole numbers 10.4")
        << Fixture{{0, 26, 1, {{3, 10.4}, {4, 5.3}, {5, 5.3}}}} << QList<int>{26}
        << Protocol{{0, 26, 1, "Графа 3 строка 1 >= Сумме граф (4+5) строки 1", "10 >= 5+5"}};
    QTest::newRow("26 columns 6 to 8 of row 5")
        << Fixture{{0, 26, 1, {{6, 3}, {7, 2}, {8, 1.5}}}, {0, 26, 5, {{6, 3}, {7, 2}, {8, 1.5}}}} << QList<int>{26}
        << Protocol{{0, 26, 1, "Графа 6 строка 1 >= Сумме граф (7+8) строки 1", "3 >= 2+2"},
                    {0, 26, 5, "Графа 6 строка 5 >= Сумме граф (7+8) строки 5", "3 >= 2+2"}};
    // Row 08 stays silent for two reasons: 0.04 in column 3 rounds to zero, and the 5 in column 4
    // is not read by this rule.
    QTest::newRow("26 rows 07 and 08 against 06")
        << Fixture{{0, 26, 7, {{3, 2}}}, {0, 26, 8, {{3, 0.04}, {4, 5}}}} << QList<int>{26}
        << Protocol{{0, 26, 0, "Строка 07 <= Строка 06", "2 <= "}};
    // 0.94 rounds to 0.9 and is less than 1.0, but prints as 1.
    QTest::newRow("26 row 02 against row 01")
        << Fixture{{0, 26, 2, {{10, 1}}}, {0, 26, 1, {{10, 0.94}}}} << QList<int>{26}
        << Protocol{{0, 26, 0, "Строка 02 графа 10 <= Строка 01 графа 10", "1 <= 1"}};
}

void TestGroups14to29::sections36to372_data()
{
    addColumns();
    // The place marker occurs twice, and one arg() call fills both, so k1.arg(4) names column 4 on
    // either side of the rule.
    const QString k1 = QStringLiteral("Строка 01 графа %1 = Сумме строк (02+07+19+20+21+22+23+24) графы %1");

    // Columns 3 to 5 compare to two decimals, the others to one.
    QTest::newRow("27 two decimals in column 4")
        << Fixture(same(0, 27, {1}, {{4, 5}, {6, 5}, {12, 5}}) + same(0, 27, {2}, {{4, 5.03}, {6, 5.03}, {12, 5.03}}))
        << QList<int>{27} << Protocol{{0, 27, 0, k1.arg(4), "5,00 = 5,03+0+0+0+0+0+0+0"}};
    // 10.006 becomes 10.01 with two decimals and 10.0 with one. The same value therefore exceeds
    // 10 in column 3 and equals it in column 7, and one error is expected.
    QTest::newRow("27 two decimals, row 09 against 08")
        << Fixture(same(0, 27, {1, 7, 8}, {{3, 10}, {7, 10}, {12, 10}}) + same(0, 27, {9, 10}, {{3, 10.006}, {7, 10.006}}))
        << QList<int>{27} << Protocol{{0, 27, 0, "Строка 09 графа 3 <= Строка 08 графа 3", "10,01 <= 10,00"}};
    QTest::newRow("27 two decimals, total missing")
        << Fixture{{0, 27, 2, {{5, 5.03}}}} << QList<int>{27}
        << Protocol{{0, 27, 0, k1.arg(5), " = 5,03+0+0+0+0+0+0+0"}};
    // 0.125 lies exactly halfway between 0.12 and 0.13 and goes to the even 0.12, which equals row
    // 01. Rounding halves up would report an error here.
    QTest::newRow("27 ties to even in hundredths")
        << Fixture{{0, 27, 2, {{3, 0.125}}}, {0, 27, 1, {{3, 0.12}}}} << QList<int>{27} << Protocol{};
    // Rows 02 and 05 repeat row 01: the balance of row 01 is the only rule to fail.
    QTest::newRow("27 balance of row 01")
        << same(0, 27, {1, 2, 5}, {{12, 7}, {6, 5}, {7, 4}, {10, 1}}) << QList<int>{27}
        << Protocol{{0, 27, 1, "Графа 12 строка 01 =  Cумме данных граф (6+7) минус данные графы 10 строки 01",
                     "7 = 5+4-1"}};
    QTest::newRow("27 row 12 columns 7 to 9")
        << Fixture{{0, 27, 12, {{7, 3}, {8, 2}, {9, 2}}}} << QList<int>{27}
        << Protocol{{0, 27, 0, "Строка 09 графа 7 = Сумме строк (10+11+12+13+14+15+16+17) графы 7",
                     " = 0+0+3+0+0+0+0+0"},
                    {0, 27, 0, "Строка 09 графа 8 = Сумме строк (10+11+12+13+14+15+16+17) графы 8",
                     " = 0+0+2+0+0+0+0+0"},
                    {0, 27, 0, "Строка 09 графа 9 = Сумме строк (10+11+12+13+14+15+16+17) графы 9",
                     " = 0+0+2+0+0+0+0+0"},
                    {0, 27, 12, "Графа 7 строка 12 >=  Сумме граф (8+9) строки 12", "3 >= 2+2"}};
    // Rows 02 and 24 are the first and last terms of the total, so the values stand at both ends
    // of the sum. Both rows then report column 11 above column 10 on their own.
    QTest::newRow("27 column 11 against 10")
        << same(0, 27, {2, 24}, {{11, 2}, {10, 1}}) << QList<int>{27}
        << Protocol{{0, 27, 0, k1.arg(10), " = 1+0+0+0+0+0+0+1"},
                    {0, 27, 0, k1.arg(11), " = 2+0+0+0+0+0+0+2"},
                    {0, 27, 2, "Графа 11 строка 02 <=  Графа 10 строка 02", "2 <= 1"},
                    {0, 27, 24, "Графа 11 строка 24 <=  Графа 10 строка 24", "2 <= 1"}};

    // The row total takes the even columns from 4 to 22, which give 1+2+3 = 6 against 10. Row 02
    // is missing, so each filled column also reports that it is smaller than its part.
    QTest::newRow("28 even columns of row 03")
        << Fixture{{0, 28, 3, {{3, 10}, {4, 1}, {6, 2}, {22, 3}}}} << QList<int>{28}
        << Protocol{{0, 28, 0, "Строка 02 графа 3 >= Сумме строк (03+04+05+06) графы 3", " >= 10+0+0+0"},
                    {0, 28, 0, "Строка 02 графа 4 >= Сумме строк (03+04+05+06) графы 4", " >= 1+0+0+0"},
                    {0, 28, 0, "Строка 02 графа 6 >= Сумме строк (03+04+05+06) графы 6", " >= 2+0+0+0"},
                    {0, 28, 0, "Строка 02 графа 22 >= Сумме строк (03+04+05+06) графы 22", " >= 3+0+0+0"},
                    {0, 28, 3, "Графа 3 строка 03 =  Сумме граф (4+6+8+10+12+14+16+18+20+22) строки 03",
                     "10 = 1+2+0+0+0+0+0+0+0+3"}};
    // Column 22 alone makes up the 5 of column 3, so the row sum holds. Column 23 exceeds its
    // neighbour by one and is the one per-row error; the missing row 01 explains the rest.
    QTest::newRow("28 last pair of row 24")
        << Fixture{{0, 28, 24, {{3, 5}, {22, 5}, {23, 6}}}} << QList<int>{28}
        << Protocol{{0, 28, 0, k1.arg(3), " = 0+0+0+0+0+0+0+5"},
                    {0, 28, 0, k1.arg(22), " = 0+0+0+0+0+0+0+5"},
                    {0, 28, 0, k1.arg(23), " = 0+0+0+0+0+0+0+6"},
                    {0, 28, 24, "Графа 23 строка 24 <=  Графа 22 строка 24", "6 <= 5"}};
    QTest::newRow("28 row 06 is checked")
        << Fixture{{0, 28, 6, {{3, 1}, {4, 1}, {5, 2}}}} << QList<int>{28}
        << Protocol{{0, 28, 0, "Строка 02 графа 3 >= Сумме строк (03+04+05+06) графы 3", " >= 0+0+0+1"},
                    {0, 28, 0, "Строка 02 графа 4 >= Сумме строк (03+04+05+06) графы 4", " >= 0+0+0+1"},
                    {0, 28, 0, "Строка 02 графа 5 >= Сумме строк (03+04+05+06) графы 5", " >= 0+0+0+2"},
                    {0, 28, 6, "Графа 5 строка 06 <=  Графа 4 строка 06", "2 <= 1"}};
    // Uses the same row and values as the case for group 28 above, which expects four errors. An
    // empty protocol here shows that group 29 ends at row 05.
    QTest::newRow("29 row 06 is not checked")
        << Fixture{{0, 29, 6, {{3, 1}, {4, 1}, {5, 2}}}} << QList<int>{29} << Protocol{};
    QTest::newRow("29 row 02 against row 01")
        << Fixture{{0, 29, 2, {{23, 4}}}, {0, 29, 1, {{23, 3}}}} << QList<int>{29}
        << Protocol{{0, 29, 0, "Строка 02 графа 23 <= Строка 01 графа 23", "4 <= 3"},
                    {0, 29, 1, "Графа 23 строка 01 <=  Графа 22 строка 01", "3 <= 0"},
                    {0, 29, 2, "Графа 23 строка 02 <=  Графа 22 строка 02", "4 <= 0"}};
    QTest::newRow("29 row 05 sum of columns")
        << Fixture{{0, 29, 5, {{3, 2}, {20, 1}}}} << QList<int>{29}
        << Protocol{{0, 29, 5, "Графа 3 строка 05 =  Сумме граф (4+6+8+10+12+14+16+18+20+22) строки 05",
                     "2 = 0+0+0+0+0+0+0+0+1+0"}};
}

// ---------------------------------------------------------------------------

void TestGroups14to29::emptySectionsWriteNothing()
{
    // The range of groups under test, in ascending order; it is built the same way in the full run
    // below.
    QList<int> groups;
    for (int g = 14; g <= 29; ++g)
        groups << g;
    QCOMPARE(run({}, groups), QStringList());
    // Rows of other sections are not looked at either.
    Fixture others;
    // Fills 450 rows in sections 1, 13 and 30, the last two being the neighbours of the tested
    // range. Column 4 is larger than column 3, so a rule that strayed into these sections would be
    // likely to report something.
    for (int v : {0, 1, 3, 5, 7})
        for (int s : {1, 13, 30})
            for (int r = 1; r <= 30; ++r)
                others << FxRow{v, s, r, {{3, 99}, {4, 101}, {13, 0.5}}};
    QCOMPARE(run(others, groups), QStringList());
}

void TestGroups14to29::plantedErrorsGiveTheFullProtocol()
{
    // About a dozen planted errors across the groups, at rounding edges and with
    // missing rows. The rows around each error agree with each other, so every
    // protocol row below is one of the planted errors or follows from one.
    Fixture fx;
    // 14: row 03 above the missing row 02; the same under form of study 3 is ignored.
    fx << FxRow{1, 14, 3, {{5, 7}}} << FxRow{3, 14, 3, {{6, 7}}};
    // 15, part-time: 5.06 in column 4 above 5 in column 3, no total row.
    fx << FxRow{3, 15, 2, {{3, 5}, {4, 5.06}}};
    // 16: rows 06, 08, 09, 10 do not add up to row 02 (row 07 is no term).
    fx << FxRow{1, 16, 1, {{3, 9}}} << FxRow{1, 16, 2, {{3, 9}}} << FxRow{1, 16, 3, {{3, 9}}}
       << FxRow{1, 16, 6, {{3, 1}}} << FxRow{1, 16, 7, {{3, 1}}} << FxRow{1, 16, 8, {{3, 2}}}
       << FxRow{1, 16, 9, {{3, 3}}} << FxRow{1, 16, 10, {{3, 4.25}}};
    // 17, evening: total row 01 missing.
    fx << FxRow{5, 17, 2, {{3, 1}}} << FxRow{5, 17, 4, {}};
    // 18: rows 01, 04, 05 agree; row 05's columns do not add up. Form of study 3 ignored.
    fx << same(1, 18, {1, 4, 5}, {{5, 10}, {8, 3}, {10, 2}, {13, 2}, {15, 2}, {16, 0}});
    // Would fail in full-time study, where column 6 is compared with other columns, but section 18
    // is not checked for form of study 3.
    fx << FxRow{3, 18, 5, {{6, 9}}};
    // 19: row 06 column 4 against column 5, row 05 agrees in column 4 only.
    fx << FxRow{5, 19, 5, {{4, 5}, {5, 5}}} << FxRow{5, 19, 6, {{4, 5}, {5, 4}}};
    // 20: 5.04 rounds to 5.0, 5.06 to 5.1.
    fx << FxRow{7, 20, 1, {{3, 5}, {4, 5.04}}} << FxRow{7, 20, 3, {{3, 5}, {4, 5.06}}};
    // 21: 0.04 rounds to 0.0 in a row kept under form of study 1; whole numbers shown.
    fx << FxRow{1, 21, 7, {{13, 0.04}, {3, 5}}};
    // The two rows are equal, so the total of row 01 holds and both rows report the same per-row
    // error: 10.1 in the parts against 10.
    fx << same(0, 21, {1, 2}, {{3, 10}, {4, 2.5}, {10, 3.5}, {11, 4.1}});
    // 22: 2.04 against 2.06 in column 17.
    fx << FxRow{0, 22, 1, {{3, 3}, {4, 3}, {10, 1}, {11, 1}, {17, 2.04}}}
       << FxRow{0, 22, 24, {{3, 3}, {4, 3}, {10, 1}, {11, 1}, {17, 2.06}}};
    // 23: the if-and-only-if rule in a row of form of study 3.
    fx << FxRow{3, 23, 3, {{13, 0.04}, {3, 5}}};
    // 24: row 01 missing.
    fx << FxRow{0, 24, 2, {{3, 7}}};
    // 25: terms in row order with row 04 missing; 10.04 equals 10.
    fx << FxRow{0, 25, 1, {{3, 10}}} << FxRow{0, 25, 2, {{3, 4}}} << FxRow{0, 25, 3, {{3, 3}}}
       << FxRow{0, 25, 5, {{3, 4}}} << FxRow{0, 25, 6, {{3, 10}}} << FxRow{0, 25, 7, {{3, 10}}}
       << FxRow{0, 25, 8, {{3, 10.04}}} << FxRow{0, 25, 9, {{3, 10.04}}};
    // 26: 10.5 shown as 10; row 06 missing.
    fx << FxRow{0, 26, 1, {{3, 10.5}, {4, 6}, {5, 5}}} << FxRow{0, 26, 7, {{3, 2}}};
    // 27: two decimals in columns 3 and 4; row 07 exists (column 4 empty) and prints 0,00.
    fx << FxRow{0, 27, 1, {{3, 10}, {4, 5}}} << FxRow{0, 27, 2, {{4, 5.03}}} << FxRow{0, 27, 7, {{3, 10}}}
       << FxRow{0, 27, 8, {{3, 10}}} << FxRow{0, 27, 9, {{3, 10.006}}};
    // 28: 5.06 above 5 in rows 01 and 24, which agree.
    fx << same(0, 28, {1, 24}, {{3, 5}, {22, 5}, {23, 5.06}});
    // 29: 0.35 rounds to 0.3 (ties to even on the exact product); row 06 has no rules.
    fx << FxRow{0, 29, 1, {{3, 3.3}, {4, 3}, {22, 0.3}, {23, 0.3}}}
       << FxRow{0, 29, 2, {{3, 4.35}, {4, 4}, {22, 0.35}, {23, 0.35}}} << FxRow{0, 29, 6, {{5, 9}, {4, 1}}};

    // Rows follow the order of the groups and, within a group, the order of its rules, so per-row
    // errors come before the row sums in group 15 but after them in group 22. A change in the
    // order of the catalogue must be repeated here. Several errors print equal numbers, such as "5
    // <= 5", because the text shows fewer decimals than the comparison uses.
    const Protocol expected{
        {1, 14, 0, "Строка 03 графа 5 <= Строка 02 графа 5", "7 <= "},
        {3, 15, 2, "Графа 4 строка 02 <=  Графа 3 строка 02", "5 <= 5"},
        {3, 15, 0, "Строка 01 графа 3 = Сумме строк (02+08+10+12+14+16) графы 3", " = 5+0+0+0+0+0"},
        {3, 15, 0, "Строка 01 графа 4 = Сумме строк (02+08+10+12+14+16) графы 4", " = 5+0+0+0+0+0"},
        {1, 16, 0, "Строка 02 графа 3 = Сумме строк (06,08,09,10) графы 3", "9 = 1+2+3+4"},
        {5, 17, 0, "Строка 01 графа 3 = Сумме строк (02+04+06+08) графы 3", " = 1+0+0+0"},
        {1, 18, 5, "Графа 5 строка 05 =  Сумме граф (8+10+13+15+16) строки 05", "10 = 3+2+2+2+0"},
        {5, 19, 6, "Графа 4 строка 06 =  Графа 5 строка 06", "5 = 4"},
        {5, 19, 0, "Строка 05 графа 5 = Сумме строк (06+07) графы 5", "5 = 4+0"},
        {7, 20, 3, "Графа 4 строка 03 <=  Графа 3 строка 03", "5 <= 5"},
        {7, 20, 0, "Строка 01 графа 4 = Сумме строк (02-20) графы 4", "5 = 0+5" + zeros(17)},
        {0, 21, 7, "графа 13 строка 7 = 0.0 тогда и только тогда, когда графа 3 строка 7 = 0",
         "графа 13 строка 7 = 0,0; графа 3 строка 7 = 5"},
        {0, 21, 1, "Графа 3 строка 1 >= Сумме граф (4+10+11) строки 1", "10 >= 2+4+4"},
        {0, 21, 2, "Графа 3 строка 2 >= Сумме граф (4+10+11) строки 2", "10 >= 2+4+4"},
        {0, 22, 0, "Строка 01 графа 17 = Сумме строк (02+07+19+20+21+22+23+24) графы 17", "2 = 0+0+0+0+0+0+0+2"},
        {0, 22, 24, "Графа 3 строка 24 =  Сумме граф (10+17) строки 24", "3 = 1+2"},
        {0, 23, 3, "графа 13 строка 03 = 0.0 тогда и только тогда, когда графа 3 строка 03 = 0",
         "графа 13 строка 03 = 0,0; графа 3 строка 03 = 5"},
        {0, 24, 0, "Строка 02 графа 3 <= Строка 01 графа 3", "7 <= "},
        {0, 25, 0, "Строка 01 графа 3> = Сумме строк (02+03+04+05) графы 3", "10 >= 4+3+0+4"},
        {0, 26, 1, "Графа 3 строка 1 >= Сумме граф (4+5) строки 1", "10 >= 6+5"},
        {0, 26, 0, "Строка 07 <= Строка 06", "2 <= "},
        {0, 27, 0, "Строка 09 графа 3 = Сумме строк (10+11+12+13+14+15+16+17) графы 3", "10,01 = 0+0+0+0+0+0+0+0"},
        {0, 27, 0, "Строка 09 графа 3 <= Строка 08 графа 3", "10,01 <= 10,00"},
        {0, 27, 0, "Строка 01 графа 4 = Сумме строк (02+07+19+20+21+22+23+24) графы 4", "5,00 = 5,03+0,00+0+0+0+0+0+0"},
        {0, 28, 1, "Графа 23 строка 01 <=  Графа 22 строка 01", "5 <= 5"},
        {0, 28, 24, "Графа 23 строка 24 <=  Графа 22 строка 24", "5 <= 5"},
        {0, 29, 0, "Строка 02 графа 3 <= Строка 01 графа 3", "4 <= 3"},
        {0, 29, 0, "Строка 02 графа 4 <= Строка 01 графа 4", "4 <= 3"},
    };

    QList<int> groups;
    for (int g = 14; g <= 29; ++g)
        groups << g;
    // Runs the sixteen groups over one shared fixture, so a rule that reads a neighbouring section
    // would show up as a surplus row.
    QCOMPARE(run(fx, groups), lines(expected));
}

// Provides a main() without a graphical application, so no display is needed. The moc include
// after it is required because the class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestGroups14to29)
#include "tst_groups_14_29.moc"
