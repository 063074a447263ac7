// Check run timing, measured the way a user meets it, beside its floor.
//
// The data: the default database with one head organisation and 100 branches,
// every plain row of the form description for every form of study of its
// section and about 200 speciality rows each, every value random in 0..999.9
// (bench/common/formfixture.h): the head organisation's check run writes about
// 5,000 protocol rows. Beside it, organisation 1000 with every value 0 but the
// cells of the catalogue's code rules: a consistent organisation, no protocol row.
//
// Every figure comes from interleaved pairs (program, floor, program, floor ...),
// so that a machine busy with something else slows both of a pair alike; each
// line gives the median and the spread (min..max) of the program, of the floor
// and of the ratio of each pair, over kPairs pairs. Never fails on time.
//
//   in-process   checks::runControl (the command "Протокол контроля" without its
//                window) against, through SQLite's C API on the same file, the
//                SELECT of the organisation's plain and speciality rows reading
//                every value, plus the insert of the same protocol rows in one
//                transaction (BEGIN, DELETE FROM T_ERROR, a prepared INSERT per
//                row, COMMIT); wall and CPU time. Target: <= 2 x, wall and CPU.
//   process      `qira1-checks run --db F --org ID` (output to /dev/null) against
//                floor_checks, a C program doing the same SELECTs and inserts, each
//                a fresh process from exec to exit. Target: <= 3 x. Beside them,
//                in the same runs, stack_floor_checks: the same job by the least a
//                program on Qt and QtSql's SQLite driver can do, what the stack
//                itself costs before any of this program's work.
//   first use    the catalogue at its first use, each time in a fresh process:
//                the compiled-in image (used where it lies) beside parsing the *.cat text.
//
//   bench_checks [--pairs N] [--profile N] [--keep FILE]
//     --profile: only N in-process runs; --keep: a copy of the database to FILE

#include "core/heap.h"
#include "bench/checks/floor_rows.h"
#include "bench/common/benchutil.h"
#include "bench/common/formfixture.h"
#include "checks/catalogue.h"
#include "checks/checkrun.h"
#include "core/formglobals.h"
#include "data/database.h"
#include "data/defaultdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace qira;
using namespace qira::checks;

namespace {

constexpr int kRandomOrg = benchfix::kHead;
constexpr int kConsistentOrg = 1000;
int kPairs = 11;
constexpr int kRuns = 11; // first-use runs

using benchutil::cpuMs;
using benchutil::nowMs;
using Figure = benchutil::Spread;

Figure stats(const std::vector<double> &v) { return benchutil::spread(v); }

struct Timing {
    double wall = 0, cpu = 0;
};

// Pairs of (program, floor): their figures and the ratio of each pair.
struct Pairs {
    std::vector<double> program, floor, ratio, programCpu, floorCpu, ratioCpu;
    void add(Timing p, Timing f)
    {
        program.push_back(p.wall);
        floor.push_back(f.wall);
        ratio.push_back(p.wall / f.wall);
        programCpu.push_back(p.cpu);
        floorCpu.push_back(f.cpu);
        ratioCpu.push_back(p.cpu / f.cpu);
    }
};

// target 0: a figure for comparison, with no target of its own
void printLine(const char *what, const std::vector<double> &program, const std::vector<double> &floor,
               const std::vector<double> &ratio, double target)
{
    const Figure p = stats(program), f = stats(floor), r = stats(ratio);
    std::printf("  %-6s program %8.2f ms (%.2f..%.2f)  floor %8.2f ms (%.2f..%.2f)  ratio %.2f (%.2f..%.2f)", what,
                p.median, p.min, p.max, f.median, f.min, f.max, r.median, r.min, r.max);
    if (target > 0)
        std::printf("  target <= %.1f: %s", target, r.median <= target ? "met" : "MISSED");
    std::printf("\n");
}

void check(int rc, sqlite3 *db) { benchfix::must(rc, db); }

struct ErrRow {
    long long vo, section, strk, dic;
    QByteArray name, err;
    bool nameNull, errNull;
};

std::vector<ErrRow> protocolRows(sqlite3 *raw)
{
    std::vector<ErrRow> rows;
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(raw, "SELECT VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR ORDER BY rowid",
                             -1, &st, nullptr),
          raw);
    while (sqlite3_step(st) == SQLITE_ROW) {
        ErrRow e{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                 sqlite3_column_int64(st, 3),
                 QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 4)), sqlite3_column_bytes(st, 4)),
                 QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 5)), sqlite3_column_bytes(st, 5)),
                 sqlite3_column_type(st, 4) == SQLITE_NULL, sqlite3_column_type(st, 5) == SQLITE_NULL};
        rows.push_back(e);
    }
    sqlite3_finalize(st);
    return rows;
}

// The floor in this process: the SELECTs of floor_checks, and the protocol rows inserted.
void floorRun(sqlite3 *raw, int org, const std::vector<ErrRow> &errRows)
{
    const double sum =
        floorReadRows(raw, "DIC_VAL=0 ORDER BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW", org, benchfix::kForm)
        + floorReadRows(raw, "DIC_VAL<>0 ORDER BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL", org, benchfix::kForm);
    // Keep the reading from being optimised away.
    asm volatile("" : : "g"(sum) : "memory");
    if (errRows.empty())
        return;
    check(sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr), raw);
    check(sqlite3_exec(raw, "DELETE FROM T_ERROR", nullptr, nullptr, nullptr), raw);
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(raw,
                             "INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                             -1, &st, nullptr),
          raw);
    sqlite3_bind_int(st, 1, org);
    sqlite3_bind_int(st, 2, benchfix::kForm);
    for (const ErrRow &e : errRows) {
        sqlite3_bind_int64(st, 3, e.vo);
        sqlite3_bind_int64(st, 4, e.section);
        sqlite3_bind_int64(st, 5, e.strk);
        sqlite3_bind_int64(st, 6, e.dic);
        if (e.nameNull)
            sqlite3_bind_null(st, 7);
        else
            sqlite3_bind_text(st, 7, e.name.constData(), int(e.name.size()), SQLITE_STATIC);
        if (e.errNull)
            sqlite3_bind_null(st, 8);
        else
            sqlite3_bind_text(st, 8, e.err.constData(), int(e.err.size()), SQLITE_STATIC);
        check(sqlite3_step(st), raw);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), raw);
}

// A fresh process from exec to exit, its output to /dev/null: wall and CPU time.
Timing runProcess(const std::vector<std::string> &argv)
{
    const benchutil::ProcessRun r = benchutil::runProcess(argv);
    if (r.exitCode != 0) {
        std::fprintf(stderr, "%s failed\n", argv.front().c_str());
        std::exit(1);
    }
    return {r.wallMs, r.cpuMs};
}

// In a fresh process: the catalogue's first use, "binary" (Catalogue::builtin, the image) or
// "text" (the *.cat files parsed). Prints: milliseconds, MiB kept, MiB of peak growth.
int firstUse(const QString &how)
{
    const size_t heap0 = mallinfo2().uordblks;
    const long rss0 = benchutil::peakRssKiB();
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
    const double peak = double(benchutil::peakRssKiB() - rss0) / 1024.0;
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
        const Figure t = stats(ms), c = stats(cpu), k = stats(kept), m = stats(peak);
        std::printf("  %-6s %d checks: %8.3f ms (%.3f .. %.3f), CPU %.3f ms (%.3f .. %.3f), heap kept %.2f MiB,"
                    " peak memory +%.2f MiB\n",
                    how, checks, t.median, t.min, t.max, c.median, c.min, c.max, k.median, m.median);
    }
    std::printf("\n");
}

} // namespace

// Organisation kConsistentOrg: every value 0 but the cells of the catalogue's
// code rules, which hold the code the rule asks for.
void addConsistentOrganisation(sqlite3 *raw, const Catalogue &cat)
{
    std::map<std::tuple<int, int, int, int>, double> codes;
    for (int k : cat.groups())
        for (const Check &c : cat.group(k))
            if (c.rel == Rel::In && c.lhs.terms.size() == 1 && c.lhs.terms[0].kind == Term::Cell) {
                const Term &t = c.lhs.terms[0];
                codes[{t.v, t.s, t.r, t.c}] = c.inList.front();
            }
    check(sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr), raw);
    benchfix::addOrganisation(raw, kConsistentOrg, kConsistentOrg, 1,
                              [&](const benchfix::Key &k, int c, benchfix::Rng &) {
                                  const auto it = codes.find({k.vo, k.section, k.row, c});
                                  return it == codes.end() || k.dic ? 0.0 : it->second;
                              });
    check(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), raw);
}

// The check run in this process against its floor through the C API, interleaved.
void benchInProcess(Database &db, sqlite3 *raw, int org, const std::vector<ErrRow> &errRows)
{
    Pairs in;
    for (int i = 0; i < kPairs; ++i) {
        double w = nowMs(), c = cpuMs();
        runControl(db, org, benchfix::kForm);
        const Timing p{nowMs() - w, cpuMs() - c};
        w = nowMs();
        c = cpuMs();
        floorRun(raw, org, errRows);
        in.add(p, {nowMs() - w, cpuMs() - c});
    }
    std::printf(" in-process: runControl against SELECT%s through the C API (%d pairs)\n",
                errRows.empty() ? "" : " + insert of the protocol", kPairs);
    printLine("wall", in.program, in.floor, in.ratio, 2.0);
    printLine("CPU", in.programCpu, in.floorCpu, in.ratioCpu, 2.0);
}

// The protocol rows as the floor programs insert them, one tab-separated line
// each, "\\N" for a missing text. False when a text cannot be written so.
bool writeProtocolFile(const QString &file, const std::vector<ErrRow> &errRows)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const ErrRow &e : errRows) {
        if (e.name.contains('\t') || e.err.contains('\t') || e.name.contains('\n') || e.err.contains('\n')) {
            std::fprintf(stderr, "a protocol text holds a tab or a line break\n");
            return false;
        }
        f.write(QByteArray::number(e.vo) + '\t' + QByteArray::number(e.section) + '\t'
                + QByteArray::number(e.strk) + '\t' + QByteArray::number(e.dic) + '\t'
                + (e.nameNull ? QByteArray("\\N") : e.name) + '\t' + (e.errNull ? QByteArray("\\N") : e.err)
                + '\n');
    }
    return true;
}

// Whole processes, interleaved: the tool, the C floor and the stack's floor.
void benchProcesses(const std::string &dbPath, int org, const std::vector<ErrRow> &errRows, const QString &protocolFile)
{
    std::vector<std::string> programArgs{QIRA_CHECKS_TOOL, "run", "--db", dbPath, "--org", std::to_string(org)};
    std::vector<std::string> floorArgs{QIRA_CHECKS_FLOOR, dbPath, std::to_string(org), std::to_string(benchfix::kForm)};
    if (!errRows.empty())
        floorArgs.push_back(protocolFile.toStdString());
    std::vector<std::string> stackArgs = floorArgs;
    stackArgs[0] = QIRA_CHECKS_STACK_FLOOR;
    Pairs proc, stack, overStack;
    runProcess(programArgs); // the files in the page cache for all three
    runProcess(floorArgs);
    runProcess(stackArgs);
    for (int i = 0; i < kPairs; ++i) {
        const Timing p = runProcess(programArgs);
        const Timing f = runProcess(floorArgs);
        const Timing q = runProcess(stackArgs);
        proc.add(p, f);
        stack.add(q, f);
        overStack.add(p, q);
    }
    std::printf(" whole process: qira1-checks run against floor_checks (C), exec to exit (%d pairs)\n", kPairs);
    printLine("wall", proc.program, proc.floor, proc.ratio, 3.0);
    printLine("CPU", proc.programCpu, proc.floorCpu, proc.ratioCpu, 3.0);
    std::printf(" the stack alone: stack_floor_checks (Qt started, the file opened through QtSql's SQLite\n"
                " driver, the same SELECTs and inserts) as the program, against floor_checks (same runs)\n");
    printLine("wall", stack.program, stack.floor, stack.ratio, 0);
    std::printf(" qira1-checks run against stack_floor_checks (same runs)\n");
    printLine("wall", overStack.program, overStack.floor, overStack.ratio, 0);
}

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--first-use"))
        return firstUse(args[2]);
    if (const int i = args.indexOf(QStringLiteral("--pairs")); i > 0 && i + 1 < args.size())
        kPairs = std::max(7, args[i + 1].toInt());
    int profileRuns = 0;
    if (const int i = args.indexOf(QStringLiteral("--profile")); i > 0 && i + 1 < args.size())
        profileRuns = args[i + 1].toInt();
    if (!profileRuns)
        benchFirstUse(app.applicationFilePath());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
    buildDefaultDatabase(path);
    const auto [plainRows, specialRows] = benchfix::fillOrganisations(path.toStdString());

    const Catalogue &cat = Catalogue::builtin();
    sqlite3 *raw = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &raw), raw);
    sqlite3_busy_timeout(raw, 5000);
    addConsistentOrganisation(raw, cat);

    // --keep FILE: a copy of the database, to run the tools on it by hand
    if (const int i = args.indexOf(QStringLiteral("--keep")); i > 0 && i + 1 < args.size())
        QFile::copy(path, args[i + 1]);
    Database db(QStringLiteral("bench"));
    db.connect(path);
    std::printf("catalogue: %d control checks, %d speciality-row checks\n", cat.size(), cat.rowSize());
    std::printf("data: 1 head + %d branches, each %d plain and %d speciality rows, values random 0..999.9;"
                " organisation %d consistent\n",
                benchfix::kBranches, plainRows, specialRows, kConsistentOrg);

    if (profileRuns) {
        const double t0 = nowMs();
        int rows = 0;
        for (int i = 0; i < profileRuns; ++i)
            rows = runControl(db, kRandomOrg, benchfix::kForm).rows;
        std::printf("%d runs, %d protocol rows, %.3f ms each\n", profileRuns, rows, (nowMs() - t0) / profileRuns);
        return 0;
    }

    for (const int org : {kRandomOrg, kConsistentOrg}) {
        const int rows = runControl(db, org, benchfix::kForm).rows;
        const std::vector<ErrRow> errRows = protocolRows(raw);
        std::printf("\norganisation %d: %d protocol rows\n", org, rows);
        benchInProcess(db, raw, org, errRows);
        const QString protocolFile = dir.filePath(QStringLiteral("protocol-%1.tsv").arg(org));
        if (!writeProtocolFile(protocolFile, errRows))
            return 1;
        benchProcesses(path.toStdString(), org, errRows, protocolFile);
    }
    sqlite3_close(raw);
    return 0;
}
