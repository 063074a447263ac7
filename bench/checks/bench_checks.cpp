// Check run timing: one organisation with every row the catalogue reads, the
// control query's SELECT against group 0 and against all groups 0..29.
//
// Two data sets: "clean" (zeros, codes set: every rule holds, nothing is written)
// and "random" (random values: most rules fail and write a protocol row).
// Prints the median of several runs in milliseconds.

#include "checks/catalogue.h"
#include "checks/controldata.h"
#include "data/database.h"
#include "checks/proverka.h"
#include "data/schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

using namespace qira;
using namespace qira::checks;

namespace {

constexpr int kOrg = 1001;
constexpr int kForm = 2306;
constexpr int kRuns = 15;

double medianMs(const std::function<void()> &setup, const std::function<void()> &work)
{
    std::vector<double> t;
    for (int i = 0; i < kRuns; ++i) {
        setup();
        QElapsedTimer timer;
        timer.start();
        work();
        t.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Catalogue &cat = Catalogue::builtin();

    // every row the catalogue reads, and the cells of its code rules
    std::set<std::tuple<int, int, int>> rows;
    std::map<std::tuple<int, int, int, int>, double> codes;
    for (int k : cat.groups())
        for (const Check &c : cat.group(k)) {
            for (const CellRef &cell : c.allCells())
                if (cell.kind != CellRef::Sql)
                    rows.insert({cell.kind == CellRef::Star ? c.v : cell.v, cell.s, cell.r});
            if (c.rel == Rel::In && c.lhs.terms.size() == 1 && c.lhs.terms[0].kind == Term::Cell) {
                const Term &t = c.lhs.terms[0];
                codes[{t.v, t.s, t.r, t.c}] = c.inList.front();
            }
        }

    QTemporaryDir dir;
    Database db(QStringLiteral("bench"));
    db.connectOrCreate(dir.filePath(QStringLiteral("DBQIRA1.mdb")));
    // BENCH_JOURNAL=WAL (or MEMORY, OFF...) tries another journal mode of the file;
    // BENCH_NOSYNC=1 leaves out the waits for the disk.
    if (qEnvironmentVariableIsSet("BENCH_JOURNAL"))
        db.exec(QStringLiteral("PRAGMA journal_mode=%1").arg(qEnvironmentVariable("BENCH_JOURNAL")));
    if (qEnvironmentVariableIsSet("BENCH_NOSYNC"))
        db.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    createSchema(db);
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, 'bench')"), {kOrg, kOrg});

    auto fill = [&](bool random) {
        db.exec(QStringLiteral("DELETE FROM T_DATA"));
        QString sql = QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
        QString marks = QStringLiteral("?, ?, ?, ?, ?, 0");
        for (int c = 3; c <= 63; ++c) {
            sql += QStringLiteral(", GR%1").arg(c);
            marks += QStringLiteral(", ?");
        }
        sql += QStringLiteral(") VALUES (") + marks + QStringLiteral(")");
        QRandomGenerator rng(12345);
        db.transaction([&] {
            for (const auto &[v, s, r] : rows) {
                QVariantList p{kOrg, kForm, v, s, r};
                for (int c = 3; c <= 63; ++c) {
                    double x = random ? rng.bounded(10000) / 10.0 : 0.0;
                    const auto it = codes.find({v, s, r, c});
                    if (it != codes.end() && !random)
                        x = it->second;
                    p << x;
                }
                db.exec(sql, p);
            }
        });
    };

    std::printf("catalogue: %d checks in %d groups; organisation rows: %zu\n", cat.size(), int(cat.groups().size()),
                rows.size());
    for (bool random : {false, true}) {
        fill(random);
        const double selectRaw = medianMs([] {}, [&] {
            QSqlQuery q = db.exec(ControlData::selectSql(), {kOrg, kForm});
            double sum = 0;
            while (q.next())
                for (int i = 5; i < 66; ++i)
                    sum += q.value(i).toDouble();
            (void)sum;
        });
        const double load = medianMs([] {}, [&] { (void)ControlData::load(db, kOrg, kForm); });
        const ControlData data = ControlData::load(db, kOrg, kForm);
        auto clear = [&] { db.exec(QStringLiteral("DELETE FROM T_ERROR")); };
        const double g0 = medianMs(clear, [&] { proverka(db, data, QString::number(kOrg), kForm, 0); });
        const double all = medianMs(clear, [&] { proverkaAll(db, data, QString::number(kOrg), kForm); });
        const int written = db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_ERROR")).toInt();
        std::printf("\n%s data (%d protocol rows for groups 0..29)\n", random ? "random" : "clean", written);
        std::printf("  SELECT, reading every value    %8.3f ms\n", selectRaw);
        std::printf("  SELECT into ControlData        %8.3f ms\n", load);
        std::printf("  group 0                        %8.3f ms\n", g0);
        std::printf("  groups 0..29                   %8.3f ms  (%.2f x the SELECT into ControlData)\n", all,
                    all / load);
    }
    return 0;
}
