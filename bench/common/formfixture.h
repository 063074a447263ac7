#pragma once
// The benchmarks' organisations, as a ministry-wide database holds them: one head
// organisation and 100 branches, each with every plain row of the form
// description for every form of study its section is kept by, and three
// specialities on every speciality row (about 200 rows), every value random in
// 0..999.9. Written straight through SQLite's C API into a database file that
// already has the schema and the form description (the default database).

#include "data/formrows.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace benchfix {

constexpr int kForm = 2306;
constexpr int kHead = 1;
constexpr int kBranches = 100;

inline void must(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The forms of study a section is kept by (its page's choice), 0 for the
// sections kept without one.
inline std::vector<int> formsOfStudy(int section)
{
    const QList<int> forms = qira::formsOfStudyOf(section);
    return forms.isEmpty() ? std::vector<int>{0} : std::vector<int>(forms.begin(), forms.end());
}

// The rows of the speciality sections that hold specialities.
inline std::vector<int> specialityRows(int section)
{
    const QList<int> rows = qira::rowPagesOf(section);
    return std::vector<int>(rows.begin(), rows.end());
}

// A small deterministic generator: the same file on every run.
struct Rng {
    std::uint64_t s;
    std::uint32_t next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(s >> 33);
    }
    double value() { return (next() % 10000) / 10.0; } // 0 .. 999.9
};

struct Key {
    int vo, section, row;
    long long dic;
};

// Every row key of one organisation: plain rows first, then speciality rows.
inline std::vector<Key> organisationKeys(sqlite3 *db)
{
    std::vector<Key> keys;
    sqlite3_stmt *st = nullptr;
    must(sqlite3_prepare_v2(db,
                            "SELECT DISTINCT ID_SECTION, ID_ROW_NUM FROM T_FORM_ROW WHERE ID_FORM = ? AND "
                            "ID_ROW_NUM IS NOT NULL ORDER BY ID_SECTION, ID_ROW_NUM",
                            -1, &st, nullptr),
         db);
    sqlite3_bind_int(st, 1, kForm);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int section = sqlite3_column_int(st, 0), row = sqlite3_column_int(st, 1);
        for (int vo : formsOfStudy(section))
            keys.push_back({vo, section, row, 0});
    }
    sqlite3_finalize(st);
    for (int section : {3, 4, 5, 6, 7, 8, 18, 19})
        for (int vo : formsOfStudy(section))
            for (int row : specialityRows(section))
                for (int k = 1; k <= 3; ++k)
                    keys.push_back({vo, section, row, 100000 + section * 100 + k});
    return keys;
}

// value(key, column, rng): the value of one cell; by default random 0..999.9.
using ValueFn = std::function<double(const Key &, int, Rng &)>;

// Adds organisation `id` (a branch of `parent`) with every row of organisationKeys.
// Returns the number of plain and speciality rows written.
inline std::pair<int, int> addOrganisation(sqlite3 *db, int id, int parent, std::uint64_t seed,
                                           const ValueFn &value = {})
{
    const std::vector<Key> keys = organisationKeys(db);
    sqlite3_stmt *inst = nullptr;
    must(sqlite3_prepare_v2(db, "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, NAME_FULL) VALUES (?, ?, ?, ?)", -1,
                            &inst, nullptr),
         db);
    const std::string name = (id == parent ? "Университет № " : "Филиал № ") + std::to_string(id);
    const std::string full = "Федеральное государственное образовательное учреждение " + name;
    sqlite3_bind_int(inst, 1, id);
    sqlite3_bind_int(inst, 2, parent);
    sqlite3_bind_text(inst, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(inst, 4, full.c_str(), -1, SQLITE_TRANSIENT);
    must(sqlite3_step(inst), db);
    sqlite3_finalize(inst);

    std::string sql = "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL";
    std::string marks = "?, ?, ?, ?, ?, ?";
    for (int c = 3; c <= 63; ++c) {
        sql += ", GR" + std::to_string(c);
        marks += ", ?";
    }
    sql += ") VALUES (" + marks + ")";
    sqlite3_stmt *st = nullptr;
    must(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db);
    Rng rng{seed};
    int plain = 0, special = 0;
    for (const Key &k : keys) {
        sqlite3_bind_int(st, 1, id);
        sqlite3_bind_int(st, 2, kForm);
        sqlite3_bind_int(st, 3, k.vo);
        sqlite3_bind_int(st, 4, k.section);
        sqlite3_bind_int(st, 5, k.row);
        sqlite3_bind_int64(st, 6, k.dic);
        for (int c = 3; c <= 63; ++c)
            sqlite3_bind_double(st, 7 + c - 3, value ? value(k, c, rng) : rng.value());
        must(sqlite3_step(st), db);
        sqlite3_reset(st);
        (k.dic ? special : plain) += 1;
    }
    sqlite3_finalize(st);
    return {plain, special};
}

// The head organisation and its 100 branches, in one transaction. Returns the
// rows of one organisation (plain, speciality).
inline std::pair<int, int> fillOrganisations(const std::string &path)
{
    sqlite3 *db = nullptr;
    must(sqlite3_open(path.c_str(), &db), db);
    must(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    std::pair<int, int> rows;
    for (int id = kHead; id <= kHead + kBranches; ++id)
        rows = addOrganisation(db, id, kHead, 20261217ULL + std::uint64_t(id));
    must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    return rows;
}

} // namespace benchfix
