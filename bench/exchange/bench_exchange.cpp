// The ministry package as the user meets it, against its floor, both as whole
// processes, in interleaved pairs (program, floor, floor, program, ...):
//
//   writer     qira1-exchange package --no-prechecks: hashes, XML, encrypted ZIP
//   command    the whole command: qira1-exchange package (the pre-check: every
//              organisation's check run; the random values break control ratios,
//              so it refuses at the gate after the whole run) and then the writer
//   floor      floor_select (the same rows SELECTed through SQLite's C API, every
//              value read) followed by `zip -P` (deflate at the normal level,
//              ZipCrypto) of the same XML bytes
//   floor with protocol
//              the floor, its SELECT followed by the protocol the pre-check
//              leaves: emptied and as many rows inserted in one transaction
//              (what any command that checks must write), then the same zip
//
// Database: 1 head organisation and 100 branches, every row of the form
// description for each form of study its section is kept by, six speciality
// rows per speciality section and form of study, random values 0 - 999.9
// (bench/exchange/benchdb.h). Prints, for each figure, program, floor and their
// ratio taken pair by pair: median and range over the pairs (7 unless given),
// wall-clock time of the processes; and the writer's peak memory (maxrss) for
// two package sizes. Never fails on time.
//
//   bench_exchange [PAIRS] [--keep DIR]
//     --keep: a copy of the 101 organisations' folder (database and settings) in
//     DIR, to run the tools on it by hand

#include "bench/common/benchutil.h"
#include "core/heap.h"
#include "bench/exchange/benchdb.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "exchange/package.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace qira;

namespace {

using Run = benchutil::ProcessRun;

// Runs a program to its end with its output discarded, in a small process of its
// own (this program started again with --child): a process started straight from
// this one would report this one's peak memory as its own, since Linux carries
// the peak over an exec.
Run runChild(char **argv)
{
    std::vector<std::string> args;
    for (char **a = argv; *a; ++a)
        args.emplace_back(*a);
    return benchutil::runProcess(args);
}

QString g_self;
QString g_result;

Run spawn(const QStringList &args)
{
    std::vector<std::string> store{QFile::encodeName(g_self).toStdString(), "--child",
                                   QFile::encodeName(g_result).toStdString()};
    for (const QString &a : args)
        store.push_back(QFile::encodeName(a).toStdString());
    Run r;
    const pid_t pid = benchutil::startProcess(store, benchutil::Output::Keep);
    if (pid < 0)
        return r;
    benchutil::waitProcess(pid, benchutil::nowMs());
    FILE *f = std::fopen(store[2].c_str(), "r");
    if (!f || std::fscanf(f, "%lf %lf %ld %d", &r.wallMs, &r.cpuMs, &r.maxrssKb, &r.exitCode) != 4)
        std::fprintf(stderr, "no result from %s\n", store[3].c_str());
    if (f)
        std::fclose(f);
    return r;
}

Run sum(const Run &a, const Run &b)
{
    return {a.wallMs + b.wallMs, a.cpuMs + b.cpuMs, std::max(a.maxrssKb, b.maxrssKb),
            a.exitCode != 0 ? a.exitCode : b.exitCode};
}

using benchutil::Spread;
using benchutil::spread;

// A database folder as the program's folder: the database and the settings.
QString makeFolder(const QString &dir, int organisations, int *rows)
{
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QStringLiteral("DBQIRA1.mdb"));
    buildDefaultDatabase(path);
    {
        Database db(QStringLiteral("bench_fill_%1").arg(organisations));
        db.connect(path);
        *rows = benchdb::fill(db, organisations);
    }
    QFile ini(QDir(dir).filePath(QStringLiteral("QIRA1.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[General]\nZipPassword=bench\n");
    return path;
}

// The package document of the database, the bytes the floor's zip packs.
QString writeDocument(const QString &dbPath, const QString &file)
{
    Database db(QStringLiteral("bench_doc"));
    db.connect(dbPath);
    exchange::PackageContext ctx;
    ctx.formId = kFormId;
    ctx.formCode = QStringLiteral("0714380_2019_P");
    ctx.instId = 1;
    ctx.parentId = 1;
    const QByteArray xml = exchange::buildPackageXml(db, ctx, exchange::PackageKind::Ministry, nullptr);
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(xml);
    std::printf("package document: %lld bytes\n", static_cast<long long>(xml.size()));
    return file;
}

void report(const char *what, const std::vector<Run> &program, const std::vector<Run> &floor, const char *target)
{
    std::vector<double> p, f, ratio;
    for (size_t i = 0; i < program.size(); ++i) {
        p.push_back(program[i].wallMs);
        f.push_back(floor[i].wallMs);
        ratio.push_back(program[i].wallMs / floor[i].wallMs);
    }
    const Spread sp = spread(p), sf = spread(f), sr = spread(ratio);
    std::printf("%-34s program %8.0f ms (%6.0f - %6.0f)  floor %8.0f ms (%6.0f - %6.0f)  ratio %5.2f (%4.2f - %4.2f)"
                "  target %s\n",
                what, sp.median, sp.min, sp.max, sf.median, sf.min, sf.max, sr.median, sr.min, sr.max, target);
}

// The child of a measured run: runs the program and writes its figures to a file.
int childMain(char **argv)
{
    const Run r = runChild(argv + 3);
    FILE *f = std::fopen(argv[2], "w");
    if (!f)
        return 1;
    std::fprintf(f, "%.3f %.3f %ld %d\n", r.wallMs, r.cpuMs, r.maxrssKb, r.exitCode);
    std::fclose(f);
    return 0;
}

// --keep FOLDER: the database and settings of the big folder, to run the tool on by hand.
void keepCopy(const QString &big, const QString &keep)
{
    QDir().mkpath(keep);
    for (const QString &name : {QStringLiteral("DBQIRA1.mdb"), QStringLiteral("QIRA1.ini")}) {
        QFile::remove(QDir(keep).filePath(name));
        QFile::copy(QDir(QFileInfo(big).path()).filePath(name), QDir(keep).filePath(name));
    }
}

qlonglong protocolRowCount(const QString &dbPath)
{
    Database db(QStringLiteral("bench_protocol"));
    db.connect(dbPath);
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_ERROR")).toLongLong();
}

// Peak memory of the writer for two package sizes: it must not grow with the package.
void reportMemory(const std::vector<Run> &writerRuns, const std::vector<Run> &writerFloor, QStringList smallArgs,
                  const QString &small, int rows, int smallRows)
{
    std::vector<double> rssBig, rssSmall, rssFloor;
    for (const Run &r : writerRuns)
        rssBig.push_back(double(r.maxrssKb));
    for (const Run &r : writerFloor)
        rssFloor.push_back(double(r.maxrssKb));
    smallArgs[3] = small;
    for (int i = 0; i < 3; ++i)
        rssSmall.push_back(double(spawn(smallArgs).maxrssKb));
    std::printf("\npeak memory (maxrss) of the writer process, median:\n"
                "  101 organisations (%d rows): %6.1f MB\n"
                "   26 organisations (%d rows): %6.1f MB\n"
                "  floor (largest of its two processes, 101 organisations): %6.1f MB\n",
                rows, spread(rssBig).median / 1024.0, smallRows, spread(rssSmall).median / 1024.0,
                spread(rssFloor).median / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    if (argc > 3 && std::string(argv[1]) == "--child")
        return childMain(argv);
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // each line as it comes, also into a file
    g_self = QCoreApplication::applicationFilePath();
    const QStringList args = app.arguments();
    const int pairs = std::max(1, args.size() > 1 && args[1] != QLatin1String("--keep") ? args[1].toInt() : 7);
    const qsizetype keepAt = args.indexOf(QStringLiteral("--keep"));
    const QString keep = keepAt > 0 && keepAt + 1 < args.size() ? args[keepAt + 1] : QString();
    const QString tool = QStringLiteral(QIRA_EXCHANGE_TOOL);
    const QString floorSelect = QStringLiteral(QIRA_FLOOR_SELECT);
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zip.isEmpty()) {
        std::fputs("the floor needs the zip program (Debian package zip; scripts/install-deps.sh installs it)\n", stderr);
        return 1;
    }

    QTemporaryDir dir;
    g_result = dir.filePath(QStringLiteral("run.txt"));
    int rows = 0, smallRows = 0;
    const QString big = makeFolder(dir.filePath(QStringLiteral("big")), 101, &rows);
    const QString small = makeFolder(dir.filePath(QStringLiteral("small")), 26, &smallRows);
    std::printf("database: 101 organisations (1 head, 100 branches), %d rows of 61 values (%d per organisation)\n",
                rows, rows / 101);
    if (!keep.isEmpty())
        keepCopy(big, keep);
    const QString doc = writeDocument(big, dir.filePath(QStringLiteral("doc.xml")));
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString floorZip = dir.filePath(QStringLiteral("floor.zip"));
    QDir().mkpath(out);

    const QStringList writerArgs{tool, QStringLiteral("package"), QStringLiteral("--db"), big,
                                 QStringLiteral("--org"), QStringLiteral("1"), QStringLiteral("--kind"),
                                 QStringLiteral("ministry"), QStringLiteral("--out"), out,
                                 QStringLiteral("--no-prechecks")};
    const QStringList precheckArgs = writerArgs.mid(0, writerArgs.size() - 1);
    auto writer = [&] { return spawn(writerArgs); };
    auto command = [&] { return sum(spawn(precheckArgs), spawn(writerArgs)); };
    QString protocolRows;   // empty: the floor without the protocol
    auto floor = [&] {
        QFile::remove(floorZip);   // zip would otherwise update the archive of the run before
        QStringList select{floorSelect, big, QString::number(kFormId)};
        if (!protocolRows.isEmpty())
            select << protocolRows;
        return sum(spawn(select), spawn({zip, QStringLiteral("-q"), QStringLiteral("-j"), QStringLiteral("-6"),
                                         QStringLiteral("-P"), QStringLiteral("bench"), floorZip, doc}));
    };

    // Once each, so that every run finds the files in the page cache.
    const Run warm = writer();
    if (warm.exitCode != 0) {
        std::fprintf(stderr, "qira1-exchange package failed (exit %d)\n", warm.exitCode);
        return 1;
    }
    floor();
    const Run pre = spawn(precheckArgs);
    const qlonglong protocolCount = protocolRowCount(big);
    std::printf("pre-check exit code %d (1: refused at the gate after every check run, as random values are), "
                "%lld protocol rows\n",
                pre.exitCode, protocolCount);

    // Interleaved pairs, the order swapped every other pair so that neither side
    // always meets the machine first.
    auto measure = [&](const std::function<Run()> &program, std::vector<Run> &p, std::vector<Run> &f) {
        for (int i = 0; i < pairs; ++i) {
            if (i % 2 == 0) {
                p.push_back(program());
                f.push_back(floor());
            } else {
                f.push_back(floor());
                p.push_back(program());
            }
        }
    };
    std::vector<Run> writerRuns, writerFloor, commandRuns, commandFloor, command2Runs, command2Floor;
    measure(writer, writerRuns, writerFloor);
    measure(command, commandRuns, commandFloor);
    protocolRows = QString::number(protocolCount);
    measure(command, command2Runs, command2Floor);

    std::printf("\n%d interleaved pairs, wall-clock time of whole processes, median (min - max):\n", pairs);
    report("writer (--no-prechecks)", writerRuns, writerFloor, "<= 1.5");
    report("whole command (pre-check + writer)", commandRuns, commandFloor, "<= 2");
    report("the same, floor with protocol", command2Runs, command2Floor, "<= 2");

    reportMemory(writerRuns, writerFloor, writerArgs, small, rows, smallRows);
    return 0;
}
