// The data hash over a small fixture, the expected texts put together by hand.
#include "exchange/datahash.h"
#include "pkgfixture.h"

#include <QTest>

using namespace qira::exchange;

namespace {

// n "0" field texts.
QString zeros(int n) { return QStringLiteral("0").repeated(n); }

} // namespace

class TestDataHash : public QObject {
    Q_OBJECT
private slots:
    void oneOrganisation();
    void consolidated();
    void rowsThatDoNotCount();
    void md5_data();
    void md5();
};

void TestDataHash::oneOrganisation()
{
    PkgFixture f;
    // Qualifying rows of 1 by form of study, section, row, speciality; each gives
    // ID_VO, ID_SECTION, GR3..GR63. The row of zeros is left out; the row of a
    // section the form does not list is in.
    const QString expected = QStringLiteral("0") + "1" + "12,5" + zeros(60)     // vo 0, section 1, row 1
                             + "0" + "99" + "7" + zeros(60)                      // vo 0, section 99
                             + "1" + "4" + "0" + "0" + "1E15" + zeros(58)         // vo 1, section 4, DIC_VAL 42
                             + "1" + "4" + "3" + "0" + "0,333333333333333" + zeros(58); // DIC_VAL 501
    QCOMPARE(dataHashText(f.db, 1, kHashOneInst, PkgFixture::kForm), expected);
    QCOMPARE(dataHashText(f.db, 5, kHashOneInst, PkgFixture::kForm), QStringLiteral("09") + "1E-5" + zeros(60));
    // Without a qualifying row, or of another form, or unknown: empty.
    QCOMPARE(dataHashText(f.db, 3, kHashOneInst, PkgFixture::kForm), QString());
    QCOMPARE(dataHashText(f.db, 1, kHashOneInst, 9999), QString());
    QCOMPARE(dataHashText(f.db, 77, kHashOneInst, PkgFixture::kForm), QString());
    QCOMPARE(md5Hex(dataHashText(f.db, 3, kHashOneInst, PkgFixture::kForm)), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));

    // A change beyond the 15th digit leaves the text alone; one within it does not.
    const QString before = dataHashText(f.db, 5, kHashOneInst, PkgFixture::kForm);
    f.exec("UPDATE T_DATA SET GR4 = 1e-25 WHERE ID = 5");
    QCOMPARE(dataHashText(f.db, 5, kHashOneInst, PkgFixture::kForm).size(), before.size() + 4);   // "1E-25" for "0"
    f.exec("UPDATE T_DATA SET GR4 = 0, GR3 = 0.000010000000000000001 WHERE ID = 5");
    QCOMPARE(dataHashText(f.db, 5, kHashOneInst, PkgFixture::kForm), before);
}

void TestDataHash::consolidated()
{
    PkgFixture f;
    // 1, 2 and 3 have parent 1. Row (0, 1, 1, 0) of 1 and 2 adds up: 12.5 + 2 and
    // 0 + -0.5; 2's other row sums below 0 and is out; 3 has zeros only.
    const QString expected = QStringLiteral("0") + "1" + "14,5" + "-0,5" + zeros(59)
                             + "0" + "99" + "7" + zeros(60)
                             + "1" + "4" + "0" + "0" + "1E15" + zeros(58)
                             + "1" + "4" + "3" + "0" + "0,333333333333333" + zeros(58);
    QCOMPARE(dataHashText(f.db, 1, kHashConsolidated, PkgFixture::kForm), expected);
    // Any kind but 0 is consolidated.
    QCOMPARE(dataHashText(f.db, 1, 7, PkgFixture::kForm), expected);
    // A head without branches: both kinds alike.
    QCOMPARE(dataHashText(f.db, 5, kHashConsolidated, PkgFixture::kForm), dataHashText(f.db, 5, kHashOneInst, PkgFixture::kForm));
    // A branch's ID as the head: nobody has it as parent.
    QCOMPARE(dataHashText(f.db, 2, kHashConsolidated, PkgFixture::kForm), QString());
    // A parent that names no organisation: its children are not counted.
    f.insertInst(8, 77, "Сирота", "", "", "", "45");
    f.row(8, 0, 1, 1, 0, {{3, 1}});
    QCOMPARE(dataHashText(f.db, 77, kHashConsolidated, PkgFixture::kForm), QString());
}

void TestDataHash::rowsThatDoNotCount()
{
    PkgFixture f;
    const QString before = dataHashText(f.db, 1, kHashOneInst, PkgFixture::kForm);
    // Adding a row of zeros, or one whose values cancel out, changes nothing.
    f.row(1, 3, 1, 5, 0, {});
    f.row(1, 3, 1, 6, 0, {{3, 5}, {4, -5}});
    QCOMPARE(dataHashText(f.db, 1, kHashOneInst, PkgFixture::kForm), before);
    // Changing a counted value does.
    f.exec("UPDATE T_DATA SET GR3 = 12.25 WHERE ID = 1 AND ID_SECTION = 1 AND ID_ROW = 1");
    QVERIFY(dataHashText(f.db, 1, kHashOneInst, PkgFixture::kForm) != before);
}

void TestDataHash::md5_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << "" << "D41D8CD98F00B204E9800998ECF8427E";
    QTest::newRow("abc") << "abc" << "900150983CD24FB0D6963F7D28E17F72";
    // one byte per character: anything from 128 on is '?'
    QTest::newRow("cyrillic is ?") << "Я" << "D1457B72C3FB323A2671125AEF3EAB5D";
    QTest::newRow("question mark") << "?" << "D1457B72C3FB323A2671125AEF3EAB5D";
}

void TestDataHash::md5()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    QCOMPARE(md5Hex(text), digest);
}

QTEST_GUILESS_MAIN(TestDataHash)
#include "tst_datahash.moc"
