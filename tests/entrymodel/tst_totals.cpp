// Derived total rows of the speciality sections: each equals the sum of its
// speciality rows, for every section and form of study, rewritten in one
// transaction.
#include "modelfixture.h"

#include "entry/model/derivedtotals.h"
#include "data/schema.h"
#include "entry/model/sectionload.h"

#include <QRandomGenerator>
#include <QTest>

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

} // namespace

class TstTotals : public QObject {
    Q_OBJECT
private slots:
    void totalsEqualSums_data();
    void totalsEqualSums();
    void onlyItsOrganisationAndFormOfStudy();
    void failureLeavesEveryTotal();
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

    UpdateDataR(f.db, ModelDb::kOrg, kFormId, vo);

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
    UpdateDataR(f.db, ModelDb::kOrg, kFormId, 3);
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA WHERE DIC_VAL = 0 AND NOT (ID = ? AND ID_VO = 3)",
                     {ModelDb::kOrg}),
             0);
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA WHERE DIC_VAL = 0 AND ID_SECTION = 18"), 0);
    // Form of study 0 touches nothing.
    UpdateDataR(f.db, ModelDb::kOther, kFormId, 0);
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA WHERE DIC_VAL = 0 AND ID = ?", {ModelDb::kOther}), 0);
}

void TstTotals::failureLeavesEveryTotal()
{
    ModelDb f;
    fillSpecialities(f, ModelDb::kOrg, 5);
    UpdateDataR(f.db, ModelDb::kOrg, kFormId, 1);
    const QList<double> before = plainRow(f, ModelDb::kOrg, 1, 3, 4);
    // A speciality value changes, then the rewrite fails at its last section.
    f.setValue(ModelDb::kOrg, 1, 3, 1, f.programmes(62, 1)[0], 4, 5000);
    f.db.exec("CREATE TEMP TRIGGER refuse18 BEFORE INSERT ON T_DATA WHEN NEW.ID_SECTION = 18 AND NEW.DIC_VAL = 0"
              " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    QVERIFY_THROWS_EXCEPTION(DbError, UpdateDataR(f.db, ModelDb::kOrg, kFormId, 1));
    QCOMPARE(plainRow(f, ModelDb::kOrg, 1, 3, 4), before);
    QVERIFY(!plainRow(f, ModelDb::kOrg, 1, 18, 1).isEmpty());
}

QTEST_GUILESS_MAIN(TstTotals)
#include "tst_totals.moc"
