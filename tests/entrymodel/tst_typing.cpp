// The typing rule and the key filters, as tables.
#include "entry/model/typing.h"
#include "core/numtext.h"

#include <QRandomGenerator>

#include <QTest>

using namespace qira::entry;

// Runs typed texts, single keys and number formats through applyTypingRule, filterKey and
// formatValue and compares the results with expected ones. For three of the tests, Qt Test first
// calls the slot ending in _data, then runs its namesake once per row, and QFETCH reads the cells
// by column name. The other two build their own inputs: one tries the length limit on either side,
// the other feeds edge cases and random texts through the rule and checks each stored value
// against the package's number text. The slots share no state, so each can run alone.
class TstTyping : public QObject {
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
    void integerFieldLimit();
    void storedValuesTravelInPackages();
    void keys_data();
    void keys();
    void formats_data();
    void formats();
};

void TstTyping::rule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("status");
    QTest::addColumn<double>("stored");

    // Plain ints, because a cell must have exactly the type its column was declared with.
    const int ok = TypedValue::Stored, tooLong = TypedValue::TooLong, bad = TypedValue::NotNumber;
    // Only a text of no characters stores 0; blanks alone are refused further down.
    QTest::newRow("empty stores 0") << "" << 0 << ok << 0.0;
    QTest::newRow("2,5 into a whole column") << "2,5" << 0 << ok << 3.0;
    QTest::newRow("-2,5 away from zero") << "-2,5" << 0 << ok << -3.0;
    QTest::newRow("0,125 into two decimals") << "0,125" << 2 << ok << 0.13;
    QTest::newRow("1,26 into one decimal") << "1,26" << 1 << ok << 1.3;
    // The double nearest to 0.35 lies just below it, so rounding the exact binary value would give
    // 0.3; the half has to be judged on the decimal digits.
    QTest::newRow("0,35 into one decimal") << "0,35" << 1 << ok << 0.4;
    QTest::newRow("carry through nines") << "9,99" << 1 << ok << 10.0;
    QTest::newRow("small negative half") << "-0,05" << 1 << ok << -0.1;
    QTest::newRow("exponent shifts the half") << "0,95E1" << 0 << ok << 10.0;
    // The exponent counts before rounding: 1,25E1 is 12.5 and keeps its one decimal, while
    // rounding 1,25 first would end at 13.
    QTest::newRow("exponent keeps a decimal") << "1,25E1" << 1 << ok << 12.5;
    QTest::newRow("tiny rounds to zero") << "1,5E-3" << 0 << ok << 0.0;
    QTest::newRow("no separator: unrounded") << "7" << 0 << ok << 7.0;
    QTest::newRow("1E3") << "1E3" << 0 << ok << 1000.0;
    // Rounding depends on a separator being typed: 1e-1 stays 0.1 in a whole column, while 1,5E-3
    // above becomes 0.
    QTest::newRow("1e-1 without separator unrounded") << "1e-1" << 0 << ok << 0.1;
    QTest::newRow("1,5E2 rounded") << "1,5E2" << 0 << ok << 150.0;
    QTest::newRow("unformatted keeps decimals") << "1,23456" << -1 << ok << 1.23456;
    QTest::newRow("blanks around") << "  5 " << 0 << ok << 5.0;
    QTest::newRow("leading blank from a filtered minus") << " 5" << 0 << ok << 5.0;
    QTest::newRow("minus on a row page") << "-5" << 0 << ok << -5.0;
    QTest::newRow("trailing separator") << "5," << 0 << ok << 5.0;
    QTest::newRow("leading separator") << ",5" << 1 << ok << 0.5;
    QTest::newRow("10 characters") << "1234567890" << 0 << ok << 1234567890.0;
    QTest::newRow("11 characters") << "12345678901" << 0 << tooLong << 0.0;
    // Length is judged before content, so this is TooLong although it is no number either.
    QTest::newRow("11 characters of letters are too long first") << "abcdefghijk" << 0 << tooLong << 0.0;
    QTest::newRow("letters") << "abc" << 0 << bad << 0.0;
    QTest::newRow("point") << "1.5" << 0 << bad << 0.0;
    QTest::newRow("blanks alone") << "   " << 0 << bad << 0.0;
    QTest::newRow("plus alone became a blank") << " " << 0 << bad << 0.0;
    QTest::newRow("two separators") << "1,2,3" << 0 << bad << 0.0;
    QTest::newRow("exponent without digits") << "1E" << 0 << bad << 0.0;
    QTest::newRow("separator alone") << "," << 0 << bad << 0.0;
    QTest::newRow("inner blank") << "1 000" << 0 << bad << 0.0;
    // Short enough, but beyond the range of a double: refused, not stored as infinity.
    QTest::newRow("out of range") << "1E999" << 0 << bad << 0.0;
    QTest::newRow("inf") << "inf" << 0 << bad << 0.0;
    QTest::newRow("hexadecimal") << "0x10" << 0 << bad << 0.0;
}

void TstTyping::rule()
{
    QFETCH(QString, text);
    QFETCH(int, decimals);
    QFETCH(int, status);
    QFETCH(double, stored);
    const TypedValue r = applyTypingRule(text, decimals);
    QCOMPARE(int(r.status), status);
    // The stored column counts only here; the 0.0 in refused rows is a filler that is not
    // compared.
    if (status == TypedValue::Stored) {
        QCOMPARE(r.value, stored);
        QVERIFY(r.message().isEmpty());
    } else {
        QCOMPARE(r.message(), status == TypedValue::TooLong
                                  ? QStringLiteral("Значение превышает предельно допустимое.")
                                  : QStringLiteral("Неверный формат или значение вне допустимого диапазона"));
    }
}

void TstTyping::integerFieldLimit()
{
    // With true as third argument 8 characters pass and 9 do not; the same 9 pass with false,
    // where the limit is 10.
    QCOMPARE(int(applyTypingRule("12345678", 0, true).status), int(TypedValue::Stored));
    QCOMPARE(int(applyTypingRule("123456789", 0, true).status), int(TypedValue::TooLong));
    QCOMPARE(int(applyTypingRule("123456789", 0, false).status), int(TypedValue::Stored));
}

// Whatever typing stores, a package carries exactly: the typed text has at
// most 10 characters, so a value has at most 10 significant digits, and the
// rounding to the edit format's decimals only ever drops digits.
void TstTyping::storedValuesTravelInPackages()
{
    const QStringList edges{"9999999999", "0,99999999", "9,9999E308", "1,7976E308", "-9,999E-99", "1,23456E-5",
                            "9,99999E99", "0,95E1", "1E-323", "4,9E-324", "1234567,89", "-1,5E-300"};
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(20191001);
    const QString alphabet = QStringLiteral("0123456789,E- ");
    QStringList texts = edges;
    for (int i = 0; i < 200000; ++i) {
        QString t;
        // 1 to 10 characters, so no random text is lost to the length limit.
        const int length = 1 + int(random.bounded(10));
        // The first character comes from the alphabet's ten leading digits, which makes a valid
        // number likelier.
        for (int k = 0; k < length; ++k)
            t += alphabet.at(int(random.bounded(k == 0 ? 10 : alphabet.size())));
        texts << t;
    }
    int stored = 0;
    for (const QString &t : std::as_const(texts)) {
        for (const int decimals : {-1, 0, 1, 2, 3}) {
            const TypedValue r = applyTypingRule(t, decimals);
            if (r.status != TypedValue::Stored)
                continue;
            ++stored;
            // The failure text prints 17 significant digits, enough to tell any two doubles apart.
            if (!qira::numtext::keptByG(r.value))
                QFAIL(qPrintable(QStringLiteral("\"%1\" (%2 decimals) stores %3, which a package carries as %4")
                                     .arg(t)
                                     .arg(decimals)
                                     .arg(QString::number(r.value, 'g', 17), qira::numtext::G(r.value))));
        }
    }
    // Guards against a loop that passes because nearly everything was refused: 200012 texts at 5
    // settings make 1000060 tries, and about a tenth must be stored.
    QVERIFY(stored > 100000); // the random texts were mostly numbers
}

void TstTyping::keys_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("typed");   // one character per key
    QTest::addColumn<QString>("reaching"); // what passes, '~' for a dropped key

    QTest::newRow("row page: all keys") << int(KeyFilter::None) << "+-5,a" << "+-5,a";
    QTest::newRow("built grid: signs blank") << int(KeyFilter::SignsToBlank) << "+-5,aE" << "  5,aE";
    // 0, 1, 2, backspace and blank pass, both signs turn into blanks, and 3, the letter and the
    // comma are dropped.
    QTest::newRow("section 1: its codes only")
        << int(KeyFilter::SectionOneCodes) << "0123+-\b a," << "012~  \b ~~";
}

void TstTyping::keys()
{
    QFETCH(int, filter);
    QFETCH(QString, typed);
    QFETCH(QString, reaching);
    // Both strings are indexed by the same i below.
    QCOMPARE(typed.size(), reaching.size());
    for (int i = 0; i < typed.size(); ++i) {
        const QChar got = filterKey(KeyFilter(filter), typed[i]);
        // A dropped key comes back as the null QChar.
        const QChar want = reaching[i] == QLatin1Char('~') ? QChar() : reaching[i];
        QVERIFY2(got == want, qPrintable(QStringLiteral("key %1").arg(i)));
    }
}

void TstTyping::formats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("whole") << "0" << 2.5 << "3";
    QTest::newRow("whole negative") << "0" << -2.5 << "-3";
    // 1.25 and 0.125 are exact in binary, so these are true halves; rounding to even would show
    // 1,2 and 0,12.
    QTest::newRow("one decimal") << "0.0" << 1.25 << "1,3";
    QTest::newRow("two decimals") << "0.00" << 0.125 << "0,13";
    QTest::newRow("none: as stored") << "" << 1234.5 << "1234,5";
    QTest::newRow("none: zero") << "" << 0.0 << "0";
    QTest::newRow("none: a tenth") << "" << 0.1 << "0,1";
}

void TstTyping::formats()
{
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(QString, shown);
    QCOMPARE(formatValue(value, decimalsOfFormat(format)), shown);
}

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstTyping)
#include "tst_typing.moc"
