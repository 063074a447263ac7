// Rounding and number text: the comparison rounding (exact product, ties to even)
// and the display formats (halves away from zero, ',' separator).

#include "core/numtext.h"

#include <QRandomGenerator>
#include <algorithm>
#include <QtTest>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace qira::numtext;

// Checks how doubles become scaled integers and decimal text, and how such text reads back as a
// double. Qt Test calls a slot named with the suffix _data first to fill a table, then runs the
// slot of the same name once for each row, which fetches the columns by name and compares. The
// other slots loop over many values and check them against a second, slower calculation or a
// property that must hold. The class has no fields, so no test depends on another having run, and
// the random inputs come from fixed seeds, so a failure can be repeated.
class TestNumText : public QObject {
    Q_OBJECT
private slots:
    // RT rounds x times 10 and RT2 rounds x times 100, both to the nearest integer. Multiplying in
    // plain double would hide which side of the half a value lies on: 0.35 * 10.0 gives exactly
    // 3.5, which ties to 4, while the stored value is slightly below 0.35 and has to give 3.
    void rt_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("rt");
        QTest::addColumn<qint64>("rt2");
        // the double nearest 0.35 lies below it: the exact product is below 3.5
        QTest::newRow("0.35") << 0.35 << qint64(3) << qint64(35);
        // 0.25 is stored exactly, so 2.5 is a real tie and goes to the even 2; 0.75 gives 7.5 and
        // goes to the even 8.
        QTest::newRow("0.25 tie to even") << 0.25 << qint64(2) << qint64(25);
        QTest::newRow("0.75 tie to even") << 0.75 << qint64(8) << qint64(75);
        QTest::newRow("1.15 below the half") << 1.15 << qint64(11) << qint64(115);
        // The double nearest 0.05 lies a little above it, so the product is over 0.5 and gives 1.
        // A true tie would have gone to the even 0.
        QTest::newRow("0.05 above the half") << 0.05 << qint64(1) << qint64(5);
        QTest::newRow("0.45 above the half") << 0.45 << qint64(5) << qint64(45);
        QTest::newRow("10.04") << 10.04 << qint64(100) << qint64(1004);
        QTest::newRow("10.06") << 10.06 << qint64(101) << qint64(1006);
        // The tie appears only at the second scale: 12.5 goes down to 12, and 37.5 in the next row
        // goes up to 38. At the first scale 1.25 and 3.75 are ordinary cases.
        QTest::newRow("0.125 x100 tie") << 0.125 << qint64(1) << qint64(12);
        QTest::newRow("0.375 x100 tie") << 0.375 << qint64(4) << qint64(38);
        QTest::newRow("2.675 x100 below") << 2.675 << qint64(27) << qint64(267);
        QTest::newRow("-0.35") << -0.35 << qint64(-3) << qint64(-35);
        QTest::newRow("-0.25") << -0.25 << qint64(-2) << qint64(-25);
        QTest::newRow("-0.05") << -0.05 << qint64(-1) << qint64(-5);
        QTest::newRow("-10.06") << -10.06 << qint64(-101) << qint64(-1006);
        QTest::newRow("zero") << 0.0 << qint64(0) << qint64(0);
        QTest::newRow("0.04") << 0.04 << qint64(0) << qint64(4);
        // A tie with ten digits: 1234567892.5 stays at the even 1234567892. The result no longer
        // fits 32 bits.
        QTest::newRow("large") << 123456789.25 << qint64(1234567892) << qint64(12345678925);
        QTest::newRow("whole") << 1e12 << qint64(10000000000000) << qint64(100000000000000);
    }
    void rt()
    {
        QFETCH(double, x);
        QFETCH(qint64, rt);
        QFETCH(qint64, rt2);
        // Both results are converted to qint64, the type of the fetched columns, so that QCOMPARE
        // compares like with like. The locals rt and rt2 hold the expected values.
        QCOMPARE(qint64(RT(x)), rt);
        QCOMPARE(qint64(RT2(x)), rt2);
    }

    // Every value k/20 (the halves of tenths) and its neighbours, against an
    // independent exact reference: long double holds x*10 exactly.
    void rtAgainstExactProduct()
    {
        // The range covers -200 to 200 in steps of a twentieth, so that odd k lands on a half of a
        // tenth, such as 7 / 20.0 = 0.35.
        for (int k = -4000; k <= 4000; ++k) {
            const double base = k / 20.0;
            // k * 0.05 is listed beside k / 20.0 because it can be a different double: 3 * 0.05
            // gives 0.15000000000000002. The nextafter calls give the closest doubles below and
            // above base, where a wrong decision about the half would show first.
            for (double x : {std::nextafter(base, -1e9), base, std::nextafter(base, 1e9), k * 0.05}) {
                const long double exact = static_cast<long double>(x) * 10.0L;
                // nearbyintl follows the current rounding mode, which by default is to nearest
                // with ties to even, the same rule that RT has to follow.
                const long double ref = std::nearbyintl(exact);
                QVERIFY2(RT(x) == static_cast<std::int64_t>(ref), qPrintable(QString::number(x, 'g', 20)));
                // A double has 53 significant bits, and 100 is 25 times 4, so this product needs
                // at most 58 bits. The reference is exact where long double has a 64-bit mantissa,
                // as in the x87 format.
                const long double exact2 = static_cast<long double>(x) * 100.0L;
                QVERIFY2(RT2(x) == static_cast<std::int64_t>(std::nearbyintl(exact2)),
                         qPrintable(QString::number(x, 'g', 20)));
            }
        }
    }

    // Halves go away from zero here, so 2.5 gives "3" where a tie to even would give "2". The sign
    // is dropped when the rounded digits are all zero: -0.04 is "0,0" with one decimal but "-0,04"
    // with two.
    void format_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("f0");
        QTest::addColumn<QString>("f1");
        QTest::addColumn<QString>("f2");
        QTest::newRow("2.5") << 2.5 << "3" << "2,5" << "2,50";
        QTest::newRow("-2.5") << -2.5 << "-3" << "-2,5" << "-2,50";
        QTest::newRow("0.125") << 0.125 << "0" << "0,1" << "0,13";
        QTest::newRow("0.35") << 0.35 << "0" << "0,3" << "0,35";
        QTest::newRow("0.05") << 0.05 << "0" << "0,1" << "0,05";
        QTest::newRow("1.15") << 1.15 << "1" << "1,1" << "1,15";
        QTest::newRow("10.04") << 10.04 << "10" << "10,0" << "10,04";
        QTest::newRow("10.06") << 10.06 << "10" << "10,1" << "10,06";
        QTest::newRow("9.96") << 9.96 << "10" << "10,0" << "9,96";
        // The stored value is just under 9.995, so two decimals give 9,99. Rounding it to one
        // decimal or none carries up to 10.
        QTest::newRow("9.995 below the half") << 9.995 << "10" << "10,0" << "9,99";
        QTest::newRow("0.5") << 0.5 << "1" << "0,5" << "0,50";
        QTest::newRow("0.4") << 0.4 << "0" << "0,4" << "0,40";
        QTest::newRow("-0.4 rounds to zero") << -0.4 << "0" << "-0,4" << "-0,40";
        QTest::newRow("-0.04") << -0.04 << "0" << "0,0" << "-0,04";
        QTest::newRow("0.0004") << 0.0004 << "0" << "0,0" << "0,00";
        QTest::newRow("zero") << 0.0 << "0" << "0,0" << "0,00";
        QTest::newRow("negative zero") << -0.0 << "0" << "0,0" << "0,00";
        QTest::newRow("thousands") << 1234567.0 << "1234567" << "1234567,0" << "1234567,00";
        QTest::newRow("large") << 98765432109.5 << "98765432110" << "98765432109,5" << "98765432109,50";
        QTest::newRow("negative large") << -1234.45 << "-1234" << "-1234,5" << "-1234,45";
        QTest::newRow("99.95") << 99.95 << "100" << "100,0" << "99,95";
        QTest::newRow("tiny") << 1e-300 << "0" << "0,0" << "0,00";
        // 1e20 is beyond the range of a 64-bit integer, so its digits cannot come from a
        // conversion to one.
        QTest::newRow("huge") << 1e20 << "100000000000000000000" << "100000000000000000000,0"
                              << "100000000000000000000,00";
        // The round-up at the third decimal runs through five nines and adds a digit: 999.996
        // becomes 1000,00.
        QTest::newRow("carry through nines") << 999.996 << "1000" << "1000,0" << "1000,00";
    }
    void format()
    {
        QFETCH(double, x);
        QFETCH(QString, f0);
        QFETCH(QString, f1);
        QFETCH(QString, f2);
        // Each precision must be rounded from the value itself and not from a longer text. For
        // 0.35 the two-decimal text is "0,35", and rounding that again would give "0,4", while F1
        // must give "0,3".
        QCOMPARE(F0(x), f0);
        QCOMPARE(F1(x), f1);
        QCOMPARE(F2(x), f2);
    }

    // The display formats over many values, against the rule written out on the
    // decimal text of 18 significant digits (printf's exact "%.17e"): halves and
    // near-halves of tenths and hundredths, a few ulps either side, large values,
    // tiny ones and random ones. The quick path for the usual values must never
    // decide otherwise than the text.
    void formatDecidedOnEighteenDigits()
    {
        // Works on characters alone, so no floating-point step after the printing can change a
        // digit. With 0.125 and two decimals the kept digits end in 012, the first dropped digit
        // is 5, and the result is "0,13".
        const auto reference = [](double x, int decimals, bool keepSign) {
            char buf[64];
            // The absolute value is printed so that the digits carry no sign; the sign is decided
            // at the end, when it is known whether the rounded digits are all zero. 17 digits
            // after the point and one before it make 18.
            std::snprintf(buf, sizeof buf, "%.17e", std::fabs(x));
            QString digits;
            const char *p = buf;
            for (; *p != 'e'; ++p)
                if (*p != '.')
                    digits += QLatin1Char(*p);
            // p stands on the 'e' here, so the text after it is the signed power of ten of the
            // first digit, for instance -1 for 1.25e-01.
            const int exp10 = std::atoi(p + 1);
            // the digits placed on a fixed point: 400 integer places, then decimals
            QString fixed(400 + 40, QLatin1Char('0'));
            for (int i = 0; i < digits.size(); ++i)
                fixed[400 - 1 - exp10 + i] = digits[i];
            // The string has no separator: index 399 is the units digit and index 400 the first
            // decimal. The cut keeps the whole part and the wanted decimals, which leaves the
            // first dropped digit at 400 + decimals.
            QString kept = fixed.left(400 + decimals);
            // The first dropped digit alone decides, because a 5 there means at least a half and a
            // half goes away from zero. What follows it cannot change the outcome.
            if (fixed[400 + decimals] >= QLatin1Char('5')) {
                int j = kept.size() - 1;
                // Carries the one to the left: trailing nines become zeros and the first other
                // digit is raised. The loop stops inside the string because a finite double has at
                // most 309 whole digits, so leading zeros remain among the 400 places.
                while (kept[j] == QLatin1Char('9'))
                    kept[j--] = QLatin1Char('0');
                kept[j] = QChar(kept[j].unicode() + 1);
            }
            // Taken after the rounding, since -0.4 is zero with no decimals but not with one.
            const bool zero = kept.count(QLatin1Char('0')) == kept.size();
            QString whole = kept.left(400);
            // Leading zeros are removed but one digit is left, so that values below 1 read
            // "0,...".
            while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
                whole.remove(0, 1);
            // x < 0 is false for negative zero, so it gets no sign even with keepSign. A negative
            // value that rounds to zero gets its sign only with keepSign.
            QString out = (x < 0 && (!zero || keepSign)) ? QStringLiteral("-") : QString();
            out += whole;
            // With no decimals the separator is left out too, giving "3" and not "3,".
            if (decimals > 0)
                out += QLatin1Char(',') + kept.mid(400);
            return out;
        };
        std::vector<double> xs;
        // The divisors 1000 and 10000 give values with more decimals than are shown, so they have
        // to be rounded. Among the thousandths are halves of hundredths, such as 125 / 1000.0.
        for (int k = -3000; k <= 3000; ++k) {
            for (double scale : {10.0, 100.0, 1000.0, 10000.0})
                xs.push_back(k / scale);
            // The half between two neighbouring hundredths, for example 0.125 for k = 12. Only its
            // neighbours up to three steps away are added here; the second argument of nextafter
            // merely gives the direction.
            const double half = (k + 0.5) / 100.0;
            double up = half, down = half;
            for (int u = 0; u < 3; ++u) {
                up = std::nextafter(up, 1e300);
                down = std::nextafter(down, -1e300);
                xs.push_back(up);
                xs.push_back(down);
            }
        }
        for (double x : {999999999999.5, 99999999999.95, 9999999999.995, 1e12, 1e15 + 0.5, 123456789012.345,
                         0.0049999999999999, 0.005, 2.675, 1.005, 0.35, 1e-300, 5e-324, 1e300})
            xs.push_back(x);
        // A fixed seed gives the same values in each run.
        QRandomGenerator rng(2026);
        for (int i = 0; i < 20000; ++i) {
            // The upper bound of bounded is exclusive, so the exponents run from -6 to 15, and the
            // factor in front is below 1.
            const double m = rng.generateDouble() * std::pow(10.0, rng.bounded(-6, 16));
            xs.push_back(rng.bounded(2) ? m : -m);
        }
        // Each value is tried with six settings, three numbers of decimals with and without the
        // kept sign. QFAIL returns from the slot, so the first difference ends the test and is the
        // only one reported.
        for (double x : xs)
            for (int decimals : {0, 1, 2})
                for (bool keepSign : {false, true}) {
                    const QString got = F(x, decimals, keepSign);
                    const QString want = reference(x, decimals, keepSign);
                    if (got != want)
                        QFAIL(qPrintable(QStringLiteral("%1 with %2 decimals: %3, the rule gives %4")
                                             .arg(x, 0, 'g', 17)
                                             .arg(decimals)
                                             .arg(got, want)));
                }
    }

    // The control ratios keep the sign of every negative value, also of one that
    // rounds to zero; positive values and negative zero are written as by F.
    void signedFormat_data()
    {
        // The first rows differ from F0, F1 and F2 just where the digits are all zero: -0.4 is
        // "-0" here and "0" there. Negative zero is not below zero, so it stays without a sign.
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("f0");
        QTest::addColumn<QString>("f1");
        QTest::addColumn<QString>("f2");
        QTest::newRow("-0.4") << -0.4 << "-0" << "-0,4" << "-0,40";
        QTest::newRow("-0.04") << -0.04 << "-0" << "-0,0" << "-0,04";
        QTest::newRow("-0.004") << -0.004 << "-0" << "-0,0" << "-0,00";
        QTest::newRow("-2.5") << -2.5 << "-3" << "-2,5" << "-2,50";
        QTest::newRow("negative zero") << -0.0 << "0" << "0,0" << "0,00";
        QTest::newRow("0.4") << 0.4 << "0" << "0,4" << "0,40";
    }
    void signedFormat()
    {
        QFETCH(double, x);
        QFETCH(QString, f0);
        QFETCH(QString, f1);
        QFETCH(QString, f2);
        QCOMPARE(FSigned(x, 0), f0);
        QCOMPARE(FSigned(x, 1), f1);
        QCOMPARE(FSigned(x, 2), f2);
    }

    void wholeNumber_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.5 to even") << 2.5 << "2";
        QTest::newRow("3.5 to even") << 3.5 << "4";
        QTest::newRow("0.5") << 0.5 << "0";
        QTest::newRow("-0.5") << -0.5 << "0";
        QTest::newRow("-2.5") << -2.5 << "-2";
        QTest::newRow("-3.6") << -3.6 << "-4";
        QTest::newRow("2.51") << 2.51 << "3";
        QTest::newRow("large") << 1e15 << "1000000000000000";
    }
    void wholeNumber()
    {
        QFETCH(double, x);
        QFETCH(QString, text);
        QCOMPARE(I(x), text);
    }

    // The short form of a value too long for where it stands.
    void exponent_data()
    {
        // The digits column is an upper limit on significant digits, not a fixed width, because
        // trailing zeros are dropped: 1.5e-7 with a limit of 15 is "1,5E-7".
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        QTest::newRow("typed 9,99e307") << 9.99e307 << 15 << "9,99E307";
        QTest::newRow("negative") << -9.99e307 << 15 << "-9,99E307";
        // 19999999998 has eleven digits. Cut to ten it rounds up through the nines to
        // 2.000000000E10, which is written as 2E10; the next row allows eleven and keeps them all.
        QTest::newRow("rounded up to one digit") << -19999999998.0 << 10 << "-2E10";
        QTest::newRow("as many digits as asked") << 19999999998.0 << 11 << "1,9999999998E10";
        QTest::newRow("small") << 1.5e-7 << 15 << "1,5E-7";
        QTest::newRow("no exponent needed") << 3.25 << 15 << "3,25";
        QTest::newRow("zero") << 0.0 << 15 << "0";
        QTest::newRow("largest double") << 1.7976931348623157e308 << 3 << "1,8E308";
        // With one digit 123456 becomes 1E5, the same as a limit of 1 would give.
        QTest::newRow("digits below 1 mean 1") << 123456.0 << 0 << "1E5";
    }
    void exponent()
    {
        QFETCH(double, x);
        QFETCH(int, digits);
        QFETCH(QString, text);
        QCOMPARE(E(x, digits), text);
    }

    // The package and hash form: 15 significant digits, ',' separator, exponent
    // form below 1E-4 and from 1E15 on.
    void general_data()
    {
        // The limit counts significant digits, so zeros after the separator do not use it up:
        // 0.00012345678901234567 keeps fifteen digits starting from the 1. Trailing decimal zeros
        // are dropped, while those of a whole number such as 100 stay.
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("text");
        QTest::newRow("12") << 12.0 << "12";
        QTest::newRow("12.5") << 12.5 << "12,5";
        QTest::newRow("0.1+0.2 stored sum") << (0.1 + 0.2) << "0,3";
        QTest::newRow("1/3") << (1.0 / 3.0) << "0,333333333333333";
        QTest::newRow("2/3 rounds up") << (2.0 / 3.0) << "0,666666666666667";
        QTest::newRow("0.0001 still fixed") << 0.0001 << "0,0001";
        QTest::newRow("0.00001") << 0.00001 << "1E-5";
        QTest::newRow("0.00000015") << 0.00000015 << "1,5E-7";
        QTest::newRow("just below 1E-4") << 9.9999e-05 << "9,9999E-5";
        QTest::newRow("1E15 - 1") << 999999999999999.0 << "999999999999999";
        QTest::newRow("1E15") << 1e15 << "1E15";
        QTest::newRow("1234567890123456") << 1234567890123456.0 << "1,23456789012346E15";
        QTest::newRow("-3.25") << -3.25 << "-3,25";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("100 keeps its zeros") << 100.0 << "100";
        QTest::newRow("small fixed") << 0.00012345678901234567 << "0,000123456789012346";
        QTest::newRow("negative small") << -0.00001 << "-1E-5";
        // the form is chosen after rounding
        QTest::newRow("rounds into 1E15") << 999999999999999.875 << "1E15";
        QTest::newRow("rounds into 1") << 0.99999999999999999 << "1";
        // an exact tie at the 16th digit goes away from zero (ties to even would
        // give ...00E15 and ...02E15)
        QTest::newRow("exact tie up") << 1000000000000005.0 << "1,00000000000001E15";
        QTest::newRow("exact tie negative") << -1000000000000025.0 << "-1,00000000000003E15";
        // 17 digits read ...50 here; the exact double lies below / above the half
        QTest::newRow("just below the half") << 9.883447461352235 << "9,88344746135223";
        QTest::newRow("just above the half") << 6.301020321842965 << "6,30102032184297";
        QTest::newRow("tiny") << 5e-301 << "5E-301";
        // tenths and hundredths
        QTest::newRow("tenths") << 1234.5 << "1234,5";
        QTest::newRow("0.1") << 0.1 << "0,1";
        QTest::newRow("0.05") << 0.05 << "0,05";
        QTest::newRow("-12.34") << -12.34 << "-12,34";
        QTest::newRow("0.3 stored as 0.30000000000000004") << 0.30000000000000004 << "0,3";
        QTest::newRow("tenths, 15 digits") << 99999999999999.9 << "99999999999999,9";
        QTest::newRow("hundredths, 15 digits") << 9999999999999.99 << "9999999999999,99";
        // Sixteen digits do not fit, and rounding to fifteen carries through all the nines to
        // 10^14. That is still below 1E15, so the fixed form is used.
        QTest::newRow("hundredths, 16 digits") << 99999999999999.99 << "100000000000000";
        QTest::newRow("just below 5") << 4.999999999999999 << "5";
        QTest::newRow("largest") << 1.7976931348623157e308 << "1,79769313486232E308";
    }
    void general()
    {
        QFETCH(double, x);
        QFETCH(QString, text);
        QCOMPARE(G(x), text);
    }

    // Values in tenths and hundredths, the form's usual amounts, over a wide
    // spread of magnitudes, against the C library's exactly rounded "%.15g" (which
    // agrees with the package's form wherever no exact tie occurs, as none does
    // for such values below 10^15).
    void generalOfTenthsAndHundredths()
    {
        // "%.15g" also drops trailing zeros and changes to the exponent form at the same limits,
        // below 1E-4 and from 1E15 on, so only the separator and the spelling of the exponent have
        // to be adapted.
        auto reference = [](double x) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.15g", x);
            QString s = QString::fromLatin1(buf).replace(u'.', u',');
            const qsizetype e = s.indexOf(u'e');
            if (e >= 0) {   // "1,5e-07" -> "1,5E-7"
                const int exp = s.mid(e + 1).toInt();
                s = s.left(e) + u'E' + QString::number(exp);
            }
            return s;
        };
        quint64 state = 20191001;
        auto next = [&state] {
            // A linear congruential step; the unsigned product wraps modulo 2^64, which is well
            // defined. The low bits of such a generator repeat quickly, so the shift drops eleven
            // of them and leaves 53, enough for the largest limit of 10^15.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return state >> 11;
        };
        for (const double scale : {10.0, 100.0}) {
            for (long long limit = 10; limit <= 1000000000000000LL; limit *= 10) {
                for (int i = 0; i < 400; ++i) {
                    // The first draws take the largest numbers below the limit, such as 999, 998
                    // and 997 for 1000, where rounding can carry through nines. The test i < limit
                    // - 1 keeps k at 1 or more when the limit is 10. The remaining draws lie
                    // between 1 and limit - 1.
                    const long long k = i < 20 && i < limit - 1 ? limit - 1 - i : 1 + (long long)(next() % quint64(limit - 1));
                    // k stays below 2^53 and is exact as a double, so the division rounds once and
                    // gives the double nearest the decimal value. The third variant lies slightly
                    // further from zero, as a sum with a small error would.
                    for (const double x : {double(k) / scale, -double(k) / scale, double(k) / scale * 1.0000000000000002}) {
                        char out[kGMax];
                        // writeG fills the caller's buffer of kGMax characters and returns the
                        // length, which is passed on as the size, so the text needs no terminating
                        // zero.
                        const QString got = QString::fromLatin1(out, writeG(x, out));
                        if (got != reference(x))
                            QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3")
                                                 .arg(QString::number(x, 'g', 17), got, reference(x))));
                    }
                }
            }
        }
    }

    // A stored value must come back from the text it is written with.
    void survivesGeneralForm_data()
    {
        // Surviving means that the text reads back as a finite number, not as the same one. The
        // largest double becomes 1,79769313486232E308 with fifteen digits, which is above the
        // range of double, so it fails although it is finite itself.
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("survives");
        QTest::newRow("zero") << 0.0 << true;
        QTest::newRow("tenths") << -1234.5 << true;
        QTest::newRow("1E308") << 1e308 << true;
        QTest::newRow("15 nines at the top") << 1.79769313486231e308 << true;
        QTest::newRow("largest double: rounds up beyond the range") << 1.7976931348623157e308 << false;
        QTest::newRow("rounding down to 15 digits") << 1.797693134862315e308 << true;
        QTest::newRow("negative largest") << -1.7976931348623157e308 << false;
        QTest::newRow("smallest normal") << 2.2250738585072014e-308 << true;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false;
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << false;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << false;
    }
    void survivesGeneralForm()
    {
        QFETCH(double, x);
        QFETCH(bool, survives);
        QCOMPARE(survivesG(x), survives);
    }

    // A value a package carries exactly: its general form reads back as the
    // value itself; throughG gives the value the text carries.
    void keptByGeneralForm_data()
    {
        // The second column is the double read back from the text of the first. It differs where
        // fifteen digits are too few: 0.1 + 0.2 is stored as 0.30000000000000004, is written as
        // 0,3 and comes back as 0.3.
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("carried"); // NaN: the text does not read back
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("zero") << 0.0 << 0.0;
        QTest::newRow("tenths") << -1234.5 << -1234.5;
        QTest::newRow("0,1") << 0.1 << 0.1;
        QTest::newRow("0,1 + 0,2") << 0.1 + 0.2 << 0.3;
        QTest::newRow("15 digits") << 123456789012345.0 << 123456789012345.0;
        QTest::newRow("16 digits") << 1234567890123456.0 << 1.23456789012346e15;
        QTest::newRow("16 digits, negative") << -1234567890123456.0 << -1.23456789012346e15;
        QTest::newRow("20 decimals") << 0.12345678901234567890 << 0.123456789012346;
        QTest::newRow("1E15") << 1e15 << 1e15;
        QTest::newRow("just below 1E15") << 999999999999999.9 << 1e15;
        QTest::newRow("15 nines at the top") << 1.79769313486231e308 << 1.79769313486231e308;
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << nan;
        QTest::newRow("smallest normal") << 2.2250738585072014e-308 << 2.2250738585072014e-308;
        QTest::newRow("smallest subnormal") << 5e-324 << 5e-324;
        QTest::newRow("a subnormal") << 1.2345e-310 << 1.2345e-310;
        QTest::newRow("infinity") << inf << nan;
        QTest::newRow("minus infinity") << -inf << nan;
        QTest::newRow("nan") << nan << nan;
    }
    void keptByGeneralForm()
    {
        QFETCH(double, x);
        QFETCH(double, carried);
        const double got = throughG(x);
        // NaN is unequal to itself, so this case needs isnan and leaves before the comparisons
        // below.
        if (std::isnan(carried)) {
            QVERIFY(std::isnan(got));
            QVERIFY(!keptByG(x));
            return;
        }
        QCOMPARE(got, carried);
        // got == x is an exact comparison, while QCOMPARE on two doubles allows a small relative
        // difference. A value that comes back as a close neighbour must not count as kept.
        QCOMPARE(keptByG(x), got == x);
        // What the text carries is carried again unchanged.
        QVERIFY(keptByG(got));
        QCOMPARE(G(got), G(x));
    }
    // Any double: the value its text carries is kept by its own text, and
    // differs from it by no more than about half a unit of the 15th digit.
    void throughGIsStable()
    {
        QRandomGenerator random(20191001);
        for (int i = 0; i < 200000; ++i) {
            // Random bit patterns spread the values over the whole range of exponents, which a
            // uniform random number would not do. They also produce infinities and NaN, which
            // survivesG filters out below.
            quint64 bits = random.generate64();
            double x;
            std::memcpy(&x, &bits, sizeof x);
            if (!survivesG(x))
                continue;
            const double c = throughG(x);
            if (!keptByG(c) || G(c) != G(x))
                QFAIL(qPrintable(QStringLiteral("%1 -> %2").arg(QString::number(x, 'g', 17), QString::number(c, 'g', 17))));
            // Half a unit of the 15th digit is at most 5e-15 of the value, reached when the
            // leading digits are near 1. The limit of 1e-14 leaves twice that.
            if (x != 0 && std::fabs(c - x) > std::fabs(x) * 1e-14)
                QFAIL(qPrintable(QStringLiteral("%1 moved to %2").arg(QString::number(x, 'g', 17), QString::number(c, 'g', 17))));
        }
    }

    // A total must fit whatever order its addends are summed in: the bound is
    // the sum of their absolute values.
    void absSumInAnyOrder_data()
    {
        // A true result promises that no order overflows; a false one does not prove that some
        // order would. The pair 1e308 and -1e308 is refused because its absolute values add up to
        // 2e308, although neither order of adding goes beyond 1e308.
        QTest::addColumn<QList<double>>("addends");
        QTest::addColumn<bool>("fits");
        const double top = 1.797693134862315e308; // the largest value whose text reads back
        QTest::newRow("none") << QList<double>{} << true;
        QTest::newRow("one at the top") << QList<double>{top} << true;
        QTest::newRow("one beyond the text's range") << QList<double>{1.7976931348623157e308} << false;
        QTest::newRow("two halves of the top") << QList<double>{8.9e307, 8.9e307} << true;
        QTest::newRow("1E308 -1E308 1E308") << QList<double>{1e308, -1e308, 1e308} << false;
        QTest::newRow("cancelling pair") << QList<double>{1e308, -1e308} << false;
        QTest::newRow("signs do not help") << QList<double>{-9e307, -9e307} << false;
        QTest::newRow("just below with rounding room") << QList<double>{9e307, -8e307, 1e306} << true;
        QTest::newRow("infinity") << QList<double>{std::numeric_limits<double>::infinity()} << false;
        QTest::newRow("nan") << QList<double>{1, std::numeric_limits<double>::quiet_NaN()} << false;
        // Many addends that each round on the way: the bound leaves room for it.
        QList<double> many(1000, top / 1000);
        // A single addend equal to top is accepted, but a thousand shares that add up to it are
        // not, because each addition may round upwards. Shares of top / 1001 leave a thousandth of
        // the range free and pass.
        QTest::newRow("a thousand shares of the top") << many << false;
        many.fill(top / 1001);
        QTest::newRow("a thousand slightly smaller shares") << many << true;
    }
    void absSumInAnyOrder()
    {
        QFETCH(QList<double>, addends);
        QFETCH(bool, fits);
        AbsSum sum;
        for (double x : addends)
            sum.add(x);
        QCOMPARE(sum.survivesGInAnyOrder(), fits);
        // A refused list may still have orders that work, so there is nothing more to check. The
        // size limit keeps the number of orders at or below 8! = 40320.
        if (!fits || addends.size() > 8)
            return;
        // Accepted: every order of addition gives partial sums that read back.
        std::sort(addends.begin(), addends.end());
        // next_permutation visits all orders only when it starts from the ascending one, hence the
        // sort before it. It returns false once it wraps round to that order, and equal addends do
        // not produce the same order twice. For an empty list the body runs once and adds nothing.
        do {
            double s = 0;
            for (double x : addends) {
                s += x;
                QVERIFY(survivesG(s));
            }
        } while (std::next_permutation(addends.begin(), addends.end()));
    }

    void rowAndColumnNumbers_data()
    {
        // N writes the plain number and NN fills it up with a zero to at least two digits: 7
        // becomes "07", while 105 keeps its three digits.
        QTest::addColumn<int>("x");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QString>("nn");
        QTest::newRow("7") << 7 << "7" << "07";
        QTest::newRow("0") << 0 << "0" << "00";
        QTest::newRow("12") << 12 << "12" << "12";
        QTest::newRow("105") << 105 << "105" << "105";
    }
    void rowAndColumnNumbers()
    {
        QFETCH(int, x);
        QFETCH(QString, n);
        QFETCH(QString, nn);
        QCOMPARE(N(x), n);
        QCOMPARE(NN(x), nn);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestNumText)
#include "tst_numtext.moc"
