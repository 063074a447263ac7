/*
 * Tests codes by length and, for two of the three, by ASCII digits and a last digit equal to a
 * remainder modulo 11 reduced modulo 10.
 */
#include "exchange/orgcodes.h"

#include <QList>

namespace qira::exchange {

namespace {

// True for an empty string, so callers test the length first.
bool asciiDigits(const QString &s)
{
    for (const QChar c : s)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    return true;
}

int digitAt(const QString &s, int i) { return s[i].unicode() - u'0'; }

} // namespace

bool isValidInn(const QString &s)
{
    if (s.size() != 10 || !asciiDigits(s))
        return false;
    static constexpr int weights[9] = {2, 4, 10, 3, 5, 9, 4, 6, 8};
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += weights[i] * digitAt(s, i);
    // A remainder of 10 becomes 0: a sum of 21 needs a final 0.
    return sum % 11 % 10 == digitAt(s, 9);
}

bool isValidKpp(const QString &s)
{
    // Characters, not UTF-16 units: a character outside the basic plane is one.
    return s.toUcs4().size() == 9;
}

bool isValidOgrn(const QString &s)
{
    if (s.size() != 13 || !asciiDigits(s))
        return false;
    // Twelve digits can overflow 32 bits, hence qint64.
    qint64 number = 0;
    for (int i = 0; i < 12; ++i)
        number = number * 10 + digitAt(s, i);
    return number % 11 % 10 == digitAt(s, 12);
}

} // namespace qira::exchange
