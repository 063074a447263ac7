// The catalogue's lexer: one logical line at a time.

#include "checks/cataloguesyntax.h"

namespace qira::checks::syntax {

namespace {

// Cuts the catalogue's text into tokens and gathers them into logical lines, each holding one
// whole statement. The text is split at line feeds, each source line is turned into tokens on its
// own, and the tokens pile up until no bracket is open and the last one is neither a comma nor a
// plus. Tokens keep the number of their own source line, while a logical line has the number of
// the line it began on, so errors can point at either. Blank lines and comments give no tokens and
// so do not end an unfinished statement.
void lexLine(const QString &src, int lineNo, std::vector<Tok> &out)
{
    int i = 0;
    const int n = src.size();
    while (i < n) {
        const QChar ch = src[i];
        // A # inside quotes never gets here, because the string branch consumes it with the rest
        // of the string.
        if (ch == QLatin1Char('#'))
            break;
        if (ch.isSpace()) {
            ++i;
            continue;
        }
        Tok t;
        t.line = lineNo;
        if (ch.isLetter() || ch == QLatin1Char('_')) {
            int j = i;
            while (j < n && (src[j].isLetterOrNumber() || src[j] == QLatin1Char('_')))
                ++j;
            t.kind = Tok::Ident;
            t.text = src.mid(i, j - i);
            i = j;
        } else if (ch.isDigit()) {
            // A sign is not part of the number: -5 becomes the token - followed by 5.
            int j = i;
            while (j < n && src[j].isDigit())
                ++j;
            bool decimal = false;
            // "1.5" is a number, "1..24" a range
            if (j + 1 < n && src[j] == QLatin1Char('.') && src[j + 1].isDigit()) {
                decimal = true;
                ++j;
                while (j < n && src[j].isDigit())
                    ++j;
            }
            t.kind = decimal ? Tok::Num : Tok::Int;
            bool ok = false;
            t.num = src.mid(i, j - i).toDouble(&ok);
            // Whole numbers must fit an int, so 2147483647 passes and 2147483648 fails; decimals
            // have no such limit.
            if (!ok || (!decimal && t.num > 2147483647.0))
                fail(lineNo, QStringLiteral("bad number \"%1\"").arg(src.mid(i, j - i)));
            i = j;
        } else if (ch == QLatin1Char('"')) {
            QString s;
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                if (src[j] == QLatin1Char('\\') && j + 1 < n
                    && (src[j + 1] == QLatin1Char('"') || src[j + 1] == QLatin1Char('\\'))) {
                    s += src[j + 1];
                    j += 2;
                } else if (src[j] == QLatin1Char('"')) {
                    closed = true;
                    ++j;
                    break;
                } else {
                    s += src[j++];
                }
            }
            // src is a single source line, so a string cannot run on to the next one, even inside
            // open brackets.
            if (!closed)
                fail(lineNo, QStringLiteral("string not closed"));
            t.kind = Tok::Str;
            t.text = s;
            i = j;
        } else {
            static const char *twoChar[] = {"..", "==", "!=", "<=", ">="};
            // Pairs are tried first, or <= would come out as < and =. A lone dot or exclamation
            // mark is in neither set and is refused.
            QString two = src.mid(i, 2);
            bool matched = false;
            for (const char *p : twoChar)
                if (two == QLatin1String(p)) {
                    t.kind = Tok::Punct;
                    t.text = two;
                    i += 2;
                    matched = true;
                    break;
                }
            if (!matched) {
                if (QStringLiteral("()[],;+-*=<>").contains(ch)) {
                    t.kind = Tok::Punct;
                    t.text = ch;
                    ++i;
                } else {
                    fail(lineNo, QStringLiteral("unexpected character '%1'").arg(ch));
                }
            }
        }
        out.push_back(t);
    }
}


} // namespace

std::vector<Line> splitLines(QString text)
{
    // Left in place, the mark would reach lexLine() and be refused as an unexpected character.
    if (text.startsWith(QChar(0xFEFF))) // a byte-order mark some editors write
        text.remove(0, 1);
    const QStringList raw = text.split(QLatin1Char('\n'));
    std::vector<Line> lines;
    Line cur;
    int depth = 0;
    for (int k = 0; k < raw.size(); ++k) {
        QString s = raw[k];
        if (s.endsWith(QLatin1Char('\r')))
            s.chop(1);
        std::vector<Tok> toks;
        lexLine(s, k + 1, toks);
        if (toks.empty() && cur.toks.empty())
            continue;
        if (cur.toks.empty())
            cur.line = k + 1;
        for (const Tok &t : toks) {
            // Round and square brackets share one count, and which kind closes which is not
            // compared here. Testing the kind keeps a string that holds just "(" from being
            // counted.
            if (t.kind == Tok::Punct && (t.text == QLatin1String("(") || t.text == QLatin1String("[")))
                ++depth;
            if (t.kind == Tok::Punct && (t.text == QLatin1String(")") || t.text == QLatin1String("]")))
                --depth;
            cur.toks.push_back(t);
        }
        const bool goesOn = depth > 0
            || (!cur.toks.empty() && cur.toks.back().kind == Tok::Punct
                && (cur.toks.back().text == QLatin1String(",") || cur.toks.back().text == QLatin1String("+")));
        if (!goesOn && !cur.toks.empty()) {
            lines.push_back(std::move(cur));
            cur = Line();
            // A surplus closing bracket leaves the count at -1, which would cancel the first
            // opening bracket of the next statement.
            depth = 0;
        }
    }
    // Tokens are left over when the text ends inside a bracket or after a trailing comma or plus;
    // the error names the line where that statement began.
    if (!cur.toks.empty())
        fail(cur.line, QStringLiteral("statement not finished at the end of the file"));
    return lines;
}

} // namespace qira::checks::syntax
