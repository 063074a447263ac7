// The floor of the package benchmark's reading: the rows a ministry package
// writes, SELECTed through SQLite's C API with every value read, and nothing else.
// With a count N, also the floor of the pre-check's protocol: the protocol
// emptied and N rows of the size of the check run's inserted, in one transaction.
//   floor_select DB FORM [N]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sqlite3.h>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fputs("usage: floor_select DB FORM [PROTOCOL_ROWS]\n", stderr);
        return 2;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, (argc == 4 ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY), nullptr) != SQLITE_OK) {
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
    if (argc == 4) {
        const long n = std::atol(argv[3]);
        const char *name = "Графа 39 строка 03 =  Сумме граф (40+41+42+43) строки 03";
        const char *err = "354 = 902+902+698+279";
        sqlite3_exec(db, "PRAGMA secure_delete = 0; BEGIN; DELETE FROM T_ERROR", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                               "VALUES (?, ?, ?, ?, ?, 0, ?, ?)", -1, &st, nullptr);
        for (long i = 0; i < n; ++i) {
            sqlite3_bind_int(st, 1, int(1 + i % 101));
            sqlite3_bind_int(st, 2, std::atoi(argv[2]));
            sqlite3_bind_int(st, 3, int(i % 4) * 2 + 1);
            sqlite3_bind_int(st, 4, int(3 + i % 18));
            sqlite3_bind_int(st, 5, int(i % 30));
            sqlite3_bind_text(st, 6, name, -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 7, err, -1, SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_DONE) {
                std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
                return 1;
            }
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            return 1;
        }
    }
    sqlite3_close(db);
    std::printf("%lld rows, key sum %lld, value sum %.1f\n", rows, keys, values);
    return 0;
}
