// The floor of the package benchmark's reading: the rows a ministry package
// writes, SELECTed through SQLite's C API with every value read, and nothing else.
//   floor_select DB FORM
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sqlite3.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: floor_select DB FORM\n", stderr);
        return 2;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    std::string sql = "SELECT ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL";
    for (int c = 3; c <= 63; ++c)
        sql += ", GR" + std::to_string(c);
    sql += " FROM T_DATA WHERE ID_FORM = ? ORDER BY ID, ID_VO, ID_SECTION, ID_ROW, DIC_VAL";
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    sqlite3_bind_int(st, 1, std::atoi(argv[2]));
    long long rows = 0, keys = 0;
    double values = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int i = 0; i < 6; ++i)
            keys += sqlite3_column_int64(st, i);
        for (int i = 6; i < 67; ++i)
            values += sqlite3_column_double(st, i);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::printf("%lld rows, key sum %lld, value sum %.1f\n", rows, keys, values);
    return 0;
}
