// The registration-code tests of the pre-checks.
#include "exchange/orgcodes.h"

#include <QTest>

using namespace qira::exchange;

// Each row gives one code of one kind and the verdict expected of it; codes() sends it to the
// matching check.
class TestOrgCodes : public QObject {
    Q_OBJECT
private slots:
    void codes_data();
    void codes();
};

void TestOrgCodes::codes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    // The weights 2, 4, 10, 3, 5, 9, 4, 6, 8 over 123456789 sum to 279; 279 mod 11 is 4, so only 4
    // may come last.
    QTest::newRow("inn 1..9 check 4") << "inn" << "1234567894" << true;
    QTest::newRow("inn 1..9 check 0") << "inn" << "1234567890" << false;
    QTest::newRow("inn real") << "inn" << "7830002293" << true;
    // The weighted sum is 2 + 8 = 10, and a remainder of 10 counts as check digit 0.
    QTest::newRow("inn remainder 10 check 0") << "inn" << "1000000010" << true;
    QTest::newRow("inn remainder 10 check 1") << "inn" << "1000000011" << false;
    QTest::newRow("inn private person 12") << "inn" << "500100732259" << false;
    QTest::newRow("inn 9 digits") << "inn" << "123456789" << false;
    QTest::newRow("inn letter") << "inn" << "12345678A4" << false;
    QTest::newRow("inn blank") << "inn" << "1234 67894" << false;
    // The last character has the value 4, the right check digit, so only its not being ASCII can
    // refuse the code.
    QTest::newRow("inn arabic-indic digit") << "inn" << QString::fromUtf8("123456789\u0664") << false;
    QTest::newRow("inn fullwidth digit") << "inn" << QString::fromUtf8("\uFF11234567894").left(10) << false;
    QTest::newRow("inn empty") << "inn" << "" << false;

    QTest::newRow("kpp digits") << "kpp" << "123456789" << true;
    QTest::newRow("kpp letters") << "kpp" << "ABCDEFGHI" << true;
    QTest::newRow("kpp cyrillic and blanks") << "kpp" << "КПП 1-2 3" << true;
    QTest::newRow("kpp 8") << "kpp" << "12345678" << false;
    QTest::newRow("kpp 10") << "kpp" << "1234567890" << false;
    QTest::newRow("kpp empty") << "kpp" << "" << false;
    // The emoji takes two UTF-16 units, so QString::size() is 9 here and 10 in the next row; the
    // verdicts follow the 8 and 9 characters instead.
    QTest::newRow("kpp 8 chars one outside the basic plane") << "kpp" << QString::fromUtf8("1234567\U0001F600") << false;
    QTest::newRow("kpp 9 chars one outside the basic plane") << "kpp" << QString::fromUtf8("12345678\U0001F600") << true;

    // 123456789012 mod 11 is 7, the check digit.
    QTest::newRow("ogrn 1..9012 check 7") << "ogrn" << "1234567890127" << true;
    QTest::newRow("ogrn 1..9012 check 0") << "ogrn" << "1234567890120" << false;
    QTest::newRow("ogrn real") << "ogrn" << "1027700132195" << true;
    // 100000000000 mod 11 is 10, which again becomes 0.
    QTest::newRow("ogrn remainder 10 check 0") << "ogrn" << "1000000000000" << true;
    QTest::newRow("ogrn remainder 10 check 1") << "ogrn" << "1000000000001" << false;
    QTest::newRow("ogrn sole proprietor 15") << "ogrn" << "304500116000157" << false;
    QTest::newRow("ogrn letter") << "ogrn" << "12345678901A7" << false;
    QTest::newRow("ogrn blank first") << "ogrn" << " 234567890127" << false;
    QTest::newRow("ogrn sign") << "ogrn" << "+234567890127" << false;
    QTest::newRow("ogrn non-ascii digit") << "ogrn" << QString::fromUtf8("123456789012\u0667") << false;
    QTest::newRow("ogrn empty") << "ogrn" << "" << false;
}

void TestOrgCodes::codes()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // A kind other than "inn" and "kpp" ends up in isValidOgrn, so a new kind needs a branch of
    // its own.
    const bool got = kind == "inn" ? isValidInn(text) : kind == "kpp" ? isValidKpp(text) : isValidOgrn(text);
    QCOMPARE(got, valid);
}

QTEST_GUILESS_MAIN(TestOrgCodes)
#include "tst_orgcodes.moc"
