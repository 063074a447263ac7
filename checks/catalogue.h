#pragma once
// The catalogue of control ratios: the *.cat files parsed and every loop expanded
// into a flat list of checks per group, in the order they are evaluated. The
// build does the parsing and the expansion (qira1-catgen) and compiles the result
// in as a binary form; the program only reads that back, and a check run only
// walks the list.

#include "checks/checkerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <vector>

namespace qira::checks {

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
    std::shared_ptr<const Val> sub; // Group
    bool readsRow() const { return kind == Cell || kind == Star; }
};

// Terms added and subtracted left to right, starting from 0. The compiled-in
// catalogue keeps its terms in one block of its own (see Catalogue::builtin).
struct Val {
    Val() = default;
    explicit Val(std::pmr::memory_resource *memory) : terms(memory) {}
    std::pmr::vector<Term> terms;
};

// F0/F1/F2: the control ratios' patterns ('-' in front of every negative value);
// V: the speciality rows' pattern "0" ('-' only when the value does not round to 0).
enum class Fmt : unsigned char { F0, F1, F2, I, V };

struct TextItem {
    // RowNo: the row number of the speciality row being checked.
    enum Kind : unsigned char { Literal, Format, Bracket, Join, SumTxt, RowNo };
    Kind kind = Literal;
    Fmt fmt = Fmt::F0;
    QString literal;                  // Literal
    Val val;                          // Format
    std::vector<Val> vals;            // Join
    std::vector<Term> terms;          // SumTxt, each with its sign
    std::shared_ptr<const Text> sub;  // Bracket
};

struct Text {
    std::vector<TextItem> items;
    // True when the text depends on no value: it is then items[0].literal (or "").
    bool isConstant() const;
    QString constant() const;
};

struct TextSource;

// The name or err text of a check. The compiled-in catalogue leaves a check's
// texts where they stand in its binary form and reads one the first time it is
// shown: a run over consistent data shows none, and reading every text of 7,000
// checks was most of the catalogue's first use.
class CheckText {
public:
    CheckText() = default;
    CheckText(Text text); // NOLINT: a parsed text stands where a check text is asked for
    CheckText(std::shared_ptr<const TextSource> source, const char *at);
    CheckText(const CheckText &other);
    CheckText &operator=(const CheckText &other);
    CheckText(CheckText &&other) noexcept = default;
    CheckText &operator=(CheckText &&other) noexcept = default;
    ~CheckText() = default;

    // Safe from several threads: the first reading is done under the source's lock.
    const Text &get() const;
    operator const Text &() const { return get(); } // NOLINT
    bool isConstant() const { return get().isConstant(); }
    QString constant() const { return get().constant(); }

private:
    std::shared_ptr<const TextSource> m_source; // null: m_text is the text
    const char *m_at = nullptr;
    mutable std::shared_ptr<const Text> m_text;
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
    Check() = default;
    explicit Check(std::pmr::memory_resource *memory) : inList(memory), lhs(memory), rhs(memory), skipRows(memory) {}

    int group = 0;
    int v = 0;
    int strk = 0;
    Rel rel = Rel::Eq;
    bool dec2 = false;
    std::pmr::vector<double> inList;
    Val lhs, rhs;
    std::pmr::vector<RowRef> skipRows;
    CheckText name, err;
    QString file;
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

class Catalogue {
public:
    static constexpr int kRowGroupFirst = 3;
    static constexpr int kRowGroupLast = 19;

    // Parses the given files (name, UTF-8 text). Throws CheckError naming the file
    // and line of the first fault.
    static Catalogue fromSources(const QList<QPair<QString, QByteArray>> &files);
    static Catalogue fromFiles(const QStringList &paths);
    // Every *.cat of a folder, in name order.
    static Catalogue fromDirectory(const QString &dir);
    // The catalogue compiled into the program: checks/catalogue/*.cat, parsed when
    // the program was built, read back from its binary form on first use.
    static const Catalogue &builtin();

    // The binary form: every check, pass and text, so that fromBinary(toBinary())
    // gives the same catalogue bit for bit. fromBinary throws CheckError on a blob
    // it cannot read whole. With BlobLifetime::Static the blob outlives every copy
    // of the catalogue (it is compiled in), and the texts point into it.
    enum class BlobLifetime { Temporary, Static };
    QByteArray toBinary() const;
    static Catalogue fromBinary(QByteArrayView blob, BlobLifetime lifetime = BlobLifetime::Temporary);
    // The same, every check's values and lists in `memory`, which is never given
    // back: for a catalogue kept to the end of the process (some 30,000 blocks
    // fewer to allocate, and no lock on the heap shared with other threads).
    static Catalogue fromBinaryForever(QByteArrayView blob, std::pmr::memory_resource *memory);

    // The checks of a group in evaluation order (empty for a group with no file).
    const std::vector<Check> &group(int k) const;
    QList<int> groups() const;
    int size() const;

    // Speciality-row group k (3..19, the section k): its checks, and its passes in
    // the order they run. Empty for a group without rules.
    const std::vector<Check> &rowGroup(int k) const;
    const std::vector<RowPass> &rowPasses(int k) const;
    QList<int> rowGroups() const;
    int rowSize() const;

private:
    static Catalogue fromBinaryWith(QByteArrayView blob, BlobLifetime lifetime, std::pmr::memory_resource *memory);

    std::vector<std::vector<Check>> m_groups = std::vector<std::vector<Check>>(30);
    std::vector<std::vector<Check>> m_rowGroups = std::vector<std::vector<Check>>(kRowGroupLast + 1);
    std::vector<std::vector<RowPass>> m_rowPasses = std::vector<std::vector<RowPass>>(kRowGroupLast + 1);
};

} // namespace qira::checks
