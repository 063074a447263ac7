// SQLite's own statements on the connection a Database opened through QtSql:
// the hot loops of every library above run them inside the same transaction
// as the rest of their writes, and their failures read as QtSql's do.
#include "data/database.h"
#include "data/sqlitehandle.h"
#include "data/transaction.h"

#include <QtTest>
#include <sqlite3.h>

using namespace qira;

class TestSqliteHandle : public QObject {
    Q_OBJECT
private slots:
    void statementsShareTheConnection();
    void failures();
};

void TestSqliteHandle::statementsShareTheConnection()
{
    Database db(QStringLiteral("sqlitehandle"));
    db.connectInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (x INTEGER)"));
    sqlite3 *raw = sqliteHandle(db);
    QVERIFY(raw);
    SqliteStatement count(raw, QStringLiteral("SELECT count(*) FROM t"));
    {
        // A row written through QtSql, not yet committed, is seen: one connection.
        Transaction tx(db);
        db.exec(QStringLiteral("INSERT INTO t VALUES (7)"));
        QVERIFY(count.step());
        QCOMPARE(sqlite3_column_int(count.get(), 0), 1);
        QVERIFY(!count.step());
        count.reset();
        // and its own writes are undone with the transaction's
        SqliteStatement insert(raw, QStringLiteral("INSERT INTO t VALUES (8)"));
        QVERIFY(!insert.step());
        tx.rollback();
    }
    QVERIFY(count.step());
    QCOMPARE(sqlite3_column_int(count.get(), 0), 0);
}

void TestSqliteHandle::failures()
{
    Database closed(QStringLiteral("sqlitehandle-closed"));
    QCOMPARE(sqliteHandle(closed), nullptr);

    Database db(QStringLiteral("sqlitehandle"));
    db.connectInMemory();
    sqlite3 *raw = sqliteHandle(db);
    try {
        SqliteStatement bad(raw, QStringLiteral("SELECT * FROM missing"));
        QFAIL("a statement over a missing table was prepared");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("no such table: missing")), qPrintable(e.text()));
    }
    db.exec(QStringLiteral("CREATE TABLE u (x INTEGER NOT NULL)"));
    SqliteStatement insert(raw, QStringLiteral("INSERT INTO u VALUES (NULL)"));
    QVERIFY_THROWS_EXCEPTION(DbError, insert.step());
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM u")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestSqliteHandle)
#include "tst_sqlitehandle.moc"
