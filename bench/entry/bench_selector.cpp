// The organisation selector with a large list: 10,000 organisations (2,000 head
// organisations with four branches each), as a ministry-wide database holds.
// The list is read from a database through the saved query, as the main window
// does. Prints the time to fill and show the selector, the time of a drop-down
// (which re-reads the list first, as the main window does) and the memory the
// filled selector takes. Run it offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/entry/bench_selector [count]

#include "core/heap.h"
#include "data/database.h"
#include "data/queries.h"
#include "data/schema.h"
#include "entry/orgselector.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qira;

namespace {

// Resident memory of the process in KB (Linux), 0 where it cannot be read.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A /proc file has no size: read it whole rather than test for its end.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// count organisations: every fifth a head organisation, the four after it its branches.
void fillDatabase(Database &db, int count)
{
    createSchema(db);
    installSavedQueries(db);
    db.transaction([&] {
        int head = 0;
        for (int i = 1; i <= count; ++i) {
            if ((i - 1) % 5 == 0)
                head = i;
            const QString name = i == head ? QStringLiteral("Университет № %1").arg(i)
                                           : QStringLiteral("Филиал № %1 университета № %2").arg(i).arg(head);
            db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"),
                    {i, head, name});
        }
    });
}

double ms(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    Database db(QStringLiteral("bench"));
    db.connectOrCreate(dir.filePath(QString::fromLatin1(Database::kFileName)));
    fillDatabase(db, count);

    QWidget window;
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();

    const long before = residentKb();
    auto *selector = new OrgSelector(&window);
    selector->setGeometry(10, 10, 900, 30);

    QElapsedTimer timer;
    timer.start();
    QList<Institution> list = loadInstitutions(db);
    selector->setInstitutions(list);
    selector->setCurrentId(list.at(count / 2).id);
    selector->show();
    QApplication::processEvents();
    const double fill = ms(timer);
    const long filled = residentKb();

    // Every opening of the drop-down re-reads the list first.
    timer.restart();
    list = loadInstitutions(db);
    const double read = ms(timer);
    timer.restart();
    selector->setInstitutions(list);
    const double refill = ms(timer);
    QObject::connect(selector, &OrgSelector::aboutToPopup, selector,
                     [&] { selector->setInstitutions(loadInstitutions(db)); });

    std::vector<double> drops;
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        selector->showPopup();
        QApplication::processEvents();
        selector->hidePopup();
        QApplication::processEvents();
        drops.push_back(ms(timer));
    }
    std::sort(drops.begin(), drops.end());
    const long after = residentKb();

    std::printf("organisations:             %d\n", count);
    std::printf("fill and show:             %.1f ms\n", fill);
    std::printf("read the list:             %.1f ms\n", read);
    std::printf("refill the selector:       %.1f ms\n", refill);
    std::printf("drop-down, with re-read:   %.1f ms (median of 5)\n", drops[drops.size() / 2]);
    std::printf("memory of the filled list: %ld KB (%.2f KB per organisation)\n", filled - before,
                double(filled - before) / count);
    std::printf("memory after drop-downs:   %ld KB\n", after - before);
    return 0;
}
