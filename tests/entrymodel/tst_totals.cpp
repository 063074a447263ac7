// Derived total rows of the speciality sections: each equals the sum of its
// speciality rows, for every section and form of study, rewritten in one
// transaction.
#include "modelfixture.h"

#include "entry/model/derivedtotals.h"
#include "core/numtext.h"
#include "data/formrows.h"
#include "data/schema.h"
#include "entry/model/sectionload.h"

#include <QRandomGenerator>
#include <QTest>

#include <bit>

using namespace qira;
using namespace qira::entry;

namespace {

// Rows whose totals a form of study derives: sections 3-8 and 18 rows 1-3 (and
// 4), section 19 rows 3 and 6.
QList<int> derivedRows(int section)
{
    return section == 19 ? QList<int>{3, 6} : QList<int>{1, 2, 3};
}

// Speciality rows with values for org in every speciality section and form of
// study, values from a fixed seed so that a failure can be replayed.
void fillSpecialities(ModelDb &f, int org, quint32 seed)
{
    QRandomGenerator rnd(seed);
    const QList<int> states = f.states(3);
    // One transaction: thousands of single writes would each wait for the disk.
    f.db.transaction([&] {
    for (int vo : {1, 3, 5, 7})
        for (int s : specialitySections())
            for (int row : derivedRows(s)) {
                const QList<int> dics = s == 19 ? states : f.programmes(row == 1 ? 62 : row == 2 ? 65 : 68, 3);
                // Row 2 of form of study 5 is left without specialities.
                const int n = (vo == 5 && row == 2) ? 0 : 1 + int(rnd.bounded(3));
                for (int i = 0; i < n; ++i) {
                    f.addSpeciality(org, vo, s, row, dics[i]);
                    for (int gr = 3; gr <= 63; gr += 1 + int(rnd.bounded(4)))
                        f.setValue(org, vo, s, row, dics[i], gr, rnd.bounded(1000) / 4.0);
                }
            }
    });
}

// Per value column sums over speciality rows of the rows given.
QList<double> sums(ModelDb &f, int org, int vo, int section, const QList<int> &rows)
{
    QList<double> out;
    QStringList in;
    for (int r : rows)
        in << QString::number(r);
    for (int gr = 3; gr <= 63; ++gr)
        out << f.db
                   .scalar(QStringLiteral("SELECT COALESCE(SUM(GR%1), 0) FROM T_DATA WHERE ID = ? AND ID_FORM = ?"
                                          " AND ID_VO = ? AND ID_SECTION = ? AND ID_ROW IN (%2) AND DIC_VAL <> 0")
                               .arg(gr)
                               .arg(in.join(',')),
                           {org, kFormId, vo, section})
                   .toDouble();
    return out;
}

// The values of a plain row, or an empty list when it does not exist.
QList<double> plainRow(ModelDb &f, int org, int vo, int section, int row)
{
    QList<double> out;
    QSqlQuery q = f.db.exec(QStringLiteral("SELECT %1 FROM T_DATA WHERE ID = ? AND ID_FORM = ? AND ID_VO = ?"
                                           " AND ID_SECTION = ? AND ID_ROW = ? AND DIC_VAL = 0")
                                .arg(valueColumns().join(',')),
                            {org, kFormId, vo, section, row});
    if (q.next())
        for (int i = 0; i < 61; ++i)
            out << q.value(i).toDouble();
    return out;
}

// The totals as deleting every derived total row and inserting the sums
// again computes them, statement by statement, section by section: what the
// program's cheaper rewrite must leave in T_DATA, row for row and bit for bit.
void deleteAndInsertTotals(Database &db, int inst, int form, int vo)
{
    const QString values = valueColumns().join(", ");
    QStringList sumCols;
    for (const QString &c : valueColumns())
        sumCols << QStringLiteral("%1(Sum(%2))").arg(QLatin1String(kPackageValueFunction), c);
    const QString sums = sumCols.join(", ");
    const auto insert = [&](const QString &rowExpr, const QString &where, const QString &groupBy) {
        return QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, %1) "
                              "SELECT ID, ID_FORM, ID_VO, ID_SECTION, %2, 0, %3 FROM T_DATA "
                              "WHERE ID = ? AND ID_FORM = ? AND ID_VO = ? AND ID_SECTION = ? AND %4 AND DIC_VAL <> 0 "
                              "GROUP BY %5")
            .arg(values, rowExpr, sums, where, groupBy);
    };
    const auto rows1To4 = [&](int s) {
        db.exec("DELETE FROM T_DATA WHERE ID = ? AND ID_FORM = ? AND ID_VO = ? AND ID_SECTION = ? AND ID_ROW <= ? "
                "AND DIC_VAL = 0",
                {inst, form, vo, s, 4});
        db.exec(insert("ID_ROW", "ID_ROW <= ?", "ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW"), {inst, form, vo, s, 3});
        db.exec(insert("4", "ID_ROW IN (1, 2, 3)", "ID, ID_FORM, ID_VO, ID_SECTION"), {inst, form, vo, s});
    };
    if (vo != 0) {
        for (int s : {3, 4, 5, 6, 7, 8})
            rows1To4(s);
        db.exec("DELETE FROM T_DATA WHERE ID = ? AND ID_FORM = ? AND ID_VO = ? AND ID_SECTION = ? "
                "AND ID_ROW IN (3, 6) AND DIC_VAL = 0",
                {inst, form, vo, 19});
        db.exec(insert("ID_ROW", "ID_ROW IN (3, 6)", "ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW"), {inst, form, vo, 19});
    }
    if (vo == 1)
        rows1To4(18);
}

// Every row of T_DATA in key order; values as their exact bits.
QList<QList<quint64>> dumpData(ModelDb &f)
{
    QList<QList<quint64>> out;
    QSqlQuery q = f.db.exec(QStringLiteral("SELECT ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, %1 FROM T_DATA "
                                           "ORDER BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL")
                                .arg(valueColumns().join(',')));
    while (q.next()) {
        QList<quint64> row;
        for (int i = 0; i < 6; ++i)
            row << quint64(q.value(i).toLongLong());
        for (int i = 6; i < 6 + 61; ++i)
            row << std::bit_cast<quint64>(q.value(i).toDouble());
        out << row;
    }
    return out;
}

qint64 totalChanges(ModelDb &f) { return f.db.scalar("SELECT total_changes()").toLongLong(); }

} // namespace

class TstTotals : public QObject {
    Q_OBJECT
private slots:
    void totalsEqualSums_data();
    void totalsEqualSums();
    void onlyItsOrganisationAndFormOfStudy();
    void failureLeavesEveryTotal();
    void sameAsDeletingAndInsertingEveryTotal_data();
    void sameAsDeletingAndInsertingEveryTotal();
    void writesOnlyTotalsThatChanged();
    void ruleOfTheTotals_data();
    void ruleOfTheTotals();
    void totalsAreWrittenByTheRule();
    void totalsAreStoredAsPackagesCarryThem_data();
    void totalsAreStoredAsPackagesCarryThem();
};

void TstTotals::totalsEqualSums_data()
{
    QTest::addColumn<int>("vo");
    for (int vo : {1, 3, 5, 7})
        QTest::addRow("form of study %d", vo) << vo;
}

void TstTotals::totalsEqualSums()
{
    QFETCH(int, vo);
    ModelDb f;
    fillSpecialities(f, ModelDb::kOrg, 8);
    // Stale totals that must be replaced, and a row 5 that must stay.
    for (int s : specialitySections())
        addRecord(f.db, ModelDb::kOrg, kFormId, vo, s);
    f.setValue(ModelDb::kOrg, vo, 4, 1, 0, 5, 999);
    f.setValue(ModelDb::kOrg, vo, 4, 5, 0, 5, 77);

    rewriteDerivedTotals(f.db, ModelDb::kOrg, kFormId, vo);

    for (int s : specialitySections()) {
        const bool derived = s != 18 || vo == 1;
        for (int row : derivedRows(s)) {
            const QList<double> got = plainRow(f, ModelDb::kOrg, vo, s, row);
            const QString where = QStringLiteral("section %1 row %2").arg(s).arg(row);
            if (!derived) {
                QVERIFY2(!got.isEmpty(), qPrintable(where)); // left as the load made it
                continue;
            }
            if (vo == 5 && row == 2) {
                // no speciality rows: the total row is gone until the next load
                QVERIFY2(got.isEmpty(), qPrintable(where));
                continue;
            }
            QCOMPARE(got, sums(f, ModelDb::kOrg, vo, s, {row}));
        }
        if (s != 19 && derived)
            QCOMPARE(plainRow(f, ModelDb::kOrg, vo, s, 4), sums(f, ModelDb::kOrg, vo, s, {1, 2, 3}));
    }
    QCOMPARE(plainRow(f, ModelDb::kOrg, vo, 4, 5).at(5 - 3), 77.0);
    // Section 19 has no row 4 of its own making.
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA WHERE ID_SECTION = 19 AND ID_ROW = 4 AND ID_VO = ?", {vo}),
             1 /* the one the load created */);
}

void TstTotals::onlyItsOrganisationAndFormOfStudy()
{
    ModelDb f;
    fillSpecialities(f, ModelDb::kOrg, 3);
    fillSpecialities(f, ModelDb::kOther, 4);
    rewriteDerivedTotals(f.db, ModelDb::kOrg, kFormId, 3);
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA WHERE DIC_VAL = 0 AND NOT (ID = ? AND ID_VO = 3)",
                     {ModelDb::kOrg}),
             0);
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA WHERE DIC_VAL = 0 AND ID_SECTION = 18"), 0);
    // Form of study 0 touches nothing.
    rewriteDerivedTotals(f.db, ModelDb::kOther, kFormId, 0);
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA WHERE DIC_VAL = 0 AND ID = ?", {ModelDb::kOther}), 0);
}

void TstTotals::failureLeavesEveryTotal()
{
    ModelDb f;
    fillSpecialities(f, ModelDb::kOrg, 5);
    rewriteDerivedTotals(f.db, ModelDb::kOrg, kFormId, 1);
    const QList<double> before = plainRow(f, ModelDb::kOrg, 1, 3, 4);
    // A speciality value changes, then the rewrite fails at its last section.
    f.setValue(ModelDb::kOrg, 1, 3, 1, f.programmes(62, 1)[0], 4, 5000);
    f.db.exec("CREATE TEMP TRIGGER refuse18 BEFORE INSERT ON T_DATA WHEN NEW.ID_SECTION = 18 AND NEW.DIC_VAL = 0"
              " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    QVERIFY_THROWS_EXCEPTION(DbError, rewriteDerivedTotals(f.db, ModelDb::kOrg, kFormId, 1));
    QCOMPARE(plainRow(f, ModelDb::kOrg, 1, 3, 4), before);
    QVERIFY(!plainRow(f, ModelDb::kOrg, 1, 18, 1).isEmpty());
}

void TstTotals::sameAsDeletingAndInsertingEveryTotal_data()
{
    QTest::addColumn<int>("vo");
    for (int vo : {0, 1, 3, 5, 7})
        QTest::addRow("form of study %d", vo) << vo;
}

void TstTotals::sameAsDeletingAndInsertingEveryTotal()
{
    QFETCH(int, vo);
    // Two equal databases: values that are not exact in binary (sevenths), so a
    // sum taken over the rows in another order or grouping would differ in its
    // last bits; and totals left in every state the rewrite may meet.
    const QString insertRow =
        QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, %1) VALUES (?%2)")
            .arg(valueColumns().join(", "), QStringLiteral(", ?").repeated(6 + 61 - 1));
    const auto prepare = [&](ModelDb &f) {
        QRandomGenerator rnd(11);
        f.db.transaction([&] {
            for (int s : specialitySections())
                for (int row : derivedRows(s))
                    for (int dic : s == 19 ? f.states(4) : f.programmes(row == 1 ? 62 : row == 2 ? 65 : 68, 4)) {
                        if (rnd.bounded(4) == 0)
                            continue;
                        QVariantList values{ModelDb::kOrg, kFormId, vo, s, row, dic};
                        for (int gr = 3; gr <= 63; ++gr)
                            values << rnd.bounded(1000000) / 7.0;
                        f.db.exec(insertRow, values);
                    }
            // Row page 02 of 2.1.3 without specialities, its total and row 4 still there.
            f.db.exec("DELETE FROM T_DATA WHERE ID_SECTION = 5 AND ID_ROW = 2 AND DIC_VAL <> 0");
            // 2.1.4 with no specialities at all.
            f.db.exec("DELETE FROM T_DATA WHERE ID_SECTION = 6 AND DIC_VAL <> 0");
            for (int s : specialitySections())
                addRecord(f.db, ModelDb::kOrg, kFormId, vo, s);
            // Stale totals, and rows 5 of 2.1.2 and 4 of 2.12 typed by hand (they stay).
            f.setValue(ModelDb::kOrg, vo, 4, 1, 0, 7, 12345.5);
            f.setValue(ModelDb::kOrg, vo, 4, 4, 0, 9, -1);
            f.setValue(ModelDb::kOrg, vo, 4, 3, 0, 63, 0.1);
            f.setValue(ModelDb::kOrg, vo, 4, 5, 0, 5, 77);
            f.setValue(ModelDb::kOrg, vo, 19, 6, 0, 4, 1.0 / 3);
            f.setValue(ModelDb::kOrg, vo, 19, 4, 0, 5, 8);
        });
    };
    ModelDb expected, got;
    prepare(expected);
    prepare(got);
    QCOMPARE(dumpData(got), dumpData(expected));

    const auto compareRewrites = [&](const char *when) {
        deleteAndInsertTotals(expected.db, ModelDb::kOrg, kFormId, vo);
        rewriteDerivedTotals(got.db, ModelDb::kOrg, kFormId, vo);
        const auto want = dumpData(expected);
        const auto have = dumpData(got);
        QCOMPARE(have.size(), want.size());
        for (int i = 0; i < want.size(); ++i)
            QVERIFY2(have[i] == want[i], qPrintable(QStringLiteral("%1, row %2: section %3, row %4, DIC_VAL %5")
                                                         .arg(QLatin1String(when))
                                                         .arg(i)
                                                         .arg(want[i][3])
                                                         .arg(want[i][4])
                                                         .arg(qint64(want[i][5]))));
    };
    compareRewrites("first rewrite");
    // Then one value of the last column changes under totals that are current.
    for (ModelDb *f : {&expected, &got})
        f->db.exec("UPDATE T_DATA SET GR63 = GR63 + 0.1 WHERE ID = ? AND ID_VO = ? AND ID_SECTION = 4 AND ID_ROW = 3 "
                   "AND DIC_VAL = (SELECT MAX(DIC_VAL) FROM T_DATA WHERE ID_SECTION = 4 AND ID_ROW = 3)",
                   {ModelDb::kOrg, vo});
    compareRewrites("after one value changed");
}

void TstTotals::writesOnlyTotalsThatChanged()
{
    ModelDb f;
    fillSpecialities(f, ModelDb::kOrg, 21);
    rewriteDerivedTotals(f.db, ModelDb::kOrg, kFormId, 1);
    const auto current = dumpData(f);

    // Nothing typed since: nothing is written (and a commit without writes
    // waits for no disk).
    qint64 before = totalChanges(f);
    rewriteDerivedTotals(f.db, ModelDb::kOrg, kFormId, 1);
    QCOMPARE(totalChanges(f), before);
    QCOMPARE(dumpData(f), current);

    // One value of a bachelor speciality of 2.1.2: its row 1 and row 4 only.
    const int dic = f.db.scalar("SELECT MIN(DIC_VAL) FROM T_DATA WHERE ID = ? AND ID_VO = 1 AND ID_SECTION = 4 "
                                "AND ID_ROW = 1 AND DIC_VAL <> 0",
                                {ModelDb::kOrg})
                        .toInt();
    f.setValue(ModelDb::kOrg, 1, 4, 1, dic, 60, 4321);
    before = totalChanges(f);
    rewriteDerivedTotals(f.db, ModelDb::kOrg, kFormId, 1);
    QCOMPARE(totalChanges(f) - before, 2);
    QCOMPARE(plainRow(f, ModelDb::kOrg, 1, 4, 1), sums(f, ModelDb::kOrg, 1, 4, {1}));
    QCOMPARE(plainRow(f, ModelDb::kOrg, 1, 4, 4), sums(f, ModelDb::kOrg, 1, 4, {1, 2, 3}));

    // The last speciality of a row page gone: its total goes, row 4 follows the rest.
    f.db.exec("DELETE FROM T_DATA WHERE ID = ? AND ID_VO = 1 AND ID_SECTION = 4 AND ID_ROW = 1 AND DIC_VAL <> 0",
              {ModelDb::kOrg});
    rewriteDerivedTotals(f.db, ModelDb::kOrg, kFormId, 1);
    QVERIFY(plainRow(f, ModelDb::kOrg, 1, 4, 1).isEmpty());
    QCOMPARE(plainRow(f, ModelDb::kOrg, 1, 4, 4), sums(f, ModelDb::kOrg, 1, 4, {1, 2, 3}));
}

// Which speciality rows feed which totals: one rule that the totals, the
// typing check and the merge all read.
void TstTotals::ruleOfTheTotals_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("vo");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("totals"); // "total<-rows" joined by ' '
    QTest::newRow("2.1.1 bachelor") << 3 << 1 << 1 << "1<-1 4<-1,2,3";
    QTest::newRow("2.1.6 master, external") << 8 << 7 << 3 << "3<-3 4<-1,2,3";
    QTest::newRow("2.11 full-time") << 18 << 1 << 2 << "2<-2 4<-1,2,3";
    QTest::newRow("2.11 part-time has no totals") << 18 << 3 << 2 << "";
    QTest::newRow("2.12 row 6") << 19 << 5 << 6 << "6<-6";
    QTest::newRow("2.12 row 3") << 19 << 1 << 3 << "3<-3";
    QTest::newRow("2.12 row 1") << 19 << 1 << 1 << "";
    QTest::newRow("row 4 itself") << 4 << 1 << 4 << "";
    QTest::newRow("without a form of study") << 4 << 0 << 1 << "";
    QTest::newRow("a plain section") << 9 << 1 << 1 << "";
}

void TstTotals::ruleOfTheTotals()
{
    QFETCH(int, section);
    QFETCH(int, vo);
    QFETCH(int, row);
    QFETCH(QString, totals);
    QStringList got;
    for (const DerivedTotal &t : totalsFedBy(section, vo, row)) {
        QStringList rows;
        for (int r : t.fedBy)
            rows << QString::number(r);
        got << QStringLiteral("%1<-%2").arg(t.row).arg(rows.join(','));
    }
    QCOMPARE(got.join(' '), totals);
}

// The totals rewriteDerivedTotals writes are exactly the ones the rule names, each the
// sum of the rows it names.
void TstTotals::totalsAreWrittenByTheRule()
{
    ModelDb f;
    fillSpecialities(f, ModelDb::kOrg, 11);
    for (int vo : {1, 3, 5, 7}) {
        rewriteDerivedTotals(f.db, ModelDb::kOrg, kFormId, vo);
        QSet<QPair<int, int>> expected; // (section, total row)
        QSqlQuery q = f.db.exec("SELECT DISTINCT ID_SECTION, ID_ROW FROM T_DATA WHERE ID = ? AND ID_VO = ? AND DIC_VAL <> 0",
                                {ModelDb::kOrg, vo});
        while (q.next()) {
            const int section = q.value(0).toInt();
            for (const DerivedTotal &t : totalsFedBy(section, vo, q.value(1).toInt())) {
                expected.insert({section, t.row});
                QCOMPARE(plainRow(f, ModelDb::kOrg, vo, section, t.row), sums(f, ModelDb::kOrg, vo, section, t.fedBy));
            }
        }
        QSet<QPair<int, int>> written;
        QSqlQuery w = f.db.exec("SELECT ID_SECTION, ID_ROW FROM T_DATA WHERE ID = ? AND ID_VO = ? AND DIC_VAL = 0",
                                {ModelDb::kOrg, vo});
        while (w.next())
            written.insert({w.value(0).toInt(), w.value(1).toInt()});
        QCOMPARE(written, expected);
    }
}

// A total is stored as the package's number text carries it, so the head
// organisation that merges the branch's package holds, checks and prints the
// total the branch holds.
void TstTotals::totalsAreStoredAsPackagesCarryThem_data()
{
    QTest::addColumn<QList<double>>("addends"); // GR5 of three bachelor specialities of 2.1.2
    QTest::addColumn<double>("total");
    QTest::newRow("0,1 + 0,2") << QList<double>{0.1, 0.2} << 0.3;
    QTest::newRow("0,1 + 0,25") << QList<double>{0.1, 0.25} << 0.35;
    QTest::newRow("0,7 + 0,1 + 0,1") << QList<double>{0.7, 0.1, 0.1} << 0.9;
    QTest::newRow("15 digits and a tenth") << QList<double>{123456789012345.0, 0.1} << 123456789012345.0;
    QTest::newRow("beyond 15 digits") << QList<double>{999999999999999.0, 2.0} << 1.00000000000000e15;
    QTest::newRow("quarters stay exact") << QList<double>{0.25, 1.75, 1000.5} << 1002.5;
    QTest::newRow("cancelling") << QList<double>{0.1, -0.1} << 0.0;
}

void TstTotals::totalsAreStoredAsPackagesCarryThem()
{
    QFETCH(QList<double>, addends);
    QFETCH(double, total);
    ModelDb f;
    const QList<int> dics = f.programmes(62, int(addends.size()));
    for (int i = 0; i < addends.size(); ++i) {
        f.addSpeciality(ModelDb::kOrg, 1, 4, 1, dics[i]);
        f.setValue(ModelDb::kOrg, 1, 4, 1, dics[i], 5, addends[i]);
    }
    rewriteDerivedTotals(f.db, ModelDb::kOrg, kFormId, 1);
    for (int row : {1, 4}) {
        const double stored = plainRow(f, ModelDb::kOrg, 1, 4, row).at(5 - 3);
        QCOMPARE(stored, total);
        QVERIFY2(numtext::keptByG(stored), qPrintable(QString::number(stored, 'g', 17)));
    }
    // Stored once, nothing changes the next time.
    const qint64 before = totalChanges(f);
    rewriteDerivedTotals(f.db, ModelDb::kOrg, kFormId, 1);
    QCOMPARE(totalChanges(f), before);
}

QTEST_GUILESS_MAIN(TstTotals)
#include "tst_totals.moc"
