// The one transaction type: a refused COMMIT is rolled back and the connection
// stays usable; a Transaction left without commit() undoes its writes; nested
// levels are savepoints; keepWritten() keeps what was written before a failure.
#include "data/database.h"
#include "data/transaction.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using qira::Database;
using qira::DbError;
using qira::Transaction;

namespace {

// A small file with one table of numbers, a writer connection and, on demand, a
// reader that keeps a read statement open (SQLite then refuses the writer's COMMIT).
struct TwoConnections {
    QTemporaryDir dir;
    Database writer{QStringLiteral("tx-writer")};
    Database reader{QStringLiteral("tx-reader")};
    std::unique_ptr<QSqlQuery> openRead;

    TwoConnections()
    {
        writer.connectOrCreate(dir.filePath(QStringLiteral("tx.db")));
        writer.exec(QStringLiteral("CREATE TABLE T (X INTEGER)"));
        writer.exec(QStringLiteral("INSERT INTO T VALUES (1), (2), (3)"));
        // Fail at once instead of waiting for the reader.
        writer.setBusyTimeout(0);
        reader.connectOrCreate(writer.path());
    }
    void startReading()
    {
        openRead = std::make_unique<QSqlQuery>(reader.exec(QStringLiteral("SELECT X FROM T ORDER BY X")));
        QVERIFY(openRead->next()); // more rows wait: the statement holds its shared lock
    }
    void stopReading() { openRead.reset(); }
    // What another connection sees.
    QList<int> committed()
    {
        QList<int> out;
        QSqlQuery q = reader.exec(QStringLiteral("SELECT X FROM T ORDER BY X"));
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }
};

} // namespace

class TestTransaction : public QObject {
    Q_OBJECT
private slots:
    // COMMIT refused while another connection reads: the writes are rolled back,
    // no transaction stays open, and the next transaction reaches the file.
    void refusedCommitRollsBack()
    {
        TwoConnections c;
        c.startReading();
        {
            Transaction tx(c.writer);
            c.writer.exec(QStringLiteral("INSERT INTO T VALUES (10)"));
            try {
                tx.commit();
                QFAIL("COMMIT under a reader succeeded");
            } catch (const DbError &e) {
                QVERIFY2(e.text().contains(QStringLiteral("locked")), qPrintable(e.text()));
            }
            QVERIFY(!tx.isOpen());
        }
        QCOMPARE(c.writer.transactionDepth(), 0);
        c.stopReading();

        c.writer.transaction([&] { c.writer.exec(QStringLiteral("INSERT INTO T VALUES (20)")); });
        QCOMPARE(c.writer.transactionDepth(), 0);
        QCOMPARE(c.committed(), (QList<int>{1, 2, 3, 20}));
    }

    // The helper form reports the refused COMMIT as an error, not as success.
    void helperThrowsOnRefusedCommit()
    {
        TwoConnections c;
        c.startReading();
        QVERIFY_THROWS_EXCEPTION(DbError, c.writer.transaction([&] {
            c.writer.exec(QStringLiteral("DELETE FROM T"));
        }));
        c.stopReading();
        QCOMPARE(c.committed(), (QList<int>{1, 2, 3}));
        QCOMPARE(c.writer.transactionDepth(), 0);
    }

    // Leaving the scope without commit() (an exception) undoes the writes.
    void scopeExitRollsBack()
    {
        TwoConnections c;
        try {
            Transaction tx(c.writer);
            c.writer.exec(QStringLiteral("DELETE FROM T"));
            throw DbError(QStringLiteral("сбой"));
        } catch (const DbError &) {
        }
        QCOMPARE(c.writer.transactionDepth(), 0);
        QCOMPARE(c.committed(), (QList<int>{1, 2, 3}));
    }

    // An inner level is a savepoint: its rollback keeps the outer writes; its
    // commit hands them to the outer level, which alone decides.
    void innerLevelsAreSavepoints()
    {
        TwoConnections c;
        {
            Transaction outer(c.writer);
            QCOMPARE(outer.level(), 1);
            c.writer.exec(QStringLiteral("INSERT INTO T VALUES (4)"));
            {
                Transaction inner(c.writer);
                QCOMPARE(inner.level(), 2);
                QCOMPARE(c.writer.transactionDepth(), 2);
                c.writer.exec(QStringLiteral("INSERT INTO T VALUES (5)"));
            } // rolled back
            {
                Transaction inner(c.writer);
                c.writer.exec(QStringLiteral("INSERT INTO T VALUES (6)"));
                inner.commit();
            }
            QCOMPARE(c.writer.transactionDepth(), 1);
            QCOMPARE(c.committed(), (QList<int>{1, 2, 3})); // nothing visible before the outer commit
            outer.commit();
        }
        QCOMPARE(c.committed(), (QList<int>{1, 2, 3, 4, 6}));

        {
            Transaction outer(c.writer);
            {
                Transaction inner(c.writer);
                c.writer.exec(QStringLiteral("DELETE FROM T"));
                inner.commit();
            }
        } // the outer level rolls back what the inner one committed into it
        QCOMPARE(c.committed(), (QList<int>{1, 2, 3, 4, 6}));
    }

    // keepWritten(): the writes made before a failure become permanent; when the
    // file refuses even that, they are rolled back and the call says so.
    void keepWritten()
    {
        TwoConnections c;
        {
            Transaction tx(c.writer);
            c.writer.exec(QStringLiteral("INSERT INTO T VALUES (7)"));
            QVERIFY(tx.keepWritten());
        }
        QCOMPARE(c.committed(), (QList<int>{1, 2, 3, 7}));

        c.startReading();
        {
            Transaction tx(c.writer);
            c.writer.exec(QStringLiteral("INSERT INTO T VALUES (8)"));
            QVERIFY(!tx.keepWritten());
        }
        QCOMPARE(c.writer.transactionDepth(), 0);
        c.stopReading();
        QCOMPARE(c.committed(), (QList<int>{1, 2, 3, 7}));

        // Inside a caller's transaction the kept rows join it.
        {
            Transaction outer(c.writer);
            {
                Transaction inner(c.writer);
                c.writer.exec(QStringLiteral("INSERT INTO T VALUES (9)"));
                QVERIFY(inner.keepWritten());
            }
            QCOMPARE(c.writer.transactionDepth(), 1);
        }
        QCOMPARE(c.committed(), (QList<int>{1, 2, 3, 7}));
    }

    // A Transaction outliving its connection acts on nothing that came later.
    void reconnectEndsTheTransaction()
    {
        TwoConnections c;
        const QString path = c.writer.path();
        Transaction tx(c.writer);
        c.writer.exec(QStringLiteral("DELETE FROM T"));
        c.writer.connectOrCreate(path);
        QCOMPARE(c.writer.transactionDepth(), 0);
        {
            Transaction other(c.writer);
            c.writer.exec(QStringLiteral("INSERT INTO T VALUES (11)"));
            QVERIFY_THROWS_EXCEPTION(DbError, tx.commit());
            QCOMPARE(c.writer.transactionDepth(), 1);
            other.commit();
        }
        QCOMPARE(c.committed(), (QList<int>{1, 2, 3, 11}));
    }

    void noConnection()
    {
        Database db(QStringLiteral("tx-none"));
        QVERIFY_THROWS_EXCEPTION(DbError, Transaction tx(db));
    }
};

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"
