#pragma once
// The catalogue of control ratios: the *.cat files parsed and every loop expanded
// into a flat list of checks per group, in the order they are evaluated. The
// build does the parsing and the expansion (qira1-catgen) and writes the result
// as an image: the checks laid out in memory as the program uses them, compiled
// in as constant bytes. The program's own catalogue is used where it lies: no
// reading and no memory taken at first use, and the pages of the image come in
// from the program file only as checks are walked.
//
// In an image every list is kept as its length and its place counted from the
// list itself, so an image holds no pointers: it needs no fixing up where it is
// loaded and may be copied whole. The parts of a check are therefore never copied
// one by one: they are used by reference, inside the catalogue that holds them
// (or a copy of it), and live as long as it.

#include "checks/checkerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qira::checks {

// A list in an image: its length, and where it starts counted in bytes from the
// list itself.
template <class T> class Items {
public:
    Items() = default;
    Items(const Items &) = delete;
    Items &operator=(const Items &) = delete;

    const T *begin() const { return reinterpret_cast<const T *>(reinterpret_cast<const char *>(this) + m_at); }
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
    std::int32_t m_at = 0;
    std::uint32_t m_size = 0;
};

// One part in an image, or none.
template <class T> class Ref {
public:
    Ref() = default;
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;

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
    bool m_null = true;
};

struct Val;
struct Text;

// One term of a value: a cell, a database sum, a number, a bracketed value, or
// (in a speciality-row group) a column of the speciality row being checked.
struct Term {
    enum Kind : unsigned char { Cell, Star, Sql, Const, Group, Own };
    Kind kind = Const;
    bool negative = false;
    int v = 0, s = 0, r = 0, c = 0; // Cell: (v, s, r) column c; Star: (s, r) c; Sql: r; Own: c
    double value = 0;               // Const
    Ref<Val> sub;                   // Group
    bool readsRow() const { return kind == Cell || kind == Star; }
};

// Terms added and subtracted left to right, starting from 0.
struct Val {
    Items<Term> terms;
};

// F0/F1/F2: the control ratios' patterns ('-' in front of every negative value);
// V: the speciality rows' pattern "0" ('-' only when the value does not round to 0).
enum class Fmt : unsigned char { F0, F1, F2, I, V };

struct TextItem {
    // RowNo: the row number of the speciality row being checked.
    enum Kind : unsigned char { Literal, Format, Bracket, Join, SumTxt, RowNo };
    Kind kind = Literal;
    Fmt fmt = Fmt::F0;
    TextRef literal;       // Literal
    Val val;               // Format
    Items<Val> vals;       // Join
    Items<Term> terms;     // SumTxt, each with its sign
    Ref<Text> sub;         // Bracket
};

// The name or err text of a check.
struct Text {
    Items<TextItem> items;
    // True when the text depends on no value: it is then items[0].literal (or "").
    bool isConstant() const;
    QString constant() const;
};

enum class Rel : unsigned char { Eq, Le, Ge, In, Iff };
QString relName(Rel rel);

// A row whose absence skips a check.
struct RowRef {
    bool star = false; // any form of study: the first row with (s, r)
    int v = 0, s = 0, r = 0;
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

struct Check {
    int group = 0;
    int v = 0;
    int strk = 0;
    Rel rel = Rel::Eq;
    bool dec2 = false;
    Items<double> inList;
    Val lhs, rhs;
    Items<RowRef> skipRows;
    Text name, err;
    TextRef file; // the *.cat file's name
    int line = 0;

    // Cells that decide the comparison, in the order they are read.
    QList<CellRef> valueCells() const;
    // Every cell the check reads, its texts included.
    QList<CellRef> allCells() const;
};

// One pass of a speciality-row group: the speciality rows of the group's section
// with form of study v are visited in order, and on each the checks
// [begin, end) of the group run in order.
struct RowPass {
    int v = 0;
    size_t begin = 0, end = 0;
};

struct CatalogueRoot;

class Catalogue {
public:
    static constexpr int kGroupCount = 30;
    static constexpr int kRowGroupFirst = 3;
    static constexpr int kRowGroupLast = 19;

    // Parses the given files (name, UTF-8 text). Throws CheckError naming the file
    // and line of the first fault.
    static Catalogue fromSources(const QList<QPair<QString, QByteArray>> &files);
    static Catalogue fromFiles(const QStringList &paths);
    // Every *.cat of a folder, in name order.
    static Catalogue fromDirectory(const QString &dir);
    // The catalogue compiled into the program: checks/catalogue/*.cat, parsed when
    // the program was built.
    static const Catalogue &builtin();

    // The image: the bytes this catalogue's checks lie in. fromImage() uses an
    // image where it lies (it must stay there as long as the catalogue and its
    // copies, and start on an 8-byte boundary); it throws CheckError for bytes that
    // are no image of this program's build. An image is read back only by the
    // build of the program that wrote it: its layout is that of the compiler's.
    QByteArrayView image() const;
    static Catalogue fromImage(QByteArrayView image);

    // The checks of a group in evaluation order (empty for a group with no file).
    const Items<Check> &group(int k) const;
    QList<int> groups() const;
    int size() const;

    // Speciality-row group k (3..19, the section k): its checks, and its passes in
    // the order they run. Empty for a group without rules.
    const Items<Check> &rowGroup(int k) const;
    const Items<RowPass> &rowPasses(int k) const;
    QList<int> rowGroups() const;
    int rowSize() const;

private:
    std::shared_ptr<const void> m_owner; // the image of a parsed catalogue, shared by its copies
    const CatalogueRoot *m_root = nullptr;
    std::size_t m_size = 0; // of the image, in bytes
};

} // namespace qira::checks
