// Data-layer calls that the windows use instead of SQL of their own: the branch
// database's own row and the check that the tables a window opens exist.
#include "data/institutions.h"
#include "support/testdb.h"

#include <QTest>

using qira::test::TestDb;

using namespace qira;

class TestWindowRows : public QObject {
    Q_OBJECT
private slots:
    void ownBranchRow()
    {
        TestDb t;
        addOwnBranchRow(t.db, 999000, QStringLiteral("  Филиал ‘Н’ "));
        QCOMPARE(t.db.scalar("SELECT NAME FROM T_INSTITUTION WHERE ID = 999000 AND PARENT_ID = 0").toString(),
                 QStringLiteral("  Филиал ‘Н’ "));
        QVERIFY_THROWS_EXCEPTION(DbError, addOwnBranchRow(t.db, 999000, QStringLiteral("ещё раз")));
        QCOMPARE(t.count("SELECT COUNT(*) FROM T_INSTITUTION"), 1);
    }

    void requiredTables()
    {
        TestDb t;
        requireTables(t.db, {QStringLiteral("T_VO"), QStringLiteral("T_FORM_ROW")});
        t.db.exec("DROP TABLE T_VO");
        try {
            requireTables(t.db, {QStringLiteral("T_FORM_ROW"), QStringLiteral("T_VO")});
            QFAIL("missing table not reported");
        } catch (const DbError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("T_VO")), qPrintable(e.text()));
        }
        QVERIFY_THROWS_EXCEPTION(DbError, requireTables(t.db, {QStringLiteral("T_FORM_ROW; DELETE FROM T_DATA")}));
    }
};

QTEST_GUILESS_MAIN(TestWindowRows)
#include "tst_windowrows.moc"
