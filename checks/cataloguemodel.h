#pragma once
// The parts of a check, in one definition with two kinds of storage:
// - in the image (ImageParts), the checks laid out in memory as the program uses
//   them: every list is its length and its place counted in bytes from the list
//   itself, so an image holds no pointers, needs no fixing up where it lies and
//   may be copied whole;
// - in the draft (DraftParts) that the expansion of the catalogue files writes
//   out, in vectors, before the image is laid out from it.
// A field is added once, here: the image's writer and its layout check walk the
// parts field by field (checks/aggregatefields.h).
//
// The image is read where it lies, from bytes. Its parts are therefore implicit-
// lifetime types with nothing to run: trivially copyable, of standard layout,
// with a trivial default constructor (a part in the image starts out zeroed, so
// no field has an initialiser). No part is ever copy-constructed: a list copied
// elsewhere would count its place from the wrong spot, so the list types have no
// copy constructor and the compiler refuses such a copy.

#include <QList>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace qira::checks {

// A list in an image: its length, and where it starts counted in bytes from the
// list itself.
template <class T> class Items {
public:
    Items() = default;
    Items(const Items &) = delete;
    // Trivial, so that a part holding a list stays trivially copyable; nothing
    // assigns a list but the image's writer.
    Items &operator=(const Items &) = default;

    const T *begin() const
    {
        return std::launder(reinterpret_cast<const T *>(reinterpret_cast<const char *>(this) + m_at));
    }
    const T *end() const { return begin() + m_size; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T &operator[](std::size_t i) const { return begin()[i]; }
    const T &front() const { return *begin(); }
    const T &back() const { return begin()[m_size - 1]; }

    // For the image's writer: `at` bytes from this list.
    void place(std::ptrdiff_t at, std::size_t size)
    {
        m_at = static_cast<std::int32_t>(at);
        m_size = static_cast<std::uint32_t>(size);
    }

private:
    std::int32_t m_at;
    std::uint32_t m_size;
};

// One part in an image, or none.
template <class T> class Ref {
public:
    Ref() = default;
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = default;

    explicit operator bool() const { return !m_items.empty(); }
    const T &operator*() const { return m_items.front(); }
    const T *operator->() const { return &m_items.front(); }

    void place(std::ptrdiff_t at) { m_items.place(at, 1); }

private:
    Items<T> m_items;
};

// A text in an image; a null text (the protocol stores it as NULL) stays null.
class TextRef {
public:
    QStringView view() const { return m_null ? QStringView() : QStringView(m_chars.begin(), qsizetype(m_chars.size())); }
    operator QStringView() const { return view(); } // NOLINT: a kept text reads as a text
    bool isNull() const { return m_null; }
    qsizetype size() const { return qsizetype(m_chars.size()); }
    QString toString() const { return view().toString(); }

    Items<char16_t> &chars() { return m_chars; }
    void setNull(bool null) { m_null = null; }

private:
    Items<char16_t> m_chars;
    bool m_null;
};

// Where the parts keep their lists, single parts and texts.
struct ImageParts {
    template <class T> using List = Items<T>;
    template <class T> using One = Ref<T>;
    using String = TextRef;
};
struct DraftParts {
    template <class T> using List = std::vector<T>;
    template <class T> using One = std::shared_ptr<const T>;
    using String = QString;
};

inline QString textOf(const QString &s) { return s; }
inline QString textOf(const TextRef &s) { return s.toString(); }

namespace kinds {
enum Term : unsigned char { Cell, Star, Sql, Const, Group, Own };
// RowNo: the row number of the speciality row being checked.
enum TextItem : unsigned char { Literal, Format, Bracket, Join, SumTxt, RowNo };
} // namespace kinds

template <class P> struct BasicVal;
template <class P> struct BasicText;

// One term of a value: a cell, a database sum, a number, a bracketed value, or
// (in a speciality-row group) a column of the speciality row being checked.
template <class P> struct BasicTerm {
    using Kind = kinds::Term;
    static constexpr Kind Cell = kinds::Cell, Star = kinds::Star, Sql = kinds::Sql, Const = kinds::Const,
                          Group = kinds::Group, Own = kinds::Own;

    Kind kind;
    bool negative;
    int v, s, r, c; // Cell: (v, s, r) column c; Star: (s, r) c; Sql: r; Own: c
    double value;   // Const
    typename P::template One<BasicVal<P>> sub; // Group

    bool readsRow() const { return kind == Cell || kind == Star; }
};

// Terms added and subtracted left to right, starting from 0.
template <class P> struct BasicVal {
    typename P::template List<BasicTerm<P>> terms;
};

// F0/F1/F2: the control ratios' patterns ('-' in front of every negative value);
// V: the speciality rows' pattern "0" ('-' only when the value does not round to 0).
enum class Fmt : unsigned char { F0, F1, F2, I, V };

template <class P> struct BasicTextItem {
    using Kind = kinds::TextItem;
    static constexpr Kind Literal = kinds::Literal, Format = kinds::Format, Bracket = kinds::Bracket,
                          Join = kinds::Join, SumTxt = kinds::SumTxt, RowNo = kinds::RowNo;

    Kind kind;
    Fmt fmt;
    typename P::String literal;                        // Literal
    BasicVal<P> val;                                   // Format
    typename P::template List<BasicVal<P>> vals;       // Join
    typename P::template List<BasicTerm<P>> terms;     // SumTxt, each with its sign
    typename P::template One<BasicText<P>> sub;        // Bracket
};

// The name or err text of a check.
template <class P> struct BasicText {
    typename P::template List<BasicTextItem<P>> items;

    // True when the text depends on no value: it is then items[0].literal (or "").
    bool isConstant() const
    {
        return items.empty() || (items.size() == 1 && items[0].kind == kinds::Literal);
    }
    QString constant() const { return items.empty() ? QString() : textOf(items[0].literal); }
};

enum class Rel : unsigned char { Eq, Le, Ge, In, Iff };
QString relName(Rel rel);

// A row whose absence skips a check.
struct RowRef {
    bool star; // any form of study: the first row with (s, r)
    int v, s, r;
    bool operator==(const RowRef &o) const { return star == o.star && v == o.v && s == o.s && r == o.r; }
};

// A cell named by a check: (v,s,r,c), (any,s,r,c) for any form of study, or the
// database sum P(r).
struct CellRef {
    enum Kind : unsigned char { Cell, Star, Sql, Own } kind = Cell; // Own: column c of the speciality row
    int v = 0, s = 0, r = 0, c = 0;
    QString toString() const;
    bool operator==(const CellRef &o) const
    {
        return kind == o.kind && v == o.v && s == o.s && r == o.r && c == o.c;
    }
};

namespace cells {

template <class P> void collect(const BasicVal<P> &v, QList<CellRef> &out);

template <class P> void collect(const BasicTerm<P> &t, QList<CellRef> &out)
{
    switch (t.kind) {
    case kinds::Cell:
        out.push_back({CellRef::Cell, t.v, t.s, t.r, t.c});
        break;
    case kinds::Star:
        out.push_back({CellRef::Star, 0, t.s, t.r, t.c});
        break;
    case kinds::Sql:
        out.push_back({CellRef::Sql, 0, 0, t.r, 0});
        break;
    case kinds::Own:
        out.push_back({CellRef::Own, 0, 0, 0, t.c});
        break;
    case kinds::Group:
        collect(*t.sub, out);
        break;
    case kinds::Const:
        break;
    }
}

template <class P> void collect(const BasicVal<P> &v, QList<CellRef> &out)
{
    for (const auto &t : v.terms)
        collect(t, out);
}

template <class P> void collect(const BasicText<P> &t, QList<CellRef> &out)
{
    for (const auto &it : t.items) {
        switch (it.kind) {
        case kinds::Literal:
        case kinds::RowNo:
            break;
        case kinds::Format:
            collect(it.val, out);
            break;
        case kinds::Bracket:
            collect(*it.sub, out);
            break;
        case kinds::Join:
            for (const auto &v : it.vals)
                collect(v, out);
            break;
        case kinds::SumTxt:
            for (const auto &x : it.terms)
                collect(x, out);
            break;
        }
    }
}

inline void addUnique(QList<CellRef> &out, const QList<CellRef> &in)
{
    for (const CellRef &c : in)
        if (!out.contains(c))
            out.push_back(c);
}

} // namespace cells

template <class P> struct BasicCheck {
    int group;
    int v;
    int strk;
    Rel rel;
    bool dec2;
    typename P::template List<double> inList;
    BasicVal<P> lhs, rhs;
    typename P::template List<RowRef> skipRows;
    BasicText<P> name, err;
    typename P::String file; // the *.cat file's name
    int line;

    // Cells that decide the comparison, in the order they are read.
    QList<CellRef> valueCells() const
    {
        QList<CellRef> all, out;
        cells::collect(lhs, all);
        cells::collect(rhs, all);
        cells::addUnique(out, all);
        return out;
    }
    // Every cell the check reads, its texts included.
    QList<CellRef> allCells() const
    {
        QList<CellRef> out = valueCells(), more;
        cells::collect(name, more);
        cells::collect(err, more);
        cells::addUnique(out, more);
        return out;
    }
};

// One pass of a speciality-row group: the speciality rows of the group's section
// with form of study v are visited in order, and on each the checks
// [begin, end) of the group run in order.
struct RowPass {
    int v;
    std::size_t begin, end;
};

// The parts as the image holds them: what the program reads.
using Term = BasicTerm<ImageParts>;
using Val = BasicVal<ImageParts>;
using TextItem = BasicTextItem<ImageParts>;
using Text = BasicText<ImageParts>;
using Check = BasicCheck<ImageParts>;

// The parts as the expansion writes them out.
namespace draft {
using Term = BasicTerm<DraftParts>;
using Val = BasicVal<DraftParts>;
using TextItem = BasicTextItem<DraftParts>;
using Text = BasicText<DraftParts>;
using Check = BasicCheck<DraftParts>;
} // namespace draft

// What reading from bytes needs of every part of the image.
template <class T>
inline constexpr bool kImagePart = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T> &&
                                   std::is_trivially_default_constructible_v<T> &&
                                   std::is_trivially_destructible_v<T>;
static_assert(kImagePart<Items<Check>> && kImagePart<Ref<Val>> && kImagePart<TextRef>);
static_assert(kImagePart<Term> && kImagePart<Val> && kImagePart<TextItem> && kImagePart<Text>);
static_assert(kImagePart<Check> && kImagePart<RowRef> && kImagePart<RowPass>);
static_assert(!std::is_copy_constructible_v<Items<Check>> && !std::is_copy_constructible_v<Check>,
              "a part is never copied on its own");

} // namespace qira::checks
