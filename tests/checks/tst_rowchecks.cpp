// The speciality-row rules: one speciality row in, the exact protocol rows out,
// section by section and form of study by form of study.

#include "checks_fixture.h"

#include "checks/checkerror.h"
#include "checks/protocolwriter.h"

#include <QTest>

using namespace qira;
using namespace qira::checks;
using namespace qira::testing;

namespace {

// "5=10 10=4.5" -> {{5, 10}, {10, 4.5}}
QList<QPair<int, double>> cellsOf(const QString &spec)
{
    // An empty spec gives an empty list, because SkipEmptyParts drops the lone empty part that
    // split returns. That is how the "all zero" case is written. Extra spaces between pairs do no
    // harm for the same reason.
    QList<QPair<int, double>> out;
    for (const QString &part : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList kv = part.split(QLatin1Char('='));
        out.append({kv[0].toInt(), kv[1].toDouble()});
    }
    return out;
}

// Column numbers 18 to 33 joined by plus signs, sixteen terms in all. They are kept apart because
// the expected name of the 2.11 sum rule needs the whole list in one piece.
QString sixteenRegions()
{
    return QStringLiteral("18+19+20+21+22+23+24+25+26+27+28+29+30+31+32+33");
}

} // namespace

// Most cases go through a table: rules_data() gives the cells and the expected rows, and rules()
// stores the cells, runs the group and compares. The remaining slots cover what a single row can't
// show: the order of visits, groups without rules, missing values and the catalogue notation the
// rules are written in.
class TestRowChecks : public QObject {
    Q_OBJECT
private slots:
    // Each case: one speciality row (form of study, section, row, cells; others 0)
    // and the protocol rows it must give, "Name|ERR", in order. Every row written
    // carries the case's form of study, section, row number and code.
    void rules_data()
    {
        // The values of each newRow below must come in this order and with these types, and QFETCH
        // in rules() must name the same types. A bare string literal is stored as a QString, which
        // is why the cells need no conversion.
        QTest::addColumn<int>("vo");
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QStringList>("expected");

        // Section 2.1.1
        QTest::newRow("2.1.1 all zero") << 1 << 3 << 1 << "" << QStringList{};
        // Column 8 is 10 and exceeds 5+2=7, so the rule breaks. Column 10 is also 10 so that the
        // sum 10+12+13+16 still equals column 8 and adds no second row.
        QTest::newRow("2.1.1 rule 2 under full-time study") << 1 << 3 << 1 << "8=10 4=5 7=2 10=10"
            << QStringList{"Графа 8 строка 01 <=  Сумме граф (4+7) строки 01|10 <= 5+2"};
        // The same cells as under form 1. An empty result here shows that the form of study, not
        // the values, decides whether rule 2 applies.
        QTest::newRow("2.1.1 rule 2 passed over, form 3") << 3 << 3 << 1 << "8=10 4=5 7=2 10=10" << QStringList{};
        QTest::newRow("2.1.1 rule 2 passed over, form 5") << 5 << 3 << 1 << "8=10 4=5 7=2 10=10" << QStringList{};
        // Column 9 is above column 8, which breaks a rule in the forms that are visited, so the
        // empty list can only come from form 7 being left out.
        QTest::newRow("2.1.1 form 7 never visited") << 7 << 3 << 1 << "8=10 9=11" << QStringList{};
        // This case and the next put column 8 on either side of the sum, 12 and then 8 against 10.
        // A rule that had become "<=" or ">=" would miss one of them.
        QTest::newRow("2.1.1 rule 3 above") << 3 << 3 << 2 << "8=12 10=10"
            << QStringList{"Графа 8 строка 02 =  Сумме граф (10+12+13+16) строки 02|12 = 10+0+0+0"};
        QTest::newRow("2.1.1 rule 3 below") << 3 << 3 << 2 << "8=8 10=10 9=8"
            << QStringList{"Графа 8 строка 02 =  Сумме граф (10+12+13+16) строки 02|8 = 10+0+0+0"};
        // The cells satisfy the neighbouring rules: 8=4 equals 3+1+0+0, 4=5 equals 3+2, and
        // columns 14 and 15 equal 5 and 6. Only 3+1+0=4 against 3+2=5 is left to fail.
        QTest::newRow("2.1.1 rule 6, two sums") << 3 << 3 << 1 << "4=5 5=3 6=2 8=4 10=3 12=1 14=3 15=2"
            << QStringList{"Сумма граф (10+12+13) строки 01 >=  Сумме граф (14+15) строки 01|3+1+0 >= 3+2"};
        // One row breaks all the section's rules that form 1 applies, so the list also fixes the
        // order in which they are written. Changing the order in the catalogue changes this
        // expectation.
        QTest::newRow("2.1.1 every rule of form 1") << 1 << 3 << 3 << "5=1 6=1 8=1 9=2 11=1 14=2 15=2 17=2"
            << QStringList{
                   "Графа 4 строка 03 >=  Сумме граф (5+6) строки 03|0 >= 1+1",
                   "Графа 8 строка 03 <=  Сумме граф (4+7) строки 03|1 <= 0+0",
                   "Графа 8 строка 03 =  Сумме граф (10+12+13+16) строки 03|1 = 0+0+0+0",
                   "Графа 9 строка 03 <=  Графа 8 строка 03|2 <= 1",
                   "Графа 11 строка 03 <=  Графа 10 строка 03|1 <= 0",
                   "Сумма граф (10+12+13) строки 03 >=  Сумме граф (14+15) строки 03|0+0+0 >= 2+2",
                   "Графа 14 строка 03 <=  Графа 5 строка 03|2 <= 1",
                   "Графа 15 строка 03 <=  Графа 6 строка 03|2 <= 1",
                   "Графа 17 строка 03 <=  Графа 8 строка 03|2 <= 1"};

        // Section 2.1.2
        QTest::newRow("2.1.2 course 1 with its disabled columns outside the sum")
            << 1 << 4 << 1 << "5=10 7=4 9=3 10=2 11=1 6=2 8=1 54=10 56=4 58=3 59=2 61=1 55=2 57=1"
            << QStringList{};
        // Courses take seven columns each, so course 2 starts at 12 and course 5 at 33. Columns
        // 14=5 and 35=2 satisfy the course sums, and 56=7 is their total. What remains is 6 over
        // 5, 3 over 2 and 9 over 7.
        QTest::newRow("2.1.2 rule 2 for courses 2 and 5, then rule 13")
            << 3 << 4 << 2 << "12=5 13=6 14=5 33=2 34=3 35=2 54=7 55=9 56=7"
            << QStringList{"Графа 13 строка 02 <= Графа 12 строка 02|6 <= 5",
                           "Графа 34 строка 02 <= Графа 33 строка 02|3 <= 2",
                           "Графа 55 строка 02 <=  Графа 54 строка 02|9 <= 7"};
        // The course sum is 1+0+0+1=2 against 3. Column 61 holds 2 while only column 53 feeds it,
        // with 1. Column 54=3 equals 56+61=1+2, so the totals sum stays quiet.
        QTest::newRow("2.1.2 course 7 sum") << 5 << 4 << 3 << "47=3 49=1 53=1 54=3 56=1 61=2"
            << QStringList{"Графа 47 строка 03 =  Сумме граф (49+51+52+53) строки 03|3 = 1+0+0+1",
                           "Графа 61 строка 03 =  Сумме граф (11+18+25+32+39+46+53) строки 03|2 = 0+0+0+0+0+0+1"};
        QTest::newRow("2.1.2 rule 16 only") << 1 << 4 << 1 << "60=1"
            << QStringList{"Сумма граф (56+58+59) строки 01 >= Графа 60 строки 01|0+0+0 >= 1"};
        // Column 56 is the one cell that is off, 3 where 4 is needed. It stands on the right of
        // one sum and on the left of another, so a single wrong cell gives two protocol rows.
        QTest::newRow("2.1.2 rule 6, not rule 5") << 1 << 4 << 1 << "5=4 7=4 54=4 56=3 8=0 14=0"
            << QStringList{"Графа 54 строка 01 =  Сумме граф (56+58+59+61) строки 01|4 = 3+0+0+0",
                           "Графа 56 строка 01 =  Сумме граф (7+14+21+28+35+42+49) строки 01|3 = 4+0+0+0+0+0+0"};
        QTest::newRow("2.1.2 rules 62 and 63") << 1 << 4 << 1 << "62=1 63=2"
            << QStringList{"Графа 62 строка 01 <=  Графа 54 строка 01|1 <= 0",
                           "Графа 63 строка 01 <=  Графа 54 строка 01|2 <= 0"};
        QTest::newRow("2.1.2 form 7 never visited") << 7 << 4 << 1 << "60=1" << QStringList{};

        // Section 2.1.3
        QTest::newRow("2.1.3 rule 1 and rule 2") << 1 << 5 << 1 << "6=3 5=2"
            << QStringList{"Графа 6 строка 01 <=  Графа 5 строка 01|3 <= 2",
                           "Графа 5 строка 01 =  Сумме граф (10+12+13+15) строки 01|2 = 0+0+0+0"};
        // The sum is 4+3+2+0=9. This case has 10 against it, the next has 8 and the third has 9,
        // so both directions and the equality itself are covered.
        QTest::newRow("2.1.3 rule 2, sum smaller") << 3 << 5 << 2 << "5=10 10=4 12=3 13=2"
            << QStringList{"Графа 5 строка 02 =  Сумме граф (10+12+13+15) строки 02|10 = 4+3+2+0"};
        QTest::newRow("2.1.3 rule 2, sum larger") << 3 << 5 << 2 << "5=8 10=4 12=3 13=2"
            << QStringList{"Графа 5 строка 02 =  Сумме граф (10+12+13+15) строки 02|8 = 4+3+2+0"};
        QTest::newRow("2.1.3 rule 2 holds") << 3 << 5 << 2 << "5=9 10=4 12=3 13=2" << QStringList{};
        // Column 10=6 keeps the equality of rule 2, and 2+2+2=6 meets column 5 exactly. Raising
        // column 9 to 3 in the next case gives 7 and breaks the rule.
        QTest::newRow("2.1.3 rule 3 equal sides hold") << 5 << 5 << 3 << "5=6 10=6 7=2 8=2 9=2" << QStringList{};
        QTest::newRow("2.1.3 rule 3") << 5 << 5 << 3 << "5=6 10=6 7=2 8=2 9=3"
            << QStringList{"Графа 5 строка 03 >=  Сумме граф (7+8+9) строки 03|6 >= 2+2+3"};
        // Unlike sections 2.1.1 and 2.1.2, this section includes form 7. The lists of forms differ
        // by section and can't be shared between them.
        QTest::newRow("2.1.3 form 7 visited") << 7 << 5 << 1 << "18=1"
            << QStringList{"Графа 18 строка 01 =  Сумме граф (20+22+23+25) строки 01|1 = 0+0+0+0"};
        QTest::newRow("2.1.3 form 0 never visited") << 0 << 5 << 1 << "18=1" << QStringList{};
        // Values are compared in tenths: 5.04 becomes 50 tenths, the same as 5, so the rule holds.
        QTest::newRow("2.1.3 5.04 against 5 holds") << 1 << 5 << 1 << "6=5.04 5=5 10=5" << QStringList{};
        // 5.06 becomes 51 tenths against 50, so the rule breaks, yet the text prints whole numbers
        // and reads "5 <= 5". The comparison and the display round separately.
        QTest::newRow("2.1.3 5.06 against 5 shows equal numbers") << 1 << 5 << 1 << "6=5.06 5=5 10=5"
            << QStringList{"Графа 6 строка 01 <=  Графа 5 строка 01|5 <= 5"};
        // Seven cells give nine rows, because columns 11 and 21 are each limited by two other
        // columns.
        QTest::newRow("2.1.3 rules 4 to 13") << 1 << 5 << 1
            << "11=1 14=1 16=1 17=1 24=1 21=1 26=1"
            << QStringList{"Графа 11 строка 01 <=  Графа 10 строка 01|1 <= 0",
                           "Графа 11 строка 01 <=  Графа 6 строка 01|1 <= 0",
                           "Графа 14 строка 01 <=  Сумме граф (10+12+13) строки 01|1 <= 0+0+0",
                           "Графа 16 строка 01 <=  Графа 5 строка 01|1 <= 0",
                           "Графа 17 строка 01 <=  Графа 5 строка 01|1 <= 0",
                           "Графа 24 строка 01 <=  Сумме граф (20+22+23) строки 01|1 <= 0+0+0",
                           "Графа 21 строка 01 <=  Графа 19 строка 01|1 <= 0",
                           "Графа 21 строка 01 <=  Графа 20 строка 01|1 <= 0",
                           "Графа 26 строка 01 <=  Графа 18 строка 01|1 <= 0"};

        // Section 2.1.4
        QTest::newRow("2.1.4 both rules") << 5 << 6 << 2 << "5=3 6=4 4=2"
            << QStringList{"Графа 5 строка 02 <=  Графа 4 строка 02|3 <= 2",
                           "Графа 6 строка 02 <=  Графа 4 строка 02|4 <= 2"};
        QTest::newRow("2.1.4 form 7 never visited") << 7 << 6 << 2 << "5=3" << QStringList{};
        // -0.4 rounds to -4 tenths, -0.6 to -6: violated; "0" shows no sign
        QTest::newRow("2.1.4 negative values") << 1 << 6 << 1 << "5=-0.4 4=-0.6"
            << QStringList{"Графа 5 строка 01 <=  Графа 4 строка 01|0 <= -1",
                           "Графа 6 строка 01 <=  Графа 4 строка 01|0 <= -1"};
        // The double nearest to 0.35 lies slightly below it, so it rounds to 3 tenths and the rule
        // holds. Multiplying by ten first would give exactly 3.5, then 4 tenths, and a false
        // violation.
        QTest::newRow("2.1.4 a stored 0.35 rounds to 0.3") << 1 << 6 << 1 << "5=0.35 4=0.3" << QStringList{};
        // The comparison is 25 tenths against 24. In the text the half goes up, so 2.5 prints as
        // 3; rounding to the even number would print "2 <= 2".
        QTest::newRow("2.1.4 2.5 shows as 3") << 1 << 6 << 1 << "5=2.5 4=2.4"
            << QStringList{"Графа 5 строка 01 <=  Графа 4 строка 01|3 <= 2"};

        // Section 2.1.5
        QTest::newRow("2.1.5 course 3 and the totals pair") << 1 << 7 << 1 << "9=2 10=3 19=2 20=3"
            << QStringList{"Графа 10 строка 01 <= Графа 9 строка 01|3 <= 2",
                           "Графа 20 строка 01 <= Графа 19 строка 01|3 <= 2"};
        // Only the course column is filled, so the total in column 19 is 0 against 7. The
        // violation shows up with the total on the left, even though that cell was not given.
        QTest::newRow("2.1.5 course column left out of the total") << 3 << 7 << 2 << "13=7"
            << QStringList{"Графа 19 строка 02 =  Сумме граф (5+7+9+11+13+15+17) строки 02|0 = 0+0+0+0+7+0+0"};
        // Columns 19=1 and 5=1 agree, and 20=1 does not exceed 19, so those rules hold. Column 20
        // then fails against its own sum of 0, and column 21=2 is above 19.
        QTest::newRow("2.1.5 disabled total and women") << 5 << 7 << 3 << "20=1 19=1 5=1 21=2"
            << QStringList{"Графа 20 строка 03 =  Сумме граф (6+8+10+12+14+16+18) строки 03|1 = 0+0+0+0+0+0+0",
                           "Графа 21 строка 03 <=  Графа 19 строка 03|2 <= 1"};
        QTest::newRow("2.1.5 form 7 never visited") << 7 << 7 << 1 << "10=3" << QStringList{};

        // Section 2.1.6
        QTest::newRow("2.1.6 form 7 visited") << 7 << 8 << 1 << "5=1 7=1 8=1"
            << QStringList{"Графа 5 строка 01 >=  Сумме граф (7+8+9) строки 01|1 >= 1+1+0"};
        QTest::newRow("2.1.6 rules 2 to 4") << 3 << 8 << 2 << "6=1 10=2 12=3 11=1"
            << QStringList{"Графа 6 строка 02 <=  Графа 5 строка 02|1 <= 0",
                           "Графа 10 строка 02 <=  Графа 5 строка 02|2 <= 0",
                           "Графа 12 строка 02 <=  Графа 11 строка 02|3 <= 1"};

        // Section 2.11
        QTest::newRow("2.11 rule 4, not rule 5") << 1 << 18 << 1 << "5=5 8=5 9=4 7=3"
            << QStringList{"Графа 9 строка 01 <=  Графа 7 строка 01|4 <= 3"};
        // Column 17=2 is reached by 18=1 and 33=1, the first and the last term, which proves that
        // both ends of the range are in the sum. The next case drops column 33 and falls short.
        QTest::newRow("2.11 rule 11 holds") << 1 << 18 << 3 << "5=2 8=2 7=2 9=2 17=2 18=1 33=1" << QStringList{};
        // The right side is "1" followed by fifteen "+0", sixteen terms to match the names. Zero
        // terms are printed too, so the two lists keep the same length.
        QTest::newRow("2.11 rule 11, sixteen terms") << 1 << 18 << 3 << "5=2 8=2 7=2 9=2 17=2 18=1"
            << QStringList{"Графа 17 строка 03 =  Сумме граф (" + sixteenRegions() + ") строки 03|2 = 1"
                           + QString("+0").repeated(15)};
        QTest::newRow("2.11 rule 1 both ways") << 1 << 18 << 2 << "5=3 8=1 10=1 13=1 15=1 16=1"
            << QStringList{"Графа 5 строка 02 =  Сумме граф (8+10+13+15+16) строки 02|3 = 1+1+1+1+1"};
        // Column 11 is checked against both 6 and 10 and gives two rows. Column 8=1 matches column
        // 5, which keeps the section's first sum quiet.
        QTest::newRow("2.11 rules 6 to 9") << 1 << 18 << 1 << "5=1 8=1 10=0 11=1 12=1 14=1"
            << QStringList{"Графа 11 строка 01 <=  Графа 6 строка 01|1 <= 0",
                           "Графа 11 строка 01 <=  Графа 10 строка 01|1 <= 0",
                           "Графа 12 строка 01 <=  Графа 10 строка 01|1 <= 0",
                           "Графа 14 строка 01 <=  Графа 13 строка 01|1 <= 0"};
        QTest::newRow("2.11 3.04 against 3 holds") << 1 << 18 << 1 << "5=3 10=3 12=3.04" << QStringList{};
        QTest::newRow("2.11 3.06 against 3") << 1 << 18 << 1 << "5=3 10=3 12=3.06"
            << QStringList{"Графа 12 строка 01 <=  Графа 10 строка 01|3 <= 3"};
        // Column 9=4 over an empty column 7 breaks a rule under form 1, as the first case of this
        // section shows with 4 over 3. Under form 3 the section is not run.
        QTest::newRow("2.11 form 3 never visited") << 3 << 18 << 1 << "9=4" << QStringList{};

        // Section 2.12
        QTest::newRow("2.12 row 6 block 5") << 7 << 19 << 6 << "24=10 25=9"
            << QStringList{"Графа 24 строка 06 =  Сумме граф (25+26+27+28) строки 06|10 = 9+0+0+0"};
        // Blocks are five columns wide, a total followed by its four parts, and start at 4, 9 and
        // so on up to 44. Block 1 has 1 against 0 and block 9 has 0 against 1; the empty blocks
        // between them hold as 0 = 0.
        QTest::newRow("2.12 first and last block") << 3 << 19 << 3 << "4=1 48=1"
            << QStringList{"Графа 4 строка 03 =  Сумме граф (5+6+7+8) строки 03|1 = 0+0+0+0",
                           "Графа 44 строка 03 =  Сумме граф (45+46+47+48) строки 03|0 = 0+0+0+1"};
        // 0.25 has an exact binary form, so this is a true tie and goes to the even digit, 2
        // tenths. With 0.75 in the next case the even digit is 8. Rounding halves up would pass
        // that case but fail this one.
        QTest::newRow("2.12 0.25 equals 0.2") << 1 << 19 << 3 << "4=0.25 5=0.2" << QStringList{};
        QTest::newRow("2.12 0.75 equals 0.8") << 1 << 19 << 3 << "4=0.75 5=0.8" << QStringList{};
        // The blocks cover columns 4 to 48, so filling the columns on either side of them must
        // change nothing.
        QTest::newRow("2.12 columns 3 and 49 never read") << 1 << 19 << 3 << "3=5 49=5" << QStringList{};
    }
    void rules()
    {
        QFETCH(int, vo);
        QFETCH(int, section);
        QFETCH(int, row);
        QFETCH(QString, cells);
        QFETCH(QStringList, expected);
        constexpr qlonglong kDic = 1234567;

        // Each data row gets its own fixture, so no rows or protocol entries carry over from one
        // case to the next.
        ChecksFixture f;
        f.setSpecRow(vo, section, row, kDic, cellsOf(cells));
        // the section's plain total row is never checked by these rules
        f.setRow(vo, section, row, cellsOf(cells));
        // runDic runs the speciality rules of this section. The total row stored just above holds
        // the same broken values, so if it were checked too, each violation would appear twice.
        const QList<ProtocolRow> got = f.runDic(section);
        QStringList texts;
        for (const ProtocolRow &r : got) {
            // Name and error text are joined to match the "Name|ERR" form of the table. A failed
            // QCOMPARE in this loop leaves the test at once, before the texts are compared.
            texts << r.name + QLatin1Char('|') + r.err;
            QCOMPARE(r.id, ChecksFixture::kOrg);
            QCOMPARE(r.form, ChecksFixture::kForm);
            QCOMPARE(r.vo, vo);
            QCOMPARE(r.section, section);
            QCOMPARE(r.strk, row);
            QCOMPARE(r.dicVal, int(kDic));
        }
        // Comparing whole lists catches a missing row, an extra row and a wrong order together.
        QCOMPARE(texts, expected);
    }

    // A negative value that rounds to 0: the speciality rules show "0", the
    // control ratios keep the sign ("-0").
    void negativeValueRoundingToZero()
    {
        ChecksFixture f;
        // Column 6 equals column 4, so only column 5 breaks its rule: -4 tenths against -6. That
        // makes first() the row of interest.
        f.setSpecRow(1, 6, 1, 9, {{5, -0.4}, {4, -0.6}, {6, -0.6}});
        QCOMPARE(f.runDic(6).first().err, QString("0 <= -1"));
        f.setRow(1, 6, 5, {{4, -0.4}});
        f.setRow(1, 6, 1, {{4, -0.6}});
        // The control rule compares row 05 with row 01 in column 4, again -0.4 against -0.6. The
        // size of one also shows that the speciality violation found above is not among these
        // rows.
        const QList<ProtocolRow> control = f.run(6);
        QCOMPARE(control.size(), 1);
        QCOMPARE(control[0].name, QString("Строка 05 <= cтрока 01 графа 4"));
        QCOMPARE(control[0].err, QString("-0 <= -1"));
    }

    // Groups without rules and values outside 3..19 write nothing.
    void groupsWithoutRules()
    {
        // The cells hold 9 against 1, values that break the rules of group 6. An empty result
        // therefore comes from the group having no rules, not from harmless data.
        ChecksFixture f;
        for (int s : {2, 9, 12, 17, 20})
            f.setSpecRow(1, s, 1, 77, {{4, 1}, {5, 9}, {6, 9}});
        // 9, 12 and 17 lie inside the range but have no rules, and the others lie outside it. Both
        // kinds must come back empty rather than raise an error.
        for (int k : {-1, 0, 2, 9, 12, 17, 20, 30})
            QVERIFY2(f.runDic(k).isEmpty(), qPrintable(QString::number(k)));
    }

    // Rows are visited form of study by form of study (in the group's order), then
    // in row and code order; every rule on every row.
    void rowOrder()
    {
        // The rows are stored out of order on purpose, so the expected order can't come from the
        // order of insertion.
        ChecksFixture f;
        f.setSpecRow(5, 6, 1, 10, {{5, 1}});
        f.setSpecRow(1, 6, 2, 5, {{5, 1}});
        f.setSpecRow(1, 6, 1, 900, {{5, 1}, {6, 1}});
        f.setSpecRow(1, 6, 1, 30, {{5, 1}});
        f.setSpecRow(3, 6, 3, 1, {{6, 1}});
        const QList<ProtocolRow> got = f.runDic(6);
        QStringList keys;
        for (const ProtocolRow &r : got)
            keys << QStringLiteral("%1/%2/%3:%4").arg(r.vo).arg(r.strk).arg(r.dicVal).arg(r.name.left(7));
        // Code 5 in row 2 comes after code 900 in row 1, since the row outranks the code. Code 900
        // gives both of its violations before the next row is visited. The extra parentheses keep
        // the commas in the braces from splitting the macro's arguments.
        QCOMPARE(keys, (QStringList{"1/1/30:Графа 5", "1/1/900:Графа 5", "1/1/900:Графа 6", "1/2/5:Графа 5",
                                    "3/3/1:Графа 6", "5/1/10:Графа 5"}));
    }

    // A cell without a value ends the run; the rows found before it stay.
    void cellWithoutValue()
    {
        // The rows are built by hand and passed to runRowGroup directly, because a list of cell
        // numbers, as used in the other tests, can't express a missing value.
        ChecksFixture f;
        ControlData::Row a;
        a.vo = 1;
        a.section = 6;
        a.row = 1;
        a.dic = 11;
        a.set(5, 3); // 3 <= 0: violated
        // A copy of the first row under another code, with column 4 missing. It comes second, so
        // the first row's violation is already written when the run stops.
        ControlData::Row b = a;
        b.dic = 12;
        b.setNull(4);
        const ControlData rows(ChecksFixture::kOrg, ChecksFixture::kForm, {a, b});
        // The protocol is emptied here because runRowGroup is called without the fixture's own run
        // methods, and the count below must cover this call alone.
        f.db().exec("DELETE FROM T_ERROR");
        try {
            runRowGroup(f.db(), rows, QString::number(ChecksFixture::kOrg), ChecksFixture::kForm, 6);
            QFAIL("a cell without a value must end the run");
        } catch (const CheckError &e) {
            // The message has to name both the column and the speciality code, so that the user
            // can find the cell among many rows of the same section.
            QVERIFY2(e.text().contains("графа 4"), qPrintable(e.text()));
            QVERIFY2(e.text().contains("код 12"), qPrintable(e.text()));
        }
        // The violation of code 11 is still there after the exception, so the run must not undo
        // its earlier writes when it fails.
        const QList<ProtocolRow> kept = f.protocol();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].dicVal, 11);
        // a value missing in a column no rule of the section reads does not matter
        ControlData::Row c = a;
        // Section 6 rules read columns 4, 5 and 6. Column 40 is outside them, so the run finishes
        // and reports the one violation, 3 over 0.
        c.setNull(40);
        const ControlData other(ChecksFixture::kOrg, ChecksFixture::kForm, {c});
        f.db().exec("DELETE FROM T_ERROR");
        runRowGroup(f.db(), other, QString::number(ChecksFixture::kOrg), ChecksFixture::kForm, 6);
        QCOMPARE(f.protocol().size(), 1);
    }

    // Faults in a catalogue file are reported with the file and line.
    void notationFaults_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("message");
        QTest::newRow("rowgroup outside 3..19") << "rowgroup 20\n  pass 1\n  end\nend\n" << "x.cat:1: rowgroup 20";
        QTest::newRow("cell of another row") << "rowgroup 3\n  pass 1\n    check C(3, 1, 4) <= D(5)\n"
                                                "      name \"a\"\n      err \"b\"\n  end\nend\n"
                                             << "x.cat:3: a rowgroup reads";
        QTest::newRow("D in a control group") << "group 3\n  pass 1\n    check D(4) <= C(3, 1, 5)\n"
                                                 "      name \"a\"\n      err \"b\"\n  end\nend\n"
                                              << "x.cat:3: D(c)";
        QTest::newRow("ROW in a control group") << "group 3\n  pass 1\n    check C(3, 1, 4) <= C(3, 1, 5)\n"
                                                   "      name \"a\" + ROW\n      err \"b\"\n  end\nend\n"
                                                << "x.cat:4: ROW";
        QTest::newRow("strk in a rowgroup") << "rowgroup 3\n  pass 1\n    check D(4) <= D(5) strk 2\n"
                                               "      name \"a\"\n      err \"b\"\n  end\nend\n"
                                            << "x.cat:3: a rowgroup check takes no strk";
        QTest::newRow("column outside 3..63") << "rowgroup 3\n  pass 1\n    check D(64) <= D(5)\n"
                                                 "      name \"a\"\n      err \"b\"\n  end\nend\n"
                                              << "x.cat:3: column 64";
        QTest::newRow("rowgroup twice") << "rowgroup 3\n  pass 1\n  end\nend\nrowgroup 3\n  pass 1\n  end\nend\n"
                                        << "x.cat:5: rowgroup 3 is already defined";
    }
    void notationFaults()
    {
        QFETCH(QString, source);
        QFETCH(QString, message);
        try {
            // The source is parsed under the name x.cat, without a file on disk. QFAIL returns
            // from the test if no exception comes, so a source that is accepted can't pass
            // unnoticed.
            Catalogue::fromSources({{"x.cat", source.toUtf8()}});
            QFAIL("the file must be refused");
        } catch (const CheckError &e) {
            QVERIFY2(e.text().startsWith(message), qPrintable(e.text()));
        }
    }

    // A control group and the rowgroup of the same number live side by side.
    void groupAndRowgroupOfOneNumber()
    {
        const Catalogue cat = Catalogue::fromSources(
            {{"x.cat", "group 6\n  pass 1\n    check C(6, 5, 4) <= C(6, 1, 4)\n      name \"c\"\n      err \"e\"\n"
                       "  end\nend\nrowgroup 6\n  pass 3, 1\n    check D(5) <= D(4)\n"
                       "      name \"r\" + ROW\n      err V(D(5))\n  end\nend\n"}});
        // The group has one check in one pass. The rowgroup also has one check, but "pass 3, 1"
        // expands it once per form of study, which gives two. The size_t casts are there because
        // QCOMPARE needs both sides to have the same type.
        QCOMPARE(cat.group(6).size(), size_t(1));
        QCOMPARE(cat.rowGroup(6).size(), size_t(2));
        QCOMPARE(cat.rowPasses(6).size(), size_t(2));
        QCOMPARE(cat.rowPasses(6)[0].v, 3); // in the order written
        QCOMPARE(cat.rowGroups(), QList<int>{6});
    }
};

QTEST_GUILESS_MAIN(TestRowChecks)
#include "tst_rowchecks.moc"
