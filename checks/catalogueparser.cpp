// The catalogue's parser: a file's logical lines into the syntax tree of its
// groups.

#include "checks/catalogue.h"
#include "checks/cataloguesyntax.h"

namespace qira::checks::syntax {

namespace {

// Reads one logical line by recursive descent: each parsing method takes the tokens of its own
// construct from m_i on and leaves the next one to its caller. A method stops at the first token
// it cannot use, so the caller has to check for the end, as expectEnd() does, or leftover text
// would go unnoticed. A mismatch goes to fail(), and the code after such a call counts on it not
// returning.
class Parser {
public:
    explicit Parser(const Line &l) : m_l(l) {}

    bool atEnd() const { return m_i >= m_l.toks.size(); }
    // Looks at a token without taking it. Past the end it gives one shared default token, so
    // looking ahead needs no bounds check and the reference stays valid.
    const Tok &peek(size_t ahead = 0) const
    {
        static const Tok end;
        return m_i + ahead < m_l.toks.size() ? m_l.toks[m_i + ahead] : end;
    }
    Tok next()
    {
        // The bounds check for taking a token. Code that raises m_i directly does so only after a
        // test has matched the tokens it skips.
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
    // The tail of an error message: where on the line the parser stands.
    QString where() const
    {
        if (atEnd())
            return QStringLiteral("at the end of the line");
        const Tok &t = peek();
        // A number is shown from its value, not as it was typed, so 1.50 reads as 1.5.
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
    // For places that take a plain number and no expression, such as group numbers and the list
    // after 'pass'. A minus may come first, but not a plus.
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
    // Unlike intLiteral() this takes a leading plus and fractions; it serves the list after 'in'
    // of a check.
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
            // The tree so far becomes the left operand of the next operator, which groups to the
            // left: 10-2-3 is built as (10-2)-3, that is 5, and not as 10-(2-3).
            a = n;
        }
        return a;
    }
    // Gathers a whole product before intExpr() looks for + or -, which is what makes * bind
    // tighter: 2+3*4 becomes Add(2, Mul(3, 4)), that is 14.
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
            // Calls itself and not intExpr(), so the minus covers one factor only: -2+5 is (-2)+5,
            // that is 3, and not -(2+5).
            n->a = intFactor();
        } else if (isPunct("(")) {
            ++m_i;
            // The inner tree replaces the node made above. Parentheses leave no node of their own,
            // as the shape of the tree already carries the grouping.
            n = intExpr();
            expect(")");
        } else if (peek().kind == Tok::Int) {
            n->kind = IntExpr::Num;
            n->num = static_cast<long long>(next().num);
        } else if (peek().kind == Tok::Ident) {
            n->kind = IntExpr::Var;
            // The name is only recorded. Nothing is looked up while parsing, so an undefined
            // variable is not noticed here.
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
        // A sign is kept on the term after it, with no operator nodes: -C(1,2,3)+5 gives two
        // terms, the first with negative set and the second, 5, without.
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
    // Reads one term without its sign; the caller has to set negative, as val() and the SUMTXT
    // branch of textItem() do. Coordinates stay expressions, so they may use loop variables.
    TermAst term()
    {
        TermAst t;
        t.line = m_l.line;
        const Tok &p = peek();
        // The name counts as a function only with '(' right after it. Without one it falls through
        // to the Var branch below, so C or P alone is a variable.
        if (p.kind == Tok::Ident && isPunct("(", 1)
            && (p.text == QLatin1String("C") || p.text == QLatin1String("C0") || p.text == QLatin1String("Cstar"))) {
            t.kind = p.text == QLatin1String("C") ? TermAst::C
                     : p.text == QLatin1String("C0") ? TermAst::C0
                                                      : TermAst::Cstar;
            // Skips the name and the '(' together, both of which the condition has just seen.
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
            // The bracketed value stays one term and is not flattened, so a minus before it covers
            // all of it: 7-(2+3) holds 7 and a negative Paren whose sub has the terms 2 and 3.
            t.sub = std::make_shared<ValAst>(val());
            expect(")");
        } else {
            fail(m_l.line, QStringLiteral("expected a value %1").arg(where()));
        }
        return t;
    }

    Fmt fmt()
    {
        // Reads the format where it is an argument, as in JOIN and SUMTXT. In F1(...) the format
        // is the function's own name, and textItem() maps it itself.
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
        // At least one item is required. A '+' seen by this loop joins items; one inside F1(...)
        // or N(...) has already been taken by val() or intExpr().
        t.items.push_back(textItem());
        while (isPunct("+")) {
            ++m_i;
            t.items.push_back(textItem());
        }
        return t;
    }
    // Reads one item of a text, choosing by its first token and, for a name, by whether '('
    // follows.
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
            // text() and textItem() call each other here, so a bracket may hold several joined
            // items and further brackets.
            it.sub = std::make_shared<TextAst>(text());
            expect("]");
        } else if (p.kind == Tok::Ident && isPunct("(", 1)) {
            // A name with '(' after it has to be one of the functions below and is never tried as
            // a variable. Their closing ')' is expected once for all of them, after the branches.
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
                // The format ends with ';' because ',' separates the values: JOIN(F1; C(1,2,3), 5)
                // gives the format F1 and two vals.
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
                    // The first term needs its sign as well: SUMTXT(F1; +5 -3) gives 5 and a
                    // negative 3, while SUMTXT(F1; 5 -3) is refused. Only the first round can fail
                    // here, since the loop comes back only on a sign.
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
            // This branch comes before the one for variables, so a bare ROW is the row number and
            // never a StrVar.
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
        // Holds a single comparison; there is no 'and' or 'or'. With 'in' the right side goes to
        // list, with the other operators to b, so op tells which of the two to read.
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
        // Each entry is compared with a whole token, so "<" does not match a "<=" token and the
        // order of the list does not matter.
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
    // Held by reference: the line must outlive the parser.
    const Line &m_l;
    // The next token to read; it only moves forward, so no construct is ever tried twice.
    size_t m_i = 0;
};

// Parses a whole file into groups.
class FileParser {
public:
    FileParser(const std::vector<Line> &lines) : m_lines(lines) {}

    // Reads groups until the lines run out and returns them in file order. The header is parsed
    // here, and block() takes the statements of each pass; both move the shared m_k, which stands
    // on the first unread line between steps.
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
            // intLiteral() lets a minus through, so the lower bound is needed too: 'group -1'
            // parses and is refused here.
            if (!g.rows && (g.k < 0 || g.k > 29))
                fail(l.line, QStringLiteral("group %1 is outside 0..29").arg(g.k));
            if (g.rows && (g.k < Catalogue::kRowGroupFirst || g.k > Catalogue::kRowGroupLast))
                fail(l.line, QStringLiteral("rowgroup %1 is outside %2..%3")
                                 .arg(g.k)
                                 .arg(Catalogue::kRowGroupFirst)
                                 .arg(Catalogue::kRowGroupLast));
            ++m_k;
            for (;;) {
                // With the lines used up there is none left to point at, so the message names the
                // line that opened the group.
                if (m_k >= m_lines.size())
                    fail(l.line, QStringLiteral("group %1 has no 'end'").arg(g.k));
                const Line &m = m_lines[m_k];
                Parser q(m);
                // An 'end' met here closes the group, since block() has already consumed the one
                // that closes each pass. A group without passes is accepted.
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
                // A pass names at least one number; several, as in 'pass 1, 2', share the one
                // body.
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
        // Calls itself for the bodies of 'for' and 'if'. Each call consumes its own 'end', so the
        // first 'end' a call sees closes the block it is reading, and m_k is left on the line
        // after it.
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
            // A line that starts with anything but a name gives an empty keyword and ends up as an
            // unknown statement.
            const QString kw = p.peek().kind == Tok::Ident ? p.peek().text : QString();
            if (kw == QLatin1String("for")) {
                p.next();
                forHeader(p, *st);
                // The header has to be passed before block() runs, or it would be read again as
                // the first statement of its own body.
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
                    // The two lines may come in either order, straight after the check. Any other
                    // line ends the search and is left for the outer loop.
                    Parser q(m_lines[m_k]);
                    const bool isName = q.isIdent("name");
                    const bool isErr = q.isIdent("err");
                    if (!isName && !isErr)
                        break;
                    q.next();
                    auto &slot = isName ? st->name : st->err;
                    // A slot that is already filled means a second line of the same kind, which is
                    // refused rather than replacing the first.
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
                // A check takes its own name and err lines above, so one that reaches this point
                // follows some other statement or opens the block.
                fail(l.line, QStringLiteral("'%1' line without a check above it").arg(kw));
            } else {
                fail(l.line, QStringLiteral("unknown statement %1").arg(p.where()));
            }
            b.push_back(st);
        }
    }

    // Tells three loops apart by their first tokens: '(' opens a tuple of names, and after a
    // single name '=' means a range and 'in' a list. Bounds and items are stored as expressions
    // and are not evaluated here.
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
                // The loop condition only looks at the ','; it is taken here, at the start of the
                // next round. The items inside a tuple work the same way.
                if (!st.tuples.empty())
                    p.next(); // the ','
                p.expect("(");
                std::vector<TupleItem> items;
                do {
                    if (!items.empty())
                        p.next();
                    // An item is a quoted string or an integer expression, and one tuple may mix
                    // them: (1, "a").
                    if (p.peek().kind == Tok::Str)
                        items.emplace_back(p.next().text);
                    else
                        items.emplace_back(p.intExpr());
                } while (p.isPunct(","));
                p.expect(")");
                // Each tuple must give every name exactly one item, so 'for (a, b) in (1, 2, 3)'
                // fails with 3 items for 2 names.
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

    // Reads the value, the relation, the right side and then the options. For example, 'C(1,20,3)
    // <= 5 dec2' gives a lhs of one term, Rel::Le, a rhs of 5 and dec2 set.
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
        // Takes the relation itself, which the tests above only looked at.
        p.next();
        if (st.rel == Rel::In) {
            // The list takes plain signed numbers, not values, and rhs is left unset; with the
            // other relations it is inList that stays empty.
            st.inList.push_back(p.number());
            while (p.isPunct(",")) {
                p.next();
                st.inList.push_back(p.number());
            }
        } else {
            st.rhs = p.val();
        }
        // The options are told apart by their keyword and need no fixed order. The loop runs to
        // the end of the line, so no expectEnd() is needed after it.
        while (!p.atEnd()) {
            if (p.isIdent("dec2")) {
                p.next();
                st.dec2 = true;
            } else if (p.isIdent("strk")) {
                p.next();
                // The number is an expression, so it may depend on a loop variable.
                st.strk = p.intExpr();
            } else if (p.isIdent("skip")) {
                p.next();
                // 'skip' alone sets skipAll, while 'skip (1,20), (1,30)' leaves it alone and lists
                // two pairs of s and r.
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
    // The first unread line, shared by parse() and every nested block(); this is how an inner
    // block hands the position back to the outer one.
    size_t m_k = 0;
};


} // namespace

// The lines need to live only for this call: the parsers refer to them while it runs, and the tree
// keeps its own values.
std::vector<GroupAst> parseFile(const std::vector<Line> &lines) { return FileParser(lines).parse(); }

} // namespace qira::checks::syntax
