/* The floor's reading of an organisation's rows, shared by floor_checks and the
 * in-process floor of bench_checks: every value of every row, read once as a
 * double through SQLite's C API. Plain C, to be included from C and C++. */
#pragma once

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

static inline void floorMust(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fprintf(stderr, "floor_checks: %s\n", sqlite3_errmsg(db));
        exit(1);
    }
}

static inline double floorReadRows(sqlite3 *db, const char *where, int org, int form)
{
    char sql[1024];
    int n = snprintf(sql, sizeof sql, "SELECT ID,ID_VO,ID_SECTION,ID_ROW,DIC_VAL");
    for (int c = 3; c <= 63; ++c)
        n += snprintf(sql + n, sizeof sql - (size_t)n, ",GR%d", c);
    snprintf(sql + n, sizeof sql - (size_t)n, " FROM T_DATA WHERE ID=? AND ID_FORM=? AND %s", where);
    sqlite3_stmt *st = NULL;
    floorMust(sqlite3_prepare_v2(db, sql, -1, &st, NULL), db);
    sqlite3_bind_int(st, 1, org);
    sqlite3_bind_int(st, 2, form);
    double sum = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        for (int i = 1; i < 66; ++i)
            sum += sqlite3_column_double(st, i);
    floorMust(rc, db);
    sqlite3_finalize(st);
    return sum;
}

