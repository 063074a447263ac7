// Ministry package timing over 1 head organisation and 100 fully filled branches.
//
//   writer     CreateOutputXML: the hashes, the XML, the encrypted ZIP
//   baseline   the SELECT of the same organisations' rows (every value read) plus a
//              deflate of the same XML bytes at the same level
//   command    the whole command: the ministry pre-check (every organisation's
//              check run) and the writer
// Prints, for each, the median and the range (fastest - slowest) of several runs in
// milliseconds, as wall-clock time and as this thread's CPU time (on a busy machine
// the CPU time is the steadier figure), and the writer/baseline ratio of both
// (target: at most 1.5). Never fails on time.
//
// The random values of the benchmark database break the control ratios, so the
// pre-check refuses; it runs every organisation's check run all the same, so the
// command is timed as pre-check plus writer, the cost of a command that passes.

#include "bench/exchange/benchdb.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/packagequeries.h"
#include "exchange/package.h"
#include "exchange/precheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>
#include <zlib.h>

using namespace qira;
using namespace qira::exchange;

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Figure {
    double median = 0, min = 0, max = 0;
};

struct Timing {
    Figure wall, cpu;
};

Figure figureOf(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t.front(), t.back()};
}

Timing time(const std::function<void()> &work, int runs)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpu0 = threadCpuMs();
        timer.start();
        work();
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpu0);
    }
    return {figureOf(wall), figureOf(cpu)};
}

void print(const char *what, const Timing &t)
{
    std::printf("%-36s wall %8.1f ms (%7.1f - %7.1f)   cpu %8.1f ms (%7.1f - %7.1f)\n", what, t.wall.median,
                t.wall.min, t.wall.max, t.cpu.median, t.cpu.min, t.cpu.max);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
    buildDefaultDatabase(path);
    Database db(QStringLiteral("bench"));
    db.connect(path);
    const int rows = benchdb::fill(db);
    std::printf("database: 101 organisations (1 head, 100 branches), %d rows of 61 values\n", rows);

    PackageContext ctx;
    ctx.formId = kFormId;
    ctx.formCode = QStringLiteral("0714380_2019_P");
    ctx.instId = 1;
    ctx.parentId = 1;
    ctx.zipPassword = QStringLiteral("bench");
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);

    QString name;
    const QByteArray xml = buildPackageXml(db, ctx, PackageKind::Ministry, &name);
    std::printf("package document: %lld bytes\n", static_cast<long long>(xml.size()));

    // QIRA_BENCH_RUNS sets the number of runs (9 unless set).
    const int runs = std::max(1, qEnvironmentVariableIntValue("QIRA_BENCH_RUNS") > 0
                                     ? qEnvironmentVariableIntValue("QIRA_BENCH_RUNS")
                                     : 9);
    const auto writerRun = [&] { CreateOutputXML(db, ctx, out); };
    const auto baselineRun = [&] {
        double sink = 0;
        QSqlQuery list = db.callSaved(QString::fromLatin1(pkgq::kInstWithData), {kFormId});
        std::vector<int> orgs;
        while (list.next())
            orgs.push_back(list.value(0).toInt());
        for (const int org : orgs) {
            QSqlQuery r = db.callSaved(QString::fromLatin1(pkgq::kRows), {org, kFormId});
            while (r.next())
                for (int i = 0; i < 67; ++i)
                    sink += r.value(i).toDouble();
        }
        uLongf size = compressBound(uLong(xml.size()));
        std::vector<Bytef> buf(size);
        compress2(buf.data(), &size, reinterpret_cast<const Bytef *>(xml.constData()), uLong(xml.size()), 6);
        if (sink == -1)
            std::printf("%zu\n", size_t(size));
    };
    // The two alternate, run by run, so that both meet the same load of the
    // machine; the ratio is taken run by run as well.
    std::vector<double> writerWall, writerCpu, baselineWall, baselineCpu, ratioWall, ratioCpu;
    for (int i = 0; i < runs; ++i) {
        const Timing w = time(writerRun, 1);
        const Timing b = time(baselineRun, 1);
        writerWall.push_back(w.wall.median);
        writerCpu.push_back(w.cpu.median);
        baselineWall.push_back(b.wall.median);
        baselineCpu.push_back(b.cpu.median);
        ratioWall.push_back(w.wall.median / b.wall.median);
        ratioCpu.push_back(w.cpu.median / b.cpu.median);
    }
    const Timing writer{figureOf(writerWall), figureOf(writerCpu)};
    const Timing baseline{figureOf(baselineWall), figureOf(baselineCpu)};
    const Timing ratio{figureOf(ratioWall), figureOf(ratioCpu)};

    const Timing xmlOnly = time([&] { buildPackageXml(db, ctx, PackageKind::Ministry, nullptr); }, runs);

    PrecheckContext pre;
    pre.formId = kFormId;
    pre.instId = 1;
    pre.parentId = 1;
    bool accepted = false;
    const Timing precheck = time([&] { accepted = CheckOutputXML(db, pre); }, 3);
    const Timing command = time(
        [&] {
            accepted = CheckOutputXML(db, pre);
            CreateOutputXML(db, ctx, out);
        },
        3);

    print("writer (hashes, XML, ZIP):", writer);
    print("document alone, joined in memory:", xmlOnly);
    print("baseline (SELECT rows + deflate):", baseline);
    std::printf("ratio writer / baseline, run by run: wall %5.2f (%4.2f - %4.2f)    cpu %5.2f (%4.2f - %4.2f)"
                "   (target <= 1.5)\n",
                ratio.wall.median, ratio.wall.min, ratio.wall.max, ratio.cpu.median, ratio.cpu.min, ratio.cpu.max);
    print("pre-check alone:", precheck);
    print("whole command (pre-check + writer):", command);
    std::printf("pre-check verdict: %s\n", accepted ? "passed" : "refused (protocol rows), every check run done");
    return 0;
}
