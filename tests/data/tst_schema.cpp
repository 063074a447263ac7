// The tables of the form's database as the program reads them: names and order
// of the columns, value columns that never hold NULL, the six-column key and the
// cascade from T_INSTITUTION to T_DATA.
#include "data/schema.h"
#include "support/datarows.h"
#include "support/testdb.h"

#include <QTest>

using qira::test::TestDb;

using qira::DbError;

// Compares the live SQLite tables with expected column lists, then provokes the constraints with
// real INSERT, UPDATE and DELETE statements. A function ending in _data fills a table of cases,
// and Qt Test runs the function of the same name without that ending once per case, handing the
// values over through QFETCH. Each test that reads the database creates its own TestDb, so no test
// depends on rows left by another. A T_DATA row needs its T_INSTITUTION row first, so tests that
// store data insert institutions before it. A refused statement shows up as a DbError thrown by
// exec().
class TestSchema : public QObject {
    Q_OBJECT

    static QStringList dataColumns()
    {
        // The six key columns come first and the value columns follow in the order valueColumns()
        // gives them, so a change in that helper's order fails the T_DATA case too.
        return QStringList{"ID", "ID_FORM", "ID_VO", "ID_SECTION", "ID_ROW", "DIC_VAL"} + qira::valueColumns();
    }

private slots:
    void columnsInOrder_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        // Shared by T_FORM_COL and T_FORM_COL_Appendix, which must stay identical in column names
        // and order.
        const QStringList formCol{"ID", "ID_FORM", "ID_SECTION", "ID_COLUMN_NUM", "ID_Type_Col", "NAME", "Width",
                                  "Field", "Alignment", "FieldDisplayFormat", "FieldEditFormat"};
        QTest::newRow("T_DATA") << "T_DATA" << dataColumns();
        QTest::newRow("T_INSTITUTION")
            << "T_INSTITUTION"
            << QStringList{"ID", "PARENT_ID", "NAME", "NAME_FULL", "OKPO", "TER", "POST", "Leader_Fio",
                           "Leader_Tel", "Responsible_Position", "Responsible_Fio", "Responsible_Tel", "Data",
                           "Website", "Email", "OKFS", "OKOPF", "OKOGU", "VID_OU", "KAT_OU", "STATUS_OU",
                           "TYPE_OU", "OKIN", "OKATO", "INN", "ORG_TYPE", "KPP", "OGRN"};
        QTest::newRow("T_TYPE_DB") << "T_TYPE_DB" << QStringList{"TYPE_DB"};
        QTest::newRow("T_ERROR") << "T_ERROR"
                                 << QStringList{"ID", "Form_ID", "VO_ID", "Section_ID", "STRK", "DIC_VAL", "Name",
                                                "ERR"};
        QTest::newRow("T_FORMS") << "T_FORMS" << QStringList{"ID", "Selfname", "YEAR"};
        QTest::newRow("T_SECTION") << "T_SECTION"
                                   << QStringList{"ID_FORM", "ID_TYPE", "ID_SECTION", "NAME", "NAME_SHORT",
                                                  "CAPTION", "InRep"};
        QTest::newRow("T_SECTION_Appendix")
            << "T_SECTION_Appendix" << QStringList{"ID_FORM", "ID_TYPE", "ID_SECTION", "CAPTION", "OKEI"};
        QTest::newRow("T_FORM_COL") << "T_FORM_COL" << formCol;
        QTest::newRow("T_FORM_COL_Appendix") << "T_FORM_COL_Appendix" << formCol;
        QTest::newRow("T_FORM_ROW") << "T_FORM_ROW"
                                    << QStringList{"ID", "ID_FORM", "ID_SECTION", "ID_ROW_NUM",
                                                   "ID_ROW_NUM_Display", "NAME_ROW", "NAME_TAB_ROW",
                                                   "ID_TYPE_ROW", "SECTION_TYPE"};
        QTest::newRow("T_Cell_ReadOnly") << "T_Cell_ReadOnly"
                                         << QStringList{"ID_Form", "ID_Section", "ID_Row", "ID_Col"};
        QTest::newRow("T_VO") << "T_VO" << QStringList{"VO", "VO_1", "NAME", "Selected"};
        QTest::newRow("T_REGION") << "T_REGION" << QStringList{"TER", "ER", "Name", "SortingAZ"};
        QTest::newRow("T_TITUL_OKFS") << "T_TITUL_OKFS" << QStringList{"ID", "KODNAME", "NAME", "Selected"};
        QTest::newRow("T_TITUL_OKOGU") << "T_TITUL_OKOGU" << QStringList{"ID", "KODNAME", "NAME"};
        QTest::newRow("T_TITUL_OKIN") << "T_TITUL_OKIN" << QStringList{"ID", "KODNAME", "NAME"};
        // These four lookup tables have the same two columns, so one loop adds a case for each,
        // named after its table.
        for (const char *t : {"T_TITUL_VID", "T_TITUL_KAT", "T_TITUL_TYPE", "T_TITUL_STATUS"})
            QTest::newRow(t) << QString::fromLatin1(t) << QStringList{"ID", "NAME"};
        QTest::newRow("T_QUERY") << "T_QUERY" << QStringList{"NAME", "SQL_TEXT"};
    }
    void columnsInOrder()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        TestDb t;
        QStringList actual;
        QSqlQuery q = t.db.exec(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table});
        while (q.next())
            actual << q.value(0).toString();
        QCOMPARE(actual, columns);
    }

    // institutionColumns() is a hand-kept list in code, so it is compared with the table itself: a
    // column added, dropped or moved on one side only fails here.
    void institutionColumnsHelperMatchesTable()
    {
        TestDb t;
        QStringList actual;
        QSqlQuery q = t.db.exec(QStringLiteral("SELECT name FROM pragma_table_info('T_INSTITUTION') ORDER BY cid"));
        while (q.next())
            actual << q.value(0).toString();
        QCOMPARE(qira::institutionColumns(), actual);
    }

    // A speciality row appended with only its keys must read 0 everywhere, so the
    // sums of GR3..GR63 that the checks, packages and reports take stay numbers.
    void keyOnlyRowHoldsZeros()
    {
        TestDb t;
        // The foreign key would refuse the T_DATA row below without this institution.
        t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (10, 10, 'Головная')");
        t.db.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) VALUES (10, 2306, 1, 4, 2, 57)");
        QSqlQuery q = t.db.exec("SELECT * FROM T_DATA WHERE ID = 10");
        QVERIFY(q.next());
        for (const QString &c : qira::valueColumns()) {
            // Values are looked up by column name. A name the table lacks gives an invalid
            // QVariant, which also counts as null, so a missing column fails here as well.
            const QVariant v = q.value(c);
            QVERIFY2(!v.isNull(), qPrintable(c));
            QCOMPARE(v.toDouble(), 0.0);
        }
        // Joins the names into one expression such as GR3+GR4+GR5. In SQL a single NULL operand
        // makes the whole sum NULL, so this covers all value columns at once.
        const QVariant sum = t.db.scalar("SELECT " + qira::valueColumns().join('+') + " FROM T_DATA WHERE ID = 10");
        QVERIFY(!sum.isNull());
        QCOMPARE(sum.toDouble(), 0.0);
        // An explicit NULL is refused rather than stored.
        QVERIFY_THROWS_EXCEPTION(DbError, t.db.exec("UPDATE T_DATA SET GR7 = NULL WHERE ID = 10"));
    }

    void deletingInstitutionDeletesItsData()
    {
        TestDb t;
        t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Головная')");
        t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (2, 1, 'Филиал')");
        for (int id : {1, 2}) {
            // Each institution gets two data rows that differ in form of study, row and filled
            // column, so the cascade has more than one row to remove.
            qira::test::insertRows(t.db, {{id, 0, 1, 1, 0, {{3, 1}}}, {id, 1, 4, 1, 12, {{5, 3}}}});
        }
        t.db.exec("DELETE FROM T_INSTITUTION WHERE ID = 2");
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_DATA WHERE ID = 2"), 0);
        // The two rows of institution 1 must survive, which shows that the cascade follows the ID
        // and does not empty the table.
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_DATA WHERE ID = 1"), 2);
    }

    void dataNeedsExistingInstitution()
    {
        // No institution is inserted here, so ID 404 has no parent row and the insert must be
        // refused.
        TestDb t;
        QVERIFY_THROWS_EXCEPTION(
            DbError, t.db.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) "
                               "VALUES (404, 2306, 0, 1, 1, 0)"));
    }

    // The six key columns together identify a row: the same six are refused,
    // any one of them different is a row of its own.
    void sixColumnKey_data()
    {
        QTest::addColumn<QVariantList>("second");
        QTest::addColumn<bool>("accepted");
        const QVariantList first{1, 2306, 1, 4, 1, 57};
        QTest::newRow("same six keys") << first << false;
        const char *names[] = {"ID", "ID_FORM", "ID_VO", "ID_SECTION", "ID_ROW", "DIC_VAL"};
        for (int i = 0; i < 6; ++i) {
            QVariantList other = first;
            // One key column changes per case: ID becomes 2, an institution that sixColumnKey()
            // inserts, so the foreign key cannot be the cause of a refusal. The others go up by
            // one, for example ID_FORM 2306 to 2307 or DIC_VAL 57 to 58.
            other[i] = i == 0 ? 2 : other[i].toInt() + 1;
            QTest::newRow(qPrintable(QStringLiteral("other %1").arg(names[i]))) << other << true;
        }
    }
    void sixColumnKey()
    {
        QFETCH(QVariantList, second);
        QFETCH(bool, accepted);
        TestDb t;
        t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Головная')");
        t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (2, 1, 'Филиал')");
        const QString insert = "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR5) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)";
        // GR5 is 8 here and 9 in the second insert, so an overwrite of the first row would be
        // visible even where the row count stays 1.
        t.db.exec(insert, QVariantList{1, 2306, 1, 4, 1, 57, 8});
        bool stored = true;
        try {
            // Adding the lists appends 9 to the six keys, which makes the seven values the
            // statement binds.
            t.db.exec(insert, second + QVariantList{9});
        } catch (const DbError &) {
            stored = false;
        }
        // For the repeated key stored must be false; for each of the six changed keys it must be
        // true.
        QCOMPARE(stored, accepted);
        // The first row keeps its value either way.
        QCOMPARE(t.db.scalar("SELECT GR5 FROM T_DATA WHERE ID = 1 AND ID_FORM = 2306 AND ID_VO = 1 AND "
                             "ID_SECTION = 4 AND ID_ROW = 1 AND DIC_VAL = 57")
                     .toDouble(),
                 8.0);
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_DATA"), accepted ? 2 : 1);
    }

    // A helper that guards its own writes with transaction() can run inside a
    // caller's transaction: its failure undoes only its own writes, and the
    // caller's failure undoes everything.
    void nestedTransactions()
    {
        TestDb t;
        t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Головная')");
        t.db.transaction([&] {
            t.db.exec("UPDATE T_INSTITUTION SET NAME = 'внешняя' WHERE ID = 1");
            // The inner failure is caught inside the outer function, so the outer transaction ends
            // normally and its UPDATE is kept. If the exception went further, the outer writes
            // would be undone too.
            try {
                t.db.transaction([&] {
                    t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (2, 1, 'внутренняя')");
                    // Thrown after the insert, so that there is a write to undo.
                    throw DbError("сбой");
                });
            } catch (const DbError &) {
            }
        });
        QCOMPARE(t.db.scalar("SELECT NAME FROM T_INSTITUTION WHERE ID = 1").toString(), QString("внешняя"));
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_INSTITUTION WHERE ID = 2"), 0);

        // The reverse case: the inner transaction finishes normally and the outer one fails
        // afterwards. The inner DELETE must be undone as well, so finishing an inner transaction
        // must not make its writes final.
        QVERIFY_THROWS_EXCEPTION(DbError, t.db.transaction([&] {
            t.db.transaction([&] { t.db.exec("DELETE FROM T_INSTITUTION"); });
            throw DbError("сбой");
        }));
        // Only institution 1 was left by the first part, and it must be back after the undone
        // DELETE.
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_INSTITUTION"), 1);
        // The connection is usable for a new transaction afterwards.
        t.db.transaction([&] { t.db.exec("UPDATE T_INSTITUTION SET NAME = 'после' WHERE ID = 1"); });
        QCOMPARE(t.db.scalar("SELECT NAME FROM T_INSTITUTION WHERE ID = 1").toString(), QString("после"));
    }
};

// The tests need no window, so they run under a QCoreApplication. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
