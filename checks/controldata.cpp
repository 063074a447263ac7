/*
 * Reads the T_DATA rows of one organisation and form into memory and answers lookups on them
 * without going back to the database. load and loadSpeciality differ in their DIC_VAL filter and
 * ordering, and both hand over to loadWith, which steps SQLite's own statement when sqliteHandle
 * gives a handle and uses QSqlQuery otherwise. Both paths rely on the query's ORDER BY, while the
 * constructor sorts the rows it is given. buildIndex comes last, because its maps hold positions
 * in the ordered vector; rowsOf searches that vector directly.
 */
#include "checks/controldata.h"

#include "data/sqlitehandle.h"
#include "data/database.h"

#include <QSqlQuery>
#include <algorithm>
#include <sqlite3.h>

namespace qira::checks {

namespace {

std::uint64_t key(int vo, int section, int row)
{
    // Each part is narrowed to its unsigned width before widening, so a negative number cannot
    // spread its sign bits over its neighbours. Sections and rows must fit in 16 bits to stay
    // distinct. Example: (1, 2, 3) gives 0x0000000100020003.
    return (std::uint64_t(std::uint32_t(vo)) << 32) | (std::uint64_t(std::uint16_t(section)) << 16)
           | std::uint16_t(row);
}

std::uint32_t sectionRowKey(int section, int row)
{
    return (std::uint32_t(std::uint16_t(section)) << 16) | std::uint16_t(row);
}

} // namespace

QString columnsSql()
{
    QString s = QStringLiteral("SELECT ID,ID_VO,ID_SECTION,ID_ROW,DIC_VAL");
    // loadWith reads by position: ID to DIC_VAL take 0 to 4, so GR3 is at 5 and GR63 at 65.
    for (int c = ControlData::kFirstColumn; c <= ControlData::kLastColumn; ++c)
        s += QStringLiteral(",GR%1").arg(c);
    return s;
}

// Must agree with the ORDER BY of both queries, since rowsOf does a binary search on this order
// whichever way the rows came in.
bool before(const ControlData::Row &a, const ControlData::Row &b)
{
    if (a.vo != b.vo)
        return a.vo < b.vo;
    if (a.section != b.section)
        return a.section < b.section;
    if (a.row != b.row)
        return a.row < b.row;
    return a.dic < b.dic;
}

const QString &ControlData::selectSql()
{
    static const QString sql = columnsSql()
                               + QStringLiteral(" FROM T_DATA WHERE ID=? AND ID_FORM=? AND DIC_VAL=0"
                                                " ORDER BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW");
    return sql;
}

const QString &ControlData::selectSpecialitySql()
{
    static const QString sql = columnsSql()
                               + QStringLiteral(" FROM T_DATA WHERE ID=? AND ID_FORM=? AND DIC_VAL<>0"
                                                " ORDER BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    return sql;
}

ControlData::ControlData(int orgId, int form, std::vector<Row> rows)
    : m_org(orgId), m_form(form), m_rows(std::move(rows))
{
    // Stable, so among rows with an equal full key the one given first stays first and is the one
    // the index keeps.
    std::stable_sort(m_rows.begin(), m_rows.end(), before);
    buildIndex();
}

ControlData ControlData::load(Database &db, int orgId, int form)
{
    return loadWith(db, selectSql(),
                    QStringLiteral("SELECT COUNT(*) FROM T_DATA WHERE ID=? AND ID_FORM=? AND DIC_VAL=0"), orgId, form);
}

ControlData ControlData::loadSpeciality(Database &db, int orgId, int form)
{
    return loadWith(db, selectSpecialitySql(),
                    QStringLiteral("SELECT COUNT(*) FROM T_DATA WHERE ID=? AND ID_FORM=? AND DIC_VAL<>0"), orgId, form);
}

ControlData ControlData::loadWith(Database &db, const QString &sql, const QString &countSql, int orgId, int form)
{
    ControlData d;
    d.m_org = orgId;
    d.m_form = form;
    if (!db.isConnected())
        throw DbError(QStringLiteral("Нет подключения к базе данных"));
    if (sqlite3 *raw = sqliteHandle(db)) {
        // The rows are big (61 values each) and fresh memory costs: one block of
        // the right size, filled in place, instead of a growing one copied over.
        {
            // The count only sizes the reservation; the vector still grows if more rows arrive.
            SqliteStatement count(raw, countSql);
            sqlite3_bind_int(count.get(), 1, orgId);
            sqlite3_bind_int(count.get(), 2, form);
            if (count.step())
                d.m_rows.reserve(static_cast<size_t>(std::max<sqlite3_int64>(0, sqlite3_column_int64(count.get(), 0))));
        }
        // Straight from SQLite: every value read once as a double, no QVariant.
        SqliteStatement q(raw, sql);
        sqlite3_stmt *st = q.get();
        sqlite3_bind_int(st, 1, orgId);
        sqlite3_bind_int(st, 2, form);
        while (q.step()) {
            Row &row = d.m_rows.emplace_back();
            row.vo = sqlite3_column_int(st, 1);
            row.section = sqlite3_column_int(st, 2);
            row.row = sqlite3_column_int(st, 3);
            row.dic = sqlite3_column_int64(st, 4);
            // A NULL sets only the mask bit and leaves 0.0 in gr, so readers must ask isNull to
            // tell it from a real zero.
            for (int c = kFirstColumn; c <= kLastColumn; ++c) {
                // one look-up of the column for its type and its value (the
                // statement is this thread's alone while it is read)
                sqlite3_value *v = sqlite3_column_value(st, 5 + c - kFirstColumn);
                if (sqlite3_value_type(v) == SQLITE_NULL)
                    row.setNull(c);
                else
                    row.gr[static_cast<size_t>(c - kFirstColumn)] = sqlite3_value_double(v);
            }
        }
    } else {
        QSqlQuery q = db.exec(sql, {orgId, form});
        while (q.next()) {
            Row row;
            row.vo = q.value(1).toInt();
            row.section = q.value(2).toInt();
            row.row = q.value(3).toInt();
            row.dic = q.value(4).toLongLong();
            for (int c = kFirstColumn; c <= kLastColumn; ++c) {
                const QVariant v = q.value(5 + c - kFirstColumn);
                if (v.isNull())
                    row.setNull(c);
                else
                    row.gr[static_cast<size_t>(c - kFirstColumn)] = v.toDouble();
            }
            d.m_rows.push_back(row);
        }
    }
    d.buildIndex();
    return d;
}

void ControlData::buildIndex()
{
    m_byKey.clear();
    m_bySectionRow.clear();
    m_byKey.reserve(m_rows.size());
    for (std::uint32_t i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows[i];
        // the first row of a key wins, as a lookup in key order would find it
        m_byKey.emplace(key(r.vo, r.section, r.row), i);
        // emplace leaves an existing entry alone. With rows (vo 1, section 2, row 3) and (vo 2,
        // section 2, row 3), the entry for section 2, row 3 stays on vo 1. Speciality rows that
        // differ only in DIC_VAL likewise resolve to the lowest code.
        m_bySectionRow.emplace(sectionRowKey(r.section, r.row), i);
    }
}

const ControlData::Row *ControlData::find(int vo, int section, int row) const
{
    const auto it = m_byKey.find(key(vo, section, row));
    // The pointer goes into m_rows, so it is good only while this object lives and keeps its rows.
    return it == m_byKey.end() ? nullptr : &m_rows[it->second];
}

std::pair<const ControlData::Row *, const ControlData::Row *> ControlData::rowsOf(int section, int vo) const
{
    // The pair is (vo, section), the reverse of the parameters, to match the sort order.
    const auto lo = std::lower_bound(m_rows.begin(), m_rows.end(), std::make_pair(vo, section),
                                     [](const Row &r, const std::pair<int, int> &k) {
                                         return std::make_pair(r.vo, r.section) < k;
                                     });
    auto hi = lo;
    while (hi != m_rows.end() && hi->vo == vo && hi->section == section)
        ++hi;
    // Offsets from data() avoid dereferencing end(); when nothing matches, both pointers are equal
    // and the range is empty.
    const Row *base = m_rows.data();
    return {base + (lo - m_rows.begin()), base + (hi - m_rows.begin())};
}

const ControlData::Row *ControlData::findAnyForm(int section, int row) const
{
    const auto it = m_bySectionRow.find(sectionRowKey(section, row));
    return it == m_bySectionRow.end() ? nullptr : &m_rows[it->second];
}

} // namespace qira::checks
