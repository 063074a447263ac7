#include "numtext.h"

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
    if (decimals < 0)
        decimals = 0;
    // 18 significant digits: d.ddddddddddddddddde±XX
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(x), std::chars_format::scientific, 17);
    *res.ptr = '\0';
    char digits[19];
    int nd = 0;
    const char *p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits[nd++] = *p;
    const int exp10 = std::atoi(p + 1); // value = d1.d2d3... * 10^exp10

    // Digits of the integer and fraction parts, as a plain decimal string with the
    // point after position intLen.
    const int intLen = exp10 + 1; // may be <= 0
    const int keep = intLen + decimals; // significant digits that survive
    QByteArray kept;
    bool up = false;
    if (keep < 0) {
        kept.clear();
    } else if (keep >= nd) {
        kept = QByteArray(digits, nd) + QByteArray(keep - nd, '0');
    } else {
        kept = QByteArray(digits, keep);
        up = digits[keep] >= '5';
    }
    // Place the kept digits in a fixed-point string of intPart.fracPart.
    int intDigits = std::max(intLen, 1);
    QByteArray fixed(intDigits + decimals, '0');
    // kept[i] has weight 10^(intLen-1-i); fixed[j] has weight 10^(intDigits-1-j)
    for (int i = 0; i < kept.size(); ++i) {
        const int j = i + (intDigits - intLen);
        if (j >= 0 && j < fixed.size())
            fixed[j] = kept[i];
    }
    if (up) {
        int j = fixed.size() - 1;
        while (j >= 0 && fixed[j] == '9') {
            fixed[j] = '0';
            --j;
        }
        if (j >= 0)
            fixed[j] = fixed[j] + 1;
        else {
            fixed.prepend('1');
            ++intDigits;
        }
    }
    QByteArray ip = fixed.left(intDigits);
    while (ip.size() > 1 && ip[0] == '0')
        ip.remove(0, 1);
    const QByteArray fp = fixed.mid(intDigits);
    bool zero = true;
    for (char c : fixed)
        if (c != '0') {
            zero = false;
            break;
        }
    QString out;
    if (x < 0 && !zero)
        out += QLatin1Char('-');
    out += QString::fromLatin1(ip);
    if (decimals > 0) {
        out += QLatin1Char(',');
        out += QString::fromLatin1(fp);
    }
    return out;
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
