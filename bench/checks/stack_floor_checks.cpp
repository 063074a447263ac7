// The same job as floor_checks, done by the least a program on this program's
// stack can do: Qt started (QCoreApplication), the file opened through QtSql's
// SQLite driver, then the very same SELECTs and inserts on the driver's SQLite
// connection. Nothing of this program: no catalogue, no check, no lock file.
// What it takes beyond floor_checks is the cost of the stack itself, which no
// change to the program can take away.
//
//   stack_floor_checks DB ORG FORM [PROTOCOL]

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <cstdio>
#include <sqlite3.h>

#define FLOOR_CHECKS_NO_MAIN
extern "C" {
#include "floor_checks.c"
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: stack_floor_checks DB ORG FORM [PROTOCOL]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    int rc = 1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
        db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
        if (!db.open()) {
            std::fprintf(stderr, "stack_floor_checks: cannot open %s\n", argv[1]);
            return 1;
        }
        const QVariant h = db.driver()->handle();
        sqlite3 *raw = *static_cast<sqlite3 *const *>(h.constData());
        rc = floorJob(raw, argc, argv);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));
    return rc;
}
