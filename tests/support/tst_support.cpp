// The shared fixtures themselves: a fixture that wrote the wrong row or shared a
// file between cases would make every test built on it prove nothing.

#include "support/datarows.h"
#include "support/dbdump.h"
#include "support/defaultdbfixture.h"
#include "support/programfolder.h"
#include "support/testdb.h"

#include "core/programdir.h"
#include "core/settings.h"
#include "data/database.h"

#include <QTest>

using namespace qira;
using namespace qira::test;

// Each slot makes its own fixture, so no test depends on rows that another has left.
class TestSupport : public QObject {
    Q_OBJECT
private slots:
    void programFolderIsTheProgramsWhileItLives();
    void everyDefaultDatabaseIsAFileOfItsOwn();
    void rowsGetTheirCellsAndZerosElsewhere();
    void putRowKeepsWhatTheRowHolds();
    void updateRowNeedsTheRow();
    void gridFixtureHasLevelTitlesAndBlockedCells();
    void dumpShowsAnyChange();
};

void TestSupport::programFolderIsTheProgramsWhileItLives()
{
    // Declared outside the block so that the last two checks can still name the folder after its
    // destructor has run.
    QString path;
    {
        ProgramFolder folder;
        path = folder.path();
        QCOMPARE(programDir(), path);
        folder.writeSettings(QStringLiteral("Пароль-1"), QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(Settings::zipPassword(), QStringLiteral("Пароль-1"));
        QCOMPARE(Settings::updateServer(), QStringLiteral("http://127.0.0.1:9"));
        // The database password was left out, which writes the key with nothing after it; has()
        // must count that as unset.
        QVERIFY(!Settings::has(QString::fromLatin1(Settings::kDbPassword)));

        // The type is 1 and not the default 0, so the check below shows that the argument itself
        // reaches T_TYPE_DB.
        folder.makeDatabase({{5, 5, QStringLiteral("Головная")}, {6, 5, QStringLiteral("Филиал")}}, 1);
        QCOMPARE(folder.rows(QStringLiteral("SELECT ID, PARENT_ID, NAME FROM T_INSTITUTION ORDER BY ID")),
                 (QList<QVariantList>{{5, 5, QStringLiteral("Головная")}, {6, 5, QStringLiteral("Филиал")}}));
        QCOMPARE(folder.rows(QStringLiteral("SELECT TYPE_DB FROM T_TYPE_DB")), (QList<QVariantList>{{1}}));
        folder.write(QStringLiteral("Temp.txt"), "6\n");
        QCOMPARE(folder.read(QStringLiteral("Temp.txt")), QByteArray("6\n"));
    }
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(programDir() != path);
}

void TestSupport::everyDefaultDatabaseIsAFileOfItsOwn()
{
    TestDb a, b;
    QVERIFY(a.path() != b.path());
    QVERIFY(a.count(QStringLiteral("SELECT COUNT(*) FROM T_FORM_COL")) > 0);
    a.addInstitution(1, 1, QStringLiteral("Только в первой"));
    QCOMPARE(a.count(QStringLiteral("SELECT COUNT(*) FROM T_INSTITUTION")), 1);
    // Were both objects on one file, the organisation added through a would make this 1.
    QCOMPARE(b.count(QStringLiteral("SELECT COUNT(*) FROM T_INSTITUTION")), 0);

    TestDb bare(TestDb::Kind::Schema);
    QCOMPARE(bare.count(QStringLiteral("SELECT COUNT(*) FROM T_FORM_COL")), 0);
    // Asking sqlite_master shows that the table exists, which a row count of an empty table does
    // not say as directly.
    QCOMPARE(bare.count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'T_DATA'")), 1);
}

void TestSupport::rowsGetTheirCellsAndZerosElsewhere()
{
    TestDb t(TestDb::Kind::Schema);
    t.addInstitution(1, 1, QStringLiteral("Головная"));
    // Two rows that differ only in the last key column, so a write that matched
    // less than the whole key would show.
    insertRows(t.db, {{1, 1, 4, 2, 0, {{5, 1.5}, {63, 7}}}, {1, 1, 4, 2, 57, {{5, 2}}}});
    // A key may leave out its last part, which then counts as 0: {1, 1, 4, 2} finds 1.5 in cell 5,
    // while {1, 1, 4, 2, 57} finds 2.
    QCOMPARE(storedValue(t.db, {1, 1, 4, 2}, 5).toDouble(), 1.5);
    QCOMPARE(storedValue(t.db, {1, 1, 4, 2}, 63).toDouble(), 7.0);
    QCOMPARE(storedValue(t.db, {1, 1, 4, 2}, 6).toDouble(), 0.0);
    QCOMPARE(storedValue(t.db, {1, 1, 4, 2, 57}, 5).toDouble(), 2.0);
    // Neither row named a form, yet both are found under kFormId, so that is the default.
    QCOMPARE(t.count(QStringLiteral("SELECT COUNT(*) FROM T_DATA WHERE ID_FORM = ?"), {kFormId}), 2);
    // A missing row gives an invalid value, which sets it apart from a row that exists but whose
    // cell reads as 0, such as cell 6 above.
    QVERIFY(!storedValue(t.db, {1, 1, 4, 3}, 5).isValid());
    // The key is the database's: the same row twice is refused.
    QVERIFY_THROWS_EXCEPTION(DbError, insertRow(t.db, {1, 1, 4, 2, 0, {{5, 9}}}));
    // The refused insert carried 9 for cell 5; reading 1.5 shows that it changed nothing.
    QCOMPARE(storedValue(t.db, {1, 1, 4, 2}, 5).toDouble(), 1.5);
    // Another form's row is a row of its own.
    insertRow(t.db, {1, 1, 4, 2, 0, {{5, 4}}, 9999});
    // The empty braces only hold the place of the cells so that form 9999 can follow; the lookup
    // goes by the key.
    QCOMPARE(storedValue(t.db, {1, 1, 4, 2, 0, {}, 9999}, 5).toDouble(), 4.0);
    QCOMPARE(storedValue(t.db, {1, 1, 4, 2}, 5).toDouble(), 1.5);
}

// putRow() adds the row when it is missing and otherwise changes just the cells given. Here 12
// goes into cell 8, then 5 into cell 10, and a third call brings no cells; one row holding both
// values must remain.
void TestSupport::putRowKeepsWhatTheRowHolds()
{
    TestDb t(TestDb::Kind::Schema);
    t.addInstitution(1, 1, QStringLiteral("Головная"));
    putRow(t.db, {1, 0, 3, 1, 0, {{8, 12}}});
    putRow(t.db, {1, 0, 3, 1, 0, {{10, 5}}});
    putRow(t.db, {1, 0, 3, 1});
    QCOMPARE(storedValue(t.db, {1, 0, 3, 1}, 8).toDouble(), 12.0);
    QCOMPARE(storedValue(t.db, {1, 0, 3, 1}, 10).toDouble(), 5.0);
    QCOMPARE(t.count(QStringLiteral("SELECT COUNT(*) FROM T_DATA")), 1);
    // A cell of a speciality row leaves the plain row of the same place alone.
    putRow(t.db, {1, 0, 3, 1, 88, {{8, 1}}});
    // The last key part, 88, makes a second row with 1 in cell 8, while the row with 0 there still
    // holds 12.
    QCOMPARE(storedValue(t.db, {1, 0, 3, 1}, 8).toDouble(), 12.0);
    QCOMPARE(storedValue(t.db, {1, 0, 3, 1, 88}, 8).toDouble(), 1.0);
}

void TestSupport::updateRowNeedsTheRow()
{
    TestDb t(TestDb::Kind::Schema);
    t.addInstitution(1, 1, QStringLiteral("Головная"));
    insertRow(t.db, {1, 0, 3, 1, 0, {{8, 12}}});
    updateRow(t.db, {1, 0, 3, 1, 0, {{8, 3}, {9, 4}}});
    // Cell 8 goes from 12 to 3, and cell 9, which the insert did not mention, becomes 4.
    QCOMPARE(storedValue(t.db, {1, 0, 3, 1}, 8).toDouble(), 3.0);
    QCOMPARE(storedValue(t.db, {1, 0, 3, 1}, 9).toDouble(), 4.0);
    // This key misses by its fourth part, 2 instead of 1, and the next one by its fifth, 5 instead
    // of 0. SQL does not treat an UPDATE that matches no row as an error, so updateRow() has to
    // notice it and throw.
    QVERIFY_THROWS_EXCEPTION(DbError, updateRow(t.db, {1, 0, 3, 2, 0, {{8, 3}}}));
    QVERIFY_THROWS_EXCEPTION(DbError, updateRow(t.db, {1, 0, 3, 1, 5, {{8, 3}}}));
    // Still one row: a failed update must not turn into an insert.
    QCOMPARE(t.count(QStringLiteral("SELECT COUNT(*) FROM T_DATA")), 1);
}

void TestSupport::gridFixtureHasLevelTitlesAndBlockedCells()
{
    DefaultDbFixture f;
    const QList<int> sections = f.levelTitleSections();
    QVERIFY(sections.contains(4));
    QVERIFY(!sections.contains(GridFixture::kBlockedSection));
    // The levels of a title are joined with '|', so two or more parts mean a title of several
    // levels. The blocked section's first title, checked next, is a single level.
    QVERIFY(f.valueTitles(4).first().split(QLatin1Char('|')).size() >= 2);
    QCOMPARE(f.valueTitles(GridFixture::kBlockedSection).first(), QStringLiteral("Графа 3"));

    QList<BlockedAt> planted;
    for (const QVariantList &r : f.rows(QStringLiteral("SELECT ID_Row, ID_Col FROM T_Cell_ReadOnly WHERE ID_Form = ?"
                                                       " AND ID_Section = ? ORDER BY rowid"),
                                        {kFormId, GridFixture::kBlockedSection}))
        planted << BlockedAt{r.value(0).toInt(), r.value(1).toInt()};
    // The lists are compared element by element, so order counts too; sorting by rowid gives the
    // order of insertion when rows are added one after another.
    QCOMPARE(planted, GridFixture::blockedCells());
    // Every planted cell is a row the section has.
    for (const BlockedAt &b : planted)
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM T_FORM_ROW WHERE ID_FORM = ? AND ID_SECTION = ?"
                                        " AND ID_ROW_NUM = ?"),
                         {kFormId, GridFixture::kBlockedSection, b.row}),
                 1);
    // The head organisation is its own parent, and the branch points to the head.
    QCOMPARE(f.rows(QStringLiteral("SELECT ID, PARENT_ID FROM T_INSTITUTION ORDER BY ID")),
             (QList<QVariantList>{{GridFixture::kHead, GridFixture::kHead}, {GridFixture::kBranch, GridFixture::kHead}}));
}

void TestSupport::dumpShowsAnyChange()
{
    TestDb t(TestDb::Kind::Schema);
    t.addInstitution(1, 1, QStringLiteral("Головная"));
    insertRow(t.db, {1, 0, 1, 1, 0, {{3, 1}}});
    const QString before = dump(t.db);
    // dumpFile() is given the path while t is still connected, and must produce the same text as
    // the dump made through that connection.
    QCOMPARE(dumpFile(t.path()), before);
    // No WHERE is needed, as the table holds one row. GR63 was not among the cells inserted, so
    // the dump has to reveal a change in a column that the test had not filled.
    t.db.exec(QStringLiteral("UPDATE T_DATA SET GR63 = 0.5"));
    QVERIFY(dump(t.db) != before);
}

// The guiless main creates a QCoreApplication, so the tests run without a display; no widget may
// be made here.
QTEST_GUILESS_MAIN(TestSupport)
#include "tst_support.moc"
