// The data hash reaches the ministry package and the printed form by one road:
// whatever the database's own SUM does, both show the same digests, and the
// consolidated sums are those of adding the values one after another in
// ascending organisation ID. The connection's SUM is replaced here by a
// compensated one, as SQLite has from 3.43 on; a hash that let the database add
// would then differ from the package's.
#include "data/sqlitehandle.h"
#include "exchange/datahash.h"
#include "exchange/package.h"
#include "pkgfixture.h"
#include "reports/formhash.h"

#include <QRegularExpression>
#include <cmath>
#include <QTest>
#include <sqlite3.h>

using namespace qira::exchange;

namespace {

// Kahan-Babuska-Neumaier summation, the arithmetic of SUM in SQLite 3.43 and later.
struct Compensated {
    double sum, err;
    bool any;
};

void compensatedStep(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    auto *s = static_cast<Compensated *>(sqlite3_aggregate_context(ctx, sizeof(Compensated)));
    if (!s || sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const double x = sqlite3_value_double(argv[0]);
    const double t = s->sum + x;
    s->err += std::fabs(s->sum) >= std::fabs(x) ? (s->sum - t) + x : (x - t) + s->sum;
    s->sum = t;
    s->any = true;
}

void compensatedFinal(sqlite3_context *ctx)
{
    auto *s = static_cast<Compensated *>(sqlite3_aggregate_context(ctx, 0));
    if (!s || !s->any)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_double(ctx, s->sum + s->err);
}

void useCompensatedSum(qira::Database &db)
{
    sqlite3 *raw = qira::sqliteHandle(db);
    QVERIFY(raw);
    QCOMPARE(sqlite3_create_function_v2(raw, "SUM", 1, SQLITE_UTF8, nullptr, nullptr, compensatedStep,
                                        compensatedFinal, nullptr),
             SQLITE_OK);
    // the database adds in its new way now
    QCOMPARE(db.scalar(QStringLiteral("SELECT SUM(x) FROM (SELECT 9007199254740992.0 AS x UNION ALL SELECT 1.0 "
                                      "UNION ALL SELECT 1.0 UNION ALL SELECT 1.0)"))
                 .toDouble(),
             9007199254740995.0);
}

QString captured(const QString &doc, const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(doc).captured(1);
}

} // namespace

class TestHashPaths : public QObject {
    Q_OBJECT
private slots:
    void packageAndPrintedFormAgree_data();
    void packageAndPrintedFormAgree();
};

void TestHashPaths::packageAndPrintedFormAgree_data()
{
    QTest::addColumn<QVariantList>("rows");   // (ID, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4), as inserted
    QTest::addColumn<bool>("compensatedSum");
    QTest::addColumn<QString>("consolidatedHolds");   // a text the consolidated hash text must hold
    const double big = 9007199254740992.0;   // 2^53: adding 1 to it alone changes nothing
    auto r = [](int id, int vo, int section, int row, int dic, double gr3, double gr4) {
        return QVariant(QVariantList{id, vo, section, row, dic, gr3, gr4});
    };
    // Organisations 1, 2, 3, 4 have head 1.
    const QVariantList bigFirst{r(3, 0, 1, 1, 0, 1, 0), r(2, 0, 1, 1, 0, 1, 0), r(4, 0, 1, 1, 0, 1, 0),
                                r(1, 0, 1, 1, 0, big, 0)};
    const QVariantList bigLast{r(4, 0, 1, 1, 0, big, 0), r(1, 0, 1, 1, 0, 1, 0), r(2, 0, 1, 1, 0, 1, 0),
                               r(3, 0, 1, 1, 0, 1, 0)};
    const QVariantList tenths{r(3, 1, 4, 1, 501, 0.3, 0), r(1, 1, 4, 1, 501, 0.1, 0.7), r(2, 1, 4, 1, 501, 0.2, 0),
                              r(2, 0, 1, 1, 0, 0.1, 0.2), r(3, 0, 1, 1, 0, 0.7, 0.1), r(4, 0, 1, 1, 0, 1e-17, 0)};
    for (const bool compensated : {false, true}) {
        const char *how = compensated ? "compensated SUM" : "plain SUM";
        // 2^53 at the lowest ID comes first: every 1 after it is lost.
        QTest::addRow("2^53 at the lowest ID, %s", how) << bigFirst << compensated << "9,00719925474099E15";
        // 1 + 1 + 1 first, then 2^53: rounds to 2^53 + 4.
        QTest::addRow("2^53 at the highest ID, %s", how) << bigLast << compensated << "9,007199254741E15";
        QTest::addRow("tenths over branches, %s", how) << tenths << compensated << "0,6";
    }
}

void TestHashPaths::packageAndPrintedFormAgree()
{
    QFETCH(QVariantList, rows);
    QFETCH(bool, compensatedSum);
    QFETCH(QString, consolidatedHolds);
    PkgFixture f(false);
    f.insertInst(4, 1, "Ещё филиал", "1234567894", "123456789", "1234567890127", "45");
    for (const QVariant &row : rows) {
        const QVariantList v = row.toList();
        f.row(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt(), v[4].toInt(),
              {{3, v[5].toDouble()}, {4, v[6].toDouble()}});
    }
    if (compensatedSum)
        useCompensatedSum(f.db);

    PackageContext ctx;
    ctx.formId = PkgFixture::kForm;
    ctx.formCode = QStringLiteral("0714380_2019_P");
    ctx.instId = 1;
    ctx.parentId = 1;
    ctx.now = QDateTime(QDate(2019, 10, 5), QTime(0, 0));
    const QString doc = QString::fromLatin1(buildPackageXml(f.db, ctx, PackageKind::Ministry, nullptr));

    // Today's order of addition, whatever the database's SUM.
    const QString text = dataHashText(f.db, 1, kHashConsolidated, PkgFixture::kForm);
    QVERIFY2(text.contains(consolidatedHolds), qPrintable(text));

    // The consolidated digest: package, printed form, the hash text.
    const QString service = captured(doc, QStringLiteral("<Service>.*<Hash>([0-9A-F]{32})</Hash>.*</Service>"));
    QCOMPARE(service, qira::reports::printedFormHash(f.db, 1, 1, PkgFixture::kForm));
    QCOMPARE(service, md5Hex(text));
    QCOMPARE(service, dataHash(f.db, 1, kHashConsolidated, PkgFixture::kForm));

    // Each organisation's digest.
    int seen = 0;
    const QRegularExpression institution(
        QStringLiteral("<Institution>\\s*<ID>(\\d+)</ID>.*?<Hash>([0-9A-F]{32})</Hash>\\s*</Institution>"),
        QRegularExpression::DotMatchesEverythingOption);
    for (auto it = institution.globalMatch(doc); it.hasNext(); ++seen) {
        const QRegularExpressionMatch m = it.next();
        const int id = m.captured(1).toInt();
        QCOMPARE(m.captured(2), qira::reports::printedFormHash(f.db, id, 0, PkgFixture::kForm));
        QCOMPARE(m.captured(2), md5Hex(dataHashText(f.db, id, kHashOneInst, PkgFixture::kForm)));
    }
    QCOMPARE(seen, 4);
}

QTEST_GUILESS_MAIN(TestHashPaths)
#include "tst_hashpaths.moc"
