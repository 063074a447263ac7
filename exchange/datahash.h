#pragma once
// The data hash: the values an organisation (or a head organisation with its
// branches) has entered, condensed into 32 hexadecimal digits. The ministry
// package and the printed form carry the same digest for the same data, and the
// receiving side computes it the same way, so the text is kept exactly as it has
// always been built, its ambiguities included (row texts are joined without
// separators).
//
// This is the one place that decides which rows count, in which order they go
// into the text and how the consolidated sums are added. The package writer feeds
// it the rows it reads for the document; dataHashText (the printed form, the developer
// tool) reads them itself. The sums are added here, one double after another, and
// never by the database's SUM, whose arithmetic changes between SQLite versions
// (from 3.43 on it compensates rounding).
#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace qira {
class Database;
}

namespace qira::exchange {

// Kinds of hash.
inline constexpr int kHashOneInst = 0;       // one organisation
inline constexpr int kHashConsolidated = 1;  // a head organisation and its branches (any value but 0)

inline constexpr int kValueCount = 61;       // GR3 .. GR63

// One T_DATA row: its keys, its 61 values and the number text of each value,
// made once and used by the hash and the package alike.
struct DataRow {
    qint64 id = 0, vo = 0, section = 0, row = 0, dic = 0;   // 0 when Null
    bool voNull = false, sectionNull = false, rowNull = false, dicNull = false;
    std::uint64_t nullMask = 0;        // bit i: GR(3+i) holds no value
    double sum = 0;                    // GR3+GR4+...+GR63, added in that order
    std::array<double, kValueCount> value{};
    std::array<std::uint32_t, kValueCount + 1> at{};   // texts[at[i] .. at[i+1]) is the text of GR(3+i)

    // Counts towards the hashes: every value present and their sum above 0, the
    // sum added left to right as the database adds GR3+...+GR63.
    bool qualifies() const { return nullMask == 0 && sum > 0; }
};

// Rows read from a statement whose columns are ID, ID_FORM, ID_VO, ID_SECTION,
// ID_ROW, DIC_VAL, GR3 .. GR63, with the texts of their values.
class DataRows {
public:
    // Appends the statement's current row.
    DataRow &append(sqlite3_stmt *st);
    void clear()
    {
        m_rows.clear();
        m_texts.clear();
    }
    const std::vector<DataRow> &rows() const { return m_rows; }
    // The number text of GR(3+c), and the texts of all 61 joined.
    std::string_view text(const DataRow &r, int c) const
    {
        return std::string_view(m_texts).substr(r.at[size_t(c)], r.at[size_t(c) + 1] - r.at[size_t(c)]);
    }
    std::string_view allTexts(const DataRow &r) const
    {
        return std::string_view(m_texts).substr(r.at[0], r.at[kValueCount] - r.at[0]);
    }

private:
    std::vector<DataRow> m_rows;
    std::string m_texts;
};

// The hash text, digested as it grows; the text itself is kept only when asked
// for (dataHashText returns it; the package needs the digest alone).
class HashText {
public:
    explicit HashText(bool keepText = false) : m_keep(keepText) {}
    // One row of the text: ID_VO, ID_SECTION, then the 61 value texts.
    void addRow(const DataRow &r, std::string_view valueTexts);
    // MD5 of the text so far, 32 upper-case hexadecimal digits.
    QString digest() const;
    const std::string &text() const { return m_text; }

private:
    void append(std::string_view s);

    bool m_keep;
    std::string m_text;
    QCryptographicHash m_md5{QCryptographicHash::Md5};
};

// The consolidated sums: per (form of study, section, row, speciality), each of
// the 61 values added from +0, one double after another, in the order the rows
// are given. Callers give the organisations in ascending ID, the order in which
// the sums have always been added.
class ConsolidatedSums {
public:
    // A qualifying row of an organisation whose head is the package's head.
    void add(const DataRow &r);
    // The groups in key order into h.
    void writeTo(HashText &h) const;

private:
    struct Key {
        // Null before any value, as the database orders them.
        std::array<qint64, 8> k;
        bool operator<(const Key &o) const { return k < o.k; }
    };
    struct Group {
        qint64 vo = 0, section = 0;
        bool voNull = false, sectionNull = false;
        std::array<double, kValueCount> sum{};   // +0.0 each, as the sum starts
    };
    std::map<Key, Group> m_groups;
};

// The hash text of organisation inst (typeReport 0) or of every organisation whose
// PARENT_ID is inst (any other typeReport), for form formId: per qualifying row,
// in order, ID_VO, ID_SECTION and the 61 values (or their sums) as number text,
// joined without separators. Empty when no row qualifies. Throws DbError.
QString dataHashText(Database &db, int inst, int typeReport, int formId);

// md5Hex(dataHashText(db, inst, typeReport, formId)) without keeping the text: the digest
// the printed form shows and the package carries.
QString dataHash(Database &db, int inst, int typeReport, int formId);

// MD5 of s, one byte per UTF-16 unit (codes from 128 on become '?'), as 32
// upper-case hexadecimal digits.
QString md5Hex(const QString &s);

} // namespace qira::exchange
