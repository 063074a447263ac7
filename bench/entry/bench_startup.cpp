// Start-up with 10,000 organisations against start-up with 3, as the user meets
// it: the program's own executable started as a fresh process (exec) and timed
// until its main window is mapped on the X server, the way a window manager sees
// it. Each program folder holds a copy of the program, its settings file and a
// default database with the organisations (every fifth a head organisation, the
// four after it its branches; names clean, as every start after the first finds
// them). Runs are interleaved pairs (3, 10,000, 3, 10,000 ...); each line gives
// the median and the spread (min..max) of both and of the ratio of each pair.
// Afterwards the organisations of both databases are compared with what they
// held before the first start: start-up must leave them as they were.
// Never fails on time. Needs an X server:
//   xvfb-run -a -s '-screen 0 1600x1000x24' build/bench/entry/bench_startup [--pairs N] [--program FILE] [--keep]

#include "bench/common/benchutil.h"
#include "core/heap.h"
#include "data/database.h"
#include "data/defaultdb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <xcb/xcb.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace qira;

namespace {

using benchutil::nowMs;
using Figure = benchutil::Spread;

Figure stats(const std::vector<double> &v) { return benchutil::spread(v); }

// A program folder with `count` organisations.
QString programFile = QStringLiteral(QIRA_PROGRAM);

QString makeFolder(const QString &root, int count)
{
    const QString folder = root + QStringLiteral("/orgs%1").arg(count);
    QDir().mkpath(folder);
    const QString program = folder + QStringLiteral("/QIRA1");
    QFile::copy(programFile, program);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::copy(QStringLiteral(QIRA_PROGRAM_DIR "/QIRA1.ini"), folder + QStringLiteral("/QIRA1.ini"));
    const QString path = folder + QStringLiteral("/") + QString::fromLatin1(Database::kFileName);
    buildDefaultDatabase(path);
    Database db(QStringLiteral("bench-startup-%1").arg(count));
    db.connect(path);
    db.transaction([&] {
        int head = 0;
        for (int i = 1; i <= count; ++i) {
            if ((i - 1) % 5 == 0)
                head = i;
            const QString name = i == head ? QStringLiteral("Университет № %1").arg(i)
                                           : QStringLiteral("Филиал № %1 университета № %2").arg(i).arg(head);
            db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, NAME_FULL) VALUES (?, ?, ?, ?)"),
                    {i, head, name, QStringLiteral("Федеральное государственное учреждение: ") + name});
        }
    });
    return folder;
}

// Every row of the organisation table, as a digest.
QByteArray institutionsDigest(const QString &folder)
{
    Database db(QStringLiteral("bench-digest"));
    db.connect(folder + QStringLiteral("/") + QString::fromLatin1(Database::kFileName));
    QCryptographicHash h(QCryptographicHash::Sha256);
    QSqlQuery q = db.exec(QStringLiteral("SELECT *, typeof(NAME) FROM T_INSTITUTION ORDER BY ID"));
    while (q.next())
        for (int i = 0; i < 40; ++i) {
            const QVariant v = q.value(i);
            if (!v.isValid())
                break;
            h.addData(v.isNull() ? QByteArray("\x01NULL") : v.toString().toUtf8());
            h.addData(QByteArray("\x02", 1));
        }
    return h.result();
}

// Starts the program of `folder` and waits until a top-level window of it is
// mapped: milliseconds from exec. The program is then ended.
double startOnce(xcb_connection_t *x, const QString &folder)
{
    const std::string program = (folder + QStringLiteral("/QIRA1")).toStdString();
    while (xcb_generic_event_t *e = xcb_poll_for_event(x))
        free(e);
    const double t0 = nowMs();
    const pid_t pid = benchutil::startProcess({program}, benchutil::Output::Keep);
    if (pid < 0)
        std::exit(1);
    double mapped = -1;
    while (mapped < 0) {
        xcb_generic_event_t *e = xcb_wait_for_event(x);
        if (!e) {
            std::fprintf(stderr, "the X connection broke\n");
            std::exit(1);
        }
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto *m = reinterpret_cast<xcb_map_notify_event_t *>(e);
            if (!m->override_redirect)
                mapped = nowMs() - t0;
        }
        free(e);
    }
    kill(pid, SIGTERM);
    benchutil::waitProcess(pid, t0);
    return mapped;
}

} // namespace

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    QCoreApplication app(argc, argv);
    int pairs = 9;
    if (const int i = app.arguments().indexOf(QStringLiteral("--pairs")); i > 0 && i + 1 < app.arguments().size())
        pairs = std::max(7, app.arguments()[i + 1].toInt());
    // --program FILE: another build of the program, e.g. an older one to compare
    if (const int i = app.arguments().indexOf(QStringLiteral("--program")); i > 0 && i + 1 < app.arguments().size())
        programFile = app.arguments()[i + 1];
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no X server: run it under xvfb-run -a -s '-screen 0 1600x1000x24'\n");
        return 1;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    QTemporaryDir root;
    // --keep: the program folders stay, for a profiler
    if (app.arguments().contains(QStringLiteral("--keep"))) {
        root.setAutoRemove(false);
        std::printf("program folders in %s\n", qPrintable(root.path()));
    }
    const QString small = makeFolder(root.path(), 3), large = makeFolder(root.path(), 10000);
    const QByteArray smallBefore = institutionsDigest(small), largeBefore = institutionsDigest(large);
    qputenv("QT_QPA_PLATFORM", "xcb");
    startOnce(x, small); // the program and its libraries in the page cache for both
    startOnce(x, large);
    std::vector<double> a, b, r;
    for (int i = 0; i < pairs; ++i) {
        const double s = startOnce(x, small);
        const double l = startOnce(x, large);
        a.push_back(s);
        b.push_back(l);
        r.push_back(l / s);
    }
    const Figure fs = stats(a), fl = stats(b), fr = stats(r);
    std::printf("start-up, exec until the main window is mapped (%d interleaved pairs):\n", pairs);
    std::printf("  10,000 organisations %7.1f ms (%.1f..%.1f)  3 organisations %7.1f ms (%.1f..%.1f)"
                "  ratio %.2f (%.2f..%.2f)  target <= 1.5: %s\n",
                fl.median, fl.min, fl.max, fs.median, fs.min, fs.max, fr.median, fr.min, fr.max,
                fr.median <= 1.5 ? "met" : "MISSED");
    const bool same = institutionsDigest(small) == smallBefore && institutionsDigest(large) == largeBefore;
    std::printf("  organisations afterwards as before the first start: %s\n", same ? "yes" : "NO");
    xcb_disconnect(x);
    return same ? 0 : 1;
}
