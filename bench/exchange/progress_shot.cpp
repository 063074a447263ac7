// Saves a picture of the progress display halfway through a ministry package over
// the benchmark database (1 head organisation, 100 branches):
//   progress_shot OUT.png
// Run under a display (xvfb-run -a) to see the window as a user does.
#include "core/heap.h"
#include "bench/exchange/benchdb.h"
#include "data/defaultdb.h"
#include "entry/packageprogress.h"
#include "exchange/package.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdio>

using namespace qira;

namespace {

class Shot : public exchange::Progress {
public:
    Shot(PackageProgressDialog &d, QString out) : dialog(d), path(std::move(out)) {}
    void begin(int total, const QString &text) override { dialog.begin(total, text); }
    void step(int done, const QString &text) override
    {
        dialog.step(done, text);
        if (done == 50 && !saved) {
            saved = dialog.grab().save(path);
            const QRect r = dialog.frameGeometry();
            QScreen *screen = dialog.screen();
            if (screen)
                screen->grabWindow(0, r.x() - 20, r.y() - 20, r.width() + 40, r.height() + 40)
                    .save(QFileInfo(path).path() + QStringLiteral("/screen-") + QFileInfo(path).fileName());
        }
    }
    void end() override { dialog.end(); }
    PackageProgressDialog &dialog;
    QString path;
    bool saved = false;
};

} // namespace

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: progress_shot OUT.png\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
    buildDefaultDatabase(path);
    Database db(QStringLiteral("shot"));
    db.connect(path);
    benchdb::fill(db);

    PackageProgressDialog dialog;
    Shot shot(dialog, QString::fromLocal8Bit(argv[1]));
    exchange::PackageContext ctx;
    ctx.formId = kFormId;
    ctx.formCode = QStringLiteral("0714380_2019_P");
    ctx.instId = 1;
    ctx.parentId = 1;
    ctx.zipPassword = QStringLiteral("shot");
    ctx.progress = &shot;
    exchange::writeMinistryPackage(db, ctx, dir.path());
    std::printf("%s\n", shot.saved ? "saved" : "not saved");
    return shot.saved ? 0 : 1;
}
