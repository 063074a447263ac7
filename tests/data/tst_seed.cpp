// The form description and lookup rows of the default database.
#include "data/schema.h"
#include "support/testdb.h"

#include "data/defaultdb.h"

#include <QTest>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

using qira::test::TestDb;

// Checks the seeded rows against layouts(), a hand-written table of what each section of the
// printed form must contain. section_data() turns every entry into a case, and section() compares
// that entry's row and column counts with T_SECTION, T_FORM_ROW, T_FORM_COL and the appendix
// tables. The remaining tests look for rules that hold across whole tables, mostly by counting the
// rows that break them and expecting 0. Faulty seeds are tried on a separate database, where the
// schema has to be created before loadSeed() reads the altered files.
class TestSeed : public QObject {
    Q_OBJECT

    struct Layout {
        // Number of the printed table. It names the test case and must also end the section's
        // NAME, as in "Раздел 2.1.3".
        const char *code;
        int rows;      // rows of the printed table, main and appendix together
        int firstCol;  // first value column of the section grid
        int lastCol;   // last column of the printed table
        bool designed; // page designed into the main window (speciality rows)
    };
    // The printed form's tables: table n is section n.
    static QMap<int, Layout> layouts()
    {
        // Read {5, {"2.1.3", 15, 5, 26, true}} as: section 5 has rows 1 to 15 and value columns
        // GR5 to GR26, 22 in all, on a designed page. QMap keeps its keys sorted, which
        // sectionList() relies on when it compares keys() with an ordered query.
        return {{1, {"1.1", 13, 3, 3, false}},     {2, {"1.2", 3, 3, 18, false}},
                {3, {"2.1.1", 7, 4, 17, true}},    {4, {"2.1.2", 8, 5, 63, true}},
                {5, {"2.1.3", 15, 5, 26, true}},   {6, {"2.1.4", 7, 4, 6, true}},
                {7, {"2.1.5", 7, 5, 21, true}},    {8, {"2.1.6", 8, 5, 12, true}},
                {9, {"2.2", 16, 3, 17, false}},    {10, {"2.3", 23, 3, 11, false}},
                {11, {"2.4", 7, 3, 11, false}},    {12, {"2.5", 10, 3, 11, false}},
                {13, {"2.6", 19, 3, 6, false}},    {14, {"2.7", 8, 3, 11, false}},
                {15, {"2.8", 17, 3, 10, false}},   {16, {"2.9", 12, 3, 14, false}},
                {17, {"2.10", 9, 3, 6, false}},    {18, {"2.11", 7, 5, 33, true}},
                {19, {"2.12", 7, 4, 48, true}},    {20, {"2.13", 20, 3, 20, false}},
                {21, {"3.1", 28, 3, 13, false}},   {22, {"3.2", 24, 3, 17, false}},
                {23, {"3.3.1", 22, 3, 13, false}}, {24, {"3.3.2", 2, 3, 3, false}},
                {25, {"3.4", 20, 3, 15, false}},   {26, {"3.5", 8, 3, 10, false}},
                {27, {"3.6", 24, 3, 12, false}},   {28, {"3.7.1", 24, 3, 23, false}},
                {29, {"3.7.2", 5, 3, 23, false}}};
    }
    // Collects the first column of the rows not yet read, in the query's own order, so callers
    // that compare with a list need an ORDER BY or a single row. A NULL would come out as 0.
    static QList<int> ints(QSqlQuery q)
    {
        QList<int> out;
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }

private slots:
    void form()
    {
        TestDb t;
        QSqlQuery q = t.db.exec("SELECT ID, Selfname, YEAR FROM T_FORMS");
        // This call must find a row and the one after the checks must not, which together prove
        // that T_FORMS holds exactly one form.
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), qira::kFormId);
        QVERIFY(!q.value(1).toString().isEmpty());
        QCOMPARE(q.value(2).toString(), QString("2019"));
        QVERIFY(!q.next());
        // One row: a head organisation's database, so the first start imports the list.
        QCOMPARE(ints(t.db.exec("SELECT TYPE_DB FROM T_TYPE_DB")), QList<int>{0});
    }

    void formsOfStudy()
    {
        TestDb t;
        QSqlQuery q = t.db.exec("SELECT VO, NAME FROM T_VO ORDER BY VO");
        QStringList got;
        // Number and name are joined into one string, so a single comparison covers the codes, the
        // names and their order.
        while (q.next())
            got << QString::number(q.value(0).toInt()) + " " + q.value(1).toString();
        QCOMPARE(got, (QStringList{"1 Очная", "3 Очно-заочная", "5 Заочная", "7 Аттестация экстернов"}));
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_VO WHERE VO_1 IS NULL"), 0);
    }

    void sectionList()
    {
        TestDb t;
        // Comparing the whole ordered list catches a missing section, an extra one and a repeated
        // one alike.
        QCOMPARE(ints(t.db.exec("SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM = 2306 ORDER BY ID_SECTION")),
                 layouts().keys());
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_SECTION WHERE ID_FORM <> 2306"), 0);
    }

    void section_data()
    {
        QTest::addColumn<int>("section");
        // layouts() returns a new map at each call, so one copy is kept here; begin() and end()
        // taken from two calls would belong to different maps.
        const auto all = layouts();
        for (auto it = all.begin(); it != all.end(); ++it)
            QTest::newRow(it.value().code) << it.key();
    }
    void section()
    {
        QFETCH(int, section);
        // Section numbers come from the keys of the same map, so value() finds an entry and does
        // not fall back to an empty Layout.
        const Layout l = layouts().value(section);
        TestDb t;
        const QVariantList key{section};

        QSqlQuery s = t.db.exec("SELECT ID_TYPE, NAME, NAME_SHORT, CAPTION FROM T_SECTION WHERE ID_FORM = 2306 "
                                "AND ID_SECTION = ?",
                                key);
        QVERIFY(s.next());
        // ID_TYPE is 2 exactly for the sections without a designed page: section 1 must have 2,
        // section 3 must have something else.
        QCOMPARE(s.value(0).toInt() == 2, !l.designed);
        QCOMPARE(s.value(1).toString(), QStringLiteral("Раздел ") + l.code);
        QVERIFY(!s.value(2).toString().isEmpty());
        QVERIFY(!s.value(3).toString().isEmpty());

        // Rows: 1..n without gaps, main rows first.
        QList<int> expectRows;
        // With l.rows at 3 the expected list is 1, 2, 3. A gap, a repeated number or a surplus row
        // makes the lists differ.
        for (int r = 1; r <= l.rows; ++r)
            expectRows << r;
        QCOMPARE(ints(t.db.exec("SELECT ID_ROW_NUM FROM T_FORM_ROW WHERE ID_FORM = 2306 AND ID_SECTION = ? "
                                "ORDER BY ID_ROW_NUM",
                                key)),
                 expectRows);
        // A section may lack an appendix but not main rows, which have SECTION_TYPE 1.
        QVERIFY(t.count("SELECT COUNT(*) FROM T_FORM_ROW WHERE ID_SECTION = ? AND SECTION_TYPE = 1", key) > 0);
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_FORM_ROW WHERE ID_SECTION = ? AND SECTION_TYPE NOT IN (1, 2)",
                         key),
                 0);
        // Pairs each main row with each appendix row of the same section and counts the pairs
        // where the main row's number is not the lower one. Without an appendix there are no
        // pairs, so the count is 0 as well.
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_FORM_ROW m, T_FORM_ROW a WHERE m.ID_SECTION = ? "
                         "AND a.ID_SECTION = m.ID_SECTION AND m.SECTION_TYPE = 1 AND a.SECTION_TYPE = 2 "
                         "AND m.ID_ROW_NUM >= a.ID_ROW_NUM",
                         key),
                 0);
        QSqlQuery disp = t.db.exec("SELECT ID_ROW_NUM, ID_ROW_NUM_Display, NAME_TAB_ROW FROM T_FORM_ROW "
                                   "WHERE ID_SECTION = ?",
                                   key);
        while (disp.next()) {
            // The displayed number has at least two digits with a leading zero: row 3 shows as
            // "03", row 12 as "12".
            QCOMPARE(disp.value(1).toString(), QString::asprintf("%02d", disp.value(0).toInt()));
            QVERIFY(!disp.value(2).toString().isEmpty());
        }

        // Columns of the section grid: numbered 1..n, headings first, then the
        // value columns first..last of the printed table.
        QSqlQuery c = t.db.exec("SELECT ID_COLUMN_NUM, ID_Type_Col, Field FROM T_FORM_COL WHERE ID_FORM = 2306 "
                                "AND ID_SECTION = ? ORDER BY ID_COLUMN_NUM",
                                key);
        int n = 0;
        QStringList values;
        while (c.next()) {
            // Incrementing before the comparison makes the first column 1 and leaves no room for
            // gaps or repeats.
            QCOMPARE(c.value(0).toInt(), ++n);
            const int type = c.value(1).toInt();
            QVERIFY(type == 1 || type == 2);
            if (type == 1) {
                // Once a value column has been seen, values is no longer empty, so a heading
                // column after it fails.
                QVERIFY(values.isEmpty());
                // Heading columns may read only from these three fields, which identify a row
                // rather than hold a figure.
                QVERIFY(QStringList({"ID_ROW", "ID_ROW_NAME", "ID_ROW_NUM_Display"}).contains(c.value(2).toString()));
            } else {
                values << c.value(2).toString();
            }
        }
        QStringList expectValues;
        // Both ends are included. Section 6, with columns 4 to 6, expects GR4, GR5 and GR6 in that
        // order.
        for (int col = l.firstCol; col <= l.lastCol; ++col)
            expectValues << QStringLiteral("GR%1").arg(col);
        // Field names and order must both match, since the grid shows the columns in the order of
        // ID_COLUMN_NUM.
        QCOMPARE(values, expectValues);

        // Appendix: rows, columns and (for built pages) its title go together.
        const int appendixRows = t.count("SELECT COUNT(*) FROM T_FORM_ROW WHERE ID_SECTION = ? AND SECTION_TYPE = 2",
                                         key);
        // Only value columns are counted, so an appendix that has nothing but headings counts as
        // having no columns.
        const int appendixCols = t.count("SELECT COUNT(*) FROM T_FORM_COL_Appendix WHERE ID_SECTION = ? "
                                         "AND ID_Type_Col = 2",
                                         key);
        const int appendixTitles = t.count("SELECT COUNT(*) FROM T_SECTION_Appendix WHERE ID_SECTION = ?", key);
        // Compares two yes-or-no answers, not the numbers: either both appendix rows and appendix
        // columns exist, or neither does.
        QCOMPARE(appendixCols > 0, appendixRows > 0);
        // The condition covers both tests before the question mark: one title is expected if the
        // section has appendix rows and is not designed, otherwise none. A designed page with an
        // appendix therefore expects 0.
        QCOMPARE(appendixTitles, appendixRows > 0 && !l.designed ? 1 : 0);
    }

    void appendixColumns()
    {
        TestDb t;
        QSqlQuery c = t.db.exec("SELECT ID_SECTION, ID_COLUMN_NUM, ID_Type_Col, Field FROM T_FORM_COL_Appendix "
                                "ORDER BY ID_SECTION, ID_COLUMN_NUM");
        // Last column number seen in each section. A section not met yet gives 0, so its first
        // column must be numbered 1, and each later one follows without a gap.
        QMap<int, int> last;
        // The anchors make the whole field name match, so GR12 passes and GR12a does not. The
        // captured digits are used for the range check.
        const QRegularExpression field("^GR([0-9]+)$");
        while (c.next()) {
            const int s = c.value(0).toInt();
            QCOMPARE(c.value(1).toInt(), last.value(s) + 1);
            last[s] = c.value(1).toInt();
            if (c.value(2).toInt() == 2) {
                const auto m = field.match(c.value(3).toString());
                QVERIFY2(m.hasMatch(), qPrintable(c.value(3).toString()));
                // Appendix value columns must lie within GR3 to GR32, both included.
                QVERIFY(m.captured(1).toInt() >= 3 && m.captured(1).toInt() <= 32);
            }
        }
        // The checks in the loop would pass on an empty table, so at least one appendix column has
        // to have been read.
        QVERIFY(!last.isEmpty());
    }

    // Every column title and format the pages show is filled in; value columns
    // carry a number format.
    void columnPresentation()
    {
        TestDb t;
        for (const char *table : {"T_FORM_COL", "T_FORM_COL_Appendix"}) {
            // A table name cannot be bound as a parameter, so it is put into the text with arg().
            // The names come from the fixed list above.
            QCOMPARE(t.count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE NAME IS NULL OR NAME = '' "
                                            "OR Width IS NULL OR Width <= 0 OR Alignment NOT IN ('1', '2', '3')")
                                 .arg(table)),
                     0);
            // Only value columns need both formats; heading columns may leave them NULL.
            QCOMPARE(t.count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ID_Type_Col = 2 AND "
                                            "(FieldDisplayFormat IS NULL OR FieldEditFormat IS NULL)")
                                 .arg(table)),
                     0);
        }
    }

    void blockedCellsPointAtValueColumns()
    {
        TestDb t;
        // A blocked cell has to match a value column of its section and also a main row; failing
        // either one counts it. ID_Col is matched with ID_COLUMN_NUM, the position in the grid
        // with headings included, and not with the number in the GR name.
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_Cell_ReadOnly b WHERE NOT EXISTS (SELECT 1 FROM T_FORM_COL c "
                         "WHERE c.ID_FORM = b.ID_Form AND c.ID_SECTION = b.ID_Section "
                         "AND c.ID_COLUMN_NUM = b.ID_Col AND c.ID_Type_Col = 2) "
                         "OR NOT EXISTS (SELECT 1 FROM T_FORM_ROW r WHERE r.ID_SECTION = b.ID_Section "
                         "AND r.ID_ROW_NUM = b.ID_Row AND r.SECTION_TYPE = 1)"),
                 0);
    }

    // Seed texts fit the lengths the program reads them with.
    void textsFitDeclaredLengths_data()
    {
        QTest::addColumn<QString>("table");
        // Takes the list from the program, so a table added to the seed gets its own case without
        // a change here.
        for (const QString &t : qira::seedTables())
            QTest::newRow(qPrintable(t)) << t;
    }
    void textsFitDeclaredLengths()
    {
        QFETCH(QString, table);
        TestDb t;
        QSqlQuery q = t.db.exec("SELECT name, type FROM pragma_table_info(?)", {table});
        // Picks the limit out of a declared type such as VARCHAR(50). Columns of other types do
        // not match and are skipped.
        const QRegularExpression varchar("^VARCHAR\\(([0-9]+)\\)$");
        while (q.next()) {
            const auto m = varchar.match(q.value(1).toString());
            if (!m.hasMatch())
                continue;
            const QString col = q.value(0).toString();
            // SQLite does not enforce VARCHAR lengths, so the longest stored text is measured
            // instead. LENGTH counts characters of text, not bytes, which matters for Cyrillic.
            // MAX over an empty table is NULL, which COALESCE turns into 0.
            const int longest =
                t.count(QStringLiteral("SELECT COALESCE(MAX(LENGTH(%1)), 0) FROM %2").arg(col, table));
            QVERIFY2(longest <= m.captured(1).toInt(), qPrintable(col));
        }
    }

    // A faulty seed file is named with its line, and nothing of the seed is kept.
    void faultySeedRefused_data()
    {
        // Each case names the seed table to spoil, the text to find in its file, the text to put
        // there and a part of the expected error message. An empty search text means that the file
        // is left out.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("replace");
        QTest::addColumn<QString>("with");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown column")
            << "T_VO" << "Selected\n" << "Chosen\n" << "T_VO.tsv: в таблице нет столбца \"Chosen\"";
        // The search text starts at the tab after the first field and the replacement drops the
        // last one, so three of the four fields remain.
        QTest::newRow("too few fields")
            << "T_VO" << "\t1\tОчная\t1\n" << "\t1\tОчная\n" << "T_VO.tsv, строка 3: 3 полей вместо 4";
        QTest::newRow("refused value") // ID_DIC 0 would read as a plain row
            << "T_DIC_NPS" << "\n1\t1\t1\t62" << "\n0\t1\t1\t62" << "T_DIC_NPS.tsv, строка 6: ";
        // The match starts after the ID of the existing line, so the replacement completes that
        // line and adds a full second one with the same ID 2306. The error has to name the second
        // of them.
        QTest::newRow("same key twice")
            << "T_FORMS" << "QIRA-1\t2019\n" << "QIRA-1\t2019\n2306\tQIRA-1\t2019\n" << "T_FORMS.tsv, строка 4: ";
        QTest::newRow("missing file") << "T_REGION" << "" << "" << "Не найден файл описания формы T_REGION.tsv";
    }
    void faultySeedRefused()
    {
        QFETCH(QString, file);
        QFETCH(QString, replace);
        QFETCH(QString, with);
        QFETCH(QString, message);
        // Holds both the copied seed files and the database. It is declared before db, so the
        // connection object is destroyed first and the folder is removed after it.
        QTemporaryDir dir;
        // Copies every seed file from the program's resources and alters one at most, so that the
        // planted fault is the only difference from the real seed.
        for (const QString &table : qira::seedTables()) {
            QFile src(QStringLiteral(":/qira/seed/%1.tsv").arg(table));
            QVERIFY(src.open(QIODevice::ReadOnly));
            QString text = QString::fromUtf8(src.readAll());
            if (table == file) {
                // Has to be tested before the search below, because an empty string is found in
                // any text.
                if (replace.isEmpty())
                    continue; // the file is left out
                // Makes sure that the fault is really planted. If the seed changes and the search
                // text disappears, the case stops here with that text instead of loading an
                // unaltered file.
                QVERIFY2(text.contains(replace), qPrintable(replace));
                // Replaces the first occurrence only, so later lines with the same text stay as
                // they are.
                text.replace(text.indexOf(replace), replace.size(), with);
            }
            // Goes out of scope at the end of each pass, which flushes and closes the file before
            // loadSeed() reads the folder.
            QFile dst(dir.filePath(table + ".tsv"));
            QVERIFY(dst.open(QIODevice::WriteOnly));
            dst.write(text.toUtf8());
        }
        qira::Database db("faulty_seed");
        db.connectOrCreate(dir.filePath("DBQIRA1.mdb"));
        // The tables must exist before loadSeed() can fill them, and the counts at the end need
        // them even after a refused seed.
        qira::createSchema(db);
        try {
            qira::loadSeed(db, dir.path());
            QFAIL("the faulty seed was loaded");
        } catch (const qira::DbError &e) {
            // Looks for a part of the message, so cases that end right after the line number leave
            // the wording of the reason open.
            QVERIFY2(e.text().contains(message), qPrintable(e.text()));
        }
        // Covers all seed tables and not just the faulty one, so rows from files loaded before the
        // error must be gone too.
        for (const QString &table : qira::seedTables())
            QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), 0);
    }

    void lookups()
    {
        TestDb t;
        QVERIFY(t.count("SELECT COUNT(*) FROM T_REGION WHERE SortingAZ < 100") > 0);
        // Every federal subject of 2019 once, each with its own alphabetical place.
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_REGION"), 85);
        // Together with the total of 85 rows, 85 different codes mean that no TER is repeated or
        // missing.
        QCOMPARE(t.count("SELECT COUNT(DISTINCT TER) FROM T_REGION"), 85);
        // With 85 rows in the table, 85 different places between 1 and 85 mean that each place is
        // taken exactly once.
        QCOMPARE(t.count("SELECT COUNT(DISTINCT SortingAZ) FROM T_REGION WHERE SortingAZ BETWEEN 1 AND 85"), 85);
        QVERIFY(t.count("SELECT COUNT(*) FROM T_TITUL_OKFS WHERE Selected") > 0);
        for (const char *table : {"T_TITUL_OKOGU", "T_TITUL_VID", "T_TITUL_KAT", "T_TITUL_TYPE", "T_TITUL_STATUS"})
            QVERIFY2(t.count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) > 0, table);
        // OKOGU rows are keyed by the seven-digit code itself, which their listed text begins with.
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_TITUL_OKOGU WHERE ID NOT BETWEEN 1000000 AND 9999999"
                         " OR KODNAME NOT LIKE ID || ' - %' OR length(NAME) > 50 OR length(KODNAME) > 255"),
                 0);
        QCOMPARE(t.db.scalar("SELECT KODNAME FROM T_TITUL_OKOGU WHERE ID = 1322500").toString(),
                 QStringLiteral("1322500 - Министерство науки и высшего образования Российской Федерации"));
        // A programme or state is offered once per list and level.
        QCOMPARE(t.count("SELECT COUNT(*) FROM (SELECT 1 FROM T_DIC_NPS GROUP BY CLASSIFIER, LIST_ID, KVAL, KOD "
                         "HAVING COUNT(*) > 1)"),
                 0);
        QCOMPARE(t.count("SELECT COUNT(*) FROM (SELECT 1 FROM T_DIC_REPUBLIC GROUP BY KOD HAVING COUNT(*) > 1)"), 0);
        // Codes are kept as written, leading zeros included.
        QCOMPARE(t.db.scalar("SELECT typeof(TER) FROM T_REGION LIMIT 1").toString(), QString("text"));
        // Text storage is what keeps a code such as "01" from turning into the number 1.
        QCOMPARE(t.db.scalar("SELECT typeof(KOD) FROM T_DIC_REPUBLIC LIMIT 1").toString(), QString("text"));
    }
};

// Runs without a window system, since the tests use only the database and files.
QTEST_GUILESS_MAIN(TestSeed)
#include "tst_seed.moc"
