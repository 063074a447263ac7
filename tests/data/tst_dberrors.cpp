// Database failures reach the user with a Russian sentence first and the
// driver's own text after it, for the common cases.
#include "data/dberrors.h"
#include "support/testdb.h"

#include <QTest>
#include <QFile>
#include <QSqlError>

using qira::test::TestDb;

using namespace qira;

// Provokes database failures and checks that the user's text puts a Russian sentence before the
// driver's own words. The first data-driven test causes each failure on its own TestDb and reads
// the text of the DbError it throws. The second builds QSqlError objects by hand, so a full disk
// or an I/O error needs no real one. The last takes an error that matches no specific sentence,
// first built by hand and then from a real statement.
class TestDbErrors : public QObject {
    Q_OBJECT
private slots:
    // The body picks its branch by the "fault" string, so a new row needs a branch of the same
    // name there; without one, nothing throws and the test stops at QFAIL.
    void commonFailuresInRussian_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("sentence"); // the start of the message
        QTest::addColumn<QString>("driver");   // kept after it
        QTest::newRow("duplicate key") << "duplicate" << "Такая запись уже есть" << "UNIQUE constraint failed";
        QTest::newRow("organisation missing") << "foreign" << "Запись ссылается на отсутствующую"
                                              << "FOREIGN KEY constraint failed";
        QTest::newRow("empty value") << "notnull" << "Не заполнено обязательное поле" << "NOT NULL constraint failed";
        QTest::newRow("read-only file") << "readonly" << "Файл базы данных доступен только для чтения"
                                        << "readonly database";
        QTest::newRow("not a database") << "notadb" << "Файл не является базой данных" << "not a database";
        QTest::newRow("check constraint") << "check" << "Запись нарушает правила базы данных"
                                          << "CHECK constraint failed";
    }
    void commonFailuresInRussian()
    {
        QFETCH(QString, fault);
        QFETCH(QString, sentence);
        QFETCH(QString, driver);
        TestDb t;
        // Organisation 1 has to exist first, since the rows of T_DATA refer to it. Without it the
        // "duplicate" and "notnull" faults would end in a foreign key error instead.
        t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Головная')");
        // The only placeholder is the organisation, so one statement serves several faults: 1 is
        // accepted once and is a duplicate the second time, 42 has no organisation behind it.
        const QString row = "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW) VALUES (?, 2306, 1, 1, 1)";
        QString text;
        try {
            if (fault == "duplicate") {
                t.db.exec(row, {1});
                t.db.exec(row, {1});
            } else if (fault == "foreign") {
                t.db.exec(row, {42});
            } else if (fault == "notnull") {
                // The UPDATE needs a row to work on; on an empty table it would change nothing and
                // raise no error.
                t.db.exec(row, {1});
                t.db.exec("UPDATE T_DATA SET GR5 = NULL");
            } else if (fault == "readonly") {
                // SQLite then refuses writes on this connection with its read-only error, so the
                // file's permissions need not be touched.
                t.db.exec("PRAGMA query_only = ON");
                t.db.exec(row, {1});
            } else if (fault == "check") {
                // A table of its own keeps this case independent of the program's tables: X = 1
                // fails the rule X = 0.
                t.db.exec("CREATE TABLE T_CHECKED (X INTEGER CHECK (X = 0))");
                t.db.exec("INSERT INTO T_CHECKED VALUES (1)");
            } else if (fault == "notadb") {
                // The connection is closed before its file is overwritten, and the failure is then
                // expected from connecting again.
                t.db.disconnect();
                QFile f(t.path());
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                // The filler lacks the header SQLite looks for. Truncating alone would not do,
                // because SQLite takes an empty file for a new, empty database.
                f.write(QByteArray(4096, 'x'));
                f.close();
                t.db.connect(t.path());
            }
            QFAIL("no error");
        } catch (const DbError &e) {
            text = e.text();
        }
        QVERIFY2(text.startsWith(sentence), qPrintable(text));
        QVERIFY2(text.contains(driver, Qt::CaseInsensitive), qPrintable(text));
    }

    // A file that is an SQLite database but not the program's, and the full
    // disk, which may be under a copy or a scratch file rather than the
    // database: each said for what it is.
    void foreignFileAndFullDisk_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("missing table") << "no such table: T_SECTION" << "Unable to execute statement" << "1"
                                       << notProgramDatabaseSentence();
        QTest::newRow("missing column") << "no such column: ID_FORM" << "Unable to execute statement" << "1"
                                        << notProgramDatabaseSentence();
        // Neither database text nor code is given here, so the driver text alone has to lead to
        // the sentence.
        QTest::newRow("saved query of another shape") << "" << "Parameter count mismatch" << ""
                                                      << notProgramDatabaseSentence();
        QTest::newRow("full disk") << "database or disk is full" << "Unable to execute statement" << "13"
                                   << "На диске нет свободного места";
        // Same database text as the row above but without a code, so the text must be enough to
        // recognise the full disk.
        QTest::newRow("full disk at a commit, no code") << "database or disk is full" << "Unable to commit transaction"
                                                        << "" << "На диске нет свободного места";
        QTest::newRow("input/output") << "disk I/O error" << "Unable to execute statement" << "778"
                                      << "Ошибка чтения или записи на диске";
    }
    void foreignFileAndFullDisk()
    {
        QFETCH(QString, database);
        QFETCH(QString, driver);
        QFETCH(QString, code);
        QFETCH(QString, sentence);
        // QSqlError takes the driver text before the database text, the reverse of the order of
        // the data columns.
        const QSqlError e(driver, database, QSqlError::StatementError, code);
        QCOMPARE(dbErrorSentence(e), sentence);
        // The full text is the sentence with the error's own text in brackets, for example "На
        // диске нет свободного места (database or disk is full Unable to commit transaction)".
        QCOMPARE(dbErrorText(e), sentence + QStringLiteral(" (") + e.text() + u')');
        QVERIFY(!sentence.contains(QStringLiteral("базу данных")));
    }

    // Anything else gets a general sentence first: no message starts with the
    // driver's English.
    void otherFailuresGetAGeneralSentence()
    {
        const QSqlError e(QStringLiteral("driver says"), QStringLiteral("near \"FROM\": syntax error"),
                          QSqlError::StatementError, QStringLiteral("1"));
        // An empty sentence means that no specific case matched; dbErrorText then puts the general
        // sentence in its place.
        QVERIFY(dbErrorSentence(e).isEmpty());
        QCOMPARE(dbErrorText(e), QStringLiteral("База данных сообщила об ошибке (") + e.text() + u')');
        TestDb t;
        try {
            // The column list is left out on purpose: SQLite stops at FROM and its message begins
            // with "near", which is what must follow the bracket.
            t.db.exec("SELECT FROM T_DATA");
            QFAIL("no error");
        } catch (const DbError &err) {
            QVERIFY2(err.text().startsWith(QStringLiteral("База данных сообщила об ошибке (near")),
                     qPrintable(err.text()));
        }
    }
};

QTEST_GUILESS_MAIN(TestDbErrors)
#include "tst_dberrors.moc"
