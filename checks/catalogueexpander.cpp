// The catalogue's expansion: loops run, names bound, every check written out.

#include "checks/catalogueexpander.h"
#include "checks/cataloguesyntax.h"

#include <algorithm>

namespace qira::checks {

using namespace syntax;

namespace {

using Binding = std::variant<long long, QString>;

// Turns the syntax tree of one group into drafts of its checks, with loops unrolled, conditions
// decided and names replaced by their values. Each v of a pass starts a fresh stack of names;
// loops and lets push onto it, the end of a block cuts it back, and a check statement reads it
// while its numbers, values and texts are built. Drafts are appended to the group's list as they
// are reached, so the order of statements and loop runs is the order of the output. What depends
// on data stays behind as terms and text items. A row group goes through the same walk, but
// refuses some forms and records which stretch of the list came from which v.
class Expander {
public:
    Expander(const QString &file, std::vector<std::vector<draft::Check>> &out) : m_file(file), m_out(out) {}
    // A speciality-row group: checks go to rowOut, one RowPass per form of study.
    Expander(const QString &file, std::vector<std::vector<draft::Check>> &rowOut, std::vector<std::vector<RowPass>> &passes)
        : m_file(file), m_out(rowOut), m_passes(&passes), m_rows(true)
    {
    }

    // g.k indexes the outer lists without growing them, so the caller must have sized them beyond
    // the highest group number.
    void group(const GroupAst &g)
    {
        for (const PassAst &pass : g.passes)
            for (int v : pass.vs) {
                m_env.clear();
                // v lies at the bottom of the stack, so a loop or let that reuses the name hides
                // it from expressions. m_v keeps the pass's own value regardless, and cells and
                // skipped rows use that one.
                m_env.push_back({QStringLiteral("v"), Binding(static_cast<long long>(v))});
                m_group = g.k;
                m_v = v;
                // The pass is recorded as a half-open range: with 5 checks present and 3 added it
                // is {v, 5, 8}, and a pass that adds none gives {v, 5, 5}.
                const size_t begin = m_out[static_cast<size_t>(g.k)].size();
                block(pass.body);
                if (m_rows)
                    (*m_passes)[static_cast<size_t>(g.k)].push_back(
                        {v, begin, m_out[static_cast<size_t>(g.k)].size()});
            }
    }

private:
    // Works in long long throughout; the narrower range of int is enforced by toInt() only where a
    // result is stored.
    long long evalInt(const IntP &e)
    {
        switch (e->kind) {
        case IntExpr::Num:
            return e->num;
        case IntExpr::Var: {
            const Binding *b = lookup(e->var);
            // fail() has to leave by throwing, since b is dereferenced right after.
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

    // Searches from the newest binding back, so an inner name hides an outer one. The pointer
    // leads into m_env and holds only until the next push.
    const Binding *lookup(const QString &name) const
    {
        for (auto it = m_env.rbegin(); it != m_env.rend(); ++it)
            if (it->first == name)
                return &it->second;
        return nullptr;
    }

    void block(const Block &b)
    {
        // Lets made inside the block are dropped at its end, while bindings below the mark stay
        // visible throughout.
        const size_t mark = m_env.size();
        for (const auto &st : b)
            stmt(*st);
        m_env.resize(mark);
    }

    void stmt(const Stmt &st)
    {
        switch (st.kind) {
        case Stmt::ForRange: {
            // Both ends belong to the range and are evaluated once: 1..3 runs three times, 3..1
            // not at all.
            const long long a = evalInt(st.from), z = evalInt(st.to);
            for (long long i = a; i <= z; ++i)
                iterate(st, {Binding(i)});
            break;
        }
        case Stmt::ForList: {
            // The whole list is evaluated before the body first runs, so an entry that fails stops
            // the loop before it has added a check. Repeated values are kept and run again.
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
            // The expression is evaluated before the name is pushed, so with x = 4 a let of x to x
            // + 1 reads the old x and binds 5. The old binding is hidden, not changed, and shows
            // again when the block ends.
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

    // Names and values are paired by position, and the count of names drives the loop, so bs must
    // hold at least as many values as st.vars has names.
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
        // Only the list is read for this operator, and c.b is left alone. The search stops at the
        // first match, and an empty list gives false.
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
        // The operator left over after the tests above is taken to be >=.
        return a >= b;
    }

    // The limits are symmetric: -2147483648 is refused although an int can hold it, so a result
    // can be negated without overflow.
    static int toInt(long long x, int line)
    {
        if (x < -2147483647LL || x > 2147483647LL)
            fail(line, QStringLiteral("number out of range"));
        return static_cast<int>(x);
    }

    draft::Term term(const TermAst &t)
    {
        draft::Term out{};
        out.negative = t.negative;
        // These kinds name a cell by its own coordinates, while a row group's checks are written
        // once for whichever row is being read. They are refused before their coordinates are
        // evaluated.
        if (m_rows && (t.kind == TermAst::C || t.kind == TermAst::C0 || t.kind == TermAst::Cstar
                       || t.kind == TermAst::P))
            fail(t.line, QStringLiteral("a rowgroup reads the columns of its own row: write D(c)"));
        switch (t.kind) {
        case TermAst::D:
            if (!m_rows)
                fail(t.line, QStringLiteral("D(c) reads a speciality row and stands only in a rowgroup"));
            out.kind = Term::Own;
            // The column is fixed at expansion: D of c + 1 with c = 4 is stored as column 5. The
            // bounds 3 and 63 are themselves allowed.
            out.c = toInt(evalInt(t.c), t.line);
            if (out.c < 3 || out.c > 63)
                fail(t.line, QStringLiteral("column %1 is outside 3..63").arg(out.c));
            break;
        case TermAst::C:
        case TermAst::C0:
        case TermAst::Cstar:
            out.kind = t.kind == TermAst::Cstar ? Term::Star : Term::Cell;
            // Only the plain C form carries the v of the current pass; the other two store 0.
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
            // The name is wrapped in an expression so that evalInt() does the lookup and reports
            // unknown names and texts in the same words as elsewhere.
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
            // The inner value is expanded on its own, and a minus before the parenthesis stays in
            // out.negative instead of being spread over the inner terms.
            out.sub = std::make_shared<const draft::Val>(val(*t.sub));
            break;
        }
        return out;
    }

    draft::Val val(const ValAst &a)
    {
        draft::Val v{};
        v.terms.reserve(a.terms.size());
        for (const TermAst &t : a.terms)
            v.terms.push_back(term(t));
        return v;
    }

    // Joins neighbouring literals, so "a", the number 5 and "b" end up as the single item "a5b".
    // With no literal to join, even an empty s makes an item.
    static void appendLiteral(draft::Text &t, const QString &s)
    {
        if (!t.items.empty() && t.items.back().kind == TextItem::Literal) {
            t.items.back().literal += s;
            return;
        }
        draft::TextItem it{};
        it.kind = TextItem::Literal;
        it.literal = s;
        t.items.push_back(std::move(it));
    }

    draft::Text text(const TextAst &a)
    {
        draft::Text t{};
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
                draft::TextItem o{};
                o.kind = TextItem::RowNo;
                t.items.push_back(std::move(o));
                break;
            }
            case TextItemAst::NN: {
                const long long x = evalInt(it.num);
                // Pads only 0 to 9: 7 gives "07", 12 gives "12" and -3 gives "-3".
                appendLiteral(t, (x >= 0 && x < 10 ? QStringLiteral("0") : QString()) + QString::number(x));
                break;
            }
            case TextItemAst::Format: {
                draft::TextItem o{};
                o.kind = TextItem::Format;
                o.fmt = it.fmt;
                o.val = val(it.val);
                t.items.push_back(std::move(o));
                break;
            }
            case TextItemAst::Bracket: {
                // Expanded before it is tested, because by then bound names and numbers have
                // become literals and only the parts that read data remain.
                draft::Text sub = text(*it.sub);
                if (sub.isConstant()) {
                    // nothing inside reads a row: the brackets change nothing
                    appendLiteral(t, sub.constant());
                    break;
                }
                draft::TextItem o{};
                o.kind = TextItem::Bracket;
                o.sub = std::make_shared<const draft::Text>(std::move(sub));
                t.items.push_back(std::move(o));
                break;
            }
            case TextItemAst::Join: {
                draft::TextItem o{};
                o.kind = TextItem::Join;
                o.fmt = it.fmt;
                for (const ValAst &v : it.vals)
                    o.vals.push_back(val(v));
                t.items.push_back(std::move(o));
                break;
            }
            case TextItemAst::SumTxt: {
                draft::TextItem o{};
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
        // Both refusals come before anything is evaluated, so a row group check that uses these
        // forms is reported as such and not by an error inside its expressions.
        if (m_rows && (st.strk || st.skipAll || !st.skipRows.empty()))
            fail(st.line, QStringLiteral("a rowgroup check takes no strk or skip: STRK is the row's own number"));
        if (m_rows && (st.rel == Rel::In || st.rel == Rel::Iff || st.dec2))
            fail(st.line, QStringLiteral("a rowgroup check compares with =, <= or >= in tenths"));
        draft::Check c{};
        c.group = m_group;
        c.v = m_v;
        // 0 stands for a check that gives no strk.
        c.strk = st.strk ? toInt(evalInt(st.strk), st.line) : 0;
        c.rel = st.rel;
        c.dec2 = st.dec2;
        c.inList.assign(st.inList.begin(), st.inList.end());
        c.lhs = val(st.lhs);
        // With In the right side is the list copied above, and rhs keeps its empty default.
        if (st.rel != Rel::In)
            c.rhs = val(st.rhs);
        c.name = text(*st.name);
        c.err = text(*st.err);
        c.file = m_file;
        c.line = st.line;
        if (st.skipAll) {
            // The cells are asked of c itself, so its values and texts must be filled in first.
            for (const CellRef &cell : c.allCells()) {
                if (cell.kind == CellRef::Sql)
                    continue;
                // The column is left out, so two cells of one row with columns 5 and 6 give a
                // single entry. A Star row stores v as 0 whatever the cell holds.
                RowRef row{cell.kind == CellRef::Star, cell.kind == CellRef::Star ? 0 : cell.v, cell.s, cell.r};
                if (std::find(c.skipRows.begin(), c.skipRows.end(), row) == c.skipRows.end())
                    c.skipRows.push_back(row);
            }
        }
        for (const auto &sr : st.skipRows) {
            // Rows written out by hand belong to the v of the current pass. They join those
            // already collected from the cells, and the same test keeps duplicates out.
            RowRef row{false, m_v, toInt(evalInt(sr.first), st.line), toInt(evalInt(sr.second), st.line)};
            if (std::find(c.skipRows.begin(), c.skipRows.end(), row) == c.skipRows.end())
                c.skipRows.push_back(row);
        }
        m_out[static_cast<size_t>(m_group)].push_back(std::move(c));
    }

    QString m_file;
    // A reference to the caller's lists, which must outlive the expander.
    std::vector<std::vector<draft::Check>> &m_out;
    // Set only together with m_rows, which group() tests before it follows the pointer.
    std::vector<std::vector<RowPass>> *m_passes = nullptr;
    bool m_rows = false;
    // Used as a stack: scopes remember its size and cut back to it, so bindings must be pushed at
    // the end only.
    std::vector<std::pair<QString, Binding>> m_env;
    int m_group = 0;
    int m_v = 0;
};

} // namespace

// Each group gets its own expander, so no names pass between groups. If expansion throws, the
// checks added up to then stay in out.
void expandGroup(const QString &file, const GroupAst &g, DraftCatalogue &out)
{
    if (g.rows)
        Expander(file, out.rows, out.passes).group(g);
    else
        Expander(file, out.plain).group(g);
}

} // namespace qira::checks
