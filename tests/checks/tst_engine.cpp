// The engine on small catalogues of its own: parsing, reading kinds, rounding,
// texts, skipping, the protocol row and failures.

#include "checks_fixture.h"
#include "data/transaction.h"

#include <QtTest>

using namespace qira;
using namespace qira::checks;
using qira::testing::ChecksFixture;
using qira::testing::ProtocolRow;

namespace {

// Wraps the text as a single source named test.cat, so the positions in parse errors begin with
// "test.cat:" and the line number counted from the start of src.
Catalogue cat(const QString &src)
{
    return Catalogue::fromSources({{QStringLiteral("test.cat"), src.toUtf8()}});
}

// A group-5 catalogue with one pass over v = 1 holding the given statements.
Catalogue pass1(const QString &body)
{
    return cat(QStringLiteral("group 5\n pass 1\n") + body + QStringLiteral("\n end\nend\n"));
}

// Reduces protocol rows to their err texts in the same order, so one comparison checks the number
// of rows, their order and their wording.
QStringList errs(const QList<ProtocolRow> &rows)
{
    QStringList out;
    for (const ProtocolRow &r : rows)
        out << r.err;
    return out;
}

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with the one of the same name ending
// in _data, which supplies its rows. The slots share no members: those that need a database build
// their own ChecksFixture, so rows set in one case can't reach another.
class TestEngine : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a faulty source, the prefix its error must start with (file and line) and a
    // fragment the message must contain. The line numbers count the \n marks in src, so adding a
    // line to a source moves the expected position.
    void parseErrorsNameFileAndLine_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("what");
        QTest::newRow("no end") << "group 1\n pass 0\n" << "test.cat:2:" << "no 'end'";
        QTest::newRow("check without err") << "group 1\npass 0\ncheck C(1,1,3) = 0\nname \"x\"\nend\nend"
                                           << "test.cat:3:" << "'err' line";
        QTest::newRow("bad relation") << "group 1\npass 0\ncheck C(1,1,3) < 0\nname \"x\"\nerr \"y\"\nend\nend"
                                      << "test.cat:3:" << "relation";
        QTest::newRow("unknown name") << "group 1\npass 0\ncheck C(1,q,3) = 0\nname \"x\"\nerr \"y\"\nend\nend"
                                      << "test.cat:3:" << "unknown name q";
        QTest::newRow("number in text") << "group 1\npass 0\nfor r = 1..2\ncheck C(1,r,3) = 0\nname \"x\" + r\n"
                                           "err \"y\"\nend\nend\nend"
                                        << "test.cat:5:" << "N(r)";
        QTest::newRow("group out of range") << "group 30\npass 0\nend\nend" << "test.cat:1:" << "0..29";
        QTest::newRow("column out of range") << "group 1\npass 0\ncheck C(1,1,64) = 0\nname \"x\"\nerr \"y\"\nend\nend"
                                             << "test.cat:3:" << "3..63";
        QTest::newRow("string not closed") << "group 1\npass 0\ncheck C(1,1,3) = 0\nname \"x\nerr \"y\"\nend\nend"
                                           << "test.cat:4:" << "not closed";
        // The first tuple (1, 2) fits the two names; the second, (3), has one item. One misfit
        // later in the list is enough to refuse the loop.
        QTest::newRow("tuple size") << "group 1\npass 0\nfor (a, b) in (1, 2), (3)\nend\nend\nend" << "test.cat:3:"
                                    << "1 items for 2 names";
        QTest::newRow("stray name") << "group 1\npass 0\nname \"x\"\nend\nend" << "test.cat:3:" << "without a check";
    }
    void parseErrorsNameFileAndLine()
    {
        QFETCH(QString, src);
        QFETCH(QString, where);
        QFETCH(QString, what);
        // A source that parses without error reaches QFAIL, so a rule that stops being enforced
        // fails here instead of passing unnoticed.
        try {
            cat(src);
            QFAIL("no error");
        } catch (const CheckError &e) {
            QVERIFY2(e.text().startsWith(where), qPrintable(e.text()));
            QVERIFY2(e.text().contains(what), qPrintable(e.text()));
        }
    }

    // Windows line ends and a byte-order mark change nothing.
    void lineEndsAndByteOrderMark()
    {
        // Raw bytes go straight to fromSources, without the QString step in cat(). A hex escape in
        // C++ takes in every hex digit that follows, so \xBF ends correctly only because "g" isn't
        // one; a first word starting with a to f would be swallowed.
        const QByteArray src = "\xEF\xBB\xBFgroup 1\r\npass 0\r\ncheck C(1, 1, 3) = 0\r\nname \"n\"\r\nerr \"e\"\r\nend\r\nend\r\n";
        const Catalogue c = Catalogue::fromSources({{"w.cat", src}});
        QCOMPARE(int(c.group(1).size()), 1);
        // Comparing the whole name also shows that no carriage return has stuck to it.
        QCOMPARE(c.group(1)[0].name.constant(), QStringLiteral("n"));
    }

    // Both sources are valid alone and hold no checks; the repeated group number is enough for the
    // refusal.
    void sameGroupInTwoFilesIsRefused()
    {
        const QByteArray g = "group 3\npass 1\nend\nend\n";
        QVERIFY_THROWS_EXCEPTION(CheckError, Catalogue::fromSources({{"a.cat", g}, {"b.cat", g}}));
    }

    // Loops, tuples, lets, ifs and line continuation expand in the written order.
    void expansionOrder()
    {
        // With a = 4 and r = 2, col is 2*4 - 2 = 6, and r = 1 gives 7; a = 6 then gives 10 and 11.
        // The "if" admits the inner check in pass 1 only, while the tail check is made in passes 1
        // and 3.
        const Catalogue c = cat(QStringLiteral(
            "group 2\n"
            "pass 1, 3\n"
            "  for (a, nm) in (4, \"x\"),\n"
            "                 (6, \"y\")\n"
            "    for r in 2, 1\n"
            "      let col = 2*a - r\n"
            "      if v == 1\n"
            "        check C(2, r, col) = C0(2, r, col) strk r\n"
            "          name nm + \" \" + N(col) +\n"
            "               \" \" + NN(r)\n"
            "          err \"e\"\n"
            "      end\n"
            "    end\n"
            "  end\n"
            "  check C(2, 1, 3) >= 1 skip\n"
            "    name \"tail\" + N(v)\n"
            "    err \"e\"\n"
            "end\nend\n"));
        // Each entry reads v|strk|name|first cell, the cell being printed as (form of study,
        // section, row, column). A check written without strk shows 0 there.
        QStringList got;
        for (const Check &k : c.group(2))
            got << QStringLiteral("%1|%2|%3|%4").arg(k.v).arg(k.strk).arg(k.name.constant(),
                                                                            k.valueCells().first().toString());
        // The whole body is expanded for v = 1 before v = 3 begins, and r keeps the written order
        // 2, 1 instead of being sorted.
        const QStringList want = {"1|2|x 6 02|(1,2,2,6)", "1|1|x 7 01|(1,2,1,7)", "1|2|y 10 02|(1,2,2,10)",
                                  "1|1|y 11 01|(1,2,1,11)", "1|0|tail1|(1,2,1,3)", "3|0|tail3|(3,2,1,3)"};
        QCOMPARE(got, want);
        // C0 reads form of study 0 whatever the pass
        QCOMPARE(c.group(2)[0].valueCells().at(1).toString(), QStringLiteral("(0,2,2,6)"));
    }

    // Both sides rounded to tenths (hundredths with dec2), ties to even, exact product.
    void comparisonRounding_data()
    {
        // The violated column says whether the rule must produce a protocol row for cells a and b.
        // Values are picked close to the rounding limits, where a change of method would flip the
        // answer.
        QTest::addColumn<QString>("rel");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<bool>("violated");
        QTest::newRow("10.04 = 10") << "=" << 10.04 << 10.0 << false;
        QTest::newRow("10.06 = 10") << "=" << 10.06 << 10.0 << true;
        // A true tie: 0.25 is exact in binary, so 2.5 tenths goes to the even 2 and matches 0.2.
        // The next row goes the other way, 7.5 tenths to the even 8.
        QTest::newRow("0.25 = 0.2") << "=" << 0.25 << 0.2 << false;
        QTest::newRow("0.75 = 0.8") << "=" << 0.75 << 0.8 << false;
        // The double nearest 0.35 lies slightly below it, so the exact product with 10 is just
        // under 3.5 and rounds to 3. An ordinary double multiplication gives exactly 3.5, which
        // would go to 4 and report a violation.
        QTest::newRow("0.35 = 0.3") << "=" << 0.35 << 0.3 << false;
        QTest::newRow("2.5 = 3.4") << "=" << 2.5 << 3.4 << true;
        QTest::newRow("5.06 <= 5") << "<=" << 5.06 << 5.0 << true;
        QTest::newRow("5.04 <= 5") << "<=" << 5.04 << 5.0 << false;
        QTest::newRow("4.96 >= 5") << ">=" << 4.96 << 5.0 << false;
        QTest::newRow("4.94 >= 5") << ">=" << 4.94 << 5.0 << true;
        QTest::newRow("dec2 1.004 = 1") << "= dec2" << 1.004 << 1.0 << false;
        QTest::newRow("dec2 1.006 = 1") << "= dec2" << 1.006 << 1.0 << true;
        // Tells the two precisions apart: in tenths 1.04 would become 1.0 and agree, in hundredths
        // it stays 1.04 and differs.
        QTest::newRow("dec2 1.04 = 1") << "= dec2" << 1.04 << 1.0 << true;
        // For iff a value counts as zero after rounding: 0.04 becomes 0.0, while 0.06 in the next
        // row becomes 0.1 and counts as non-zero. The sizes of two non-zero sides don't matter.
        QTest::newRow("iff both zero") << "iff" << 0.04 << 0.0 << false;
        QTest::newRow("iff both non-zero") << "iff" << 0.06 << 5.0 << false;
        QTest::newRow("iff one zero") << "iff" << 0.04 << 5.0 << true;
        // The small negative value also rounds to zero, so only the left side is non-zero and the
        // rule is broken.
        QTest::newRow("iff other zero") << "iff" << 3.0 << -0.04 << true;
        QTest::newRow("negative") << "=" << -0.25 << -0.2 << false;
    }
    void comparisonRounding()
    {
        QFETCH(QString, rel);
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(bool, violated);
        // "= dec2" splits into the relation and its modifier. For a bare relation parts.value(1)
        // returns an empty string, where parts[1] would be out of range.
        const QStringList parts = rel.split(QLatin1Char(' '));
        const Catalogue c = pass1(QStringLiteral("check C(5, 1, 3) %1 C(5, 1, 4) %2\nname \"n\"\nerr F0(C(5, 1, 3)) + \" ? \" "
                                                 "+ F0(C(5, 1, 4))")
                                      .arg(parts[0], parts.value(1)));
        ChecksFixture f;
        // Both cells lie in one row, form of study 1, section 5, row 1, as the check reads columns
        // 3 and 4 there.
        f.setRow(1, 5, 1, {{3, a}, {4, b}});
        const QList<ProtocolRow> rows = f.run(5, c);
        QCOMPARE(rows.size(), violated ? 1 : 0);
    }

    // Membership is judged after rounding to tenths: 1.04 becomes 1.0 and is in the list, 1.06
    // becomes 1.1 and isn't. A row that is present with 0 is not skipped and breaks the rule.
    void codeList_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("violated");
        QTest::newRow("1") << 1.0 << false;
        QTest::newRow("1.04") << 1.04 << false;
        QTest::newRow("2") << 2.0 << false;
        QTest::newRow("1.06") << 1.06 << true;
        QTest::newRow("0") << 0.0 << true;
        QTest::newRow("3") << 3.0 << true;
    }
    void codeList()
    {
        QFETCH(double, x);
        QFETCH(bool, violated);
        const Catalogue c = cat(QStringLiteral("group 1\npass 0\ncheck C(1, 5, 3) in 1, 2 strk 5 skip\n"
                                               "name \"Графа 3 строка 05\"\nerr \"= \" + F0(C(1, 5, 3))\nend\nend"));
        ChecksFixture f;
        f.setRow(0, 1, 5, {{3, x}});
        const QList<ProtocolRow> rows = f.run(1, c);
        QCOMPARE(rows.size(), violated ? 1 : 0);
        if (violated) {
            QCOMPARE(rows[0].strk, 5);
            QCOMPARE(rows[0].section, 1);
            QCOMPARE(rows[0].vo, 0);
        }
        // A missing cell would read as 0, which isn't in the list, so without skip this run would
        // report a violation.
        f.removeRow(0, 1, 5);
        QVERIFY(f.run(1, c).isEmpty()); // skipped without its row
    }

    // The text functions, with rows present and missing.
    void texts_data()
    {
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("rows");  // "r:value" for rows of section 5, column 3; missing rows left out
        QTest::addColumn<QString>("expected");
        // Square brackets around a format give the number when its row exists and empty text when
        // it doesn't. The unbracketed form below writes 0 for the same missing row.
        QTest::newRow("bracket, row present") << "[F0(C(5, 1, 3))] + \" = \" + [F0(C(5, 2, 3))]" << "1:4,2:5"
                                              << "4 = 5";
        QTest::newRow("bracket, left row missing") << "[F0(C(5, 1, 3))] + \" = \" + [F0(C(5, 2, 3))]" << "2:12"
                                                   << " = 12";
        QTest::newRow("plain format, row missing") << "F0(C(5, 1, 3)) + \" = \" + F0(C(5, 2, 3))" << "2:12"
                                                   << "0 = 12";
        QTest::newRow("sumtxt middle missing") << "SUMTXT(F0; +C(5, 1, 3) +C(5, 2, 3) +C(5, 3, 3))" << "1:5,3:7"
                                               << "5+0+7";
        // The first term's plus sign is dropped, so a missing first row leaves a bare 0 before
        // "-5-7". A leading minus is kept, as the next case shows.
        QTest::newRow("sumtxt first missing, minus") << "SUMTXT(F0; +C(5, 1, 3) -C(5, 2, 3) -C(5, 3, 3))"
                                                     << "2:5,3:7" << "0-5-7";
        // Text rounding differs from comparison rounding: the tie 2.25 is written 2,3 here, where
        // ties to even would give 2,2. The decimal separator is a comma.
        QTest::newRow("sumtxt leading minus kept") << "SUMTXT(F1; -C(5, 1, 3) +C(5, 2, 3))" << "1:2.25,2:1"
                                                   << "-2,3+1,0";
        QTest::newRow("sumtxt whole numbers") << "SUMTXT(I; +C(5, 1, 3) +C(5, 2, 3))" << "1:2.5,2:3.5" << "2+4";
        // A missing term is written as a plain 0, not 0,00, even though the present one has two
        // decimals.
        QTest::newRow("sumtxt missing in F2 is 0") << "SUMTXT(F2; +C(5, 1, 3) +C(5, 2, 3))" << "1:0.125"
                                                   << "0,13+0";
        QTest::newRow("join") << "JOIN(F0; C(5, 1, 3), C(5, 2, 3))" << "1:1.5,2:2" << "2+2";
        // Row 2 is missing, and that empties the whole bracketed JOIN although row 1 has a value.
        QTest::newRow("join in brackets, missing") << "\"<\" + [JOIN(F0; C(5, 1, 3), C(5, 2, 3))] + \">\"" << "1:1"
                                                   << "<>";
        // The cells are added first, 0.4 + 0.4 = 0.8, and then rounded to 1. Formatting each one
        // separately would turn both into 0.
        QTest::newRow("sum formatted once") << "F0(C(5, 1, 3) + C(5, 2, 3))" << "1:0.4,2:0.4" << "1";
        QTest::newRow("whole number") << "I(C(5, 1, 3))" << "1:2.5" << "2";
        // N writes the number as it is, NN pads it to two digits; 12 is already wide enough and
        // stays unchanged.
        QTest::newRow("numbers in text") << "N(7) + \" \" + NN(7) + \" \" + NN(12) + \" строка 0\" + N(3)" << ""
                                         << "7 07 12 строка 03";
        // Escaped twice, once for C++ and once for the catalogue. The parser receives "a\"b\\c"
        // and must produce a"b\c.
        QTest::newRow("escapes") << "\"a\\\"b\\\\c\"" << "" << "a\"b\\c";
    }
    void texts()
    {
        QFETCH(QString, err);
        QFETCH(QString, rows);
        QFETCH(QString, expected);
        // The check has no skip, so rows missing from the text don't suppress it. It tests row 9,
        // which none of the cases use, and therefore fires whatever rows they set.
        const Catalogue c = pass1(QStringLiteral("check C(5, 9, 3) = 1\nname \"n\"\nerr ") + err);
        ChecksFixture f;
        f.setRow(1, 5, 9); // the checked cell: 0, so the rule is violated
        // SkipEmptyParts makes an empty rows string mean no rows; otherwise one empty entry would
        // reach kv[1], which it doesn't have.
        for (const QString &r : rows.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList kv = r.split(QLatin1Char(':'));
            f.setRow(1, 5, kv[0].toInt(), {{3, kv[1].toDouble()}});
        }
        QCOMPARE(errs(f.run(5, c)), QStringList{expected});
    }

    // skip: any row the rule reads; skip (s, r): only the rows named.
    void skipping()
    {
        // Row 2 is never set, so the first three rules compare 4 with 0 and are all broken; only
        // their skip clauses decide what is reported. The last rule tests row 3 but its text reads
        // row 4, which shows that cells read by the err text count for skip too.
        const Catalogue c = pass1(QStringLiteral(
            "check C(5, 1, 3) = C(5, 2, 3) skip\nname \"all\"\nerr \"\"\n"
            "check C(5, 1, 3) = C(5, 2, 3) skip (5, 1)\nname \"first\"\nerr \"\"\n"
            "check C(5, 1, 3) = C(5, 2, 3)\nname \"none\"\nerr \"\"\n"
            "check C(5, 3, 3) = 0 skip\nname \"text row\"\nerr F0(C(5, 4, 3))\n"));
        ChecksFixture f;
        f.setRow(1, 5, 1, {{3, 4}});
        f.setRow(1, 5, 3, {{3, 4}});
        QStringList names;
        for (const ProtocolRow &r : f.run(5, c))
            names << r.name;
        QCOMPARE(names, (QStringList{"first", "none"}));
        // With row 4 present the text rule is reported. "all" remains absent because row 2 is
        // still missing.
        f.setRow(1, 5, 4);
        names.clear();
        for (const ProtocolRow &r : f.run(5, c))
            names << r.name;
        QCOMPARE(names, (QStringList{"first", "none", "text row"}));
    }

    // Cstar: the first row in key order with that section and row, any form of study.
    void anyFormOfStudy()
    {
        const Catalogue c = cat(QStringLiteral(
            "group 21\npass 0\ncheck Cstar(21, 7, 13) iff Cstar(21, 7, 3) strk 7 skip\n"
            "name \"iff\"\nerr F1(Cstar(21, 7, 13)) + \"; \" + F0(Cstar(21, 7, 3))\nend\nend"));
        ChecksFixture f;
        QVERIFY(f.run(21, c).isEmpty()); // no row: skipped
        // The two rows would give different answers. In form 3 the 0.04 rounds to zero against 5,
        // so the rule is broken; in form 5 both values are non-zero and it would hold. A violation
        // therefore proves that the first row was read.
        f.setRow(3, 21, 7, {{13, 0.04}, {3, 5}});
        f.setRow(5, 21, 7, {{13, 2}, {3, 5}});
        QList<ProtocolRow> rows = f.run(21, c);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].err, QStringLiteral("0,0; 5"));
        // The protocol carries the pass's 0, not the form of study 3 of the row that was found.
        QCOMPARE(rows[0].vo, 0);
        QCOMPARE(rows[0].strk, 7);
        f.setRow(1, 21, 7, {{13, 1}, {3, 1}}); // now the first in key order, and it holds
        QVERIFY(f.run(21, c).isEmpty());
    }

    // P(r): the database's sum over all the organisation's plain rows of every form
    // of study and every form; other organisations and speciality rows do not count.
    void databaseSum()
    {
        const Catalogue c = cat(QStringLiteral("group 0\npass 0\nfor r = 1..2\ncheck C(2, r, 5) = P(r)\n"
                                               "name \"r\" + N(r)\nerr F0(C(2, r, 5)) + \" = \" + F0(P(r))\nend\nend\nend"));
        ChecksFixture f;
        QVERIFY(f.run(0, c).isEmpty()); // no rows at all: 0 = 0
        // For r = 1 the sum is 4 + 3 + 2.5 + 0.5 = 10, equal to this cell, so the rule holds. It
        // takes column 54 of section 4 and column 19 of section 7, from form 9999 as well.
        f.setRow(0, 2, 1, {{5, 10}});
        f.setRow(1, 4, 1, {{54, 4}});
        f.setRow(3, 7, 1, {{19, 3}});
        f.setRow(1, 4, 1, {{54, 2.5}}, ChecksFixture::kOrg, 9999);
        f.setRow(5, 7, 1, {{19, 0.5}}, ChecksFixture::kOrg, 9999);
        // Belongs to P(2) alone. Section 2 has no row 2, so that side reads 0 and the report is "0
        // = 100".
        f.setRow(1, 4, 2, {{54, 100}}); // another row number
        f.setRow(1, 4, 1, {{19, 100}}); // another column... of the same row
        f.db().exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID) VALUES (1002, 1002)");
        f.setRow(1, 4, 1, {{54, 1000}}, 1002);
        // This row and the one for organisation 1002 each hold 1000, so counting either by mistake
        // would be obvious in the sum.
        f.setSpecRow(1, 4, 1, 77, {{54, 1000}});
        QList<ProtocolRow> rows = f.run(0, c);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].name, QStringLiteral("r2"));
        QCOMPARE(rows[0].err, QStringLiteral("0 = 100"));
        // Breaking the equality for r = 1 makes its computed sum visible in the text: "11 = 10".
        f.setCell(0, 2, 1, 5, 11);
        rows = f.run(0, c);
        QCOMPARE(errs(rows), (QStringList{"11 = 10", "0 = 100"}));
    }

    // The protocol row: eight values in field order, rows in evaluation order, and
    // nothing removed between calls.
    void protocolRows()
    {
        const Catalogue c = cat(QStringLiteral(
            "group 4\npass 1, 3\nfor r = 5..6\ncheck C(4, r, 5) <= 0 strk r\nname \"r\" + N(r)\nerr F0(C(4, r, 5))\n"
            "end\nend\nend\n"));
        ChecksFixture f;
        // Form 1 has no row 5; its cell reads 0, satisfies <= 0 and leaves no protocol row. The
        // three rows that do appear come pass by pass, then by r.
        f.setRow(1, 4, 6, {{5, 1}});
        f.setRow(3, 4, 5, {{5, 2}});
        f.setRow(3, 4, 6, {{5, 3}});
        const QList<ProtocolRow> rows = f.run(4, c);
        const QList<ProtocolRow> want = {{1001, 2306, 1, 4, 6, 0, "r6", "1"},
                                         {1001, 2306, 3, 4, 5, 0, "r5", "2"},
                                         {1001, 2306, 3, 4, 6, 0, "r6", "3"}};
        QCOMPARE(rows, want);
        // a second call appends the same rows again
        const ControlData data = f.load();
        // Called directly on the engine, which only appends: whoever wants a fresh protocol has to
        // clear the old rows first.
        runRatioGroup(f.db(), data, QStringLiteral("1001"), 2306, 4, c);
        QCOMPARE(f.protocol(), want + want);
    }

    // The numbers -1 and 30 lie just outside 0..29, while 7 is valid but absent from the
    // catalogue. The only rule, in group 5, would be broken on the empty data, so an empty
    // protocol shows that it wasn't run by mistake.
    void groupsOutsideTheRangeDoNothing_data()
    {
        QTest::addColumn<int>("group");
        QTest::newRow("-1") << -1;
        QTest::newRow("30") << 30;
        QTest::newRow("a group with no file") << 7;
    }
    void groupsOutsideTheRangeDoNothing()
    {
        QFETCH(int, group);
        const Catalogue c = pass1(QStringLiteral("check C(5, 1, 3) = 1\nname \"n\"\nerr \"e\""));
        ChecksFixture f;
        const ControlData data = f.load();
        runRatioGroup(f.db(), data, QStringLiteral("1001"), 2306, group, c);
        QVERIFY(f.protocol().isEmpty());
    }

    // A cell without a value ends the call with a clear error; the rows written
    // before it stay, committed.
    void cellWithoutValueEndsTheCall()
    {
        const Catalogue c = pass1(QStringLiteral(
            "for r = 1..3\ncheck C(5, r, 3) = 1\nname \"r\" + N(r)\nerr F0(C(5, r, 3))\nend"));
        ChecksFixture f;
        // Built in memory so that one cell can be marked null. Column 3 of the other rows reads 0,
        // which breaks the "= 1" rule and makes each of them write a protocol row.
        std::vector<ControlData::Row> rows(3);
        for (int i = 0; i < 3; ++i) {
            rows[i].vo = 1;
            rows[i].section = 5;
            rows[i].row = i + 1;
        }
        // Index 1 is row number 2: r1 is already written when the null is met, and r3 is never
        // evaluated.
        rows[1].setNull(3);
        const ControlData data(ChecksFixture::kOrg, ChecksFixture::kForm, rows);
        try {
            runRatioGroup(f.db(), data, QStringLiteral("1001"), 2306, 5, c);
            QFAIL("no error");
        } catch (const CheckError &e) {
            // The message must name both the column and the row, so that the user can find the
            // cell to fill in.
            QVERIFY2(e.text().contains(QStringLiteral("графа 3")), qPrintable(e.text()));
            QVERIFY2(e.text().contains(QStringLiteral("строка 2")), qPrintable(e.text()));
        }
        QCOMPARE(f.protocol().size(), 1);
        QCOMPARE(f.protocol().first().name, QStringLiteral("r1"));
        // committed: no transaction is left open
        QCOMPARE(f.db().transactionDepth(), 0);
    }

    // A busy file (another connection reading) refuses the protocol's COMMIT: the
    // run fails with the database's error, keeps no half-written protocol, leaves
    // no transaction open, and the next run writes its rows. A cell without a
    // value ending the run under the same conditions still reports the cell.
    void busyDatabaseFailsCleanly_data()
    {
        // nullCell makes the run end with a CheckError; allGroups selects runRatioGroups instead
        // of runRatioGroup. Group 5 is the only group in the catalogue, so both calls should write
        // the same rows.
        QTest::addColumn<bool>("nullCell");
        QTest::addColumn<bool>("allGroups");
        QTest::newRow("one group") << false << false;
        QTest::newRow("all groups") << false << true;
        QTest::newRow("cell without value") << true << false;
    }
    void busyDatabaseFailsCleanly()
    {
        QFETCH(bool, nullCell);
        QFETCH(bool, allGroups);
        const Catalogue c = pass1(QStringLiteral(
            "for r = 1..3\ncheck C(5, r, 3) = 1\nname \"r\" + N(r)\nerr F0(C(5, r, 3))\nend"));
        ChecksFixture f;
        std::vector<ControlData::Row> rows(3);
        for (int i = 0; i < 3; ++i) {
            rows[i].vo = 1;
            rows[i].section = 5;
            rows[i].row = i + 1;
        }
        // Here the null is in the third row, so two violations are pending when the run stops.
        if (nullCell)
            rows[2].setNull(3);
        const ControlData data(ChecksFixture::kOrg, ChecksFixture::kForm, rows);
        auto run = [&] {
            if (allGroups)
                runRatioGroups(f.db(), data, QStringLiteral("1001"), 2306, c);
            else
                runRatioGroup(f.db(), data, QStringLiteral("1001"), 2306, 5, c);
        };

        // Without a wait the refused commit returns at once; a longer timeout would only delay the
        // same failure, since the reader doesn't let go during the run.
        f.db().setBusyTimeout(0);
        Database reader(QStringLiteral("busy-reader"));
        reader.connect(f.path());
        {
            // T_ERROR is empty, so the two constant rows keep the query unfinished: after the
            // first next() one row is still to come and the read lock stays held. The query must
            // live in this inner block, because its destruction at the closing brace releases the
            // lock.
            QSqlQuery read = reader.exec(QStringLiteral("SELECT ID FROM T_ERROR UNION ALL SELECT 1 UNION ALL SELECT 2"));
            QVERIFY(read.next()); // an open read: the writer cannot commit
            if (nullCell) {
                // Two things go wrong here, the null cell and the refused commit. The CheckError
                // has to win, as it names what the user can correct.
                QVERIFY_THROWS_EXCEPTION(CheckError, run());
            } else {
                try {
                    run();
                    QFAIL("the run reported success on a busy database");
                } catch (const DbError &e) {
                    QVERIFY2(e.text().contains(QStringLiteral("locked")), qPrintable(e.text()));
                }
            }
            QCOMPARE(f.db().transactionDepth(), 0);
        }
        // Counted through the second connection, which sees committed rows only. For the null cell
        // too, the two pending rows are gone.
        QCOMPARE(reader.scalar(QStringLiteral("SELECT COUNT(*) FROM T_ERROR")).toInt(), 0);

        // The file free again, the same run writes its protocol.
        if (nullCell)
            QVERIFY_THROWS_EXCEPTION(CheckError, run());
        else
            run();
        // Three broken rules give three rows; with the null in row 3 only the first two are
        // written. The exact count also shows that nothing from the refused run came back.
        QCOMPARE(reader.scalar(QStringLiteral("SELECT COUNT(*) FROM T_ERROR")).toInt(), nullCell ? 2 : 3);
    }

    // Inside a caller's transaction the rows join it.
    void callersTransaction()
    {
        const Catalogue c = pass1(QStringLiteral("check C(5, 1, 3) = 1\nname \"n\"\nerr \"e\""));
        ChecksFixture f;
        const ControlData data = f.load();
        {
            // The transaction is never committed, so leaving the block rolls it back. The broken
            // rule's row disappears with it, which it wouldn't if the engine had committed on its
            // own.
            Transaction tx(f.db());
            runRatioGroup(f.db(), data, QStringLiteral("1001"), 2306, 5, c);
        }
        QVERIFY(f.protocol().isEmpty());
    }

    void badOrganisationCode()
    {
        const Catalogue c = pass1(QStringLiteral("check C(5, 1, 3) = 1\nname \"n\"\nerr \"e\""));
        ChecksFixture f;
        const ControlData data = f.load();
        // The code must be a number. The rule itself would be broken on the empty data, so the
        // empty protocol shows that the refusal comes before anything is written.
        QVERIFY_THROWS_EXCEPTION(CheckError, runRatioGroup(f.db(), data, QStringLiteral("10x"), 2306, 5, c));
        QVERIFY(f.protocol().isEmpty());
    }

    // The control query: plain rows of this organisation and form only, in key order.
    void controlDataHoldsThePlainRows()
    {
        ChecksFixture f;
        // Form of study 3 is inserted before 1, so finding 1 at the front of rows() shows sorting
        // by key, not insertion order.
        f.setRow(3, 9, 2, {{17, 1.5}});
        f.setRow(1, 9, 2, {{63, 2}});
        // Has the same form of study, section and row as the one above but belongs to form 9999.
        // If it were loaded, the size would no longer be 2.
        f.setRow(1, 9, 2, {{3, 7}}, ChecksFixture::kOrg, 9999);
        f.setSpecRow(1, 9, 3, 5);
        const ControlData d = f.load();
        QCOMPARE(d.rows().size(), size_t(2));
        QCOMPARE(d.rows()[0].vo, 1);
        QVERIFY(d.find(1, 9, 2));
        QCOMPARE(d.find(1, 9, 2)->value(63), 2.0);
        QCOMPARE(d.find(3, 9, 2)->value(17), 1.5);
        QVERIFY(!d.find(1, 9, 3));
        // Forms 1 and 3 both have this section and row; the lookup returns the first in key order,
        // the rule Cstar relies on.
        QCOMPARE(d.findAnyForm(9, 2)->vo, 1);
    }

    // The compiled-in catalogue parses and holds group 0.
    void builtinCatalogue()
    {
        // A syntax error in the compiled-in text would surface here as an exception and fail the
        // test.
        const Catalogue &c = Catalogue::builtin();
        QVERIFY(c.groups().contains(0));
        QVERIFY(!c.group(0).empty());
    }
};

// Supplies a main() without a GUI application, so the tests run without a display. The moc include
// after it is needed because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
