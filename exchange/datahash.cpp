/*
 * Turns T_DATA rows into the text behind the data hash and digests it with MD5. A saved query's
 * rows pass one at a time through DataRows, which makes their number texts. Qualifying rows then
 * go straight into HashText for one organisation, or into ConsolidatedSums, which writes its
 * groups once the query has ended. Row order, addition order and number format all shape the
 * digest, so a change to one of them changes the hash.
 */
#include "exchange/datahash.h"

#include "data/sqlitehandle.h"
#include "core/numtext.h"
#include "data/database.h"
#include "data/packagequeries.h"

#include <charconv>
#include <sqlite3.h>

namespace qira::exchange {

namespace {

// The statement's columns, as every rows query of the hash and the package has them.
enum : int { kColId = 0, kColVo = 2, kColSection = 3, kColRow = 4, kColDic = 5, kColFirstValue = 6 };

// Null comes back as 0 with the flag set, so the flag alone tells it from a stored 0.
qint64 keyOf(sqlite3_stmt *st, int col, bool *isNull)
{
    *isNull = sqlite3_column_type(st, col) == SQLITE_NULL;
    return *isNull ? 0 : sqlite3_column_int64(st, col);
}

// A key column's text: its decimal digits, nothing for Null.
void appendKey(std::string &out, qint64 v, bool isNull)
{
    if (isNull)
        return;
    // The longest qint64 takes 20 characters with its sign, so the conversion fits; to_chars
    // writes no terminator, hence the explicit length.
    char buf[24];
    out.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

} // namespace

// The returned reference points into m_rows and holds only until the next append or clear.
DataRow &DataRows::append(sqlite3_stmt *st)
{
    DataRow &row = m_rows.emplace_back();
    bool idNull = false;
    row.id = keyOf(st, kColId, &idNull);
    row.vo = keyOf(st, kColVo, &row.voNull);
    row.section = keyOf(st, kColSection, &row.sectionNull);
    row.row = keyOf(st, kColRow, &row.rowNull);
    row.dic = keyOf(st, kColDic, &row.dicNull);
    char buf[numtext::kGMax];
    for (int c = 0; c < kValueCount; ++c) {
        // Offsets stay valid when m_texts grows and moves, where pointers or views would not. A
        // Null adds no text, so its start equals the next one's.
        row.at[size_t(c)] = std::uint32_t(m_texts.size());
        // one look-up of the column for its type and its value
        sqlite3_value *v = sqlite3_column_value(st, kColFirstValue + c);
        if (sqlite3_value_type(v) == SQLITE_NULL) {
            row.nullMask |= std::uint64_t(1) << c;
            continue;
        }
        const double x = sqlite3_value_double(v);
        row.value[size_t(c)] = x;
        // The first value is assigned, not added to 0, to match the plain left-to-right sum.
        row.sum = c == 0 ? x : row.sum + x;
        m_texts.append(buf, size_t(numtext::writeG(x, buf)));
    }
    row.at[kValueCount] = std::uint32_t(m_texts.size());
    return row;
}

void HashText::append(std::string_view s)
{
    m_md5.addData(QByteArrayView(s.data(), qsizetype(s.size())));
    if (m_keep)
        m_text += s;
}

// Without separators, ID_VO 1 with section 12 and ID_VO 11 with section 2 both begin "112"; adding
// one would change the digests.
void HashText::addRow(const DataRow &r, std::string_view valueTexts)
{
    std::string keys;
    appendKey(keys, r.vo, r.voNull);
    appendKey(keys, r.section, r.sectionNull);
    append(keys);
    append(valueTexts);
}

QString HashText::digest() const { return QString::fromLatin1(m_md5.result().toHex().toUpper()); }

void ConsolidatedSums::add(const DataRow &r)
{
    // Each flag precedes its value, so Null {0, 0} sorts before even -5, {1, -5}.
    const Key key{{r.voNull ? 0 : 1, r.vo, r.sectionNull ? 0 : 1, r.section, r.rowNull ? 0 : 1, r.row,
                   r.dicNull ? 0 : 1, r.dic}};
    auto [it, fresh] = m_groups.try_emplace(key);
    Group &g = it->second;
    if (fresh) {
        g.vo = r.vo;
        g.voNull = r.voNull;
        g.section = r.section;
        g.sectionNull = r.sectionNull;
    }
    for (size_t i = 0; i < size_t(kValueCount); ++i)
        g.sum[i] += r.value[i];
}

void ConsolidatedSums::writeTo(HashText &h) const
{
    std::string texts;
    char buf[numtext::kGMax];
    // The map's key order fixes the text order. Row and speciality separate the groups but do not
    // appear in the text.
    for (const auto &[key, g] : m_groups) {
        texts.clear();
        for (const double s : g.sum)
            texts.append(buf, size_t(numtext::writeG(s, buf)));
        DataRow r;
        r.vo = g.vo;
        r.voNull = g.voNull;
        r.section = g.section;
        r.sectionNull = g.sectionNull;
        h.addRow(r, texts);
    }
}

namespace {

// Reads the rows of the kind's saved query into h: the qualifying rows of one
// organisation in key order, or the consolidated sums over the organisations of
// a head, added in ascending organisation ID.
void hashInto(Database &db, int inst, int typeReport, int formId, HashText &h)
{
    sqlite3 *raw = sqliteHandle(db);
    if (!raw)
        throw DbError(QStringLiteral("Нет подключения к базе данных"));
    const bool one = typeReport == kHashOneInst;
    SqliteStatement q(raw, db.savedSql(QString::fromLatin1(one ? pkgq::kHashInst : pkgq::kHashConsolidated)));
    sqlite3_bind_int(q.get(), 1, inst);
    sqlite3_bind_int(q.get(), 2, formId);
    DataRows rows;
    ConsolidatedSums sums;
    while (q.step()) {
        // Clearing per row keeps one row in memory, however many the query returns.
        rows.clear();
        const DataRow &r = rows.append(q.get());
        if (!r.qualifies())
            continue;
        if (one)
            h.addRow(r, rows.allTexts(r));
        else
            sums.add(r);
    }
    if (!one)
        sums.writeTo(h);
}

} // namespace

QString dataHashText(Database &db, int inst, int typeReport, int formId)
{
    HashText h(true);
    hashInto(db, inst, typeReport, formId, h);
    return QString::fromLatin1(h.text());
}

QString dataHash(Database &db, int inst, int typeReport, int formId)
{
    HashText h;
    hashInto(db, inst, typeReport, formId, h);
    return h.digest();
}

QString md5Hex(const QString &s)
{
    QByteArray bytes(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        bytes[i] = c < 128 ? char(c) : '?';
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

} // namespace qira::exchange
