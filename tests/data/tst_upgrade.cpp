// Schema versions: an installed database of an older layout reaches the
// program's layout on connect with its data intact; a newer one is refused; a
// failed upgrade leaves the file as it was. And the one-cell write by key that
// the T_DATA primary key makes possible.
#include "data/datarows.h"
#include "data/defaultdb.h"
#include "data/queries.h"
#include "data/schema.h"
#include "data/upgrade.h"
#include "support/datarows.h"
#include "support/testdb.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using qira::test::TestDb;

using namespace qira;

namespace {

// Creates a database of the layout before versions were kept (user_version 0),
// from the frozen statements of that layout, with the foreign keys off so that a
// test can also store rows the old program could have left behind.
void makeVersion0(const QString &path)
{
    // The frozen schema is read from the source tree, whose path is built into the binary through
    // QIRA_SOURCE_DIR, so the test cannot run where that tree is absent.
    QFile f(QStringLiteral(QIRA_SOURCE_DIR "/tests/data/schema_v0.sql"));
    // qFatal ends the whole run. A QFAIL here would only return from this helper, and the calling
    // test would go on with a database that was never made.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("schema_v0.sql missing");
    QString text;
    // Comment lines go before the text is cut at semicolons, so a semicolon inside such a comment
    // cannot split a statement. Only lines with "--" in the very first column are dropped.
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1String("--")))
            text += line + QLatin1Char('\n');
    Database db(QStringLiteral("v0-maker"));
    db.connectOrCreate(path);
    // The cut is a plain one at each semicolon, so schema_v0.sql must not hold one inside a string
    // or a trigger body. The blank piece after the last semicolon is skipped.
    for (const QString &s : text.split(QLatin1Char(';')))
        if (!s.trimmed().isEmpty())
            db.exec(s);
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (7, 7, 'Головная'), (8, 7, 'Филиал')"));
    // The two rows of organisation 7 differ in their key only by DIC_VAL (0 and 57), so a move to
    // a key without that column would lose one. Organisation 8 has a single row, which the cascade
    // check later removes.
    db.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR63)"
                           " VALUES (7, 2306, 1, 4, 1, 0, 1.5, 2), (7, 2306, 1, 4, 1, 57, 3, 0),"
                           " (8, 2306, 0, 1, 2, 0, 0, 9.25)"));
    db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, Name) VALUES (7, 2306, 'старый протокол')"));
    // The dummy text tells later whether the saved queries were rewritten: it must be gone after a
    // good upgrade and still there after a failed one.
    db.exec(QStringLiteral("INSERT INTO T_QUERY (NAME, SQL_TEXT) VALUES ('Q_INSTITUTION', 'SELECT 1')"));
    // Shows that connectOrCreate() neither upgrades nor stamps the file. The tests rely on this to
    // look at a file's stored state without changing it.
    QCOMPARE(storedSchemaVersion(db), 0);
}

// Reads a result into lists of cells by position, so two reads can be compared with one QCOMPARE.
// Both column order and row order count, therefore the SQL has to bring its own ORDER BY.
QList<QVariantList> allRows(Database &db, const QString &sql)
{
    QList<QVariantList> out;
    QSqlQuery q = db.exec(sql);
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        out << row;
    }
    return out;
}

// Every table with its columns (name, type, not null, default, key part), and
// every index name: what "the same layout" means.
QStringList layout(Database &db)
{
    QStringList out;
    // Sorting by type and name makes the order of creation irrelevant: tables rebuilt by an
    // upgrade compare equal to tables created in one go. SQLite's internal objects are left out.
    QSqlQuery t = db.exec(QStringLiteral(
        "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"));
    while (t.next()) {
        const QString name = t.value(1).toString();
        out << t.value(0).toString() + QLatin1Char(' ') + name;
        if (t.value(0).toString() != QLatin1String("table"))
            continue;
        QSqlQuery c = db.exec(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)"),
                              {name});
        // Columns arrive in table order, so a column that moved shows as a difference. A column X
        // declared INTEGER NOT NULL, without default and outside the key, gives "  X INTEGER 1
        // 0"; the missing default leaves an empty place.
        while (c.next())
            out << QStringLiteral("  %1 %2 %3 %4 %5")
                       .arg(c.value(0).toString(), c.value(1).toString(), c.value(2).toString(),
                            c.value(3).toString(), c.value(4).toString());
    }
    return out;
}

// Sorting by all six key columns gives one fixed order, which lets rows be compared by index. Of
// two rows that differ only in DIC_VAL, the one with 0 comes first.
const char *const kDataRows = "SELECT * FROM T_DATA ORDER BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL";

} // namespace

// The upgrade runs inside Database::connect(), while connectOrCreate() opens a file as it is.
// Apart from the version 0 file, an old database is made by building a current one, putting back
// what the older version held and lowering user_version. That number has to be set after the
// maker's own connect(), and the next connect() then does the upgrade under test.
class TestUpgrade : public QObject {
    Q_OBJECT
private slots:
    // Column titles put back to placeholders must regain the shipped wording on connect, while a
    // title outside the affected sections and the entered data stay the same.
    void specialityTitlesReachAnInstalledDatabase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v2.mdb"));
        buildDefaultDatabase(path);
        const QString sql = QStringLiteral("SELECT NAME FROM T_FORM_COL WHERE ID_SECTION = ? AND Field = ?");
        QString titled;
        {
            // A database from before the titles still reads "Графа N" over those columns.
            Database db(QStringLiteral("v1-maker"));
            db.connect(path);
            // The shipped title is taken before it is overwritten, so the final comparison follows
            // the seed data without repeating its whole text.
            titled = db.scalar(sql, {4, "GR26"}).toString();
            // substr(Field, 3) drops the "GR" prefix: GR26 becomes 'Графа 26'.
            db.exec(QStringLiteral("UPDATE T_FORM_COL SET NAME = 'Графа ' || substr(Field, 3)"
                                   " WHERE ID_Type_Col = 2 AND ID_SECTION IN (3, 4, 5, 6, 7, 8, 18, 19)"));
            db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (7, 7, 'Головная')"));
            db.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR26)"
                                   " VALUES (7, 2306, 1, 4, 1, 0, 5)"));
            db.exec(QStringLiteral("PRAGMA user_version = 2"));
        }
        // Guards the test itself: if the shipped title were a placeholder too, the comparison
        // after the upgrade would pass without any title having been replaced.
        QVERIFY(titled.startsWith(QStringLiteral("4 курс|")));
        Database db(QStringLiteral("v1-upgraded"));
        db.connect(path);
        QCOMPARE(db.scalar(sql, {4, "GR26"}).toString(), titled);
        // Section 10 was not touched by the UPDATE above and ships with the placeholder, so the
        // upgrade has to leave it alone.
        QCOMPARE(db.scalar(sql, {10, "GR3"}).toString(), QStringLiteral("Графа 3"));
        QCOMPARE(db.scalar(QStringLiteral("SELECT GR26 FROM T_DATA WHERE ID = 7")).toDouble(), 5.0);
    }
    // Takes a version 0 file through the full upgrade and checks rows, key, saved queries, cascade
    // and layout in turn. The order matters: the cascade check deletes a row, so the comparison
    // with the rows read before has to come first.
    void oldDatabaseUpgradedOnConnect()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.mdb"));
        makeVersion0(path);
        QList<QVariantList> before;
        {
            Database db(QStringLiteral("v0-read"));
            db.connectOrCreate(path);
            before = allRows(db, QString::fromLatin1(kDataRows));
        }
        // Without this check an empty table would compare equal to an empty table below, and the
        // test would prove nothing.
        QCOMPARE(before.size(), 3);

        Database db(QStringLiteral("upgraded"));
        db.connect(path);
        QCOMPARE(storedSchemaVersion(db), schemaVersion());
        // Compares cells by position, so it also fails if the upgrade puts a value into a
        // different column or changes the column order.
        QCOMPARE(allRows(db, QString::fromLatin1(kDataRows)), before);
        QCOMPARE(db.scalar(QStringLiteral("SELECT Name FROM T_ERROR")).toString(), QStringLiteral("старый протокол"));
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_INSTITUTION")).toInt(), 2);
        // the key is the six columns, in key order
        QStringList key;
        QSqlQuery pk = db.exec(QStringLiteral("SELECT name FROM pragma_table_info('T_DATA') WHERE pk > 0 ORDER BY pk"));
        while (pk.next())
            key << pk.value(0).toString();
        QCOMPARE(key, dataKeyColumns());
        // saved queries are written again
        for (const auto &[name, sql] : savedQueries())
            QCOMPARE(db.savedSql(name), sql);
        // the cascade from T_INSTITUTION survives the move
        db.exec(QStringLiteral("DELETE FROM T_INSTITUTION WHERE ID = 8"));
        // Passes only if the rebuilt T_DATA still has its foreign key and the connection enforces
        // foreign keys after the upgrade.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_DATA WHERE ID = 8")).toInt(), 0);

        // The same layout as a database built now.
        TestDb fresh;
        QCOMPARE(layout(db), layout(fresh.db));

        // Connecting again changes nothing.
        db.disconnect();
        db.connect(path);
        // Two rows are left of the three, since the cascade removed the one of organisation 8. A
        // second connect must neither bring it back nor lose another.
        QCOMPARE(allRows(db, QString::fromLatin1(kDataRows)).size(), 2);
    }

    // Removes the saved queries of the printed form, lowers the version and expects connect() to
    // supply them again.
    void printedFormQueriesReachAnInstalledDatabase()
    {
        // A database of version 1 had none of the printed form's saved queries.
        TestDb t;
        t.db.exec(QStringLiteral("DELETE FROM T_QUERY WHERE NAME LIKE 'Q_Titul' OR NAME LIKE 'Q_Report%' "
                                 "OR NAME LIKE 'Q_R%_SPEC%'"));
        t.db.exec(QStringLiteral("PRAGMA user_version = 1"));
        t.db.disconnect();
        Database db(QStringLiteral("printed-form-queries"));
        db.connect(t.path());
        // A lower bound instead of an exact number keeps the test valid when further versions are
        // added.
        QVERIFY(storedSchemaVersion(db) >= 2);
        for (const char *name : {"Q_Titul", "Q_Report_P1", "Q_Report_P1_S", "Q_Report", "Q_Report_S", "Q_R3_SPEC",
                                 "Q_R19_SPEC_S"})
            QVERIFY2(!db.savedSql(QLatin1String(name)).isEmpty(), name);
        // Finding the text is not enough: running it with three bound values shows that it fits
        // the upgraded tables. The result itself is not examined.
        db.callSaved(QStringLiteral("Q_R19_SPEC_S"), {1, 2306, 1});
    }

    // A database of version 1 gets the protocol queries, which list a row of
    // section 0, form of study 0 and code 0 too.
    void protocolQueriesReachVersion1()
    {
        TestDb t;
        t.db.exec(QStringLiteral("DELETE FROM T_QUERY WHERE NAME LIKE 'Q_Err_Rep%'"));
        t.db.exec(QStringLiteral("PRAGMA user_version = 1"));
        // Form of study, section, row and code are all 0 here, the values a query would lose if it
        // took 0 for "not set" or joined on a list without a 0 entry.
        t.db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR)"
                                 " VALUES (1, 2306, 0, 0, 0, 0, 'n', 'e')"));
        t.db.disconnect();
        Database db(QStringLiteral("v1-upgraded"));
        db.connect(t.path());
        QVERIFY(storedSchemaVersion(db) >= 2);
        QSqlQuery q = db.callSaved(QStringLiteral("Q_Err_Rep"), {1, QStringLiteral("2306")});
        QVERIFY(q.next());
        QCOMPARE(q.value(QStringLiteral("err_name")).toString(), QStringLiteral("n"));
        // The variant for all organisations takes the form code alone, so it must find the same
        // row without an organisation being named.
        QVERIFY(db.callSaved(QStringLiteral("Q_Err_Rep_All_OU"), {QStringLiteral("2306")}).next());
    }

    void newerDatabaseRefused()
    {
        TestDb t;
        t.db.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion() + 1));
        t.db.disconnect();
        Database db(QStringLiteral("newer"));
        try {
            db.connect(t.path());
            QFAIL("a newer database was opened");
        } catch (const DbError &e) {
            // This comparison alone would accept whatever newerDatabaseText() returns, so the next
            // check pins down the words the user has to see.
            QCOMPARE(e.text(), newerDatabaseText(schemaVersion() + 1, schemaVersion()));
            QVERIFY(e.text().contains(QStringLiteral("более новой версией программы")));
        }
        // A refused connect() must leave neither an open connection nor an in-use mark on the
        // path, otherwise the file would stay blocked after the error.
        QVERIFY(!db.isConnected());
        QVERIFY(!Database::isInUse(t.path()));
        // connectOrCreate() does not refuse a newer file, which makes it possible to see that the
        // stored version was left as it was.
        db.connectOrCreate(t.path());
        QCOMPARE(storedSchemaVersion(db), schemaVersion() + 1);
    }

    // Rows the new key cannot hold (here one of an organisation that is gone)
    // stop the upgrade with a message naming it; the file stays as it was.
    void failedUpgradeLeavesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.mdb"));
        makeVersion0(path);
        {
            Database raw(QStringLiteral("v0-orphan"));
            raw.connectOrCreate(path);
            // With enforcement on, SQLite would reject the next INSERT, because makeVersion0()
            // creates only organisations 7 and 8. The setting belongs to this connection and is
            // not stored in the file.
            raw.exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
            raw.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW) VALUES (99, 2306, 1, 1, 1)"));
        }
        Database db(QStringLiteral("failing"));
        try {
            db.connect(path);
            QFAIL("upgrade succeeded");
        } catch (const DbError &e) {
            // The first step, from version 0 to version 1, is the one that fails, so the message
            // has to name version 1.
            QVERIFY2(e.text().contains(QStringLiteral("версии 1")), qPrintable(e.text()));
        }
        QVERIFY(!db.isConnected());
        db.connectOrCreate(path);
        // The version, the four rows (three from makeVersion0() and the orphan) and the old query
        // text must all be unchanged. A partly applied upgrade would show in at least one of them
        // if it touched them.
        QCOMPARE(storedSchemaVersion(db), 0);
        QCOMPARE(allRows(db, QString::fromLatin1(kDataRows)).size(), 4);
        QCOMPARE(db.savedSql(QStringLiteral("Q_INSTITUTION")), QStringLiteral("SELECT 1"));
    }

    void builderWritesCurrentVersion()
    {
        TestDb t;
        QCOMPARE(storedSchemaVersion(t.db), schemaVersion());
        QVERIFY(schemaVersion() >= 1);
        // An empty file is no form database: connecting leaves it alone.
        QTemporaryDir dir;
        const QString empty = dir.filePath(QStringLiteral("empty.mdb"));
        // The temporary QFile closes at the end of the statement and leaves a file of zero bytes,
        // which SQLite accepts as an empty database.
        QFile(empty).open(QIODevice::WriteOnly);
        Database db(QStringLiteral("empty"));
        db.connect(empty);
        // An empty file reports user_version 0, just like the version 0 layout, so connect()
        // cannot go by the number alone. No table may appear here.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")).toInt(), 0);
    }

    // Shipped rows reach an installed database through reloadSeedTable; the
    // database's own kind is never replaced.
    void reloadShippedRows()
    {
        TestDb t;
        const int rows = t.count(QStringLiteral("SELECT COUNT(*) FROM T_VO"));
        QVERIFY(rows > 0);
        t.db.exec(QStringLiteral("DELETE FROM T_VO WHERE VO = 1"));
        reloadSeedTable(t.db, QStringLiteral("T_VO"));
        // Equality catches both faults of a reload: the deleted row not coming back, and the
        // remaining rows being inserted a second time.
        QCOMPARE(t.count(QStringLiteral("SELECT COUNT(*) FROM T_VO")), rows);
        // Sets a known value first, so that the last check can tell a refused reload from one that
        // replaced the row and threw afterwards.
        t.db.exec(QStringLiteral("UPDATE T_TYPE_DB SET TYPE_DB = 1"));
        QVERIFY_THROWS_EXCEPTION(DbError, reloadSeedTable(t.db, QStringLiteral("T_TYPE_DB")));
        // T_DATA holds entered figures, not shipped rows, and must be refused as well.
        QVERIFY_THROWS_EXCEPTION(DbError, reloadSeedTable(t.db, QStringLiteral("T_DATA")));
        QCOMPARE(t.count(QStringLiteral("SELECT TYPE_DB FROM T_TYPE_DB")), 1);
    }

    // A database of version 1 held a sample of regions; connecting brings every
    // federal subject, with the organisations' codes untouched.
    void regionsReachAnInstalledDatabase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
        buildDefaultDatabase(path);
        {
            Database old(QStringLiteral("v1-maker"));
            old.connect(path);
            old.exec(QStringLiteral("DELETE FROM T_REGION WHERE TER NOT IN ('45', '46')"));
            // Region '67' has just been deleted, so this organisation refers to a code without a
            // row until the upgrade supplies it.
            old.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, TER) VALUES (3, 3, 'Вуз', '67')"));
            old.exec(QStringLiteral("PRAGMA user_version = 1"));
        }
        Database db(QStringLiteral("v1-upgraded"));
        db.connect(path);
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_REGION")).toInt(), 85);
        QCOMPARE(db.scalar(QStringLiteral("SELECT Name FROM T_REGION WHERE TER = '67'")).toString(),
                 QStringLiteral("г. Севастополь"));
        QCOMPARE(db.scalar(QStringLiteral("SELECT TER FROM T_INSTITUTION WHERE ID = 3")).toString(),
                 QStringLiteral("67"));
    }

    // A database of version 5 listed four generic groups of authorities;
    // connecting brings the OKOGU codes, and an organisation's own value stays.
    void okoguCodesReachAnInstalledDatabase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
        buildDefaultDatabase(path);
        {
            Database old(QStringLiteral("v5-maker"));
            old.connect(path);
            old.exec(QStringLiteral("DELETE FROM T_TITUL_OKOGU"));
            old.exec(QStringLiteral("INSERT INTO T_TITUL_OKOGU (ID, KODNAME, NAME) VALUES"
                                    " (1, 'Федеральный орган исполнительной власти', 'Федеральный'),"
                                    " (4, 'Иная организация', 'Иная')"));
            // One organisation holds an old group number (1), the other a code from the new list
            // (1322500); both values must come through unchanged.
            old.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, OKOGU) VALUES"
                                    " (3, 3, 'Вуз', 1), (4, 4, 'Другой вуз', 1322500)"));
            old.exec(QStringLiteral("PRAGMA user_version = 5"));
        }
        Database db(QStringLiteral("v5-upgraded"));
        db.connect(path);
        QCOMPARE(storedSchemaVersion(db), schemaVersion());
        // The old groups were numbered 1 and 4 here, far below the seven-digit codes, so nothing
        // under 1000000 may remain in the list.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_TITUL_OKOGU WHERE ID < 1000000")).toInt(), 0);
        QCOMPARE(db.scalar(QStringLiteral("SELECT KODNAME FROM T_TITUL_OKOGU WHERE ID = 1322500")).toString(),
                 QStringLiteral("1322500 - Министерство науки и высшего образования Российской Федерации"));
        // The value stays even though the list no longer has a row with ID 1: the upgrade does not
        // guess a new code for the organisation.
        QCOMPARE(db.scalar(QStringLiteral("SELECT OKOGU FROM T_INSTITUTION WHERE ID = 3")).toInt(), 1);
        QCOMPARE(db.scalar(QStringLiteral("SELECT OKOGU FROM T_INSTITUTION WHERE ID = 4")).toInt(), 1322500);
    }

    // Only texts that still read as placeholders may be replaced, and only in the places the
    // upgrade covers. Each exception has its own check at the end.
    void formMeaningsReachAnInstalledDatabase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
        buildDefaultDatabase(path);
        // Joining both names with '|' checks two columns in one comparison. If either were NULL,
        // the whole result would be NULL and read as an empty string.
        const QString rowSql =
            QStringLiteral("SELECT NAME_ROW || '|' || NAME_TAB_ROW FROM T_FORM_ROW WHERE ID_SECTION = ? AND ID_ROW_NUM = ?");
        const QString colSql = QStringLiteral("SELECT NAME FROM T_FORM_COL WHERE ID_SECTION = ? AND Field = ?");
        QString shippedTotal;
        QString shippedCode;
        {
            // A database of version 6: the placeholders, except where the
            // collecting organisation's description has its own wording.
            Database old(QStringLiteral("v6-maker"));
            old.connect(path);
            shippedTotal = old.scalar(rowSql, {4, 4}).toString();
            shippedCode = old.scalar(colSql, {1, "GR3"}).toString();
            old.exec(QStringLiteral("UPDATE T_FORM_ROW SET NAME_ROW = 'Строка 04', NAME_TAB_ROW = 'Строка 04'"
                                    " WHERE ID_ROW_NUM = 4 AND ID_SECTION IN (3, 4, 5, 6, 7, 8, 18)"));
            // Has to follow the UPDATE above, which also covers section 5 and would otherwise
            // overwrite this wording with the placeholder.
            old.exec(QStringLiteral("UPDATE T_FORM_ROW SET NAME_ROW = 'Итого', NAME_TAB_ROW = 'Итого по программам'"
                                    " WHERE ID_ROW_NUM = 4 AND ID_SECTION = 5"));
            old.exec(QStringLiteral("UPDATE T_FORM_COL SET NAME = 'Графа 3' WHERE ID_SECTION = 1 AND Field = 'GR3'"));
            old.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (3, 3, 'Вуз')"));
            old.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3)"
                                    " VALUES (3, 2306, 0, 1, 1, 0, 2)"));
            old.exec(QStringLiteral("PRAGMA user_version = 6"));
        }
        QCOMPARE(shippedTotal, QStringLiteral("Всего (сумма строк 01–03)|Всего (сумма строк 01–03)"));
        QCOMPARE(shippedCode, QStringLiteral("Код: 1 – да, 2 – нет (графа 3)"));

        Database db(QStringLiteral("v6-upgraded"));
        db.connect(path);
        QCOMPARE(storedSchemaVersion(db), schemaVersion());
        // The placeholders now read as a new database does.
        for (int section : {3, 4, 6, 7, 8, 18})
            QCOMPARE(db.scalar(rowSql, {section, 4}).toString(), shippedTotal);
        QCOMPARE(db.scalar(colSql, {1, "GR3"}).toString(), shippedCode);
        // Wording of its own stays; other placeholders stay; data stay.
        QCOMPARE(db.scalar(rowSql, {5, 4}).toString(), QStringLiteral("Итого|Итого по программам"));
        // Section 19 row 4, section 3 row 5 and section 2 GR3 read as placeholders in a new
        // database too. They show that the upgrade picks its targets by place, not by the
        // placeholder text alone.
        QCOMPARE(db.scalar(rowSql, {19, 4}).toString(), QStringLiteral("Строка 04|Строка 04"));
        QCOMPARE(db.scalar(rowSql, {3, 5}).toString(), QStringLiteral("Строка 05|Строка 05"));
        QCOMPARE(db.scalar(colSql, {2, "GR3"}).toString(), QStringLiteral("Графа 3"));
        QCOMPARE(db.scalar(QStringLiteral("SELECT GR3 FROM T_DATA WHERE ID = 3")).toInt(), 2);
    }

    // A database of version 6 had no index on the region code and an old text of
    // the hash queries; connecting brings both, a region code held twice included.
    void regionIndexReachesAnInstalledDatabase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
        buildDefaultDatabase(path);
        {
            Database old(QStringLiteral("v6-maker"));
            old.connect(path);
            old.exec(QStringLiteral("DROP INDEX IF EXISTS IX_REGION_TER"));
            // A second row with code '45' would make the creation of a UNIQUE index fail, so the
            // upgrade passes only with an index that allows duplicates.
            old.exec(QStringLiteral("INSERT INTO T_REGION (TER, ER, Name, SortingAZ) VALUES ('45', '', 'Дубль', 7)"));
            old.exec(QStringLiteral("UPDATE T_QUERY SET SQL_TEXT = 'SELECT 1' WHERE NAME = 'Q_Hash_Inst'"));
            old.exec(QStringLiteral("PRAGMA user_version = 6"));
        }
        Database db(QStringLiteral("v6-upgraded"));
        db.connect(path);
        QVERIFY(storedSchemaVersion(db) >= 7);
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                                          "name = 'IX_REGION_TER' AND tbl_name = 'T_REGION'"))
                     .toInt(),
                 1);
        // Both rows must remain: duplicates may not be removed to make room for the index.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_REGION WHERE TER = '45'")).toInt(), 2);
        QVERIFY(db.savedSql(QStringLiteral("Q_Hash_Inst")) != QLatin1String("SELECT 1"));
        // The requisites query finds the region through the index.
        QSqlQuery plan = db.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + db.savedSql(QStringLiteral("Q_Pkg_Requisites")),
                                 {1});
        QString steps;
        while (plan.next())
            steps += plan.value(3).toString() + QLatin1Char('\n');
        QVERIFY2(steps.contains(QLatin1String("IX_REGION_TER")), qPrintable(steps));
    }

    // Each row gives a column name, a value, the row number of the key and whether writeCell()
    // must accept the write.
    void writeCellByKey_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("row");      // ID_ROW of the key
        QTest::addColumn<bool>("written");
        QTest::newRow("value column") << "GR5" << QVariant(12.5) << 1 << true;
        QTest::newRow("last value column") << "GR63" << QVariant(-3) << 1 << true;
        QTest::newRow("lower case name") << "gr7" << QVariant(1) << 1 << true;
        QTest::newRow("key column") << "ID_ROW" << QVariant(5) << 1 << false;
        QTest::newRow("below GR3") << "GR2" << QVariant(5) << 1 << false;
        QTest::newRow("above GR63") << "GR64" << QVariant(5) << 1 << false;
        // Pasted into an UPDATE unchecked, this name would give valid SQL that sets two columns. A
        // column name cannot be bound as a value, so it has to be matched against the known
        // columns.
        QTest::newRow("SQL in the name") << "GR5 = 0, GR6" << QVariant(5) << 1 << false;
        // An UPDATE that matches no row is not an error to SQLite, so writeCell() has to notice it
        // and throw by itself.
        QTest::newRow("no such row") << "GR5" << QVariant(5) << 9 << false;
        QTest::newRow("empty value") << "GR5" << QVariant() << 1 << false;
    }
    void writeCellByKey()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(int, row);
        QFETCH(bool, written);
        TestDb t;
        t.db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Головная')"));
        // Two rows that differ only in the last key column, so a write that
        // matched less than the whole key would show.
        const qira::test::Cells twos{{5, 2}, {7, 2}, {63, 2}};
        qira::test::insertRows(t.db, {{1, 1, 4, 1, 0, twos}, {1, 1, 4, 1, 57, twos}});
        const QList<QVariantList> before = allRows(t.db, QString::fromLatin1(kDataRows));
        // DIC_VAL 0 points at the first of the two rows; the one with 57 must never change. With
        // row 9 the key matches nothing.
        const DataKey key{1, 2306, 1, 4, row, 0};
        bool ok = true;
        try {
            writeCell(t.db, key, column, value);
        } catch (const DbError &e) {
            ok = false;
            QVERIFY(!e.text().isEmpty());
        }
        QCOMPARE(ok, written);
        // For a refused write the expected table is simply the one read before, so an error thrown
        // after a partial change would also fail the test.
        QList<QVariantList> want = before;
        if (written) {
            // SELECT * returns the six key columns first and the value columns after them. If GR3
            // leads valueColumns(), GR5 has index 2 and its cell is 6 + 2 = 8. Without toUpper(),
            // "gr7" would give -1 and point at cell 5, the last key column.
            const int col = dataKeyColumns().size() + valueColumns().indexOf(column.toUpper());
            want[0][col] = value.toDouble();
        }
        // Comparing the whole table also reveals a write that reached the other row or a
        // neighbouring column.
        QCOMPARE(allRows(t.db, QString::fromLatin1(kDataRows)), want);
    }
};

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
