#include "entry/model/typing.h"

#include "core/numtext.h"

#include <cmath>
#include <string>

namespace qira::entry {

QString tooLongText() { return QStringLiteral("Значение превышает предельно допустимое."); }

QString badNumberText() { return QStringLiteral("Неверный формат или значение вне допустимого диапазона"); }

int decimalsOfFormat(const QString &format)
{
    const QString f = format.trimmed();
    if (f.isEmpty())
        return -1;
    const int dot = f.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    int n = 0;
    for (int i = dot + 1; i < f.size() && (f[i] == QLatin1Char('0') || f[i] == QLatin1Char('#')); ++i)
        ++n;
    return n;
}

QString formatValue(double value, int decimals)
{
    if (decimals >= 0)
        return numtext::F(value, decimals);
    if (value == 0)
        return QStringLiteral("0"); // never "-0"
    QString s = QString::number(value, 'g', 15);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

std::optional<double> parseTyped(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Checked by hand so that exactly the program's own form passes: strtod
    // would also take a point, "inf", "nan" and hexadecimal.
    std::string s;
    s.reserve(size_t(t.size()));
    int i = 0;
    const int n = int(t.size());
    if (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))
        s += char(t[i++].unicode());
    int digits = 0;
    bool sep = false;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            s += char(c.unicode());
            ++digits;
        } else if (c == QLatin1Char(',') && !sep) {
            s += '.';
            sep = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (t[i] == QLatin1Char('E') || t[i] == QLatin1Char('e'))) {
        s += 'e';
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            s += char(t[i++].unicode());
        int expDigits = 0;
        for (; i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); ++i, ++expDigits)
            s += char(t[i].unicode());
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v == 0 ? 0.0 : v; // a typed "-0" stores 0
}

namespace {

// A number text already accepted by parseTyped, rounded to decimals on its
// decimal digits, halves away from zero.
std::optional<double> roundTyped(const QString &t, int decimals)
{
    int i = 0;
    bool negative = false;
    if (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))
        negative = t[i++] == QLatin1Char('-');
    std::string digits; // every mantissa digit
    int pointAt = -1;   // digits before the separator
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == QLatin1Char(','))
            pointAt = int(digits.size());
        else if (c.isDigit())
            digits += char(c.unicode());
        else
            break;
    }
    if (pointAt < 0)
        pointAt = int(digits.size());
    long exp = 0;
    if (i < t.size()) // the exponent
        exp = t.mid(i + 1).toLong();
    if (exp > 400 || exp < -400)
        return parseTyped(t); // far beyond any edit format: nothing to round
    // value = 0.digits * 10^intDigits
    const long intDigits = pointAt + exp;
    const long keep = intDigits + decimals; // digits that stay
    std::string kept;
    bool up = false;
    if (keep < 0) {
        kept = "0";
    } else {
        for (long k = 0; k < keep; ++k)
            kept += k < long(digits.size()) ? digits[size_t(k)] : '0';
        up = keep < long(digits.size()) && digits[size_t(keep)] >= '5';
        if (kept.empty())
            kept = "0";
    }
    if (up) { // add one unit in the last kept place
        int k = int(kept.size()) - 1;
        for (; k >= 0 && kept[size_t(k)] == '9'; --k)
            kept[size_t(k)] = '0';
        if (k >= 0)
            ++kept[size_t(k)];
        else
            kept.insert(kept.begin(), '1');
    }
    std::string s = negative ? "-" : "";
    s += kept;
    s += "e" + std::to_string(-long(decimals));
    const double v = std::strtod(s.c_str(), nullptr);
    if (!std::isfinite(v))
        return std::nullopt;
    return v == 0 ? 0.0 : v;
}

} // namespace

QString TypedValue::message() const
{
    switch (status) {
    case TooLong:
        return tooLongText();
    case NotNumber:
        return badNumberText();
    case Stored:
        break;
    }
    return QString();
}

TypedValue applyTypingRule(const QString &text, int editDecimals, bool integerField)
{
    TypedValue r;
    if (text.isEmpty()) {
        r.value = 0;
        return r;
    }
    if (text.size() > (integerField ? 8 : 10)) {
        r.status = TypedValue::TooLong;
        return r;
    }
    const std::optional<double> v = parseTyped(text);
    if (!v) {
        r.status = TypedValue::NotNumber;
        return r;
    }
    r.value = *v;
    // Only a text with the separator is rounded: the edit format then decides
    // the decimals kept, halves away from zero. The rounding works on the typed
    // digits themselves, so "0,35" is the half it looks like and stores 0,4
    // (the double nearest 0.35 lies below it).
    if (text.contains(QLatin1Char(',')) && editDecimals >= 0) {
        const std::optional<double> rounded = roundTyped(text.trimmed(), editDecimals);
        if (rounded)
            r.value = *rounded;
    }
    // Every stored value must come back from the package's 15-digit text.
    if (!numtext::keptByG(r.value))
        r.status = TypedValue::NotNumber;
    return r;
}

QChar filterKey(KeyFilter filter, QChar key)
{
    if (filter == KeyFilter::None)
        return key;
    if (key == QLatin1Char('+') || key == QLatin1Char('-'))
        key = QLatin1Char(' ');
    if (filter == KeyFilter::SectionOneCodes) {
        if (key == QLatin1Char('\b') || key == QLatin1Char(' ') || key == QLatin1Char('0') ||
            key == QLatin1Char('1') || key == QLatin1Char('2'))
            return key;
        return QChar();
    }
    return key;
}

} // namespace qira::entry
