// The check protocol as the clerk meets it, in whole processes: the program's main
// window on a database whose data break the control catalogue's rules, from the
// click on "Протокол контроля" to the protocol panel painted, then the protocol
// printed to a PDF and exported to text through the panel's own commands. Beside
// each run, interleaved, a floor process: Qt alone laying out the same expanded
// protocol HTML (no row kept whole) into a print preview of the same window size,
// printing it to a PDF and writing its text. Prints medians with their spread,
// ratios and each process's peak memory (/usr/bin/time's count).
//
// Cases (generated: every cell of every row random, so that the rules really break):
//   one       one organisation; the click runs its check and shows its protocol
//   ministry  a head with ten such branches; the ministry package's pre-check has
//             filled the protocol, and the clock runs from the OK on its message
//             (the pre-check then shows the protocol of every organisation)
// Needs a display: offscreen by default, or run under xvfb-run with
// QT_QPA_PLATFORM=xcb to see it.

#include "bench/common/benchutil.h"
#include "bench/reports/peakrun.h"
#include "bench/common/formfixture.h"
#include "bench/reports/qtpages.h"

#include "checks/checkrun.h"
#include "core/formglobals.h"
#include "core/messages.h"
#include "core/programdir.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/dm.h"
#include "entry/orgselector.h"
#include "entry/protocolview.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"
#include "entry/sheetview.h"
#include "exchange/precheck.h"
#include "reports/protocol.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDate>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QPainter>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGraphicsView>
#include <QMainWindow>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

using namespace qira;

namespace {

constexpr int kHead = 1;
constexpr int kMinistryBranches = 10;
const QSize kWindow(1600, 1000);

// Waits until widget has been painted (after this call), or ms have passed.
bool waitPainted(QWidget *widget, int ms = 600000)
{
    struct Watch : QObject {
        bool painted = false;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                painted = true;
            return false;
        }
    } watch;
    widget->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    while (!watch.painted && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    widget->removeEventFilter(&watch);
    return watch.painted;
}

struct Answers : QObject {
    Q_OBJECT
public slots:
    void open(const QUrl &) {}
};

// The program's window: times the click to the panel painted, the print to PDF
// and the text export. Writes "panel pdf text sheets" in ms to out.
int runWindow(const QString &folder, bool ministry, const QString &out)
{
    setProgramDir(folder);
    MessageRecorder quiet;
    setMessageService(&quiet);
    DataModule dm;
    WidgetStartWindows windows;
    if (!dm.start(windows) || !windows.mainWindow())
        return 1;
    MainWindow *window = windows.mainWindow();
    window->setWindowState(Qt::WindowNoState);
    window->setGeometry(QRect(QPoint(0, 0), kWindow));
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    window->institutionSelector->setCurrentId(kHead);
    QTest::qWait(200);
    ProtocolView *view = window->protocolView();

    // For a look by eye (QIRA_SHOT_DIR, under Xvfb): the screen once the progress
    // window is up, and the window with the panel drawn.
    const QString shots = qEnvironmentVariable("QIRA_SHOT_DIR");
    QTimer shooter;
    shooter.setInterval(200);
    int ticksShown = 0; // the window is mapped and drawn a moment after it shows
    QObject::connect(&shooter, &QTimer::timeout, [&] {
        if (QWidget *progress = view->layoutProgress(); progress && progress->isVisible() && ++ticksShown == 5) {
            QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(shots).filePath(QStringLiteral("progress.png")));
            shooter.stop();
        }
    });
    if (!shots.isEmpty())
        shooter.start();

    const double t0 = benchutil::nowMs();
    if (ministry) {
        window->showProtocol(QStringLiteral("Q_Err_Rep_All_OU"), {QString::number(kFormId)});
    } else {
        QAction *click = window->findChild<QAction *>(QStringLiteral("checkProtocolAction"));
        if (!click)
            return 1;
        click->trigger();
    }
    if (!view->document() || !waitPainted(view->sheetView()->viewport()))
        return 1;
    const double panel = benchutil::nowMs() - t0;
    if (!shots.isEmpty())
        window->grab().save(QDir(shots).filePath(QStringLiteral("panel.png")));

    const QString pdf = QDir(folder).filePath(QStringLiteral("protocol.pdf"));
    view->askPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    const double t1 = benchutil::nowMs();
    view->print();
    const double printed = benchutil::nowMs() - t1;

    Answers answers;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &answers, "open");
    view->askExportFile = [&](const QString &) { return QDir(folder).filePath(QStringLiteral("protocol.txt")); };
    const double t2 = benchutil::nowMs();
    view->exportText();
    const double text = benchutil::nowMs() - t2;
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QFile f(out);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    QTextStream(&f) << panel << ' ' << printed << ' ' << text << ' ' << view->document()->sheetCount() << '\n';
    const int messages = int(quiet.messages.size());
    setMessageService(nullptr);
    return messages == 0 ? 0 : 3;
}

// The floor: Qt's own layout of the same expanded HTML in a print preview filling
// the same window at the panel's zoom, then printed to a PDF and its text written.
int runFloor(const QString &folder, const QString &out)
{
    QFile html(QDir(folder).filePath(QStringLiteral("protocol.html")));
    if (!html.open(QIODevice::ReadOnly))
        return 1;
    const QString text = QString::fromUtf8(html.readAll());
    QMainWindow window;
    window.setGeometry(QRect(QPoint(0, 0), kWindow));
    QPrinter screen;
    screen.setPageLayout(reports::ReportDocument::pageLayout(QPageLayout::Landscape));
    auto *preview = new QPrintPreviewWidget(&screen, &window);
    window.setCentralWidget(preview);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::qWait(200);

    const double t0 = benchutil::nowMs();
    std::unique_ptr<QTextDocument> doc = benchqt::layOut(text, QPageLayout::Landscape);
    QObject::connect(preview, &QPrintPreviewWidget::paintRequested, [&](QPrinter *printer) {
        QPainter painter;
        int sheets = 0;
        benchqt::drawPages(*doc, QPageLayout::Landscape, *printer, painter, sheets);
        painter.end();
    });
    preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    preview->setZoomFactor(QFontInfo(QApplication::font("QTableView")).pointSizeF() /
                           reports::ReportDocument::kTextPointSize);
    preview->updatePreview();
    if (!waitPainted(preview->findChild<QGraphicsView *>()->viewport()))
        return 1;
    const double panel = benchutil::nowMs() - t0;

    const double t1 = benchutil::nowMs();
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir(folder).filePath(QStringLiteral("floor.pdf")));
        QPainter painter;
        int sheets = 0;
        benchqt::drawPages(*doc, QPageLayout::Landscape, printer, painter, sheets);
        painter.end();
    }
    const double printed = benchutil::nowMs() - t1;
    const double t2 = benchutil::nowMs();
    {
        QFile f(QDir(folder).filePath(QStringLiteral("floor.txt")));
        if (!f.open(QIODevice::WriteOnly) || f.write(doc->toPlainText().toUtf8()) < 0)
            return 1;
    }
    const double written = benchutil::nowMs() - t2;
    QFile f(out);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    QTextStream(&f) << panel << ' ' << printed << ' ' << written << ' ' << doc->pageCount() << '\n';
    return 0;
}

// The case's program folder: the default database with the organisations, every
// cell random; the ministry case's protocol filled by the package's pre-check;
// and the protocol's expanded HTML for the floor. Returns the protocol's rows.
int prepare(const QString &folder, bool ministry)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QString::fromLatin1(Database::kFileName));
    buildDefaultDatabase(path);
    QFile::copy(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates/RezultProverka.html"),
                QDir(folder).filePath(QStringLiteral("RezultProverka.html")));
    {
        sqlite3 *raw = nullptr;
        benchfix::must(sqlite3_open(path.toUtf8().constData(), &raw), raw);
        benchfix::must(sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr), raw);
        // The speciality rows of 3.1-3.6 empty, those of 2.13 and 2.14 random: some
        // 4,950 rows of an organisation's protocol, as many as a clerk met.
        const benchfix::ValueFn value = [](const benchfix::Key &k, int, benchfix::Rng &rng) {
            return k.dic && k.section != 18 && k.section != 19 ? 0.0 : rng.value();
        };
        for (int id = kHead; id <= kHead + (ministry ? kMinistryBranches : 0); ++id)
            benchfix::addOrganisation(raw, id, kHead, 20261218ULL + std::uint64_t(id), value);
        // The specialities' names, as the protocol shows them.
        for (int k = 1; k <= 3; ++k) {
            const std::string n = std::to_string(k);
            benchfix::must(sqlite3_exec(raw, ("INSERT INTO T_DIC_NPS (ID_DIC, CLASSIFIER, LIST_ID, KVAL, KOD, NAME) "
                                              "VALUES (10180" + n + ", 1, 1, 62, '38.03.0" + n +
                                              "', 'Экономика и управление на предприятии " + n + "')").c_str(),
                                        nullptr, nullptr, nullptr),
                           raw);
            benchfix::must(sqlite3_exec(raw, ("INSERT INTO T_DIC_REPUBLIC (ID_DIC, KOD, NAME) VALUES (10190" + n +
                                              ", '90" + n + "', 'Государство " + n + "')").c_str(),
                                        nullptr, nullptr, nullptr),
                           raw);
        }
        benchfix::must(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), raw);
        sqlite3_close(raw);
    }
    setProgramDir(folder);
    MessageRecorder quiet;
    setMessageService(&quiet);
    Database db(QStringLiteral("bench-protocol"));
    db.connect(path);
    QString query = QStringLiteral("Q_Err_Rep");
    QVariantList params{kHead, QString::number(kFormId)};
    if (ministry) {
        exchange::PrecheckContext ctx;
        ctx.formId = kFormId;
        ctx.instId = kHead;
        ctx.parentId = kHead;
        exchange::precheckMinistryPackage(db, ctx);
        query = QStringLiteral("Q_Err_Rep_All_OU");
        params = {QString::number(kFormId)};
    } else {
        checks::runControl(db, kHead, kFormId);
    }
    setMessageService(nullptr);
    const reports::ReportDataset rows = reports::protocolRows(db, query, params);
    // The template expanded as the protocol expands it, with nothing laid out.
    reports::ReportVariables vars;
    vars.set(QStringLiteral("ProgramTitle"), programTitleValue());
    vars.set(QStringLiteral("ReportDate"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    const QList<reports::RenderedPage> pages =
        reports::ReportTemplate::load(reports::protocolTemplateName()).render(vars, {rows});
    QFile html(QDir(folder).filePath(QStringLiteral("protocol.html")));
    if (pages.size() != 1 || !html.open(QIODevice::WriteOnly) || html.write(pages.first().html.toUtf8()) < 0)
        qFatal("cannot write the protocol's HTML");
    if (!ministry)
        checks::clearProtocol(db); // the click runs the check itself
    return int(rows.rows.size());
}

struct Outcome {
    benchpeak::Run process;
    double panel = 0, pdf = 0, text = 0;
    int sheets = 0;
    bool done = false;
};

// Runs argv as a whole process, stopped when it takes longer than timeoutMs; its
// figures come from the file it writes.
Outcome runChild(const std::vector<std::string> &argv, const QString &out, double timeoutMs)
{
    QFile::remove(out);
    Outcome o;
    o.process = benchpeak::run(argv, timeoutMs);
    QFile f(out);
    if (o.process.exitCode == 0 && f.open(QIODevice::ReadOnly)) {
        QTextStream in(&f);
        in >> o.panel >> o.pdf >> o.text >> o.sheets;
        o.done = in.status() == QTextStream::Ok;
    }
    return o;
}

void report(const char *what, const std::vector<Outcome> &runs, double Outcome::*field, double timeoutMs)
{
    std::vector<double> v;
    for (const Outcome &o : runs)
        if (o.done)
            v.push_back(o.*field);
    if (v.empty()) {
        std::printf("    %-26s did not finish within %.0f s\n", what, timeoutMs / 1e3);
        return;
    }
    const auto s = benchutil::spread(v);
    std::printf("    %-26s median %9.3f s (min %.3f, max %.3f)\n", what, s.median / 1e3, s.min / 1e3, s.max / 1e3);
}

double medianOf(const std::vector<Outcome> &runs, double Outcome::*field)
{
    std::vector<double> v;
    for (const Outcome &o : runs)
        if (o.done)
            v.push_back(o.*field);
    return benchutil::spread(v).median;
}

void measure(const QString &self, const QString &name, const QString &folder, int pairs, double timeoutMs)
{
    const bool ministry = name == QLatin1String("ministry");
    const double t0 = benchutil::nowMs();
    const int rows = prepare(folder, ministry);
    std::printf("%s: %d protocol rows (prepared in %.1f s)\n", qPrintable(name), rows,
                (benchutil::nowMs() - t0) / 1e3);
    std::fflush(stdout);
    const QString out = QDir(folder).filePath(QStringLiteral("figures.txt"));
    const std::string me = self.toStdString(), dir = folder.toStdString();
    std::vector<Outcome> program, floor;
    for (int i = 0; i < pairs; ++i) {
        program.push_back(runChild({me, "--window", dir, "--case", name.toStdString(), "--out", out.toStdString()},
                                   out, timeoutMs));
        // A floor stopped at the time limit once is not run again (the next would
        // take as long): the program's runs go on, against "more than the limit".
        const bool floorStopped = !floor.empty() && !floor.back().done;
        if (!floorStopped)
            floor.push_back(runChild({me, "--floor", dir, "--out", out.toStdString()}, out, timeoutMs));
        for (const auto &[what, o] : {std::pair{"the program", &program.back()}, std::pair{"Qt alone", &floor.back()}})
            if (!o->done && !(o == &floor.back() && floorStopped))
                std::printf("  run %d: %s did not finish: %s after %.1f s, peak %.1f MB\n", i + 1, what,
                            o->process.stopped ? "stopped" : "failed", o->process.wallMs / 1e3,
                            o->process.peakKb / 1024.0);
        std::fflush(stdout);
        if (!program.back().done)
            break; // the next would do as badly
    }
    auto peak = [](const std::vector<Outcome> &runs) {
        std::vector<double> v;
        for (const Outcome &o : runs)
            v.push_back(o.process.peakKb / 1024.0);
        return benchutil::spread(v);
    };
    for (const auto &[what, runs] : {std::pair{"program", &program}, std::pair{"Qt alone", &floor}}) {
        const auto mem = peak(*runs);
        std::printf("  %s: %d sheets, peak memory median %.1f MB (min %.1f, max %.1f)\n", what,
                    runs->empty() ? 0 : runs->front().sheets, mem.median, mem.min, mem.max);
        report("click to panel painted:", *runs, &Outcome::panel, timeoutMs);
        report("print to PDF:", *runs, &Outcome::pdf, timeoutMs);
        report("export to text:", *runs, &Outcome::text, timeoutMs);
    }
    for (const auto &[what, field] : {std::pair{"panel", &Outcome::panel}, std::pair{"PDF", &Outcome::pdf},
                                      std::pair{"text", &Outcome::text}}) {
        const double f = medianOf(floor, field);
        if (f > 0 && medianOf(program, field) > 0)
            std::printf("  ratio to Qt alone, %s: %.2f\n", what, medianOf(program, field) / f);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Times the check protocol as the clerk meets it, whole processes against Qt alone, interleaved:\n"
        "the click on \"Протокол контроля\" to the panel painted, print to PDF, export to text.\n"
        "Cases: one (one organisation, about 5,000 rows), ministry (a head and ten branches,\n"
        "the package pre-check's protocol, about 57,000 rows)."));
    p.addHelpOption();
    p.addOption({QStringLiteral("cases"), QStringLiteral("Comma-separated cases (default: one,ministry)."),
                 QStringLiteral("LIST"), QStringLiteral("one,ministry")});
    p.addOption({QStringLiteral("pairs"), QStringLiteral("Interleaved program/floor pairs per case (default 3)."),
                 QStringLiteral("N"), QStringLiteral("3")});
    p.addOption({QStringLiteral("timeout"), QStringLiteral("Seconds a run may take before it is stopped (default 900)."),
                 QStringLiteral("S"), QStringLiteral("900")});
    p.addOption({QStringLiteral("keep"), QStringLiteral("Folder to leave the cases' databases and outputs in."),
                 QStringLiteral("DIR")});
    // The runs themselves, started by the benchmark.
    p.addOption({QStringLiteral("window"), QStringLiteral("(internal) The program's window on folder DIR."),
                 QStringLiteral("DIR")});
    p.addOption({QStringLiteral("floor"), QStringLiteral("(internal) Qt alone on folder DIR."), QStringLiteral("DIR")});
    p.addOption({QStringLiteral("case"), QStringLiteral("(internal) The case of --window."), QStringLiteral("NAME")});
    p.addOption({QStringLiteral("out"), QStringLiteral("(internal) Where a run writes its figures."),
                 QStringLiteral("FILE")});
    p.process(app);
    if (p.isSet(QStringLiteral("window")))
        return runWindow(p.value(QStringLiteral("window")), p.value(QStringLiteral("case")) == QLatin1String("ministry"),
                         p.value(QStringLiteral("out")));
    if (p.isSet(QStringLiteral("floor")))
        return runFloor(p.value(QStringLiteral("floor")), p.value(QStringLiteral("out")));

    bool okPairs = false, okTimeout = false;
    const int pairs = p.value(QStringLiteral("pairs")).toInt(&okPairs);
    const double timeout = p.value(QStringLiteral("timeout")).toDouble(&okTimeout);
    const QStringList cases = p.value(QStringLiteral("cases")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &c : cases)
        if (c != QLatin1String("one") && c != QLatin1String("ministry"))
            okPairs = false;
    if (!okPairs || !okTimeout || pairs < 1 || timeout <= 0) {
        std::fputs(qPrintable(p.helpText()), stderr);
        return 2;
    }
    QTemporaryDir scratch;
    const QString root = p.isSet(QStringLiteral("keep")) ? p.value(QStringLiteral("keep")) : scratch.path();
    std::printf("%d interleaved pairs per case, whole processes, window %dx%d\n", pairs, kWindow.width(),
                kWindow.height());
    for (const QString &c : cases)
        measure(QCoreApplication::applicationFilePath(), c, QDir(root).filePath(c), pairs, timeout * 1e3);
    return 0;
}

#include "bench_protocol.moc"
