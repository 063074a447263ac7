#pragma once
// Numbers as the form shows and compares them.
//
// The form compares values rounded to tenths (hundredths in a few rules) with ties
// going to the even neighbour, and writes values with ',' as the decimal separator,
// halves going away from zero. Both roundings live here so every part of the
// program agrees on them.

#include <QString>
#include <cstdint>

namespace qira::numtext {

// x * 10 rounded to the nearest integer, ties to even, decided on the exact product
// (not on the double nearest to it): RT(0.35) is 3, because the double nearest 0.35
// lies below 0.35.
std::int64_t RT(double x);
// The same with x * 100.
std::int64_t RT2(double x);

// x written with 0, 1 or 2 decimals ("0", "0.0", "0.00" patterns): halves away from
// zero, decided on x written with 18 significant digits; ',' separator, no thousands
// separator, '-' in front of a negative value. A negative value that rounds to zero
// is written without the sign, unless keepSign asks for it: the control ratios put
// the sign in front of every negative value ("-0" for -0.4), the speciality-row
// rules only in front of one that does not round to zero.
QString F(double x, int decimals, bool keepSign = false);
// The same text of a finite x written into out (at least kFMax chars, not
// terminated); returns its length. For callers that write thousands of values.
inline constexpr int kFMax = 370;
int writeF(double x, int decimals, bool keepSign, char *out);
inline QString F0(double x) { return F(x, 0); }
inline QString F1(double x) { return F(x, 1); }
inline QString F2(double x) { return F(x, 2); }
// The control ratios' pattern: '-' in front of every negative value.
inline QString FSigned(double x, int decimals) { return F(x, decimals, true); }

// The nearest whole number, ties to even, in decimal (2.5 -> "2", 3.5 -> "4").
QString I(double x);

// The general form of x with at most 15 significant digits, as packages and hashes
// write values: ',' separator, no trailing zeros, "0" for zero; the exponent form
// ("1E-5", "1,23456789012346E15") below 0.0001 and from 1E15 on. Rounding to 15
// digits is decided on the exact double, an exact tie going away from zero; the form
// is chosen after rounding, so 999999999999999.9 is "1E15".
QString G(double x);
// The same text written into out (at least kGMax chars, not terminated); returns
// its length. For callers that write millions of values.
inline constexpr int kGMax = 40;
int writeG(double x, char *out);

// x in the exponent form with at most `significant` significant digits (1 to 17),
// for a value too long to be shown whole where it stands: ',' separator, no
// trailing zeros, no '+' and no leading zeros in the exponent: "9,99E307",
// "-2E10", "1,5E-7"; "0" for zero.
QString E(double x, int significant);

// True when x written in the general form above reads back as a finite number:
// every value the program stores goes through that text in packages and
// hashes, and a value whose text no longer reads (DBL_MAX becomes
// 1,79769313486232E308, above the largest double; an infinity becomes "inf")
// could not come back. False for infinities and NaN.
bool survivesG(double x);

// True when x written in the general form reads back as x itself. A package
// carries values only in that text, so a value that is not kept (16 or more
// significant digits, such as 1234567890123456 or 0,12345678901234567890, or
// the sum 0,1 + 0,2) would arrive as another number than the one sent.
// False for infinities, NaN and values whose text no longer reads.
bool keptByG(double x);
// The value x's general form reads back as: x itself when keptByG(x), else
// the nearest value that is, x rounded to 15 significant digits. Values the
// program computes (the derived totals) are stored this way, so that what it
// stores is what its packages carry. NaN for an x that does not survivesG.
double throughG(double x);

// The addends of a derived total, for the question whether the total fits
// whatever order the database adds them in. The signed sum cannot tell:
// 1E308, -1E308, 1E308 sum to 1E308 in that order and to an infinity in
// another. The sum of their absolute values bounds every partial sum of every
// order, so a total is taken only when that bound, with room for the rounding
// of each addition on the way, still survives the general form.
class AbsSum {
public:
    void add(double x);
    // False too for an infinite or NaN addend.
    bool survivesGInAnyOrder() const;

private:
    long double m_abs = 0;
    long long m_count = 0;
};

// An integer in decimal; NN puts a "0" in front of a single digit ("07", "12").
QString N(long long x);
QString NN(long long x);

} // namespace qira::numtext
