// Check run timing: the path the command "Протокол контроля" takes
// (checks::runControl: the clearing, the no-data probe, control ratios 0..29 over
// the plain rows, the speciality-row groups over the speciality rows, all in one
// transaction, and the count through Q_Err_Rep), for one organisation with every
// row the catalogue reads filled and 200 speciality rows.
//
// Three data sets: consistent (no protocol row), about 500 and about 5,000
// protocol rows. Beside each, in the same run and on the same file, through
// SQLite's own C API: a plain SELECT of the organisation's rows reading every
// value, and the insert of the same protocol rows in one transaction (BEGIN,
// DELETE FROM T_ERROR, one prepared INSERT per row, COMMIT).
//
// Prints the median and the spread (min..max) of kRuns runs in milliseconds, and
// the ratios against the targets: consistent <= 2 x SELECT; with protocol rows
// <= 2 x (SELECT + insert). Never fails on time.
//
// First, the catalogue's first use, each time in a fresh process (the bench runs
// itself with --first-use): reading the compiled-in binary form, as the program
// does, beside parsing the *.cat text, as it did before; time, the heap it keeps
// and how far the process's peak memory grows.

#include "checks/catalogue.h"
#include "checks/checkrun.h"
#include "checks/controldata.h"
#include "checks/proverka.h"
#include "data/database.h"
#include "data/queries.h"
#include "data/schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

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
constexpr int kRuns = 11;
constexpr int kSpecialityRows = 200;

struct Figure {
    double median = 0, min = 0, max = 0;
};

Figure measure(const std::function<void()> &setup, const std::function<void()> &work)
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
    return {t[t.size() / 2], t.front(), t.back()};
}

void print(const char *what, const Figure &f)
{
    std::printf("  %-44s %9.3f ms  (%.3f .. %.3f)\n", what, f.median, f.min, f.max);
}

void check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

struct ErrRow {
    long long id, form, vo, section, strk, dic;
    QByteArray name, err;
};

// The speciality rows: sections with their forms of study and row numbers.
struct SpecSection {
    int section;
    std::vector<int> vos, rows;
};
const std::vector<SpecSection> kSpecSections = {
    {3, {1, 3, 5}, {1, 2, 3}}, {4, {1, 3, 5}, {1, 2, 3}},    {5, {1, 3, 5, 7}, {1, 2, 3}},
    {6, {1, 3, 5}, {1, 2, 3}}, {7, {1, 3, 5}, {1, 2, 3}},    {8, {1, 3, 5, 7}, {1, 2, 3}},
    {18, {1}, {1, 2, 3}},      {19, {1, 3, 5, 7}, {3, 6}},
};

long maxRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// In a fresh process: the catalogue's first use, "binary" (Catalogue::builtin) or
// "text" (the *.cat files parsed). Prints: milliseconds, MiB kept, MiB of peak growth.
int firstUse(const QString &how)
{
    const size_t heap0 = mallinfo2().uordblks;
    const long rss0 = maxRssKiB();
    timespec cpu0{}, cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    QElapsedTimer timer;
    timer.start();
    int checks = 0;
    if (how == QLatin1String("text")) {
        static const Catalogue cat = Catalogue::fromDirectory(QStringLiteral(QIRA_CATALOGUE_DIR));
        checks = cat.size() + cat.rowSize();
    } else {
        checks = Catalogue::builtin().size() + Catalogue::builtin().rowSize();
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const double cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
    const double kept = (double(mallinfo2().uordblks) - double(heap0)) / (1024.0 * 1024.0);
    const double peak = double(maxRssKiB() - rss0) / 1024.0;
    std::printf("%d %.3f %.2f %.2f %.3f\n", checks, ms, kept, peak, cpuMs);
    return 0;
}

void benchFirstUse(const QString &self)
{
    std::printf("catalogue at first use (fresh process each time, %d runs):\n", kRuns);
    for (const char *how : {"binary", "text"}) {
        std::vector<double> ms, kept, peak, cpu;
        int checks = 0;
        for (int i = 0; i < kRuns; ++i) {
            QProcess p;
            p.start(self, {QStringLiteral("--first-use"), QString::fromLatin1(how)});
            if (!p.waitForFinished(60000) || p.exitCode() != 0) {
                std::fprintf(stderr, "first-use run failed\n");
                std::exit(1);
            }
            const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
            checks = f.value(0).toInt();
            ms.push_back(f.value(1).toDouble());
            kept.push_back(f.value(2).toDouble());
            peak.push_back(f.value(3).toDouble());
            cpu.push_back(f.value(4).toDouble());
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return Figure{v[v.size() / 2], v.front(), v.back()};
        };
        const Figure t = median(ms), c = median(cpu), k = median(kept), m = median(peak);
        std::printf("  %-6s %d checks: %8.3f ms (%.3f .. %.3f), CPU %.3f ms (%.3f .. %.3f), heap kept %.2f MiB,"
                    " peak memory +%.2f MiB\n",
                    how, checks, t.median, t.min, t.max, c.median, c.min, c.max, k.median, m.median);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() == 3 && app.arguments()[1] == QLatin1String("--first-use"))
        return firstUse(app.arguments()[2]);
    // --profile SET N: only the command's run over data set SET (0, 1, 2), N times,
    // for a profiler to watch
    const bool profiling = app.arguments().size() == 4 && app.arguments()[1] == QLatin1String("--profile");
    const int profileSet = profiling ? app.arguments()[2].toInt() : -1;
    const int profileRuns = profiling ? app.arguments()[3].toInt() : 0;
    if (!profiling)
        benchFirstUse(app.applicationFilePath());
    const Catalogue &cat = Catalogue::builtin();

    // every plain row the catalogue reads, and the cells of its code rules
    std::set<std::tuple<int, int, int>> rows;
    std::map<std::tuple<int, int, int, int>, double> codes;
    for (int k : cat.groups())
        for (const Check &c : cat.group(k)) {
            for (const CellRef &cell : c.allCells())
                if (cell.kind == CellRef::Cell || cell.kind == CellRef::Star)
                    rows.insert({cell.kind == CellRef::Star ? c.v : cell.v, cell.s, cell.r});
            if (c.rel == Rel::In && c.lhs.terms.size() == 1 && c.lhs.terms[0].kind == Term::Cell) {
                const Term &t = c.lhs.terms[0];
                codes[{t.v, t.s, t.r, t.c}] = c.inList.front();
            }
        }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
    Database db(QStringLiteral("bench"));
    db.connectOrCreate(path);
    createSchema(db);
    installSavedQueries(db);
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, 'bench')"), {kOrg, kOrg});

    QString insertSql = QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    QString marks = QStringLiteral("?, ?, ?, ?, ?, ?");
    for (int c = 3; c <= 63; ++c) {
        insertSql += QStringLiteral(", GR%1").arg(c);
        marks += QStringLiteral(", ?");
    }
    insertSql += QStringLiteral(") VALUES (") + marks + QStringLiteral(")");

    // plainRandom: random plain values; randomSpec: how many speciality rows get
    // random values (the others are consistent zeros).
    auto fill = [&](bool plainRandom, int randomSpec) {
        db.exec(QStringLiteral("DELETE FROM T_DATA"));
        QRandomGenerator rng(12345);
        db.transaction([&] {
            for (const auto &[v, s, r] : rows) {
                QVariantList p{kOrg, kForm, v, s, r, 0};
                for (int c = 3; c <= 63; ++c) {
                    double x = plainRandom ? rng.bounded(10000) / 10.0 : 0.0;
                    const auto it = codes.find({v, s, r, c});
                    if (it != codes.end() && !plainRandom)
                        x = it->second;
                    p << x;
                }
                db.exec(insertSql, p);
            }
            int n = 0;
            for (int i = 0; n < kSpecialityRows; ++i) {
                const SpecSection &sec = kSpecSections[size_t(i) % kSpecSections.size()];
                const int k = i / int(kSpecSections.size());
                const int vo = sec.vos[size_t(k) % sec.vos.size()];
                const int row = sec.rows[size_t(k / int(sec.vos.size())) % sec.rows.size()];
                QVariantList p{kOrg, kForm, vo, sec.section, row, 100000 + i};
                for (int c = 3; c <= 63; ++c)
                    p << (n < randomSpec ? rng.bounded(100) * 1.0 : 0.0);
                db.exec(insertSql, p);
                ++n;
            }
        });
    };
    auto runOnce = [&] { return runControl(db, kOrg, kForm).rows; };

    sqlite3 *raw = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &raw), raw);
    sqlite3_busy_timeout(raw, 5000);

    std::printf("catalogue: %d control checks, %d speciality-row checks; organisation: %zu plain rows, %d "
                "speciality rows\n",
                cat.size(), cat.rowSize(), rows.size(), kSpecialityRows);

    struct DataSet {
        const char *name;
        bool plainRandom;
        int target;
    };
    const DataSet sets[] = {DataSet{"consistent", false, 0}, DataSet{"about 500 protocol rows", false, 500},
                            DataSet{"about 5,000 protocol rows", true, 5000}};
    for (int set = 0; set < 3; ++set) {
        const DataSet &ds = sets[set];
        if (profiling && set != profileSet)
            continue;
        // how many speciality rows get random values: the fewest that reach the target
        int randomSpec = 0;
        fill(ds.plainRandom, randomSpec);
        int written = runOnce();
        while (written < ds.target && randomSpec < kSpecialityRows) {
            randomSpec = std::min(kSpecialityRows, randomSpec + 2);
            fill(ds.plainRandom, randomSpec);
            written = runOnce();
        }
        if (profiling) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < profileRuns; ++i)
                runOnce();
            std::printf("%s: %d runs, %.3f ms each\n", ds.name, profileRuns, timer.nsecsElapsed() / 1e6 / profileRuns);
            break;
        }

        // the protocol rows, to insert them again through the C API
        std::vector<ErrRow> errRows;
        {
            QSqlQuery q = db.exec(QStringLiteral(
                "SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR ORDER BY rowid"));
            while (q.next())
                errRows.push_back({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                                   q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toLongLong(),
                                   q.value(6).toString().toUtf8(), q.value(7).toString().toUtf8()});
        }

        const Figure select = measure([] {}, [&] {
            sqlite3_stmt *st = nullptr;
            check(sqlite3_prepare_v2(raw, "SELECT * FROM T_DATA WHERE ID = ? AND ID_FORM = ?", -1, &st, nullptr), raw);
            sqlite3_bind_int(st, 1, kOrg);
            sqlite3_bind_int(st, 2, kForm);
            double sum = 0;
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int i = 6; i < sqlite3_column_count(st); ++i)
                    sum += sqlite3_column_double(st, i);
            sqlite3_finalize(st);
            (void)sum;
        });
        const Figure insert = measure([] {}, [&] {
            check(sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr), raw);
            check(sqlite3_exec(raw, "DELETE FROM T_ERROR", nullptr, nullptr, nullptr), raw);
            sqlite3_stmt *st = nullptr;
            check(sqlite3_prepare_v2(raw,
                                     "INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR)"
                                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                     -1, &st, nullptr),
                  raw);
            for (const ErrRow &e : errRows) {
                sqlite3_bind_int64(st, 1, e.id);
                sqlite3_bind_int64(st, 2, e.form);
                sqlite3_bind_int64(st, 3, e.vo);
                sqlite3_bind_int64(st, 4, e.section);
                sqlite3_bind_int64(st, 5, e.strk);
                sqlite3_bind_int64(st, 6, e.dic);
                sqlite3_bind_text(st, 7, e.name.constData(), int(e.name.size()), SQLITE_STATIC);
                sqlite3_bind_text(st, 8, e.err.constData(), int(e.err.size()), SQLITE_STATIC);
                check(sqlite3_step(st), raw);
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
            check(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), raw);
        });
        int got = 0;
        const Figure command = measure([] {}, [&] { got = runOnce(); });

        // where the time goes: the two loads and the rules over rows in memory
        const Figure loads = measure([] {}, [&] {
            (void)ControlData::load(db, kOrg, kForm);
            (void)ControlData::loadSpeciality(db, kOrg, kForm);
        });

        std::printf("\n%s: %d protocol rows (%d speciality rows with random values%s)\n", ds.name, got, randomSpec,
                    ds.plainRandom ? ", random plain values" : "");
        print("SELECT of the organisation's rows (C API)", select);
        print("insert of the same protocol rows (C API)", insert);
        print("the command's check run (runControl)", command);
        print("  of it: loading the rows into memory", loads);
        if (ds.target == 0)
            std::printf("  ratio: %.2f x the SELECT (target <= 2)\n", command.median / select.median);
        else
            std::printf("  ratio: %.2f x (SELECT + insert) (target <= 2)\n",
                        command.median / (select.median + insert.median));
    }
    sqlite3_close(raw);
    return 0;
}
