// Data-entry window timing and memory, beside a bare Qt main window.
//
// The program runs itself twice as a child process, once as a bare main window
// (a QMainWindow with an empty page control) and once as the program's main
// window on the default form database, so that each child's peak memory is its
// own. Figures:
//   start-up   from before the application object until the window is shown
//              and usable: the first section page built, loaded and drawn
//              (the other pages are built when first shown)
//   all pages  then building every other page's controls at once: what a
//              start that built every page would add, and an upper bound of
//              what first visits add up to
//   widest     loading section 2.1.2 (59 value columns) on its first row page
//              ("Бакалавриат", form of study 1), drawn
//   switch     2.1.2 <-> 2.2 as the user meets it: a mouse click on the page's
//              tab until the last paint that follows it (the end of the last
//              Paint or UpdateRequest event the application handles), each
//              direction kRuns times: median and spread
// The organisation is the head of the benchmarks' fixture (bench/common/
// formfixture.h: every row of the form description, about 200 speciality rows,
// random values), with --extra-rows N another N speciality rows on the page of
// 2.1.2 that opens first. Under an X server (DISPLAY set) the children use it,
// else the offscreen platform.
//   peak       the process's peak resident memory (VmHWM)
// Nothing fails on time: the figures and the targets are printed.

#include "bench/common/benchutil.h"
#include "core/heap.h"
#include "core/formglobals.h"
#include "core/messages.h"
#include "core/programdir.h"
#include "bench/common/formfixture.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/dm.h"
#include "entry/sectionpages.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qira;

namespace {

constexpr int kRuns = 15;
constexpr int kOrg = 1;

// The end of the last paint the application handled.
double g_lastPaint = 0;
QElapsedTimer g_clock;

class PaintClock : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const bool ok = QApplication::notify(receiver, event);
        if (type == QEvent::Paint || type == QEvent::UpdateRequest)
            g_lastPaint = g_clock.nsecsElapsed() / 1e6;
        return ok;
    }
};

// From a click on the tab of page `index` to the end of the last paint after it:
// events are handled until nothing has been painted for 150 ms.
double clickToLastPaint(QTabWidget *pc, int index)
{
    QTabBar *bar = pc->tabBar();
    const QPoint at = bar->tabRect(index).center();
    QApplication::processEvents();
    const double start = g_clock.nsecsElapsed() / 1e6;
    g_lastPaint = start;
    QTest::mouseClick(bar, Qt::LeftButton, {}, at);
    double quietSince = g_clock.nsecsElapsed() / 1e6;
    double seen = g_lastPaint;
    while (g_clock.nsecsElapsed() / 1e6 - quietSince < 150) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (g_lastPaint != seen) {
            seen = g_lastPaint;
            quietSince = g_clock.nsecsElapsed() / 1e6;
        }
    }
    if (pc->currentIndex() != index) {
        std::fprintf(stderr, "the click did not change the page\n");
        std::exit(1);
    }
    return g_lastPaint - start;
}

void settle(QWidget *window)
{
    QApplication::processEvents();
    window->repaint(); // the figures include drawing the page
    QApplication::processEvents();
}

double median(const std::vector<double> &t) { return benchutil::spread(t).median; }

int runBare(int argc, char **argv, QElapsedTimer &clock)
{
    QApplication app(argc, argv);
    QMainWindow window;
    auto *pages = new QTabWidget(&window);
    window.setCentralWidget(pages);
    window.resize(1280, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    settle(&window);
    std::printf("startup_ms=%.1f\n", clock.nsecsElapsed() / 1e6);
    std::printf("peak_kb=%ld\n", benchutil::peakRssKiB());
    return 0;
}

int g_extraRows = 0;

void prepareDatabase(const QString &folder)
{
    const QString path = folder + QStringLiteral("/") + QString::fromLatin1(Database::kFileName);
    buildDefaultDatabase(path);
    benchfix::fillOrganisations(path.toStdString());
    if (g_extraRows <= 0)
        return;
    Database db(QStringLiteral("bench-setup"));
    db.connect(path);
    db.transaction([&] {
        // more speciality rows on the first row page of 2.1.2 (form of study 1), every value filled
        QString columns, marks;
        for (int gr = 5; gr <= 63; ++gr) {
            columns += QStringLiteral(", GR%1").arg(gr);
            marks += QStringLiteral(", ?");
        }
        const QString sql = QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL%1) "
                                           "VALUES (?, ?, 1, 4, 1, ?%2)")
                                .arg(columns, marks);
        for (int k = 0; k < g_extraRows; ++k) {
            QVariantList values{kOrg, kFormId, 900000 + k};
            for (int gr = 5; gr <= 63; ++gr)
                values << double(k + gr);
            db.exec(sql, values);
        }
    });
}

int runProgram(int argc, char **argv, QElapsedTimer &clock, const QString &folder)
{
    PaintClock app(argc, argv);
    g_clock.start();
    setProgramDir(folder);
    MessageRecorder quiet; // a bench answers no message box
    setMessageService(&quiet);
    DataModule dm;
    WidgetStartWindows windows;
    if (!dm.start(windows) || !windows.mainWindow())
        return 1;
    MainWindow *window = windows.mainWindow();
    window->showNormal();
    window->resize(1280, 900);
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    settle(window);
    std::printf("startup_ms=%.1f\n", clock.nsecsElapsed() / 1e6);
    std::printf("startup_peak_kb=%ld\n", benchutil::peakRssKiB());
    std::printf("pages=%d\n", window->sectionTabs->count());

    QTabWidget *pc = window->sectionTabs;
    SectionPages *pages = window->sectionPages();
    {
        // Every other page as the clerk first meets it: a switch to it, to the
        // last paint, one after another; the pages built on the way are counted.
        int built = 0;
        const QMetaObject::Connection counting =
            QObject::connect(pages, &SectionPages::pageBuilt, pages, [&built] { ++built; });
        const int start = pc->currentIndex();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < pc->count(); ++i)
            if (i != start) {
                pc->setCurrentIndex(i);
                settle(window);
            }
        std::printf("build_all_ms=%.1f\n", t.nsecsElapsed() / 1e6);
        std::printf("built_later=%d\n", built);
        QObject::disconnect(counting);
        pc->setCurrentIndex(start);
        settle(window);
    }
    // 2.1.2 is the fourth page, 2.2 the ninth.
    const auto show = [&](int index) {
        pc->setCurrentIndex(index);
        settle(window);
    };
    // QIRA_BENCH_PROFILE_SWITCHES=N: only N switches 2.1.2 <-> 2.2, for a profiler
    if (const int n = qEnvironmentVariableIntValue("QIRA_BENCH_PROFILE_SWITCHES"); n > 0) {
        for (int i = 0; i < n; ++i) {
            show(8);
            show(3);
        }
        return 0;
    }
    std::vector<double> widest;
    for (int i = 0; i < kRuns; ++i) {
        show(8);
        QElapsedTimer t;
        t.start();
        show(3);
        widest.push_back(t.nsecsElapsed() / 1e6);
    }
    // 2.1.2 <-> 2.2 by mouse clicks on the tabs, to the last paint
    std::vector<double> to22, to212;
    show(3);
    for (int i = 0; i < kRuns; ++i) {
        to22.push_back(clickToLastPaint(pc, 8));
        to212.push_back(clickToLastPaint(pc, 3));
    }
    const auto samples = [](const char *key, const std::vector<double> &v) {
        std::printf("%s=", key);
        for (size_t i = 0; i < v.size(); ++i)
            std::printf("%s%.2f", i ? "," : "", v[i]);
        std::printf("\n");
    };
    samples("click_to_22", to22);
    samples("click_to_212", to212);
    show(3);
    // The same load without the window: the model reading its rows alone.
    std::vector<double> modelOnly, checkBrowse;
    const entry::SectionView view = pages->rowsModel()->view();
    entry::SectionModel spare(dm.connection());
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        spare.setView(view);
        modelOnly.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        pages->commitPendingEdits();
        checkBrowse.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("widest_model_ms=%.1f\n", median(modelOnly));
    std::vector<double> redraw;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        settle(window);
        redraw.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("redraw_ms=%.1f\n", median(redraw));
    std::vector<double> builtOnly;
    entry::SectionView built = view;
    built.section = 9;
    built.grid = entry::GridKind::Section;
    built.page = 0;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        spare.setView(built);
        builtOnly.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("built_model_ms=%.1f\n", median(builtOnly));
    std::printf("checkbrowse_ms=%.1f\n", median(checkBrowse));
    const int rows = pages->rowsModel()->rowCount();
    const int columns = pages->rowsModel()->columnCount() - pages->rowsModel()->frozenColumnCount();
    std::printf("widest_rows=%d\nwidest_value_columns=%d\n", rows, columns);
    std::printf("widest_ms=%.1f\n", median(widest));
    std::printf("messages=%d\n", int(quiet.messages.size()));
    std::printf("peak_kb=%ld\n", benchutil::peakRssKiB());
    setMessageService(nullptr);
    window->close();
    return 0;
}

// Sample lists of the children ("key=a,b,c"), every child's appended.
QMap<QString, std::vector<double>> g_samples;

QMap<QString, double> runChild(const QString &self, const QString &mode, const QString &folder)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(self, {mode, folder});
    child.waitForFinished(300000);
    QMap<QString, double> out;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) {
            const QByteArray value = line.mid(eq + 1);
            if (value.contains(',')) {
                for (const QByteArray &x : value.split(','))
                    g_samples[QString::fromLatin1(line.left(eq))].push_back(x.toDouble());
            } else {
                out.insert(QString::fromLatin1(line.left(eq)), value.toDouble());
            }
        }
    }
    if (child.exitCode() != 0)
        std::fprintf(stderr, "%s child failed: %s\n", qPrintable(mode), child.readAllStandardError().constData());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    QElapsedTimer clock;
    clock.start();
    if (argc >= 2 && QByteArray(argv[1]) == "--bare")
        return runBare(argc, argv, clock);
    if (argc >= 3 && QByteArray(argv[1]) == "--program")
        return runProgram(argc, argv, clock, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    if (const int i = app.arguments().indexOf(QStringLiteral("--extra-rows")); i > 0 && i + 1 < app.arguments().size())
        g_extraRows = app.arguments()[i + 1].toInt();
    QTemporaryDir folder;
    prepareDatabase(folder.path());
    const QString self = QCoreApplication::applicationFilePath();
    // Children in pairs, so that a machine busy with something else slows both
    // of a pair alike; the ratio is taken per pair, and its median and spread shown.
    constexpr int kChildren = 7;
    std::vector<double> bareStart, fullStart, ratio, allPages, fullAll, ratioAll;
    QMap<QString, double> bare, full;
    for (int i = 0; i < kChildren; ++i) {
        bare = runChild(self, QStringLiteral("--bare"), folder.path());
        full = runChild(self, QStringLiteral("--program"), folder.path());
        const double b = bare.value(QStringLiteral("startup_ms"));
        const double f = full.value(QStringLiteral("startup_ms"));
        const double all = full.value(QStringLiteral("build_all_ms"));
        bareStart.push_back(b);
        fullStart.push_back(f);
        ratio.push_back(f / b);
        allPages.push_back(all);
        fullAll.push_back(f + all);
        ratioAll.push_back((f + all) / b);
    }
    const auto spread = [](const std::vector<double> &t) {
        const benchutil::Spread s = benchutil::spread(t);
        return QStringLiteral("%1-%2").arg(s.min, 0, 'f', 2).arg(s.max, 0, 'f', 2);
    };
    const double b = median(bareStart), f = median(fullStart);
    const double bm = bare.value(QStringLiteral("peak_kb")), fm = full.value(QStringLiteral("peak_kb"));
    const double sm = full.value(QStringLiteral("startup_peak_kb"));
    std::printf("pages: %.0f, of which built at start: %.0f\n", full.value(QStringLiteral("pages")),
                full.value(QStringLiteral("pages")) - full.value(QStringLiteral("built_later")));
    std::printf("start-up until the window is usable (median of %d): bare window %.1f ms, program %.1f ms,"
                " ratio %.2f (per pair %s) (target <= 3)\n",
                kChildren, b, f, median(ratio), qPrintable(spread(ratio)));
    std::printf("showing every other page for the first time, one after another: %.1f ms; start-up and every page"
                " shown: %.1f ms,"
                " ratio %.2f (per pair %s)\n",
                median(allPages), median(fullAll), median(ratioAll), qPrintable(spread(ratioAll)));
    std::printf("section 2.1.2, %.0f speciality rows x %.0f value columns: load %.1f ms, programmatic (target < 50)\n",
                full.value(QStringLiteral("widest_rows")), full.value(QStringLiteral("widest_value_columns")),
                full.value(QStringLiteral("widest_ms")));
    std::printf("  of which the model reading the rows: %.1f ms\n", full.value(QStringLiteral("widest_model_ms")));
    std::printf("  (drawing the whole window again, unchanged: %.1f ms)\n", full.value(QStringLiteral("redraw_ms")));
    const auto clicks = [&](const char *what, const QString &key) {
        const std::vector<double> v = g_samples.value(key);
        if (v.empty())
            return;
        const benchutil::Spread s = benchutil::spread(v);
        std::printf("%s, click to last paint (%zu switches in %d processes): median %.1f ms (%.1f..%.1f)"
                    " target < 50: %s\n",
                    what, v.size(), kChildren, s.median, s.min, s.max, s.median < 50 ? "met" : "MISSED");
    };
    clicks("section switch 2.1.2 -> 2.2 (leaving the row page rewrites the derived totals)",
           QStringLiteral("click_to_22"));
    clicks("section switch 2.2 -> 2.1.2", QStringLiteral("click_to_212"));
    std::printf("  of which commitPendingEdits on the row page (derived totals): %.1f ms\n",
                full.value(QStringLiteral("checkbrowse_ms")));
    std::printf("  of which the model reading section 2.2: %.1f ms\n", full.value(QStringLiteral("built_model_ms")));
    std::printf("peak memory: bare window %.1f MB, program %.1f MB at start-up, %.1f MB after every page and the"
                " widest section, ratio %.2f (target <= 2)\n",
                bm / 1024, sm / 1024, fm / 1024, fm / bm);
    std::printf("messages shown by the program: %.0f\n", full.value(QStringLiteral("messages")));
    return 0;
}
