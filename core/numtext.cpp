#include "core/numtext.h"

#include <QByteArray>

#include <cmath>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qira::numtext {

namespace {

// Rounds x * m (m = 10 or 100) half to even as if the product were exact. fma gives
// the rounding error of the double product, which settles the cases where the
// rounded product lands on a half while the true one does not.
std::int64_t roundScaled(double x, double m)
{
    const double p = x * m;
    const double err = std::fma(x, m, -p); // x*m == p + err exactly
    double r = std::nearbyint(p);          // the default mode: ties to even
    const double d = p - r;                // exact while |p| < 2^52
    // p sits on a half and nearbyint took the even side; the exact product lies
    // beyond the half when err points away from r, which then moves one step.
    if (d == 0.5 && err > 0)
        r += 1;
    else if (d == -0.5 && err < 0)
        r -= 1;
    return static_cast<std::int64_t>(r);
}

} // namespace

std::int64_t RT(double x) { return roundScaled(x, 10.0); }
std::int64_t RT2(double x) { return roundScaled(x, 100.0); }

namespace {

// x with 0..2 decimals straight from its double, when the rounding cannot be
// one that the 18-digit text decides otherwise: |x| * 10^decimals below 10^12
// (the product is then within 2e-4 of the exact one, and the 18-digit text
// within 1e-5) and its fraction at least 1e-3 away from a half. Returns the
// length written, or -1 where the slow path must decide.
int writeFixedFast(double x, int decimals, bool keepSign, char *out)
{
    static constexpr double kScale[] = {1.0, 10.0, 100.0};
    static constexpr long long kDiv[] = {1, 10, 100};
    if (decimals > 2)
        return -1;
    const double y = std::fabs(x) * kScale[decimals];
    if (!(y < 1e12))
        return -1;
    const double whole = std::floor(y);
    const double frac = y - whole;
    if (std::fabs(frac - 0.5) < 1e-3)
        return -1;
    const long long r = static_cast<long long>(whole) + (frac > 0.5 ? 1 : 0);
    int n = 0;
    if (x < 0 && (r != 0 || keepSign))
        out[n++] = '-';
    n += static_cast<int>(std::to_chars(out + n, out + n + 24, r / kDiv[decimals]).ptr - (out + n));
    if (decimals > 0) {
        out[n++] = ',';
        long long rest = r % kDiv[decimals];
        for (int i = decimals - 1; i >= 0; --i) {
            out[n + i] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        n += decimals;
    }
    return n;
}

} // namespace

int writeF(double x, int decimals, bool keepSign, char *out)
{
    decimals = std::clamp(decimals, 0, 15);
    if (const int n = writeFixedFast(x, decimals, keepSign, out); n >= 0)
        return n;
    // 18 significant digits: d.ddddddddddddddddde±XX
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(x), std::chars_format::scientific, 17);
    *res.ptr = '\0';
    char digits[18];
    int nd = 0;
    const char *p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits[nd++] = *p;
    const int exp10 = std::atoi(p + 1); // value = d1.d2d3... * 10^exp10

    // digits[i] has weight 10^(intLen-1-i); keep those down to 10^-decimals
    const int intLen = exp10 + 1;
    const int keep = intLen + decimals;
    // the kept digits written out in fixed point: intDigits integer digits (one spare
    // in front for a carry), then the decimals
    int intDigits = std::max(intLen, 1) + 1;
    char fixed[360];
    const int len = intDigits + decimals;
    std::fill(fixed, fixed + len, '0');
    const int shift = intDigits - intLen;
    for (int i = 0; i < std::min(keep, nd); ++i)
        fixed[i + shift] = digits[i];
    if (keep >= 0 && keep < nd && digits[keep] >= '5') {
        // a half or more goes away from zero
        int j = len - 1;
        while (fixed[j] == '9')
            fixed[j--] = '0';
        ++fixed[j];
    }
    int first = 0;
    while (first < intDigits - 1 && fixed[first] == '0')
        ++first;
    bool zero = true;
    for (int j = 0; j < len; ++j)
        if (fixed[j] != '0') {
            zero = false;
            break;
        }
    int n = 0;
    if (x < 0 && (!zero || keepSign))
        out[n++] = '-';
    for (int j = first; j < intDigits; ++j)
        out[n++] = fixed[j];
    if (decimals > 0) {
        out[n++] = ',';
        for (int j = intDigits; j < len; ++j)
            out[n++] = fixed[j];
    }
    return n;
}

QString F(double x, int decimals, bool keepSign)
{
    if (!std::isfinite(x))
        return QString::number(x);
    char out[kFMax];
    return QString::fromLatin1(out, writeF(x, decimals, keepSign, out));
}

QString I(double x)
{
    if (!std::isfinite(x))
        return QString::number(x);
    const double r = std::nearbyint(x);
    if (r == 0)
        return QStringLiteral("0");
    return QString::number(r, 'f', 0);
}

namespace {

// The fixed form of y / 10^decimals (y >= 1): the whole part, then the decimals
// without their trailing zeros.
int writeScaled(bool negative, long long y, int decimals, char *out)
{
    char digits[24];
    const int nd = int(std::to_chars(digits, digits + sizeof digits, y).ptr - digits);
    int n = 0;
    if (negative)
        out[n++] = '-';
    const int whole = nd - decimals;   // digits before the separator
    if (whole <= 0) {
        out[n++] = '0';
    } else {
        std::memcpy(out + n, digits, size_t(whole));
        n += whole;
    }
    int last = nd;   // the decimals end here once their trailing zeros are dropped
    while (last > std::max(whole, 0) && digits[last - 1] == '0')
        --last;
    if (last > std::max(whole, 0)) {
        out[n++] = ',';
        for (int i = whole; i < 0; ++i)
            out[n++] = '0';
        for (int i = std::max(whole, 0); i < last; ++i)
            out[n++] = digits[i];
    }
    return n;
}

} // namespace

int writeG(double x, char *out)
{
    if (!std::isfinite(x)) {
        const QByteArray t = QByteArray::number(x);
        std::copy(t.begin(), t.end(), out);
        return int(t.size());
    }
    if (x == 0) {
        out[0] = '0';
        return 1;
    }
    const double a = std::fabs(x);
    // Whole numbers below 10^15 have at most 15 digits: their decimal text is exact.
    // Most values of the form are counts, so this path carries nearly all of them.
    if (a < 1e15 && a == std::floor(a))
        return int(std::to_chars(out, out + kGMax, static_cast<long long>(x)).ptr - out);
    // Amounts in tenths or hundredths come next. When y = a*10^d, rounded once, is
    // a whole number from 1 below 10^15, a lies within half a unit of y's last
    // binary place of y/10^d, far closer than half a step of the 15th digit, and
    // y/10^d has at most 15 significant digits: rounding a to 15 digits gives
    // y/10^d itself, written in the fixed form.
    for (const double scale : {10.0, 100.0}) {
        const double y = a * scale;
        if (y >= 1 && y < 1e15 && y == std::floor(y))
            return writeScaled(x < 0, static_cast<long long>(y), scale == 10.0 ? 1 : 2, out);
    }
    // 17 significant digits tell the rounding to 15 apart in every case but one:
    // when digits 16 and 17 read "50", the exact value may lie on, above or below
    // the half, and only its full expansion (at most 767 digits) settles it.
    char buf[800];
    auto res = std::to_chars(buf, buf + sizeof buf - 1, a, std::chars_format::scientific, 16);
    *res.ptr = '\0';
    char digits[17];
    const char *p = buf;
    int nd = 0;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && nd < 17)
            digits[nd++] = *p;
    int exp10 = std::atoi(p + 1); // a = d1.d2d3... * 10^exp10
    bool up = digits[15] >= '5';
    if (digits[15] == '5' && digits[16] == '0') {
        res = std::to_chars(buf, buf + sizeof buf - 1, a, std::chars_format::scientific, 780);
        *res.ptr = '\0';
        // The exact expansion agrees on the first 15 digits; its 16th is 4 (just
        // below the half: down) or 5 (on or above it: away from zero).
        int seen = 0;
        for (const char *q = buf; *q && *q != 'e'; ++q) {
            if (*q >= '0' && *q <= '9' && ++seen == 16) {
                up = *q >= '5';
                break;
            }
        }
    }
    int k = 15;
    if (up) {
        int j = 14;
        while (j >= 0 && digits[j] == '9')
            digits[j--] = '0';
        if (j < 0) {
            digits[0] = '1';
            ++exp10;
        } else {
            ++digits[j];
        }
    }
    while (k > 1 && digits[k - 1] == '0')
        --k;
    const int e = exp10 + 1; // a = 0.d1...dk * 10^e

    int n = 0;
    if (x < 0)
        out[n++] = '-';
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            out[n++] = '0';
            out[n++] = ',';
            for (int i = 0; i < -e; ++i)
                out[n++] = '0';
            for (int i = 0; i < k; ++i)
                out[n++] = digits[i];
        } else {
            for (int i = 0; i < e; ++i)
                out[n++] = i < k ? digits[i] : '0';
            if (k > e) {
                out[n++] = ',';
                for (int i = e; i < k; ++i)
                    out[n++] = digits[i];
            }
        }
    } else {
        out[n++] = digits[0];
        if (k > 1) {
            out[n++] = ',';
            for (int i = 1; i < k; ++i)
                out[n++] = digits[i];
        }
        out[n++] = 'E';
        const auto r = std::to_chars(out + n, out + kGMax, e - 1);
        n = int(r.ptr - out);
    }
    return n;
}

QString G(double x)
{
    char out[kGMax];
    return QString::fromLatin1(out, writeG(x, out));
}

double throughG(double x)
{
    if (!std::isfinite(x))
        return std::numeric_limits<double>::quiet_NaN();
    char text[kGMax];
    const int n = writeG(x, text);
    QByteArray back(text, n);
    back.replace(',', '.');
    // Read as the package reader reads it: Qt's conversion, free of the locale.
    bool ok = false;
    const double v = back.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::numeric_limits<double>::quiet_NaN();
    return v;
}

bool survivesG(double x) { return std::isfinite(throughG(x)); }

bool keptByG(double x) { return throughG(x) == x; }

namespace {

// The largest double whose general form still reads back: a few units in the
// last place below DBL_MAX, whose 15 digits round up past it.
double largestSurvivingG()
{
    static const double largest = [] {
        double x = std::numeric_limits<double>::max();
        while (!survivesG(x))
            x = std::nextafter(x, 0.0);
        return x;
    }();
    return largest;
}

} // namespace

void AbsSum::add(double x)
{
    m_abs += std::fabs(static_cast<long double>(x));
    ++m_count;
}

bool AbsSum::survivesGInAnyOrder() const
{
    if (!std::isfinite(m_abs))
        return false;
    // Each of the n - 1 additions of a double sum rounds by at most half a unit
    // in the last place (2^-53), so no partial sum exceeds the bound times
    // (1 + 2^-53)^(n-1); 2^-52 per addition covers that, and the rounding of
    // m_abs itself where long double is no wider than double. A single addend
    // is its own total, exactly.
    const long long additions = m_count > 1 ? m_count - 1 : 0;
    const long double slack = 1.0L + static_cast<long double>(additions) * std::ldexp(1.0L, -52);
    return m_abs * slack <= static_cast<long double>(largestSurvivingG());
}

QString E(double x, int significant)
{
    if (x == 0)
        return QStringLiteral("0");
    if (!std::isfinite(x))
        return QString::number(x);
    QString s = QString::number(x, 'e', std::clamp(significant, 1, 17) - 1);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    QString mantissa = s.left(e);
    if (mantissa.contains(QLatin1Char('.'))) {
        while (mantissa.endsWith(QLatin1Char('0')))
            mantissa.chop(1);
        if (mantissa.endsWith(QLatin1Char('.')))
            mantissa.chop(1);
    }
    mantissa.replace(QLatin1Char('.'), QLatin1Char(','));
    const int exponent = s.mid(e + 1).toInt();
    if (exponent == 0)
        return mantissa;
    return mantissa + QLatin1Char('E') + QString::number(exponent);
}

QString N(long long x) { return QString::number(x); }

QString NN(long long x)
{
    if (x >= 0 && x < 10)
        return QLatin1Char('0') + QString::number(x);
    return QString::number(x);
}

} // namespace qira::numtext
