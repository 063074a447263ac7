// The details of an organisation as the details window stores them, the code
// lists of its pick lists, and new branches.
#include "data/institutiondetails.h"
#include "support/testdb.h"

#include <QDate>
#include <QTest>

using namespace qira;
using qira::test::TestDb;

// Saves and loads the details of an organisation, reads the pick lists and adds branches, each
// test on its own TestDb. The round trip writes one column, then looks at it both raw in the table
// and through loadInstitutionDetails, since the two forms may differ. The refusal tests make a
// save or an insert fail and check that the table is unchanged and no transaction is left open.
// Expected list sizes are counted from the tables themselves, so they follow the default data.
class TestInstitutionDetails : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void refusedSaveWritesNothing_data();
    void refusedSaveWritesNothing();
    void lookups();
    void newBranch();
    void refusedBranchWritesNothing();
};

void TestInstitutionDetails::roundTrip_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");  // what the window hands over
    QTest::addColumn<QVariant>("stored"); // what the table holds afterwards
    QTest::addColumn<QVariant>("read");   // what loading gives back
    QTest::newRow("text") << "Leader_Fio" << QVariant("Иванов И.И.") << QVariant("Иванов И.И.")
                          << QVariant("Иванов И.И.");
    QTest::newRow("text at its length") << "OKPO" << QVariant("12345678") << QVariant("12345678")
                                        << QVariant("12345678");
    // The test's organisation starts with INN '1', so NULL afterwards shows that an empty text
    // clears the old value and is not skipped.
    QTest::newRow("empty text is NULL") << "INN" << QVariant("") << QVariant() << QVariant();
    // 600 letters must come back uncut, while INN is refused at 13 characters in the refusal test.
    QTest::newRow("memo without limit") << "NAME_FULL" << QVariant(QString(600, u'я')) << QVariant(QString(600, u'я'))
                                        << QVariant(QString(600, u'я'));
    QTest::newRow("code") << "OKFS" << QVariant(12) << QVariant(12) << QVariant(12);
    // The text must be read as the whole number 1322500; with its spaces kept it would not match
    // the expected string.
    QTest::newRow("code as text") << "OKOGU" << QVariant(" 1322500 ") << QVariant(1322500) << QVariant(1322500);
    QTest::newRow("no code is NULL") << "VID_OU" << QVariant() << QVariant() << QVariant();
    // The date is stored without a time part, although the row it replaces held '2000-01-01
    // 00:00:00'.
    QTest::newRow("date as the database's date text")
        << "Data" << QVariant(QDate(2019, 10, 1)) << QVariant("2019-10-01") << QVariant(QDate(2019, 10, 1));
    QTest::newRow("no date is NULL") << "Data" << QVariant() << QVariant() << QVariant();
}

void TestInstitutionDetails::roundTrip()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, read);
    TestDb t;
    t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, INN, Data) VALUES (7, 7, 'Университет', '1', "
              "'2000-01-01 00:00:00')");
    // A second organisation, there to show that the save touches only the ID it was given; its
    // name and empty INN are checked at the end.
    t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (8, 7, 'Филиал')");
    saveInstitutionDetails(t.db, 7, {{column, value}});

    // A column name cannot be bound as a parameter, so it is put into the statement; it comes from
    // the data rows above.
    const QVariant inTable = t.db.scalar(QStringLiteral("SELECT %1 FROM T_INSTITUTION WHERE ID = 7").arg(column));
    // Whether the value is NULL is compared on its own, because toString() gives an empty string
    // for NULL and for an empty text alike.
    QCOMPARE(inTable.isNull(), stored.isNull());
    if (!stored.isNull())
        QCOMPARE(inTable.toString(), stored.toString());
    const std::optional<QVariantMap> details = loadInstitutionDetails(t.db, 7);
    QVERIFY(details);
    QCOMPARE(details->value(column).isNull(), read.isNull());
    if (!read.isNull())
        QCOMPARE(details->value(column).toString(), read.toString());
    // Nothing else changed, and no other organisation.
    QCOMPARE(details->value("NAME").toString(), QStringLiteral("Университет"));
    QCOMPARE(t.count("SELECT COUNT(*) FROM T_INSTITUTION WHERE ID = 8 AND NAME = 'Филиал' AND INN IS NULL"), 1);
    // An unknown ID gives an empty optional, not an empty map, so a caller can tell a missing
    // organisation from one without details.
    QVERIFY(!loadInstitutionDetails(t.db, 9));
}

void TestInstitutionDetails::refusedSaveWritesNothing_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("reason");
    // 13 digits against a limit of 12, and the message has to state the limit.
    QTest::newRow("longer than its column") << "INN" << QVariant("1234567890123") << 7 << "12 символов";
    // A number followed by a letter must be refused whole, not cut down to 12.
    QTest::newRow("no whole number for a code") << "OKFS" << QVariant("12a") << 7 << "OKFS";
    // PARENT_ID is a real column of the table but not one of the details, so being in the table is
    // not enough to be saved.
    QTest::newRow("no detail column") << "PARENT_ID" << QVariant(1) << 7 << "PARENT_ID";
    // Placed in an UPDATE as it stands, this key would also set NAME to 'x'; the final check on
    // NAME shows that it did not.
    QTest::newRow("a column name with SQL") << "NAME = 'x', INN" << QVariant("1") << 7 << "не относится";
    // Only organisation 7 exists. An UPDATE for 9 would match no row without any SQL error, so the
    // save has to report it by itself.
    QTest::newRow("no such organisation") << "INN" << QVariant("1") << 9 << "9";
}

void TestInstitutionDetails::refusedSaveWritesNothing()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(int, id);
    QFETCH(QString, reason);
    TestDb t;
    t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, Leader_Fio) VALUES (7, 7, 'Университет', 'Петров')");
    // The good value beside the refused one is not written either.
    try {
        saveInstitutionDetails(t.db, id, {{QStringLiteral("Leader_Fio"), QStringLiteral("Сидоров")}, {column, value}});
        QFAIL("the save was not refused");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
    }
    // The one row is read as a single string, so the good value, the name and the parent are
    // checked together: "Сидоров" here would mean a half-done save.
    QCOMPARE(t.db.scalar("SELECT Leader_Fio || '|' || NAME || '|' || PARENT_ID FROM T_INSTITUTION").toString(),
             QStringLiteral("Петров|Университет|7"));
    // A refusal must also end the transaction it began; one left open would take in the writes
    // that follow.
    QCOMPARE(t.db.transactionDepth(), 0);
}

void TestInstitutionDetails::lookups()
{
    TestDb t;
    // The default database's lists, shown by their names.
    const QList<LookupItem> okfs = loadLookup(t.db, DetailLookup::Okfs);
    // Checked first because first() may not be called on an empty list.
    QVERIFY(!okfs.isEmpty());
    QCOMPARE(okfs.first().code.toInt(), 12);
    QCOMPARE(okfs.first().text, QStringLiteral("12 - Федеральная собственность"));
    // Only the forms of ownership marked selected are offered.
    t.db.exec("INSERT INTO T_TITUL_OKFS (ID, KODNAME, NAME, Selected) VALUES (99, '99 - Иная', 'Иная', 0)");
    for (const LookupItem &i : loadLookup(t.db, DetailLookup::Okfs))
        QVERIFY(i.code.toInt() != 99);
    // The list is read again after the insert: the same size shows that the unselected row 99 was
    // not added and no other entry was lost.
    QCOMPARE(loadLookup(t.db, DetailLookup::Okfs).size(), okfs.size());

    QCOMPARE(loadLookup(t.db, DetailLookup::Vid).first().text, QStringLiteral("Университет"));
    QCOMPARE(loadLookup(t.db, DetailLookup::Kat).size(), t.count("SELECT COUNT(*) FROM T_TITUL_KAT"));
    QCOMPARE(loadLookup(t.db, DetailLookup::Type).size(), t.count("SELECT COUNT(*) FROM T_TITUL_TYPE"));
    const QList<LookupItem> okogu = loadLookup(t.db, DetailLookup::Okogu);
    // This list is as long as its table, so no row is filtered out, and it begins with the lowest
    // ID.
    QCOMPARE(okogu.size(), t.count("SELECT COUNT(*) FROM T_TITUL_OKOGU"));
    QCOMPARE(okogu.first().text,
             t.db.scalar("SELECT KODNAME FROM T_TITUL_OKOGU ORDER BY ID LIMIT 1").toString());

    QCOMPARE(lookupColumn(DetailLookup::Okfs), QStringLiteral("OKFS"));
    QCOMPARE(lookupColumn(DetailLookup::Vid), QStringLiteral("VID_OU"));
}

void TestInstitutionDetails::newBranch()
{
    TestDb t;
    // The first organisation of an empty table gets 1.
    QCOMPARE(addBranch(t.db, 0, QStringLiteral("Первый")), 1);
    // The table now holds 1, 5 and 999000. Numbering runs over the whole table and not per head
    // organisation, so the next ID under 5 is 999001, not 6.
    t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (5, 5, 'Академия'), (999000, 0, 'Свой')");
    // The highest ID plus 1, under the given head organisation, named as typed.
    QCOMPARE(addBranch(t.db, 5, QStringLiteral("  Филиал в Н ")), 999001);
    // The spaces around the name must still be there: it is not trimmed.
    QCOMPARE(t.db.scalar("SELECT PARENT_ID || '|' || NAME FROM T_INSTITUTION WHERE ID = 999001").toString(),
             QStringLiteral("5|  Филиал в Н "));
    QCOMPARE(addBranch(t.db, 5, QStringLiteral("Ещё")), 999002);
    QCOMPARE(t.db.transactionDepth(), 0);
}

void TestInstitutionDetails::refusedBranchWritesNothing()
{
    TestDb t;
    t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Университет')");
    // RAISE(ABORT) undoes the statement but leaves a transaction open, so addBranch has to roll
    // back itself for the depth to be 0 below.
    t.db.exec("CREATE TRIGGER refuse BEFORE INSERT ON T_INSTITUTION BEGIN SELECT RAISE(ABORT, 'запрещено'); END");
    QVERIFY_THROWS_EXCEPTION(DbError, addBranch(t.db, 1, QStringLiteral("Филиал")));
    QCOMPARE(t.count("SELECT COUNT(*) FROM T_INSTITUTION"), 1);
    QCOMPARE(t.db.transactionDepth(), 0);
    // The highest code cannot grow past what the column holds.
    t.db.exec("DROP TRIGGER refuse");
    // This is the largest signed 32-bit number, so the next ID would overflow. The trigger had to
    // go first: it would have refused this row, and later the branch, for another reason.
    t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (2147483647, 1, 'Последний')");
    QVERIFY_THROWS_EXCEPTION(DbError, addBranch(t.db, 1, QStringLiteral("Филиал")));
    QCOMPARE(t.count("SELECT COUNT(*) FROM T_INSTITUTION"), 2);
}

QTEST_GUILESS_MAIN(TestInstitutionDetails)
#include "tst_institutiondetails.moc"
