/* The floor of `qira1-checks run`: the least a whole process can do for the same
 * job, in plain C on SQLite's C API. It reads the organisation's rows (the plain
 * rows with the control query's SELECT, then the speciality rows, every value of
 * every row), and, given a file of protocol rows, writes them as the check run
 * does: BEGIN, DELETE FROM T_ERROR, one prepared INSERT per row, COMMIT.
 *
 *   floor_checks DB ORG FORM [PROTOCOL]
 *
 * PROTOCOL: one row a line, tab-separated: VO_ID, Section_ID, STRK, DIC_VAL, Name,
 * ERR (a NULL text as \N). Prints nothing; exit status 0 when all went well. */

#include "floor_rows.h"

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void bindText(sqlite3_stmt *st, int i, char *s)
{
    if (strcmp(s, "\\N") == 0)
        sqlite3_bind_null(st, i);
    else
        sqlite3_bind_text(st, i, s, -1, SQLITE_STATIC);
}

/* The job on an open connection: argv as main's. */
static int floorJob(sqlite3 *db, int argc, char **argv)
{
    const int org = atoi(argv[2]), form = atoi(argv[3]);
    const double sum = floorReadRows(db, "DIC_VAL=0 ORDER BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW", org, form)
                       + floorReadRows(db, "DIC_VAL<>0 ORDER BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL", org, form);
    volatile double kept = sum; /* the values read, kept from the optimiser */
    (void)kept;
    if (argc > 4) {
        FILE *f = fopen(argv[4], "r");
        if (!f) {
            perror(argv[4]);
            return 1;
        }
        floorMust(sqlite3_exec(db, "BEGIN", NULL, NULL, NULL), db);
        floorMust(sqlite3_exec(db, "DELETE FROM T_ERROR", NULL, NULL, NULL), db);
        sqlite3_stmt *st = NULL;
        floorMust(sqlite3_prepare_v2(db,
                                "INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR)"
                                " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                -1, &st, NULL),
             db);
        sqlite3_bind_int(st, 1, org);
        sqlite3_bind_int(st, 2, form);
        char line[8192];
        while (fgets(line, sizeof line, f)) {
            line[strcspn(line, "\n")] = '\0';
            char *field[6];
            char *p = line;
            for (int i = 0; i < 6; ++i) {
                field[i] = p;
                p = strchr(p, '\t');
                if (!p && i < 5) {
                    fprintf(stderr, "floor_checks: a protocol line with fewer than 6 fields\n");
                    return 1;
                }
                if (p)
                    *p++ = '\0';
            }
            sqlite3_bind_int64(st, 3, atoll(field[0]));
            sqlite3_bind_int64(st, 4, atoll(field[1]));
            sqlite3_bind_int64(st, 5, atoll(field[2]));
            sqlite3_bind_int64(st, 6, atoll(field[3]));
            bindText(st, 7, field[4]);
            bindText(st, 8, field[5]);
            floorMust(sqlite3_step(st), db);
            sqlite3_reset(st);
        }
        fclose(f);
        sqlite3_finalize(st);
        floorMust(sqlite3_exec(db, "COMMIT", NULL, NULL, NULL), db);
    }
    return 0;
}

#ifndef FLOOR_CHECKS_NO_MAIN
int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: floor_checks DB ORG FORM [PROTOCOL]\n");
        return 2;
    }
    sqlite3 *db = NULL;
    floorMust(sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, NULL), db);
    const int rc = floorJob(db, argc, argv);
    sqlite3_close(db);
    return rc;
}
#endif
