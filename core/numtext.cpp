#include "core/numtext.h"

#include <cmath>
#include <algorithm>
#include <charconv>
#include <cstdlib>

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

QString F(double x, int decimals)
{
    if (!std::isfinite(x))
        return QString::number(x);
    decimals = std::clamp(decimals, 0, 15);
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
    char out[370];
    int n = 0;
    if (x < 0 && !zero)
        out[n++] = '-';
    for (int j = first; j < intDigits; ++j)
        out[n++] = fixed[j];
    if (decimals > 0) {
        out[n++] = ',';
        for (int j = intDigits; j < len; ++j)
            out[n++] = fixed[j];
    }
    return QString::fromLatin1(out, n);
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

QString N(long long x) { return QString::number(x); }

QString NN(long long x)
{
    if (x >= 0 && x < 10)
        return QLatin1Char('0') + QString::number(x);
    return QString::number(x);
}

} // namespace qira::numtext
