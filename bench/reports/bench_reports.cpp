// The printed form's timing as the clerk meets it: whole qira1-report processes
// building "Свод" (or "Отчет") into a PDF, each beside a whole floor_print
// process that prints the same already expanded HTML with Qt alone (no row kept
// whole, no title moved), in interleaved pairs. Prints, per case, the sheets,
// the median and spread of each, their ratio (the target is 1.5 at most), the
// time per sheet and the peak memory of each (/usr/bin/time's count).
//
// The cases are generated: a head organisation and its branches, every row of the
// form filled for every form of study, ten speciality rows on every speciality
// section and form of study; each branch has specialities of its own, so that
// the "Свод" grows with the branches as a real one does.

#include "bench/common/benchutil.h"
#include "bench/reports/peakrun.h"
#include "core/heap.h"
#include "core/programdir.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/schema.h"
#include "reports/formhash.h"
#include "reports/printform.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace qira;
using namespace qira::reports;

namespace {

// The head takes this ID and the branches the IDs after it, so svod-5 fills organisations 100 to
// 105.
constexpr int kHead = 100;
constexpr int kForm = 2306;
constexpr int kSpecialities = 10; // per branch, section and form of study
// The specialities the cases add to the classifiers: far above the shipped ones.
constexpr int kFirstDic = 500000;

// The name does three jobs: it is the value --cases accepts, the case's folder under the root and
// part of its database connection's name. It has to be unique and fit for a folder name.
struct Case {
    QString name;
    ReportKind kind;
    int branches;
    bool sharedSpecialities; // every branch on the same ten: the old, smaller case
};

// Every organisation's rows; each branch's specialities its own (or the ten shared).
void fill(Database &db, int branches, bool shared)
{
    // The row filler below binds one value for each c from 3 to 63, which is 61 values, after its
    // five keys. This list must therefore hold 61 columns, or placeholders and bindings no longer
    // match.
    const QStringList cols = valueColumns();
    QString insert = QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, %1) "
                                    "VALUES (?, %2, ?, ?, ?, ?")
                         .arg(cols.join(QLatin1Char(',')))
                         .arg(kForm);
    for (int i = 0; i < cols.size(); ++i)
        insert += QStringLiteral(", ?");
    insert += QLatin1Char(')');
    // Read once before the inserts and reused for every organisation. DISTINCT keeps a row that
    // T_FORM_ROW lists several times from being inserted several times.
    QList<QPair<int, int>> rows;
    QSqlQuery r = db.exec(QStringLiteral("SELECT DISTINCT ID_SECTION, ID_ROW_NUM FROM T_FORM_ROW WHERE ID_FORM = ?"),
                          {kForm});
    while (r.next())
        rows << QPair<int, int>(r.value(0).toInt(), r.value(1).toInt());

    db.transaction([&] {
        // The head gets a set too, hence the added one: svod-5 makes 6 sets, 60 specialities,
        // while a shared case makes 10 whatever its branches.
        const int sets = shared ? 1 : branches + 1;
        for (int i = 0; i < sets * kSpecialities; ++i) {
            const int id = kFirstDic + i;
            // The code stays unique as i grows: i = 9 gives 50.03.09 and i = 123 gives 51.03.23.
            // The same id also goes into T_DIC_REPUBLIC below, so a DIC_VAL has an entry in either
            // table.
            db.exec(QStringLiteral("INSERT INTO T_DIC_NPS (ID_DIC, CLASSIFIER, LIST_ID, KVAL, KOD, NAME) "
                                   "VALUES (?, 1, 1, 62, ?, ?)"),
                    {id, QStringLiteral("%1.03.%2").arg(50 + i / 100).arg(i % 100, 2, 10, QLatin1Char('0')),
                     QStringLiteral("Направление подготовки № %1").arg(i + 1)});
            db.exec(QStringLiteral("INSERT INTO T_DIC_REPUBLIC (ID_DIC, KOD, NAME) VALUES (?, ?, ?)"),
                    {id, QStringLiteral("%1").arg(i % 1000, 3, 10, QLatin1Char('0')),
                     QStringLiteral("Государство № %1").arg(i + 1)});
        }
        QSqlQuery q(db.db());
        // Prepared once and executed again for each row with fresh bindings, which saves parsing
        // the long statement every time.
        q.prepare(insert);
        auto add = [&](int org, int vo, int sec, int row, int dic) {
            // The order must follow the column list of the insert: ID, ID_VO, ID_SECTION, ID_ROW,
            // DIC_VAL. ID_FORM is already written into the text.
            QVariantList v{org, vo, sec, row, dic};
            // Values run from 1 to 50, so no cell is zero, and they depend only on the keys, so
            // every run prints the same figures. Organisation 101, section 3, row 2, c = 3 gives
            // 755 % 50 + 1 = 6.
            for (int c = 3; c <= 63; ++c)
                v << double((org * 7 + sec * 13 + row * 3 + c) % 50 + 1);
            for (int i = 0; i < v.size(); ++i)
                q.bindValue(i, v[i]);
            if (!q.exec())
                qFatal("insert failed");
        };
        for (int b = 0; b <= branches; ++b) {
            const int org = kHead + b;
            // For b = 0 this is the head itself, entered as its own parent.
            db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, NAME_FULL) VALUES (?, ?, ?, ?)"),
                    {org, kHead, QStringLiteral("Организация %1").arg(org), QStringLiteral("Организация %1").arg(org)});
            for (const auto &[sec, row] : rows) {
                // Sections 3 to 20 get each row four times, once per form of study (1, 3, 5, 7);
                // the other sections get it once, under 0.
                const bool byFormOfStudy = sec >= 3 && sec <= 20;
                for (int vo : byFormOfStudy ? QList<int>{1, 3, 5, 7} : QList<int>{0})
                    add(org, vo, sec, row, 0);
            }
            // Branch 2 starts at 500020 and uses ten ids from there; in a shared case every
            // organisation starts at 500000. The offset must agree with the number of sets created
            // above.
            const int first = kFirstDic + (shared ? 0 : b * kSpecialities);
            for (int sec : PrintedForm::specSections())
                for (int vo : {1, 3, 5, 7})
                    for (int i = 0; i < kSpecialities; ++i)
                        add(org, vo, sec, sec == 19 ? 3 : i % 3 + 1, first + i);
        }
    });
}

// What measure needs once the case is built: the database for qira1-report, the page list for
// floor_print, and the sheet count that both times are divided by.
struct Prepared {
    QString db, list;
    int sheets = 0;
    int tDataRows = 0;
};

// The case's program folder (database and templates) and the expanded HTML of its
// report, made once by the same code the tool runs.
Prepared prepare(const Case &c, const QString &folder)
{
    QDir().mkpath(folder);
    for (const char *name : {"Report_QIRA1_p1.html", "Report_QIRA1_P2_vo.html", "Report_QIRA1_p3.html"})
        QFile::copy(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates/") + QLatin1String(name),
                    QDir(folder).filePath(QLatin1String(name)));
    Prepared p;
    p.db = QDir(folder).filePath(QStringLiteral("DBQIRA1.mdb"));
    buildDefaultDatabase(p.db);
    // All cases run in this one process, so the program folder has to be moved to the current case
    // before its form is built.
    setProgramDir(folder);
    Database db(QStringLiteral("bench-") + c.name);
    db.connect(p.db);
    fill(db, c.branches, c.sharedSpecialities);
    p.tDataRows = db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_DATA")).toInt();
    PrintedForm form(db, kForm, [](Database &d, int inst, int type) { return printedFormHash(d, inst, type, kForm); });
    ReportDocument doc;
    // A "Свод" is built for the head, a "Отчет" for the first branch, 101, or for the head if
    // there are no branches. measure repeats this choice for the command line; the two must stay
    // alike, or the two processes would print different reports.
    const int org = c.kind == ReportKind::Svod ? kHead : kHead + std::min(1, c.branches);
    form.build(c.kind, org, kHead, doc);
    p.sheets = doc.sheetCount();
    p.list = QDir(folder).filePath(QStringLiteral("pages.txt"));
    // Closed when prepare returns, so the list is complete on disk before floor_print reads it.
    QFile list(p.list);
    if (!list.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(p.list));
    int n = 0;
    for (const RenderedPage &page : doc.renderedPages()) {
        const QString file = QDir(folder).filePath(QStringLiteral("page%1.html").arg(++n, 3, 10, QLatin1Char('0')));
        QFile html(file);
        if (!html.open(QIODevice::WriteOnly) || html.write(page.html.toUtf8()) < 0)
            qFatal("cannot write %s", qPrintable(file));
        // floor_print splits each line at the tab and skips any that does not give exactly two
        // fields, so the path must contain no tab.
        list.write((page.orientation == QPageLayout::Landscape ? "landscape\t" : "portrait\t") + file.toUtf8() + '\n');
    }
    return p;
}

double mb(double kb) { return kb / 1024.0; }

void measure(const Case &c, const QString &folder, int pairs)
{
    const double t0 = benchutil::nowMs();
    const Prepared p = prepare(c, folder);
    std::printf("%s: %d branches%s, T_DATA rows %d, %d sheets (prepared in %.1f s)\n", qPrintable(c.name),
                c.branches, c.sharedSpecialities ? " sharing ten specialities" : " with specialities of their own",
                p.tDataRows, p.sheets, (benchutil::nowMs() - t0) / 1e3);
    // Shows the heading before the long runs start, and keeps it if qFatal aborts the process
    // later.
    std::fflush(stdout);
    const int org = c.kind == ReportKind::Svod ? kHead : kHead + std::min(1, c.branches);
    // Both programs write to this one path and the floor runs second, so the PDF left at the end
    // is floor_print's.
    const std::string out = QDir(folder).filePath(QStringLiteral("out.pdf")).toStdString();
    const std::vector<std::string> program{QIRA_REPORT_TOOL, "--db", p.db.toStdString(), "--org",
                                           std::to_string(org), "--kind",
                                           c.kind == ReportKind::Svod ? "svod" : "report", "--pdf", out};
    const std::vector<std::string> floor{QIRA_FLOOR_PRINT, "--list", p.list.toStdString(), "--pdf", out};
    std::vector<double> run, qt, runMem, qtMem;
    for (int i = 0; i < pairs; ++i) {
        // The two alternate so that a slow drift in the machine's load touches both. Entry i of
        // each vector belongs to the same pair, which the ratios rely on.
        const benchpeak::Run a = benchpeak::run(program);
        const benchpeak::Run b = benchpeak::run(floor);
        // A failed run ends quickly and would distort the medians, so the benchmark stops instead
        // of counting it.
        if (a.exitCode != 0 || b.exitCode != 0)
            qFatal("a run failed: program %d, floor %d", a.exitCode, b.exitCode);
        run.push_back(a.wallMs);
        qt.push_back(b.wallMs);
        runMem.push_back(a.peakKb);
        qtMem.push_back(b.peakKb);
    }
    const auto r = benchutil::spread(run), f = benchutil::spread(qt), pr = benchutil::spread(benchutil::ratios(run, qt));
    const auto rm = benchutil::spread(runMem), fm = benchutil::spread(qtMem);
    std::printf("  qira1-report:  median %8.2f s (min %.2f, max %.2f), %6.2f ms per sheet, peak %6.1f MB\n",
                r.median / 1e3, r.min / 1e3, r.max / 1e3, r.median / p.sheets, mb(rm.median));
    // Divided by the sheet count of the program's own layout, not by the number floor_print
    // reports, so both lines share one divisor.
    std::printf("  Qt alone:      median %8.2f s (min %.2f, max %.2f), %6.2f ms per sheet, peak %6.1f MB\n",
                f.median / 1e3, f.min / 1e3, f.max / 1e3, f.median / p.sheets, mb(fm.median));
    // The two ratios can differ: runs of 2, 4 and 6 s against 2, 2 and 4 s have medians 4 and 2,
    // ratio 2, but pair ratios 1, 2 and 1.5, median 1.5.
    std::printf("  ratio of the medians %.2f (target <= 1.5); of each pair: median %.2f (min %.2f, max %.2f); "
                "memory ratio %.2f\n",
                r.median / f.median, pr.median, pr.min, pr.max, rm.median / fm.median);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    // Must come before QGuiApplication, which picks its platform plugin when constructed. A value
    // already set wins; floor_print follows the same rule.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QList<Case> all{
        {QStringLiteral("svod-1"), ReportKind::Svod, 1, false},
        {QStringLiteral("svod-5"), ReportKind::Svod, 5, false},
        {QStringLiteral("svod-20"), ReportKind::Svod, 20, false},
        {QStringLiteral("svod-50"), ReportKind::Svod, 50, false},
        {QStringLiteral("svod-20-shared"), ReportKind::Svod, 20, true},
        {QStringLiteral("report-1"), ReportKind::Report, 1, false},
    };
    QStringList names;
    for (const Case &c : all)
        names << c.name;
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Times whole qira1-report runs against Qt printing the same expanded HTML (floor_print),\n"
                       "in interleaved pairs: medians with their spread, ratio, time per sheet, peak memory.\n"
                       "Cases: svod-N: \"Свод\" of a head and N branches, each with specialities of its own;\n"
                       "svod-20-shared: 20 branches sharing ten specialities; report-1: \"Отчет\" of one branch."));
    p.addHelpOption();
    // The default is every name joined by commas, so a run without the option goes through the
    // same lookup as an explicit list.
    p.addOption({QStringLiteral("cases"), QStringLiteral("Comma-separated cases (default: all): %1.").arg(names.join(QStringLiteral(", "))),
                 QStringLiteral("LIST"), names.join(QLatin1Char(','))});
    p.addOption({QStringLiteral("pairs"), QStringLiteral("Interleaved program/floor pairs per case (default 3)."),
                 QStringLiteral("N"), QStringLiteral("3")});
    p.addOption({QStringLiteral("keep"), QStringLiteral("Folder to leave the cases' databases, HTML and PDFs in."),
                 QStringLiteral("DIR")});
    p.process(app);
    bool ok = false;
    const int pairs = p.value(QStringLiteral("pairs")).toInt(&ok);
    QList<Case> chosen;
    for (const QString &name : p.value(QStringLiteral("cases")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto it = std::find_if(all.cbegin(), all.cend(), [&](const Case &c) { return c.name == name; });
        if (it == all.cend()) {
            std::fprintf(stderr, "unknown case %s\n%s", qPrintable(name), qPrintable(p.helpText()));
            return 2;
        }
        chosen << *it;
    }
    // Rejects text that is not a number as well as zero and negative counts, since without a pair
    // there is no median to print.
    if (!ok || pairs < 1) {
        std::fputs(qPrintable(p.helpText()), stderr);
        return 2;
    }
    // Has to outlive the loop below, because its destructor deletes the folder. It is created even
    // with --keep, but then the cases go to the given folder.
    QTemporaryDir scratch;
    const QString root = p.isSet(QStringLiteral("keep")) ? p.value(QStringLiteral("keep")) : scratch.path();
    std::printf("%d interleaved pairs per case, whole processes\n", pairs);
    for (const Case &c : chosen)
        measure(c, QDir(root).filePath(c.name), pairs);
    return 0;
}
