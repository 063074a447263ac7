#pragma once
// The numbers of protocol texts appended in place: a protocol of thousands of
// rows writes tens of thousands of them, and a QString of its own for each costs
// more than the writing.

#include "checks/catalogue.h"
#include "core/numtext.h"

#include <QLatin1StringView>
#include <QString>
#include <cmath>

namespace qira::checks {

// F0/F1/F2: the control ratios' patterns ('-' in front of every negative value);
// V: the pattern "0" ('-' only when the value does not round to 0); I: the
// nearest whole number.
inline void appendNumber(QString &out, Fmt f, double x)
{
    if (f == Fmt::I || !std::isfinite(x)) {
        out += f == Fmt::I ? numtext::I(x) : numtext::F(x, 0);
        return;
    }
    char buf[numtext::kFMax];
    const int decimals = f == Fmt::F1 ? 1 : f == Fmt::F2 ? 2 : 0;
    const int n = numtext::writeF(x, decimals, f != Fmt::V, buf);
    out += QLatin1StringView(buf, n);
}

} // namespace qira::checks
