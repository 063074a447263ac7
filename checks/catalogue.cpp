#include "checks/catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <variant>

namespace qira::checks {

// ---------------------------------------------------------------------------
// Lexer: one logical line at a time. A line goes on when a bracket is still open
// or when it ends with ',' or '+', so long lists may be broken over lines.

namespace {

struct Tok {
    enum Kind { Ident, Int, Num, Str, Punct, End } kind = End;
    QString text;  // Ident, Str, Punct
    double num = 0; // Int, Num
    int line = 0;
};

struct Line {
    std::vector<Tok> toks;
    int line = 0;
};

class SyntaxError {
public:
    int line;
    QString text;
};

[[noreturn]] void fail(int line, const QString &text) { throw SyntaxError{line, text}; }

void lexLine(const QString &src, int lineNo, std::vector<Tok> &out)
{
    int i = 0;
    const int n = src.size();
    while (i < n) {
        const QChar ch = src[i];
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
            if (!closed)
                fail(lineNo, QStringLiteral("string not closed"));
            t.kind = Tok::Str;
            t.text = s;
            i = j;
        } else {
            static const char *twoChar[] = {"..", "==", "!=", "<=", ">="};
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

std::vector<Line> splitLines(QString text)
{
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
            depth = 0;
        }
    }
    if (!cur.toks.empty())
        fail(cur.line, QStringLiteral("statement not finished at the end of the file"));
    return lines;
}

// ---------------------------------------------------------------------------
// Syntax tree

struct IntExpr {
    enum Kind { Num, Var, Add, Sub, Mul, Neg } kind = Num;
    long long num = 0;
    QString var;
    std::shared_ptr<IntExpr> a, b;
    int line = 0;
};
using IntP = std::shared_ptr<IntExpr>;

struct ValAst;
struct TermAst {
    enum Kind { C, C0, Cstar, P, D, Num, Var, Paren } kind = Num;
    bool negative = false;
    IntP s, r, c; // P uses r
    double num = 0;
    QString var;
    std::shared_ptr<ValAst> sub;
    int line = 0;
};
struct ValAst {
    std::vector<TermAst> terms;
};

struct TextAst;
struct TextItemAst {
    enum Kind { Lit, StrVar, N, NN, Format, Bracket, Join, SumTxt, RowNo } kind = Lit;
    QString text; // Lit, StrVar
    IntP num;     // N, NN
    Fmt fmt = Fmt::F0;
    ValAst val;
    std::vector<ValAst> vals;
    std::vector<TermAst> terms;
    std::shared_ptr<TextAst> sub;
    int line = 0;
};
struct TextAst {
    std::vector<TextItemAst> items;
};

struct Stmt;
using Block = std::vector<std::shared_ptr<Stmt>>;

struct Cond {
    IntP a;
    QString op; // ==, !=, <, <=, >, >=, in
    IntP b;
    std::vector<IntP> list;
};

using TupleItem = std::variant<IntP, QString>;

struct Stmt {
    enum Kind { ForRange, ForList, ForTuple, Let, If, Check } kind = Check;
    int line = 0;
    // loops
    QStringList vars;
    IntP from, to;
    std::vector<IntP> list;
    std::vector<std::vector<TupleItem>> tuples;
    // let
    IntP expr;
    // if
    Cond cond;
    Block body;
    // check
    ValAst lhs, rhs;
    Rel rel = Rel::Eq;
    std::vector<double> inList;
    bool dec2 = false;
    IntP strk;
    bool skipAll = false;
    std::vector<std::pair<IntP, IntP>> skipRows;
    std::optional<TextAst> name, err;
};

struct PassAst {
    std::vector<int> vs;
    Block body;
    int line = 0;
};

struct GroupAst {
    int k = 0;
    bool rows = false; // a speciality-row group
    std::vector<PassAst> passes;
    int line = 0;
};

// ---------------------------------------------------------------------------
// Parser

class Parser {
public:
    explicit Parser(const Line &l) : m_l(l) {}

    bool atEnd() const { return m_i >= m_l.toks.size(); }
    const Tok &peek(size_t ahead = 0) const
    {
        static const Tok end;
        return m_i + ahead < m_l.toks.size() ? m_l.toks[m_i + ahead] : end;
    }
    Tok next()
    {
        if (atEnd())
            fail(m_l.line, QStringLiteral("line ends too early"));
        return m_l.toks[m_i++];
    }
    bool isPunct(const char *p, size_t ahead = 0) const
    {
        const Tok &t = peek(ahead);
        return t.kind == Tok::Punct && t.text == QLatin1String(p);
    }
    bool isIdent(const char *p, size_t ahead = 0) const
    {
        const Tok &t = peek(ahead);
        return t.kind == Tok::Ident && t.text == QLatin1String(p);
    }
    void expect(const char *p)
    {
        if (!isPunct(p))
            fail(m_l.line, QStringLiteral("expected '%1' %2").arg(QLatin1String(p), where()));
        ++m_i;
    }
    QString where() const
    {
        if (atEnd())
            return QStringLiteral("at the end of the line");
        const Tok &t = peek();
        QString shown = t.kind == Tok::Str ? QLatin1Char('"') + t.text + QLatin1Char('"')
                        : (t.kind == Tok::Int || t.kind == Tok::Num) ? QString::number(t.num)
                                                                        : t.text;
        return QStringLiteral("before '%1'").arg(shown);
    }
    void expectEnd()
    {
        if (!atEnd())
            fail(m_l.line, QStringLiteral("unexpected text %1").arg(where()));
    }
    QString ident()
    {
        if (peek().kind != Tok::Ident)
            fail(m_l.line, QStringLiteral("expected a name %1").arg(where()));
        return next().text;
    }
    long long intLiteral()
    {
        bool neg = false;
        if (isPunct("-")) {
            neg = true;
            ++m_i;
        }
        if (peek().kind != Tok::Int)
            fail(m_l.line, QStringLiteral("expected an integer %1").arg(where()));
        const long long v = static_cast<long long>(next().num);
        return neg ? -v : v;
    }
    double number()
    {
        bool neg = false;
        if (isPunct("-")) {
            neg = true;
            ++m_i;
        } else if (isPunct("+")) {
            ++m_i;
        }
        if (peek().kind != Tok::Int && peek().kind != Tok::Num)
            fail(m_l.line, QStringLiteral("expected a number %1").arg(where()));
        const double v = next().num;
        return neg ? -v : v;
    }

    // INT expressions: + - * with the usual precedence, unary minus, parentheses.
    IntP intExpr()
    {
        IntP a = intTerm();
        while (isPunct("+") || isPunct("-")) {
            const bool add = isPunct("+");
            ++m_i;
            auto n = std::make_shared<IntExpr>();
            n->kind = add ? IntExpr::Add : IntExpr::Sub;
            n->a = a;
            n->b = intTerm();
            n->line = m_l.line;
            a = n;
        }
        return a;
    }
    IntP intTerm()
    {
        IntP a = intFactor();
        while (isPunct("*")) {
            ++m_i;
            auto n = std::make_shared<IntExpr>();
            n->kind = IntExpr::Mul;
            n->a = a;
            n->b = intFactor();
            n->line = m_l.line;
            a = n;
        }
        return a;
    }
    IntP intFactor()
    {
        auto n = std::make_shared<IntExpr>();
        n->line = m_l.line;
        if (isPunct("-")) {
            ++m_i;
            n->kind = IntExpr::Neg;
            n->a = intFactor();
        } else if (isPunct("(")) {
            ++m_i;
            n = intExpr();
            expect(")");
        } else if (peek().kind == Tok::Int) {
            n->kind = IntExpr::Num;
            n->num = static_cast<long long>(next().num);
        } else if (peek().kind == Tok::Ident) {
            n->kind = IntExpr::Var;
            n->var = next().text;
        } else {
            fail(m_l.line, QStringLiteral("expected an integer expression %1").arg(where()));
        }
        return n;
    }

    // VAL
    ValAst val()
    {
        ValAst v;
        bool neg = false;
        if (isPunct("-") || isPunct("+")) {
            neg = isPunct("-");
            ++m_i;
        }
        TermAst t = term();
        t.negative = neg;
        v.terms.push_back(t);
        while (isPunct("+") || isPunct("-")) {
            neg = isPunct("-");
            ++m_i;
            TermAst u = term();
            u.negative = neg;
            v.terms.push_back(u);
        }
        return v;
    }
    TermAst term()
    {
        TermAst t;
        t.line = m_l.line;
        const Tok &p = peek();
        if (p.kind == Tok::Ident && isPunct("(", 1)
            && (p.text == QLatin1String("C") || p.text == QLatin1String("C0") || p.text == QLatin1String("Cstar"))) {
            t.kind = p.text == QLatin1String("C") ? TermAst::C
                     : p.text == QLatin1String("C0") ? TermAst::C0
                                                      : TermAst::Cstar;
            m_i += 2;
            t.s = intExpr();
            expect(",");
            t.r = intExpr();
            expect(",");
            t.c = intExpr();
            expect(")");
        } else if (p.kind == Tok::Ident && p.text == QLatin1String("P") && isPunct("(", 1)) {
            t.kind = TermAst::P;
            m_i += 2;
            t.r = intExpr();
            expect(")");
        } else if (p.kind == Tok::Ident && p.text == QLatin1String("D") && isPunct("(", 1)) {
            t.kind = TermAst::D;
            m_i += 2;
            t.c = intExpr();
            expect(")");
        } else if (p.kind == Tok::Int || p.kind == Tok::Num) {
            t.kind = TermAst::Num;
            t.num = next().num;
        } else if (p.kind == Tok::Ident) {
            t.kind = TermAst::Var;
            t.var = next().text;
        } else if (isPunct("(")) {
            ++m_i;
            t.kind = TermAst::Paren;
            t.sub = std::make_shared<ValAst>(val());
            expect(")");
        } else {
            fail(m_l.line, QStringLiteral("expected a value %1").arg(where()));
        }
        return t;
    }

    Fmt fmt()
    {
        const QString f = ident();
        if (f == QLatin1String("F0"))
            return Fmt::F0;
        if (f == QLatin1String("F1"))
            return Fmt::F1;
        if (f == QLatin1String("F2"))
            return Fmt::F2;
        if (f == QLatin1String("I"))
            return Fmt::I;
        if (f == QLatin1String("V"))
            return Fmt::V;
        fail(m_l.line, QStringLiteral("unknown format %1 (F0, F1, F2, I or V)").arg(f));
    }

    TextAst text()
    {
        TextAst t;
        t.items.push_back(textItem());
        while (isPunct("+")) {
            ++m_i;
            t.items.push_back(textItem());
        }
        return t;
    }
    TextItemAst textItem()
    {
        TextItemAst it;
        it.line = m_l.line;
        const Tok &p = peek();
        if (p.kind == Tok::Str) {
            it.kind = TextItemAst::Lit;
            it.text = next().text;
        } else if (isPunct("[")) {
            ++m_i;
            it.kind = TextItemAst::Bracket;
            it.sub = std::make_shared<TextAst>(text());
            expect("]");
        } else if (p.kind == Tok::Ident && isPunct("(", 1)) {
            const QString f = p.text;
            m_i += 2;
            if (f == QLatin1String("N") || f == QLatin1String("NN")) {
                it.kind = f == QLatin1String("N") ? TextItemAst::N : TextItemAst::NN;
                it.num = intExpr();
            } else if (f == QLatin1String("F0") || f == QLatin1String("F1") || f == QLatin1String("F2")
                       || f == QLatin1String("I") || f == QLatin1String("V")) {
                it.kind = TextItemAst::Format;
                it.fmt = f == QLatin1String("F0") ? Fmt::F0
                         : f == QLatin1String("F1") ? Fmt::F1
                         : f == QLatin1String("F2") ? Fmt::F2
                         : f == QLatin1String("V")  ? Fmt::V
                                                    : Fmt::I;
                it.val = val();
            } else if (f == QLatin1String("JOIN")) {
                it.kind = TextItemAst::Join;
                it.fmt = fmt();
                expect(";");
                it.vals.push_back(val());
                while (isPunct(",")) {
                    ++m_i;
                    it.vals.push_back(val());
                }
            } else if (f == QLatin1String("SUMTXT")) {
                it.kind = TextItemAst::SumTxt;
                it.fmt = fmt();
                expect(";");
                do {
                    if (!isPunct("+") && !isPunct("-"))
                        fail(m_l.line, QStringLiteral("each SUMTXT term starts with + or - %1").arg(where()));
                    const bool neg = isPunct("-");
                    ++m_i;
                    TermAst t = term();
                    t.negative = neg;
                    it.terms.push_back(t);
                } while (isPunct("+") || isPunct("-"));
            } else {
                fail(m_l.line, QStringLiteral("unknown text function %1").arg(f));
            }
            expect(")");
        } else if (p.kind == Tok::Ident && p.text == QLatin1String("ROW")) {
            next();
            it.kind = TextItemAst::RowNo;
        } else if (p.kind == Tok::Ident) {
            it.kind = TextItemAst::StrVar;
            it.text = next().text;
        } else {
            fail(m_l.line, QStringLiteral("expected a text item %1").arg(where()));
        }
        return it;
    }

    Cond cond()
    {
        Cond c;
        c.a = intExpr();
        if (isIdent("in")) {
            ++m_i;
            c.op = QStringLiteral("in");
            c.list.push_back(intExpr());
            while (isPunct(",")) {
                ++m_i;
                c.list.push_back(intExpr());
            }
            return c;
        }
        static const char *ops[] = {"==", "!=", "<=", ">=", "<", ">"};
        for (const char *o : ops)
            if (isPunct(o)) {
                ++m_i;
                c.op = QLatin1String(o);
                c.b = intExpr();
                return c;
            }
        fail(m_l.line, QStringLiteral("expected a comparison (==, !=, <, <=, >, >=, in) %1").arg(where()));
    }

private:
    const Line &m_l;
    size_t m_i = 0;
};

// Parses a whole file into groups.
class FileParser {
public:
    FileParser(const std::vector<Line> &lines) : m_lines(lines) {}

    std::vector<GroupAst> parse()
    {
        std::vector<GroupAst> groups;
        while (m_k < m_lines.size()) {
            const Line &l = m_lines[m_k];
            Parser p(l);
            if (!p.isIdent("group") && !p.isIdent("rowgroup"))
                fail(l.line, QStringLiteral("expected 'group K' or 'rowgroup K'"));
            GroupAst g;
            g.rows = p.next().text == QLatin1String("rowgroup");
            g.line = l.line;
            g.k = static_cast<int>(p.intLiteral());
            p.expectEnd();
            if (!g.rows && (g.k < 0 || g.k > 29))
                fail(l.line, QStringLiteral("group %1 is outside 0..29").arg(g.k));
            if (g.rows && (g.k < Catalogue::kRowGroupFirst || g.k > Catalogue::kRowGroupLast))
                fail(l.line, QStringLiteral("rowgroup %1 is outside %2..%3")
                                 .arg(g.k)
                                 .arg(Catalogue::kRowGroupFirst)
                                 .arg(Catalogue::kRowGroupLast));
            ++m_k;
            for (;;) {
                if (m_k >= m_lines.size())
                    fail(l.line, QStringLiteral("group %1 has no 'end'").arg(g.k));
                const Line &m = m_lines[m_k];
                Parser q(m);
                if (q.isIdent("end")) {
                    q.next();
                    q.expectEnd();
                    ++m_k;
                    break;
                }
                if (!q.isIdent("pass"))
                    fail(m.line, QStringLiteral("expected 'pass' or 'end' in group %1").arg(g.k));
                q.next();
                PassAst pass;
                pass.line = m.line;
                pass.vs.push_back(static_cast<int>(q.intLiteral()));
                while (q.isPunct(",")) {
                    q.next();
                    pass.vs.push_back(static_cast<int>(q.intLiteral()));
                }
                q.expectEnd();
                ++m_k;
                pass.body = block(m.line, QStringLiteral("pass"));
                g.passes.push_back(std::move(pass));
            }
            groups.push_back(std::move(g));
        }
        return groups;
    }

private:
    // Statements up to the matching 'end' (consumed).
    Block block(int openLine, const QString &what)
    {
        Block b;
        for (;;) {
            if (m_k >= m_lines.size())
                fail(openLine, QStringLiteral("%1 has no 'end'").arg(what));
            const Line &l = m_lines[m_k];
            Parser p(l);
            if (p.isIdent("end")) {
                p.next();
                p.expectEnd();
                ++m_k;
                return b;
            }
            auto st = std::make_shared<Stmt>();
            st->line = l.line;
            const QString kw = p.peek().kind == Tok::Ident ? p.peek().text : QString();
            if (kw == QLatin1String("for")) {
                p.next();
                forHeader(p, *st);
                ++m_k;
                st->body = block(l.line, QStringLiteral("for"));
            } else if (kw == QLatin1String("let")) {
                p.next();
                st->kind = Stmt::Let;
                st->vars << p.ident();
                p.expect("=");
                st->expr = p.intExpr();
                p.expectEnd();
                ++m_k;
            } else if (kw == QLatin1String("if")) {
                p.next();
                st->kind = Stmt::If;
                st->cond = p.cond();
                p.expectEnd();
                ++m_k;
                st->body = block(l.line, QStringLiteral("if"));
            } else if (kw == QLatin1String("check")) {
                p.next();
                checkLine(p, *st);
                ++m_k;
                // its name and err lines
                while (m_k < m_lines.size()) {
                    Parser q(m_lines[m_k]);
                    const bool isName = q.isIdent("name");
                    const bool isErr = q.isIdent("err");
                    if (!isName && !isErr)
                        break;
                    q.next();
                    auto &slot = isName ? st->name : st->err;
                    if (slot)
                        fail(m_lines[m_k].line,
                             QStringLiteral("the check already has its %1 line").arg(isName ? "name" : "err"));
                    slot = q.text();
                    q.expectEnd();
                    ++m_k;
                }
                if (!st->name || !st->err)
                    fail(l.line, QStringLiteral("a check needs a 'name' line and an 'err' line after it"));
            } else if (kw == QLatin1String("name") || kw == QLatin1String("err")) {
                fail(l.line, QStringLiteral("'%1' line without a check above it").arg(kw));
            } else {
                fail(l.line, QStringLiteral("unknown statement %1").arg(p.where()));
            }
            b.push_back(st);
        }
    }

    void forHeader(Parser &p, Stmt &st)
    {
        if (p.isPunct("(")) {
            p.next();
            st.kind = Stmt::ForTuple;
            st.vars << p.ident();
            while (p.isPunct(",")) {
                p.next();
                st.vars << p.ident();
            }
            p.expect(")");
            if (!p.isIdent("in"))
                fail(p.peek().line, QStringLiteral("expected 'in' after the tuple of names"));
            p.next();
            do {
                if (!st.tuples.empty())
                    p.next(); // the ','
                p.expect("(");
                std::vector<TupleItem> items;
                do {
                    if (!items.empty())
                        p.next();
                    if (p.peek().kind == Tok::Str)
                        items.emplace_back(p.next().text);
                    else
                        items.emplace_back(p.intExpr());
                } while (p.isPunct(","));
                p.expect(")");
                if (items.size() != static_cast<size_t>(st.vars.size()))
                    fail(st.line, QStringLiteral("a tuple has %1 items for %2 names")
                                      .arg(items.size())
                                      .arg(st.vars.size()));
                st.tuples.push_back(std::move(items));
            } while (p.isPunct(","));
            p.expectEnd();
            return;
        }
        st.vars << p.ident();
        if (p.isPunct("=")) {
            p.next();
            st.kind = Stmt::ForRange;
            st.from = p.intExpr();
            p.expect("..");
            st.to = p.intExpr();
        } else if (p.isIdent("in")) {
            p.next();
            st.kind = Stmt::ForList;
            st.list.push_back(p.intExpr());
            while (p.isPunct(",")) {
                p.next();
                st.list.push_back(p.intExpr());
            }
        } else {
            fail(st.line, QStringLiteral("expected '=' or 'in' after the loop variable %1").arg(p.where()));
        }
        p.expectEnd();
    }

    void checkLine(Parser &p, Stmt &st)
    {
        st.kind = Stmt::Check;
        st.lhs = p.val();
        if (p.isPunct("="))
            st.rel = Rel::Eq;
        else if (p.isPunct("<="))
            st.rel = Rel::Le;
        else if (p.isPunct(">="))
            st.rel = Rel::Ge;
        else if (p.isIdent("in"))
            st.rel = Rel::In;
        else if (p.isIdent("iff"))
            st.rel = Rel::Iff;
        else
            fail(st.line, QStringLiteral("expected a relation (=, <=, >=, in, iff) %1").arg(p.where()));
        p.next();
        if (st.rel == Rel::In) {
            st.inList.push_back(p.number());
            while (p.isPunct(",")) {
                p.next();
                st.inList.push_back(p.number());
            }
        } else {
            st.rhs = p.val();
        }
        while (!p.atEnd()) {
            if (p.isIdent("dec2")) {
                p.next();
                st.dec2 = true;
            } else if (p.isIdent("strk")) {
                p.next();
                st.strk = p.intExpr();
            } else if (p.isIdent("skip")) {
                p.next();
                if (p.isPunct("(")) {
                    do {
                        if (!st.skipRows.empty())
                            p.next();
                        p.expect("(");
                        IntP s = p.intExpr();
                        p.expect(",");
                        IntP r = p.intExpr();
                        p.expect(")");
                        st.skipRows.emplace_back(s, r);
                    } while (p.isPunct(","));
                } else {
                    st.skipAll = true;
                }
            } else {
                fail(st.line, QStringLiteral("unexpected text %1 (dec2, strk N or skip may follow)").arg(p.where()));
            }
        }
    }

    const std::vector<Line> &m_lines;
    size_t m_k = 0;
};

// ---------------------------------------------------------------------------
// Expansion: loops run, names bound, every check written out.

// What the expansion writes out, before it is laid out as an image: the same
// parts as the image's, in vectors.
namespace draft {

struct Val;
struct Text;

struct Term {
    checks::Term::Kind kind = checks::Term::Const;
    bool negative = false;
    int v = 0, s = 0, r = 0, c = 0;
    double value = 0;
    std::shared_ptr<const Val> sub;
};

struct Val {
    std::vector<Term> terms;
};

struct TextItem {
    checks::TextItem::Kind kind = checks::TextItem::Literal;
    Fmt fmt = Fmt::F0;
    QString literal;
    Val val;
    std::vector<Val> vals;
    std::vector<Term> terms;
    std::shared_ptr<const Text> sub;
};

struct Text {
    std::vector<TextItem> items;
    bool isConstant() const
    {
        return items.empty() || (items.size() == 1 && items[0].kind == checks::TextItem::Literal);
    }
    QString constant() const { return items.empty() ? QString() : items[0].literal; }
};

struct Check {
    int group = 0;
    int v = 0;
    int strk = 0;
    Rel rel = Rel::Eq;
    bool dec2 = false;
    std::vector<double> inList;
    Val lhs, rhs;
    std::vector<RowRef> skipRows;
    Text name, err;
    QString file;
    int line = 0;
    QList<CellRef> allCells() const;
};

} // namespace draft

using Binding = std::variant<long long, QString>;

class Expander {
public:
    Expander(const QString &file, std::vector<std::vector<draft::Check>> &out) : m_file(file), m_out(out) {}
    // A speciality-row group: checks go to rowOut, one RowPass per form of study.
    Expander(const QString &file, std::vector<std::vector<draft::Check>> &rowOut, std::vector<std::vector<RowPass>> &passes)
        : m_file(file), m_out(rowOut), m_passes(&passes), m_rows(true)
    {
    }

    void group(const GroupAst &g)
    {
        for (const PassAst &pass : g.passes)
            for (int v : pass.vs) {
                m_env.clear();
                m_env.push_back({QStringLiteral("v"), Binding(static_cast<long long>(v))});
                m_group = g.k;
                m_v = v;
                const size_t begin = m_out[static_cast<size_t>(g.k)].size();
                block(pass.body);
                if (m_rows)
                    (*m_passes)[static_cast<size_t>(g.k)].push_back(
                        {v, begin, m_out[static_cast<size_t>(g.k)].size()});
            }
    }

private:
    long long evalInt(const IntP &e)
    {
        switch (e->kind) {
        case IntExpr::Num:
            return e->num;
        case IntExpr::Var: {
            const Binding *b = lookup(e->var);
            if (!b)
                fail(e->line, QStringLiteral("unknown name %1").arg(e->var));
            if (!std::holds_alternative<long long>(*b))
                fail(e->line, QStringLiteral("%1 holds a text, not a number").arg(e->var));
            return std::get<long long>(*b);
        }
        case IntExpr::Add:
            return evalInt(e->a) + evalInt(e->b);
        case IntExpr::Sub:
            return evalInt(e->a) - evalInt(e->b);
        case IntExpr::Mul:
            return evalInt(e->a) * evalInt(e->b);
        case IntExpr::Neg:
            return -evalInt(e->a);
        }
        return 0;
    }

    const Binding *lookup(const QString &name) const
    {
        for (auto it = m_env.rbegin(); it != m_env.rend(); ++it)
            if (it->first == name)
                return &it->second;
        return nullptr;
    }

    void block(const Block &b)
    {
        const size_t mark = m_env.size();
        for (const auto &st : b)
            stmt(*st);
        m_env.resize(mark);
    }

    void stmt(const Stmt &st)
    {
        switch (st.kind) {
        case Stmt::ForRange: {
            const long long a = evalInt(st.from), z = evalInt(st.to);
            for (long long i = a; i <= z; ++i)
                iterate(st, {Binding(i)});
            break;
        }
        case Stmt::ForList: {
            std::vector<long long> vals;
            for (const IntP &e : st.list)
                vals.push_back(evalInt(e));
            for (long long i : vals)
                iterate(st, {Binding(i)});
            break;
        }
        case Stmt::ForTuple:
            for (const auto &tuple : st.tuples) {
                std::vector<Binding> bs;
                for (const TupleItem &it : tuple) {
                    if (std::holds_alternative<QString>(it))
                        bs.emplace_back(std::get<QString>(it));
                    else
                        bs.emplace_back(evalInt(std::get<IntP>(it)));
                }
                iterate(st, bs);
            }
            break;
        case Stmt::Let:
            m_env.push_back({st.vars.first(), Binding(evalInt(st.expr))});
            break;
        case Stmt::If:
            if (holds(st.cond))
                block(st.body);
            break;
        case Stmt::Check:
            check(st);
            break;
        }
    }

    void iterate(const Stmt &st, const std::vector<Binding> &bs)
    {
        const size_t mark = m_env.size();
        for (int i = 0; i < st.vars.size(); ++i)
            m_env.push_back({st.vars[i], bs[i]});
        block(st.body);
        m_env.resize(mark);
    }

    bool holds(const Cond &c)
    {
        const long long a = evalInt(c.a);
        if (c.op == QLatin1String("in")) {
            for (const IntP &e : c.list)
                if (evalInt(e) == a)
                    return true;
            return false;
        }
        const long long b = evalInt(c.b);
        if (c.op == QLatin1String("=="))
            return a == b;
        if (c.op == QLatin1String("!="))
            return a != b;
        if (c.op == QLatin1String("<"))
            return a < b;
        if (c.op == QLatin1String("<="))
            return a <= b;
        if (c.op == QLatin1String(">"))
            return a > b;
        return a >= b;
    }

    static int toInt(long long x, int line)
    {
        if (x < -2147483647LL || x > 2147483647LL)
            fail(line, QStringLiteral("number out of range"));
        return static_cast<int>(x);
    }

    draft::Term term(const TermAst &t)
    {
        draft::Term out;
        out.negative = t.negative;
        if (m_rows && (t.kind == TermAst::C || t.kind == TermAst::C0 || t.kind == TermAst::Cstar
                       || t.kind == TermAst::P))
            fail(t.line, QStringLiteral("a rowgroup reads the columns of its own row: write D(c)"));
        switch (t.kind) {
        case TermAst::D:
            if (!m_rows)
                fail(t.line, QStringLiteral("D(c) reads a speciality row and stands only in a rowgroup"));
            out.kind = Term::Own;
            out.c = toInt(evalInt(t.c), t.line);
            if (out.c < 3 || out.c > 63)
                fail(t.line, QStringLiteral("column %1 is outside 3..63").arg(out.c));
            break;
        case TermAst::C:
        case TermAst::C0:
        case TermAst::Cstar:
            out.kind = t.kind == TermAst::Cstar ? Term::Star : Term::Cell;
            out.v = t.kind == TermAst::C ? m_v : 0;
            out.s = toInt(evalInt(t.s), t.line);
            out.r = toInt(evalInt(t.r), t.line);
            out.c = toInt(evalInt(t.c), t.line);
            if (out.c < 3 || out.c > 63)
                fail(t.line, QStringLiteral("column %1 is outside 3..63").arg(out.c));
            break;
        case TermAst::P:
            out.kind = Term::Sql;
            out.r = toInt(evalInt(t.r), t.line);
            break;
        case TermAst::Num:
            out.kind = Term::Const;
            out.value = t.num;
            break;
        case TermAst::Var: {
            IntExpr e;
            e.kind = IntExpr::Var;
            e.var = t.var;
            e.line = t.line;
            out.kind = Term::Const;
            out.value = static_cast<double>(evalInt(std::make_shared<IntExpr>(e)));
            break;
        }
        case TermAst::Paren:
            out.kind = Term::Group;
            out.sub = std::make_shared<const draft::Val>(val(*t.sub));
            break;
        }
        return out;
    }

    draft::Val val(const ValAst &a)
    {
        draft::Val v;
        v.terms.reserve(a.terms.size());
        for (const TermAst &t : a.terms)
            v.terms.push_back(term(t));
        return v;
    }

    static void appendLiteral(draft::Text &t, const QString &s)
    {
        if (!t.items.empty() && t.items.back().kind == TextItem::Literal) {
            t.items.back().literal += s;
            return;
        }
        draft::TextItem it;
        it.kind = TextItem::Literal;
        it.literal = s;
        t.items.push_back(std::move(it));
    }

    draft::Text text(const TextAst &a)
    {
        draft::Text t;
        for (const TextItemAst &it : a.items) {
            switch (it.kind) {
            case TextItemAst::Lit:
                appendLiteral(t, it.text);
                break;
            case TextItemAst::StrVar: {
                const Binding *b = lookup(it.text);
                if (!b)
                    fail(it.line, QStringLiteral("unknown name %1").arg(it.text));
                if (!std::holds_alternative<QString>(*b))
                    fail(it.line, QStringLiteral("%1 holds a number: write N(%1) or NN(%1)").arg(it.text));
                appendLiteral(t, std::get<QString>(*b));
                break;
            }
            case TextItemAst::N:
                appendLiteral(t, QString::number(evalInt(it.num)));
                break;
            case TextItemAst::RowNo: {
                if (!m_rows)
                    fail(it.line, QStringLiteral("ROW is the row number of a speciality row and stands only in a rowgroup"));
                draft::TextItem o;
                o.kind = TextItem::RowNo;
                t.items.push_back(std::move(o));
                break;
            }
            case TextItemAst::NN: {
                const long long x = evalInt(it.num);
                appendLiteral(t, (x >= 0 && x < 10 ? QStringLiteral("0") : QString()) + QString::number(x));
                break;
            }
            case TextItemAst::Format: {
                draft::TextItem o;
                o.kind = TextItem::Format;
                o.fmt = it.fmt;
                o.val = val(it.val);
                t.items.push_back(std::move(o));
                break;
            }
            case TextItemAst::Bracket: {
                draft::Text sub = text(*it.sub);
                if (sub.isConstant()) {
                    // nothing inside reads a row: the brackets change nothing
                    appendLiteral(t, sub.constant());
                    break;
                }
                draft::TextItem o;
                o.kind = TextItem::Bracket;
                o.sub = std::make_shared<const draft::Text>(std::move(sub));
                t.items.push_back(std::move(o));
                break;
            }
            case TextItemAst::Join: {
                draft::TextItem o;
                o.kind = TextItem::Join;
                o.fmt = it.fmt;
                for (const ValAst &v : it.vals)
                    o.vals.push_back(val(v));
                t.items.push_back(std::move(o));
                break;
            }
            case TextItemAst::SumTxt: {
                draft::TextItem o;
                o.kind = TextItem::SumTxt;
                o.fmt = it.fmt;
                for (const TermAst &x : it.terms)
                    o.terms.push_back(term(x));
                t.items.push_back(std::move(o));
                break;
            }
            }
        }
        return t;
    }

    void check(const Stmt &st)
    {
        if (m_rows && (st.strk || st.skipAll || !st.skipRows.empty()))
            fail(st.line, QStringLiteral("a rowgroup check takes no strk or skip: STRK is the row's own number"));
        if (m_rows && (st.rel == Rel::In || st.rel == Rel::Iff || st.dec2))
            fail(st.line, QStringLiteral("a rowgroup check compares with =, <= or >= in tenths"));
        draft::Check c;
        c.group = m_group;
        c.v = m_v;
        c.strk = st.strk ? toInt(evalInt(st.strk), st.line) : 0;
        c.rel = st.rel;
        c.dec2 = st.dec2;
        c.inList.assign(st.inList.begin(), st.inList.end());
        c.lhs = val(st.lhs);
        if (st.rel != Rel::In)
            c.rhs = val(st.rhs);
        c.name = text(*st.name);
        c.err = text(*st.err);
        c.file = m_file;
        c.line = st.line;
        if (st.skipAll) {
            for (const CellRef &cell : c.allCells()) {
                if (cell.kind == CellRef::Sql)
                    continue;
                RowRef row{cell.kind == CellRef::Star, cell.kind == CellRef::Star ? 0 : cell.v, cell.s, cell.r};
                if (std::find(c.skipRows.begin(), c.skipRows.end(), row) == c.skipRows.end())
                    c.skipRows.push_back(row);
            }
        }
        for (const auto &sr : st.skipRows) {
            RowRef row{false, m_v, toInt(evalInt(sr.first), st.line), toInt(evalInt(sr.second), st.line)};
            if (std::find(c.skipRows.begin(), c.skipRows.end(), row) == c.skipRows.end())
                c.skipRows.push_back(row);
        }
        m_out[static_cast<size_t>(m_group)].push_back(std::move(c));
    }

    QString m_file;
    std::vector<std::vector<draft::Check>> &m_out;
    std::vector<std::vector<RowPass>> *m_passes = nullptr;
    bool m_rows = false;
    std::vector<std::pair<QString, Binding>> m_env;
    int m_group = 0;
    int m_v = 0;
};

// The cells a check names, in the image and in the draft alike.
template <class V> void collectCells(const V &v, QList<CellRef> &out);

template <class T> void collectTerm(const T &t, QList<CellRef> &out)
{
    switch (t.kind) {
    case Term::Cell:
        out.push_back({CellRef::Cell, t.v, t.s, t.r, t.c});
        break;
    case Term::Star:
        out.push_back({CellRef::Star, 0, t.s, t.r, t.c});
        break;
    case Term::Sql:
        out.push_back({CellRef::Sql, 0, 0, t.r, 0});
        break;
    case Term::Own:
        out.push_back({CellRef::Own, 0, 0, 0, t.c});
        break;
    case Term::Group:
        collectCells(*t.sub, out);
        break;
    case Term::Const:
        break;
    }
}

template <class V> void collectCells(const V &v, QList<CellRef> &out)
{
    for (const auto &t : v.terms)
        collectTerm(t, out);
}

template <class X> void collectText(const X &t, QList<CellRef> &out)
{
    for (const auto &it : t.items) {
        switch (it.kind) {
        case TextItem::Literal:
        case TextItem::RowNo:
            break;
        case TextItem::Format:
            collectCells(it.val, out);
            break;
        case TextItem::Bracket:
            collectText(*it.sub, out);
            break;
        case TextItem::Join:
            for (const auto &v : it.vals)
                collectCells(v, out);
            break;
        case TextItem::SumTxt:
            for (const auto &x : it.terms)
                collectTerm(x, out);
            break;
        }
    }
}

void addUnique(QList<CellRef> &out, const QList<CellRef> &in)
{
    for (const CellRef &c : in)
        if (!out.contains(c))
            out.push_back(c);
}

} // namespace

// ---------------------------------------------------------------------------

bool Text::isConstant() const
{
    return items.empty() || (items.size() == 1 && items[0].kind == TextItem::Literal);
}

QString Text::constant() const { return items.empty() ? QString() : items[0].literal.toString(); }

QString relName(Rel rel)
{
    switch (rel) {
    case Rel::Eq:
        return QStringLiteral("=");
    case Rel::Le:
        return QStringLiteral("<=");
    case Rel::Ge:
        return QStringLiteral(">=");
    case Rel::In:
        return QStringLiteral("in");
    case Rel::Iff:
        return QStringLiteral("iff");
    }
    return {};
}

QString CellRef::toString() const
{
    switch (kind) {
    case Cell:
        return QStringLiteral("(%1,%2,%3,%4)").arg(v).arg(s).arg(r).arg(c);
    case Star:
        return QStringLiteral("(any,%1,%2,%3)").arg(s).arg(r).arg(c);
    case Sql:
        return QStringLiteral("P(%1)").arg(r);
    case Own:
        return QStringLiteral("D(%1)").arg(c);
    }
    return {};
}

template <class C> QList<CellRef> valueCellsOf(const C &c)
{
    QList<CellRef> all, out;
    collectCells(c.lhs, all);
    collectCells(c.rhs, all);
    addUnique(out, all);
    return out;
}

template <class C> QList<CellRef> allCellsOf(const C &c)
{
    QList<CellRef> out = valueCellsOf(c), more;
    collectText(c.name, more);
    collectText(c.err, more);
    addUnique(out, more);
    return out;
}

QList<CellRef> Check::valueCells() const { return valueCellsOf(*this); }

QList<CellRef> Check::allCells() const { return allCellsOf(*this); }

QList<CellRef> draft::Check::allCells() const { return allCellsOf(*this); }

// The head of an image: what it is, for which layout, how long, and the groups.
struct CatalogueRoot {
    static constexpr std::uint32_t kMagic = 0x54414351; // "QCAT"
    std::uint32_t magic = 0;
    std::uint32_t layout = 0;
    std::uint64_t size = 0;
    Items<Check> groups[Catalogue::kGroupCount];
    Items<Check> rowGroups[Catalogue::kRowGroupLast + 1];
    Items<RowPass> rowPasses[Catalogue::kRowGroupLast + 1];
};

namespace {

// The sizes and places of the image's parts as this build's compiler lays them
// out: an image of another layout is refused, never misread.
std::uint32_t imageLayout()
{
    const std::size_t parts[] = {
        sizeof(CatalogueRoot),    sizeof(Check),           offsetof(Check, lhs),   offsetof(Check, name),
        offsetof(Check, file),    offsetof(Check, line),   sizeof(Term),           offsetof(Term, value),
        offsetof(Term, sub),      sizeof(Val),             sizeof(TextItem),       offsetof(TextItem, literal),
        offsetof(TextItem, sub),  sizeof(Text),            sizeof(TextRef),        sizeof(RowRef),
        sizeof(RowPass),          alignof(Check),          alignof(Term),          sizeof(double),
    };
    std::uint32_t h = 2166136261u; // FNV-1a
    for (std::size_t x : parts) {
        h ^= std::uint32_t(x);
        h *= 16777619u;
    }
    return h;
}

// Lays a draft catalogue out as an image. The image grows as parts are added and
// may move meanwhile, so parts are named by their byte offsets until a list is
// placed; a list's place is counted from the list, so a move changes nothing.
class ImageWriter {
public:
    std::vector<std::uint64_t> write(const std::vector<std::vector<draft::Check>> &plain,
                                     const std::vector<std::vector<draft::Check>> &rows,
                                     const std::vector<std::vector<RowPass>> &passes)
    {
        const size_t root = add<CatalogueRoot>(1);
        // The checks and their values first, every text after them: a run over
        // data that break no rule never reads a text, nor its page of the image.
        std::vector<std::pair<size_t, const draft::Check *>> texts;
        auto checks = [&](const std::vector<draft::Check> &list) {
            const size_t first = add<Check>(list.size());
            for (size_t i = 0; i < list.size(); ++i) {
                check(first + i * sizeof(Check), list[i]);
                texts.emplace_back(first + i * sizeof(Check), &list[i]);
            }
            return first;
        };
        for (size_t k = 0; k < plain.size(); ++k) {
            const size_t first = checks(plain[k]);
            link(part<CatalogueRoot>(root).groups[k], first, plain[k].size());
        }
        for (size_t k = 0; k < rows.size(); ++k) {
            const size_t first = checks(rows[k]);
            link(part<CatalogueRoot>(root).rowGroups[k], first, rows[k].size());
            const size_t p = add<RowPass>(passes[k].size());
            for (size_t i = 0; i < passes[k].size(); ++i) {
                // field by field: a whole copy would bring the draft's padding along
                RowPass &o = part<RowPass>(p + i * sizeof(RowPass));
                o.v = passes[k][i].v;
                o.begin = passes[k][i].begin;
                o.end = passes[k][i].end;
            }
            link(part<CatalogueRoot>(root).rowPasses[k], p, passes[k].size());
        }
        for (const auto &[at, c] : texts) {
            text(at + offsetof(Check, name), c->name);
            text(at + offsetof(Check, err), c->err);
            string(at + offsetof(Check, file), c->file);
        }
        CatalogueRoot &r = part<CatalogueRoot>(root);
        r.magic = CatalogueRoot::kMagic;
        r.layout = imageLayout();
        m_buf.resize((m_size + 7) / 8);
        r.size = m_buf.size() * sizeof(std::uint64_t);
        if (m_buf.size() * sizeof(std::uint64_t) > 0x7fffffff)
            throw CheckError(QStringLiteral("the catalogue is too large"));
        return std::move(m_buf);
    }

private:
    char *data() { return reinterpret_cast<char *>(m_buf.data()); }

    // Room for n parts, each made as its type makes it; the offset of the first.
    template <class T> size_t add(size_t n)
    {
        m_size = (m_size + alignof(T) - 1) / alignof(T) * alignof(T);
        const size_t at = m_size;
        m_size += n * sizeof(T);
        if (m_buf.size() * sizeof(std::uint64_t) < m_size)
            m_buf.resize(std::max(m_buf.size() * 2, (m_size + 7) / 8));
        for (size_t i = 0; i < n; ++i)
            new (data() + at + i * sizeof(T)) T();
        return at;
    }
    // A part by its offset: valid until the next add().
    template <class T> T &part(size_t at) { return *std::launder(reinterpret_cast<T *>(data() + at)); }
    template <class T> void link(Items<T> &items, size_t first, size_t n)
    {
        items.place(n ? std::ptrdiff_t(first) - (reinterpret_cast<char *>(&items) - data()) : 0, n);
    }
    template <class T> void link(Ref<T> &ref, size_t at)
    {
        ref.place(std::ptrdiff_t(at) - (reinterpret_cast<char *>(&ref) - data()));
    }

    void string(size_t at, const QString &s)
    {
        size_t chars = 0;
        if (!s.isEmpty()) {
            auto it = m_strings.constFind(s);
            if (it == m_strings.constEnd()) {
                const size_t first = add<char16_t>(size_t(s.size()));
                std::memcpy(data() + first, s.utf16(), size_t(s.size()) * sizeof(char16_t));
                it = m_strings.insert(s, first);
            }
            chars = it.value();
        }
        TextRef &ref = part<TextRef>(at);
        ref.setNull(s.isNull());
        // an empty list points at itself: an empty text's view is empty, not null
        link(ref.chars(), chars, size_t(s.size()));
    }

    void term(size_t at, const draft::Term &t)
    {
        size_t sub = 0;
        if (t.sub) {
            sub = add<Val>(1);
            val(sub, *t.sub);
        }
        Term &o = part<Term>(at);
        o.kind = t.kind;
        o.negative = t.negative;
        o.v = t.v;
        o.s = t.s;
        o.r = t.r;
        o.c = t.c;
        o.value = t.value;
        if (t.sub)
            link(o.sub, sub);
    }
    void terms(size_t at, const std::vector<draft::Term> &list) // `at`: the Items<Term>
    {
        const size_t first = add<Term>(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            term(first + i * sizeof(Term), list[i]);
        link(part<Items<Term>>(at), first, list.size());
    }
    void val(size_t at, const draft::Val &v) { terms(at + offsetof(Val, terms), v.terms); }

    void item(size_t at, const draft::TextItem &it)
    {
        part<TextItem>(at).kind = it.kind;
        part<TextItem>(at).fmt = it.fmt;
        string(at + offsetof(TextItem, literal), it.literal);
        val(at + offsetof(TextItem, val), it.val);
        const size_t vals = add<Val>(it.vals.size());
        for (size_t i = 0; i < it.vals.size(); ++i)
            val(vals + i * sizeof(Val), it.vals[i]);
        link(part<TextItem>(at).vals, vals, it.vals.size());
        terms(at + offsetof(TextItem, terms), it.terms);
        if (it.sub) {
            const size_t sub = add<Text>(1);
            text(sub, *it.sub);
            link(part<TextItem>(at).sub, sub);
        }
    }
    void text(size_t at, const draft::Text &t)
    {
        const size_t first = add<TextItem>(t.items.size());
        for (size_t i = 0; i < t.items.size(); ++i)
            item(first + i * sizeof(TextItem), t.items[i]);
        link(part<Text>(at).items, first, t.items.size());
    }

    void check(size_t at, const draft::Check &c)
    {
        {
            Check &o = part<Check>(at);
            o.group = c.group;
            o.v = c.v;
            o.strk = c.strk;
            o.rel = c.rel;
            o.dec2 = c.dec2;
            o.line = c.line;
        }
        const size_t numbers = add<double>(c.inList.size());
        for (size_t i = 0; i < c.inList.size(); ++i)
            part<double>(numbers + i * sizeof(double)) = c.inList[i];
        link(part<Check>(at).inList, numbers, c.inList.size());
        val(at + offsetof(Check, lhs), c.lhs);
        val(at + offsetof(Check, rhs), c.rhs);
        const size_t skip = add<RowRef>(c.skipRows.size());
        for (size_t i = 0; i < c.skipRows.size(); ++i) {
            RowRef &o = part<RowRef>(skip + i * sizeof(RowRef));
            o.star = c.skipRows[i].star;
            o.v = c.skipRows[i].v;
            o.s = c.skipRows[i].s;
            o.r = c.skipRows[i].r;
        }
        link(part<Check>(at).skipRows, skip, c.skipRows.size());
    }

    std::vector<std::uint64_t> m_buf;
    size_t m_size = 0;
    QHash<QString, size_t> m_strings;
};

} // namespace

Catalogue Catalogue::fromSources(const QList<QPair<QString, QByteArray>> &files)
{
    std::vector<std::vector<draft::Check>> plain(Catalogue::kGroupCount), rows(kRowGroupLast + 1);
    std::vector<std::vector<RowPass>> passes(kRowGroupLast + 1);
    QHash<int, QString> owner;
    for (const auto &f : files) {
        const QString name = QFileInfo(f.first).fileName();
        try {
            const std::vector<Line> lines = splitLines(QString::fromUtf8(f.second));
            std::vector<GroupAst> groups = FileParser(lines).parse();
            for (const GroupAst &g : groups) {
                const int key = g.rows ? 1000 + g.k : g.k;
                const QString what = g.rows ? QStringLiteral("rowgroup") : QStringLiteral("group");
                if (owner.contains(key))
                    fail(g.line, QStringLiteral("%1 %2 is already defined in %3").arg(what).arg(g.k).arg(owner.value(key)));
                owner.insert(key, name);
                if (g.rows)
                    Expander(name, rows, passes).group(g);
                else
                    Expander(name, plain).group(g);
            }
        } catch (const SyntaxError &e) {
            throw CheckError(QStringLiteral("%1:%2: %3").arg(name).arg(e.line).arg(e.text));
        }
    }
    auto image = std::make_shared<std::vector<std::uint64_t>>(ImageWriter().write(plain, rows, passes));
    Catalogue cat = fromImage(QByteArrayView(reinterpret_cast<const char *>(image->data()),
                                             qsizetype(image->size() * sizeof(std::uint64_t))));
    cat.m_owner = std::move(image);
    return cat;
}

Catalogue Catalogue::fromFiles(const QStringList &paths)
{
    QList<QPair<QString, QByteArray>> files;
    for (const QString &p : paths) {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly))
            throw CheckError(QStringLiteral("cannot read %1: %2").arg(p, f.errorString()));
        files.append({p, f.readAll()});
    }
    return fromSources(files);
}

Catalogue Catalogue::fromDirectory(const QString &dir)
{
    QDir d(dir);
    QStringList paths;
    for (const QString &n : d.entryList({QStringLiteral("*.cat")}, QDir::Files, QDir::Name))
        paths << d.filePath(n);
    return fromFiles(paths);
}

QByteArrayView Catalogue::image() const
{
    return QByteArrayView(reinterpret_cast<const char *>(m_root), qsizetype(m_size));
}

Catalogue Catalogue::fromImage(QByteArrayView image)
{
    const auto at = reinterpret_cast<std::uintptr_t>(image.data());
    if (size_t(image.size()) < sizeof(CatalogueRoot) || at % alignof(std::uint64_t) != 0)
        throw CheckError(QStringLiteral("the catalogue's image is damaged"));
    const auto *root = reinterpret_cast<const CatalogueRoot *>(image.data());
    if (root->magic != CatalogueRoot::kMagic || root->layout != imageLayout() || root->size != std::uint64_t(image.size()))
        throw CheckError(QStringLiteral("the catalogue's image is damaged or of another build"));
    Catalogue cat;
    cat.m_root = root;
    cat.m_size = size_t(image.size());
    return cat;
}

namespace {
const Items<Check> kNoChecks;
const Items<RowPass> kNoPasses;
} // namespace

const Items<Check> &Catalogue::group(int k) const
{
    if (!m_root || k < 0 || k >= kGroupCount)
        return kNoChecks;
    return m_root->groups[k];
}

QList<int> Catalogue::groups() const
{
    QList<int> out;
    for (int k = 0; k < kGroupCount; ++k)
        if (!group(k).empty())
            out << k;
    return out;
}

const Items<Check> &Catalogue::rowGroup(int k) const
{
    if (!m_root || k < kRowGroupFirst || k > kRowGroupLast)
        return kNoChecks;
    return m_root->rowGroups[k];
}

const Items<RowPass> &Catalogue::rowPasses(int k) const
{
    if (!m_root || k < kRowGroupFirst || k > kRowGroupLast)
        return kNoPasses;
    return m_root->rowPasses[k];
}

QList<int> Catalogue::rowGroups() const
{
    QList<int> out;
    for (int k = kRowGroupFirst; k <= kRowGroupLast; ++k)
        if (!rowPasses(k).empty())
            out << k;
    return out;
}

int Catalogue::rowSize() const
{
    int n = 0;
    for (int k = kRowGroupFirst; k <= kRowGroupLast; ++k)
        n += int(rowGroup(k).size());
    return n;
}

int Catalogue::size() const
{
    int n = 0;
    for (int k = 0; k < kGroupCount; ++k)
        n += int(group(k).size());
    return n;
}

} // namespace qira::checks
