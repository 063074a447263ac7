// The saved queries of the form's database: the columns each one returns, the
// classifier selections, and the creation of missing plain rows.
#include "data/queries.h"
#include "data/schema.h"
#include "support/datarows.h"
#include "support/testdb.h"

#include <QTest>

using qira::test::TestDb;

using qira::DbError;

// Runs the saved queries by name on a TestDb and checks their columns, their rows and what they
// write. Where the result depends on the default data, the expected values are read from the same
// tables with plain SQL, so the data can change without breaking the test. Q_Count_Primary_Add
// lists the row numbers a section still lacks and Q_Primary_Add creates them; their tests call the
// two in turn with the same four keys: organisation, form, form of study and section.
class TestQueries : public QObject {
    Q_OBJECT

    static void addOrganisations(TestDb &t)
    {
        // Three kinds of organisation: a head that is its own parent, a branch under it, and a
        // branch database's own row with parent 0. Rows of T_DATA need one of them to exist.
        t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (100, 100, 'Головная')");
        t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (101, 100, 'Филиал')");
        t.db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (999000, 0, 'Свой филиал')");
    }
    // Collects the first column of the rows still to be read; a query without rows gives an empty
    // list.
    static QList<int> ints(QSqlQuery q)
    {
        QList<int> out;
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }
    // Row numbers of the section in the form description, ascending.
    static QList<int> describedRows(TestDb &t, int section)
    {
        // The order matters: the list is compared as a whole with other results sorted by row
        // number.
        return ints(t.db.exec("SELECT ID_ROW_NUM FROM T_FORM_ROW WHERE ID_FORM = 2306 AND ID_SECTION = ? "
                              "ORDER BY ID_ROW_NUM",
                              {section}));
    }

private slots:
    void everyQueryInstalled()
    {
        TestDb t;
        for (const auto &[name, sql] : qira::savedQueries())
            QCOMPARE(t.db.savedSql(name), sql);
        QVERIFY_THROWS_EXCEPTION(DbError, t.db.callSaved("Q_NO_SUCH_QUERY"));
    }

    void installingAgainReplaces()
    {
        TestDb t;
        // A different text is stored first, so the check below passes only if installing
        // overwrites a query that is already there.
        t.db.storeSaved("Q_INSTITUTION", "SELECT 1");
        qira::installSavedQueries(t.db);
        // first() is taken to be Q_INSTITUTION, so this test depends on that query staying at the
        // head of the list.
        QCOMPARE(t.db.savedSql("Q_INSTITUTION"), qira::savedQueries().first().second);
        // As many rows as there are queries: the old entry was replaced, not kept beside a second
        // one.
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_QUERY"), int(qira::savedQueries().size()));
    }

    void resultColumns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("Q_INSTITUTION") << "Q_INSTITUTION" << QVariantList{}
                                       << QStringList{"ID", "PARENT_ID", "NAME", "iii"};
        // The parameters are the classifier, the highest list to include and the level, in that
        // order.
        QTest::newRow("Q_DIC_NPS") << "Q_DIC_NPS" << QVariantList{1, 2, 62}
                                   << QStringList{"ID_DIC", "KOD", "NAME", "TYPE", "KOD_NAME"};
        QTest::newRow("Q_DIC_NPS_PR") << "Q_DIC_NPS_PR" << QVariantList{1, 1, 62}
                                      << QStringList{"ID_DIC", "KOD", "NAME"};
        QTest::newRow("Q_Republic_Str") << "Q_Republic_Str" << QVariantList{}
                                        << QStringList{"ID_DIC", "KOD", "NAME", "KOD_NAME"};
    }
    void resultColumns()
    {
        QFETCH(QString, name);
        QFETCH(QVariantList, params);
        QFETCH(QStringList, columns);
        TestDb t;
        // Q_INSTITUTION would give no rows without these, since the default database has no
        // organisations.
        addOrganisations(t);
        QSqlQuery q = t.db.callSaved(name, params);
        QCOMPARE(TestDb::columnsOf(q), columns);
        QVERIFY2(q.next(), "the default database gives rows");
    }

    // The protocol lists every row of T_ERROR of the organisation (or of all) and
    // the form, in the order written, with the names joined from outside: rows of
    // section 0, form of study 0 or without a speciality are listed too.
    void protocolQueries()
    {
        TestDb t;
        addOrganisations(t);
        // The names are taken from the default data, joined as the protocol shows them: code, a
        // space, name.
        QSqlQuery n = t.db.exec("SELECT ID_DIC, KOD || ' ' || NAME FROM T_DIC_NPS ORDER BY ID_DIC LIMIT 1");
        QVERIFY(n.next());
        const int npsId = n.value(0).toInt();
        const QString npsName = n.value(1).toString();
        QSqlQuery r = t.db.exec("SELECT ID_DIC, KOD || ' ' || NAME FROM T_DIC_REPUBLIC ORDER BY ID_DIC LIMIT 1");
        QVERIFY(r.next());
        const int stateId = r.value(0).toInt();
        const QString stateName = r.value(1).toString();

        const QString insert = "INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
        t.db.exec(insert, {100, 2306, 1, 3, 1, npsId, "n1", "e1"});
        // In section 19 DIC_VAL is looked up among the states, while in section 3 above it is
        // looked up among the programmes.
        t.db.exec(insert, {101, 2306, 7, 19, 6, stateId, "n2", "e2"});
        t.db.exec(insert, {100, 2306, 0, 0, 0, 0, "n3", "e3"});
        t.db.exec(insert, {100, 2306, 5, 4, 2, 987654321, "n4", "e4"}); // a code no classifier knows
        // Another form's error for the same organisation; neither protocol query may list it.
        t.db.exec(insert, {100, 1111, 1, 3, 1, 0, "other form", "x"});
        t.db.exec(insert, {4242, 2306, 1, 1, 1, 0, "n6", "e6"}); // an organisation not in the list

        // Turns each row into one string of its 12 columns. NULL becomes an empty field, so a name
        // that was not found shows as two bars side by side.
        auto rows = [&](QSqlQuery q) {
            QStringList out;
            while (q.next()) {
                QStringList f;
                for (int i = 0; i < 12; ++i)
                    f << q.value(i).toString();
                out << f.join('|');
            }
            return out;
        };
        QSqlQuery one = t.db.callSaved("Q_Err_Rep", {100, "2306"});
        QCOMPARE(TestDb::columnsOf(one), (QStringList{"PARENT_ID", "ID", "Form_ID", "INSTITUTION", "Section",
                                                      "Section_name", "VO", "VO_NAME", "KOD_NAME1", "strk",
                                                      "err_name", "err_value"}));
        const QString r1 = "100|100|2306|Головная|3|Раздел 2.1.1|1|Очная|" + npsName + "|1|n1|e1";
        const QString r2 = "100|101|2306|Филиал|19|Раздел 2.12|7|Аттестация экстернов|" + stateName + "|6|n2|e2";
        // Section 0 and form of study 0 have no names and DIC_VAL 0 no classifier entry, so those
        // three fields are empty while the zeros stay: "0||0|||0".
        const QString r3 = "100|100|2306|Головная|0||0|||0|n3|e3";
        const QString r4 = "100|100|2306|Головная|4|Раздел 2.1.2|5|Заочная||2|n4|e4";
        // The numbers follow the order of the inserts; there is no r5 because the fifth has
        // another form. Here the organisation is unknown, so its parent and name are empty, but
        // the ID from T_ERROR is kept.
        const QString r6 = "|4242|2306||1|Раздел 1.1|1|Очная||1|n6|e6";
        // The head organisation's protocol holds only its own errors; the error of its branch 101
        // appears only in the query for all.
        QCOMPARE(rows(std::move(one)), (QStringList{r1, r3, r4}));
        QCOMPARE(rows(t.db.callSaved("Q_Err_Rep_All_OU", {"2306"})), (QStringList{r1, r2, r3, r4, r6}));
        QCOMPARE(rows(t.db.callSaved("Q_Err_Rep", {999000, "2306"})), QStringList{});
    }

    void institutionIcons()
    {
        TestDb t;
        addOrganisations(t);
        QSqlQuery q = t.db.callSaved("Q_INSTITUTION");
        QMap<int, int> icon;
        while (q.next())
            icon[q.value("ID").toInt()] = q.value("iii").toInt();
        // This has to come before the lookups: QMap's operator[] adds a missing key with 0, so a
        // missing head organisation would otherwise pass as icon 0.
        QCOMPARE(icon.size(), 3);
        QCOMPARE(icon[100], 0);    // head organisation
        QCOMPARE(icon[101], 1);    // branch
        QCOMPARE(icon[999000], 1); // a branch database's own row
    }

    // [P_Classifier2] 1 offers the list of order 1061 only; 2 adds ОКСО.
    // [P_KVAL] keeps to one level.
    void programmeClassifier_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("kval");
        // Two queries, two lists and three levels give 12 cases, each named after its values.
        for (const char *q : {"Q_DIC_NPS", "Q_DIC_NPS_PR"})
            for (int list : {1, 2})
                for (int kval : {62, 65, 68})
                    QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(q).arg(list).arg(kval)))
                        << QString::fromLatin1(q) << list << kval;
    }
    void programmeClassifier()
    {
        QFETCH(QString, query);
        QFETCH(int, list);
        QFETCH(int, kval);
        TestDb t;
        // LIST_ID <= ? makes the choice cumulative: 1 gives the first list alone, 2 gives both.
        const QList<int> expected =
            ints(t.db.exec("SELECT ID_DIC FROM T_DIC_NPS WHERE CLASSIFIER = 1 AND LIST_ID <= ? AND KVAL = ? "
                           "ORDER BY ID_DIC",
                           {list, kval}));
        // With nothing expected, a query that returned no rows at all would pass.
        QVERIFY(!expected.isEmpty());
        // The pages pass the codes as small integers, the loads as decimal text.
        for (const QVariantList &params :
             {QVariantList{1, list, kval}, QVariantList{"1", QString::number(list), QString::number(kval)}}) {
            // Both forms of the parameters must find the same rows, although in SQLite the text
            // '62' equals the number 62 only after a conversion.
            QSqlQuery q = t.db.callSaved(query, params);
            QList<int> got;
            QSet<QString> types;
            while (q.next()) {
                got << q.value("ID_DIC").toInt();
                const QString kod = q.value("KOD").toString();
                QVERIFY(!kod.isEmpty());
                // Q_DIC_NPS_PR returns neither TYPE nor KOD_NAME, so these checks are for the
                // other query only.
                if (query == "Q_DIC_NPS") {
                    types << q.value("TYPE").toString();
                    QCOMPARE(q.value("KOD_NAME").toString(), kod + " " + q.value("NAME").toString());
                }
                if (kod.contains('.')) { // codes of the 1061 list carry the level in the middle
                    // Takes the middle part, so a code of the form 01.03.02 gives "03", which
                    // belongs to level 62; 65 goes with "05" and 68 with "04". Codes without a dot
                    // are passed over.
                    const QString level = kod.section('.', 1, 1);
                    QCOMPARE(level, kval == 62 ? QString("03") : kval == 65 ? QString("05") : QString("04"));
                }
            }
            // The order of the query is not tested here, so the result is sorted like the expected
            // list. Being a list and not a set, it still shows a row returned twice.
            std::sort(got.begin(), got.end());
            QCOMPARE(got, expected);
            if (query == "Q_DIC_NPS") {
                QSet<QString> want{QStringLiteral("Перечень по приказу 1061")};
                if (list == 2)
                    want << QStringLiteral("ОКСО");
                QCOMPARE(types, want);
            }
        }
        // DIC_VAL 0 marks the plain rows of T_DATA, so no programme offered for choice may have
        // the ID 0.
        QVERIFY(!expected.contains(0));
    }

    void unknownClassifierGivesNoRows()
    {
        TestDb t;
        // Each call changes one value of the working set 1, 2, 62: here the classifier, below the
        // level. The answer is an empty result, not an error.
        QVERIFY(!t.db.callSaved("Q_DIC_NPS", {2, 2, 62}).next());
        QVERIFY(!t.db.callSaved("Q_DIC_NPS", {1, 2, 99}).next());
    }

    void states()
    {
        TestDb t;
        QSqlQuery q = t.db.callSaved("Q_Republic_Str");
        int n = 0;
        while (q.next()) {
            ++n;
            QVERIFY(q.value("ID_DIC").toInt() != 0);
            // The code must come as three characters; a plain number such as 8 would have length
            // 1.
            QCOMPARE(q.value("KOD").toString().size(), 3);
            QCOMPARE(q.value("KOD_NAME").toString(), q.value("KOD").toString() + " " + q.value("NAME").toString());
        }
        // The checks in the loop also pass when there are no rows, so the count makes sure that
        // the list was really read.
        QVERIFY(n >= 20);
    }

    // Opening a section creates every row its description lists, once: main
    // table and appendix rows, DIC_VAL 0, zeros in every value column.
    void primaryRowsCreatedOnce_data()
    {
        QTest::addColumn<int>("vo");
        QTest::addColumn<int>("section");
        QTest::newRow("1.1, not split") << 0 << 1;
        QTest::newRow("2.1.2 totals with appendix row") << 1 << 4;
        QTest::newRow("2.7 with appendix") << 1 << 14;
        QTest::newRow("3.1 with appendix") << 0 << 21;
        QTest::newRow("2.12") << 7 << 19;
    }
    void primaryRowsCreatedOnce()
    {
        QFETCH(int, vo);
        QFETCH(int, section);
        TestDb t;
        addOrganisations(t);
        const QList<int> rows = describedRows(t, section);
        QVERIFY(!rows.isEmpty());
        // All four keys go in as text, and the rows are then looked up with whole numbers, so the
        // stored keys have to match those.
        const QVariantList keys{"100", "2306", QString::number(vo), QString::number(section)};

        // Despite its name the query returns the row numbers that are missing, not a count; before
        // anything is created that is every described row.
        QCOMPARE(ints(t.db.callSaved("Q_Count_Primary_Add", keys)), rows);
        t.db.callSaved("Q_Primary_Add", keys);
        const QString sel = "SELECT ID_ROW FROM T_DATA WHERE ID = 100 AND ID_FORM = 2306 AND ID_VO = ? "
                            "AND ID_SECTION = ? AND DIC_VAL = 0 ORDER BY ID_ROW";
        QCOMPARE(ints(t.db.exec(sel, {vo, section})), rows);
        // Adds up the value columns of each row in one expression; no new row may have a sum other
        // than 0.
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_DATA WHERE (" + qira::valueColumns().join('+') + ") <> 0"), 0);

        QVERIFY(!t.db.callSaved("Q_Count_Primary_Add", keys).next());
        // A second run with nothing missing must add nothing, so the total stays at the number of
        // described rows.
        t.db.callSaved("Q_Primary_Add", keys);
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_DATA"), int(rows.size()));
        // Nothing for another organisation, form of study or section.
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_DATA WHERE ID <> 100 OR ID_VO <> ? OR ID_SECTION <> ?",
                         {vo, section}),
                 0);
    }

    // Only the missing rows come back: values typed into existing rows stay, and
    // speciality rows do not stand in for a plain row of the same number.
    void onlyMissingRowsCreated()
    {
        TestDb t;
        addOrganisations(t);
        const QVariantList keys{"101", "2306", "3", "4"};
        t.db.callSaved("Q_Primary_Add", keys);
        // 42 marks an existing row: if the query wrote every row anew, this value would be back at
        // 0.
        t.db.exec("UPDATE T_DATA SET GR5 = 42 WHERE ID = 101 AND ID_SECTION = 4 AND ID_ROW = 5");
        // Derived totals are removed when a row page has no specialities left.
        t.db.exec("DELETE FROM T_DATA WHERE ID = 101 AND ID_SECTION = 4 AND ID_ROW IN (2, 4)");
        // Puts 11 in GR5 of row 2 for speciality 7 while the plain row 2 is gone. If DIC_VAL were
        // left out of the comparison, row 2 would seem present and only 4 would be reported.
        qira::test::insertRow(t.db, {101, 3, 4, 2, 7, {{5, 11}}});

        QCOMPARE(ints(t.db.callSaved("Q_Count_Primary_Add", keys)), (QList<int>{2, 4}));
        t.db.callSaved("Q_Primary_Add", keys);
        QCOMPARE(ints(t.db.exec("SELECT ID_ROW FROM T_DATA WHERE ID = 101 AND ID_VO = 3 AND ID_SECTION = 4 "
                                "AND DIC_VAL = 0 ORDER BY ID_ROW")),
                 describedRows(t, 4));
        QCOMPARE(t.db.scalar("SELECT GR5 FROM T_DATA WHERE ID = 101 AND ID_SECTION = 4 AND ID_ROW = 5").toDouble(),
                 42.0);
        QCOMPARE(t.db.scalar("SELECT GR5 FROM T_DATA WHERE ID = 101 AND ID_ROW = 2 AND DIC_VAL = 7").toDouble(),
                 11.0);
        QVERIFY(!t.db.callSaved("Q_Count_Primary_Add", keys).next());
    }

    void sectionWithoutDescriptionGetsNothing()
    {
        TestDb t;
        addOrganisations(t);
        // The form description has no rows for section 30, so both queries find nothing to do and
        // neither fails.
        const QVariantList keys{"100", "2306", "0", "30"};
        QVERIFY(!t.db.callSaved("Q_Count_Primary_Add", keys).next());
        t.db.callSaved("Q_Primary_Add", keys);
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_DATA"), 0);
    }

    void unknownOrganisationRefused()
    {
        TestDb t;
        const QVariantList keys{"555", "2306", "0", "1"};
        // The list of missing rows comes from the form description without asking whether the
        // organisation exists, so it is not empty even for 555. Only the insert is refused, and it
        // must leave no part of the section behind.
        QVERIFY(t.db.callSaved("Q_Count_Primary_Add", keys).next());
        QVERIFY_THROWS_EXCEPTION(DbError, t.db.callSaved("Q_Primary_Add", keys));
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_DATA"), 0);
    }
};

QTEST_GUILESS_MAIN(TestQueries)
#include "tst_queries.moc"
